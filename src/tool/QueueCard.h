#pragma once

#include "TovoCard.h"

#include <vector>

class JobRow;
class ScrollList;
class QVBoxLayout;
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

    // Brings the card in line with the model. Rows are kept per job, so only
    // an import, a removal or a clear builds or drops any. New rows are built
    // a slice per turn of the event loop, so a queue of thousands comes in
    // while the window stays responsive.
    void refresh();

    // The drop zone's open button while the drop zone shows, else null.
    QWidget* restingFocus() const;

    // Whether rows for some queued jobs are still to be built.
    bool building() const { return buildPending_; }

    // How long one turn may spend building rows.
    static constexpr int sliceMilliseconds = 12;

signals:
    // Rows were added or removed: the window's Tab order must take them in.
    void rowsChanged();

private:
    void syncRows();
    void scheduleBuild();

    ToolModel& model_;
    TovoButton* clear_;
    WorkspaceDropZone* dropZone_;
    ScrollList* list_;
    QVBoxLayout* rowsLayout_;
    std::vector<JobRow*> rows_; // in queue order; jobs whose rows are still to come are left out
    bool buildPending_ = false;
};
