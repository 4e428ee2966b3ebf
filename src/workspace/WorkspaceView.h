#pragma once

#include <QPointer>
#include <QWidget>

class MediaDrop;
class ToolView;
class TovoButton;
class Workbench;
class WorkSheetDialog;

namespace desktop {
class DesktopServices;
}

// The content of the workspace window: a header with the logo (which opens
// the about window), the name and an open button, and the tool screen below
// it. Videos dropped anywhere on it go to the workbench unless it is busy, and
// the workbench's sheet is shown over the window as a window-modal dialog.
class WorkspaceView : public QWidget {
    Q_OBJECT

public:
    WorkspaceView(Workbench& workbench, desktop::DesktopServices& desktop, QWidget* parent = nullptr);
    ~WorkspaceView() override;

    ToolView* toolView() const { return tool_; }
    MediaDrop* mediaDrop() const { return drop_; }
    // The dialog showing the workbench's sheet; null while there is no sheet.
    WorkSheetDialog* sheetDialog() const { return dialog_; }

    QSize sizeHint() const override;

signals:
    void aboutRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void syncSheet();

    Workbench& workbench_;
    TovoButton* open_;
    ToolView* tool_;
    MediaDrop* drop_;
    QPointer<WorkSheetDialog> dialog_;
};
