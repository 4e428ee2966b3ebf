#pragma once

#include <QPointer>
#include <QWidget>

class MediaDrop;
class ToolView;
class TovoButton;
class Workbench;
class WorkSheetPanel;

namespace desktop {
class DesktopServices;
}

// The content of the workspace window: a header with the logo (which opens
// the about window), the name and an open button, and the tool screen below
// it. Videos dropped anywhere on it go to the workbench unless it is busy, and
// the workbench's sheet is drawn over all of it, modal to the window.
class WorkspaceView : public QWidget {
    Q_OBJECT

public:
    WorkspaceView(Workbench& workbench, desktop::DesktopServices& desktop, QWidget* parent = nullptr);
    ~WorkspaceView() override;

    ToolView* toolView() const { return tool_; }
    MediaDrop* mediaDrop() const { return drop_; }
    // The panel showing the workbench's sheet; null while there is no sheet.
    WorkSheetPanel* sheetPanel() const;

    QSize sizeHint() const override;

public slots:
    // Brings the sheet, if one shows, to the person's notice: a request the
    // window refused because of it (closing, quitting) should not pass unseen.
    void presentSheet();

signals:
    void aboutRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void syncSheet();
    // After a run of sheets: leaves the focus where it is if that is a
    // control of this view, else puts it where the tool screen rests it.
    void settleFocus();
    void orderTabs();

    Workbench& workbench_;
    TovoButton* open_;
    ToolView* tool_;
    MediaDrop* drop_;
    QPointer<WorkSheetPanel> panel_;
    // Where the keyboard focus was when the first of a run of sheets came,
    // so it can go back there once the last one has gone.
    QPointer<QWidget> focusBeforeSheet_;
    // Where the focus went back to when the last sheet went.
    QPointer<QWidget> restored_;
    bool tabsPending_ = false;
};
