#pragma once

#include "TovoCard.h"

#include <QPointer>

#include <cstdint>
#include <vector>

class JobRow;
class ScrollList;
class QVBoxLayout;
class RowStackLayout;
class ToolModel;
class TovoButton;
class Workbench;
class WorkspaceDropZone;

// The left card: the "Video queue" header with Clear, and either the drop
// zone of an empty queue or the scrolling list of job rows.
class QueueCard : public TovoCard {
    Q_OBJECT

public:
    QueueCard(ToolModel& model, Workbench& workbench, QWidget* parent = nullptr);

    // Brings the card in line with the model. While a task runs the card is
    // disabled, as the rest of the screen is: its header, its drop zone, its
    // scroll bar and the rows in view, and any row that comes into view
    // before the task ends. Rows out of view are left as they are: the task's
    // sheet holds the window's input and the model takes no change while it
    // runs, and disabling thousands of rows, and enabling them again, would
    // stall the window at each task's start and end.
    // Rows are kept per job, so only
    // an import, a removal or a clear builds or drops any, and any other
    // change costs the same whatever the queue's length. New rows are built
    // a slice per turn of the event loop, so a queue of thousands comes in
    // while the window stays responsive; each slice costs what its own rows
    // cost, however many came before.
    void refresh();

    // The drop zone's open button while the drop zone shows, else null.
    QWidget* restingFocus() const;

    // Whether rows for some queued jobs are still to be built.
    bool building() const { return buildPending_; }

    // How long one turn may spend building rows.
    static constexpr int sliceMilliseconds = 12;
    // Rows a block holds.
    static constexpr int blockRows = 64;
    static constexpr int rowSpacing = 9;

signals:
    // Rows were removed, or the first rows came: the window's Tab order must
    // take them in. Rows that join the end chain themselves into it.
    void rowsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncRows();
    void dropGoneRows();
    void bury(QWidget* gone);
    void deleteBuried();
    void buildRows();
    void scheduleBuild();
    RowStackLayout* blockWithRoom();
    void showWorking(bool working);
    void disableBlocksInView();

    ToolModel& model_;
    TovoButton* clear_;
    WorkspaceDropZone* dropZone_;
    ScrollList* list_;
    QVBoxLayout* rowsLayout_;
    RowStackLayout* stack_; // the blocks
    std::vector<QWidget*> blocks_;
    std::vector<JobRow*> rows_; // in queue order, for the first rows_.size() jobs
    std::uint64_t shownVersion_ = 0;
    bool buildPending_ = false;
    bool working_ = false;
    std::vector<QPointer<QWidget>> buried_; // rows and blocks gone, to delete
    bool burying_ = false;
    std::vector<QWidget*> disabledBlocks_; // while working
};
