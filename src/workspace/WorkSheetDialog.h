#pragma once

#include "Uuid.h"

#include <QDialog>

class QAbstractButton;
class QLabel;
class QProgressBar;
class TovoButton;
class Workbench;

// The workbench's sheet as a window-modal dialog. A working sheet shows the
// running task's progress and message and offers only "Cancel", which asks the
// task to stop; the sheet stays until the task has stopped, so neither Escape
// nor closing the window dismisses it. A finished sheet shows its detail and
// "Done", which clears the workbench's sheet.
//
// The dialog never hides itself: it reflects the workbench, and whoever shows
// it closes it when the workbench's sheet goes away or is replaced.
class WorkSheetDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 450;

    // Shows the workbench's current sheet, which must be present.
    explicit WorkSheetDialog(Workbench& workbench, QWidget* parent = nullptr);

    const Uuid& sheetId() const { return id_; }
    // Takes up changes to the shown sheet's detail, state and action, which
    // may change while its id stays the same.
    void refresh();

public slots:
    // The cancel key (Escape) and the window's close: the plain button's action.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showProgress();
    void showMessage();
    void fitHeight();
    void runAction();
    void clearOwnSheet();

    Workbench& workbench_;
    Uuid id_;
    bool working_ = false;
    QLabel* title_;
    QProgressBar* progress_;
    QLabel* message_;
    QLabel* detail_;
    QAbstractButton* dismiss_;
    TovoButton* action_;
};
