#pragma once

#include "Uuid.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class ClampedLabel;
class QAbstractButton;
class QLabel;
class SheetProgressBar;
class TovoButton;
class Workbench;

// The workbench's sheet, drawn inside the window it belongs to: a dimmed
// backdrop over the whole of the view it is given, with the sheet's panel in
// the middle. While it shows the window is the sheet's: clicks on the
// backdrop reach nothing, Tab moves only among the sheet's buttons, and the
// keyboard focus stays in it, wherever else something tries to put it.
//
// A working sheet shows the running task's progress and message and offers
// only "Cancel", which asks the task to stop; it stays until the task has
// stopped, and it keeps its size while the message changes. A finished sheet
// shows its detail and "Done" (or "Cancel" and its action), and Escape and
// Return answer it as those buttons do.
//
// To assistive technology it is a modal dialog named after the sheet's title
// and described by its status line: the running task's message, or the
// finished sheet's detail.
//
// The panel never closes itself: it reflects the workbench, and whoever made
// it removes it when the workbench's sheet goes away or is replaced.
class WorkSheetPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 450;

    // Covers over, which owns it, and shows the workbench's current sheet,
    // which must be present.
    WorkSheetPanel(Workbench& workbench, QWidget* over);

    const Uuid& sheetId() const { return id_; }
    // Takes up changes to the shown sheet's detail, state and action, which
    // may change while its id stays the same.
    void refresh();

    // The panel itself, without the backdrop.
    QWidget* card() const;
    // The button Return presses: the action when there is one, else the plain button.
    QAbstractButton* defaultButton() const;
    // Gives the sheet the focus and flashes its outline, for a request the
    // sheet has just refused on the window's behalf (closing, quitting).
    void drawAttention();
    bool isFlashing() const { return flash_.state() == QAbstractAnimation::Running; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class Card;

    void showProgress();
    void showMessage();
    void fitCard();
    void takeFocus(Qt::FocusReason reason);
    void keepFocus(QWidget* now);
    void dismiss();
    void runAction();
    void clearOwnSheet();

    Workbench& workbench_;
    Uuid id_;
    bool working_ = false;
    Card* card_;
    QLabel* title_;
    SheetProgressBar* progress_;
    ClampedLabel* message_;
    QLabel* detail_;
    QAbstractButton* dismiss_;
    TovoButton* action_;
    QVariantAnimation flash_;
};
