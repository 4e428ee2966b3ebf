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
    // an import, a removal or a clear builds or drops any.
    void refresh();

    // The drop zone's open button while the drop zone shows, else null.
    QWidget* restingFocus() const;

signals:
    // Rows were added or removed: the window's Tab order must take them in.
    void rowsChanged();

private:
    void syncRows();

    ToolModel& model_;
    TovoButton* clear_;
    WorkspaceDropZone* dropZone_;
    ScrollList* list_;
    QVBoxLayout* rowsLayout_;
    std::vector<JobRow*> rows_;
};
