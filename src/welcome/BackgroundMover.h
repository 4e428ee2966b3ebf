#pragma once

#include <QObject>
#include <QPointF>

#include <functional>
#include <optional>

class QWidget;
class QWindow;

// Moves a window when the user drags its background: a left-button press
// that no control inside takes, followed by a move past the drag distance,
// starts moving the top-level window. The window manager does the moving
// where it offers that; elsewhere the window follows the pointer until the
// button is released.
class BackgroundMover : public QObject {
    Q_OBJECT

public:
    // Asks the window manager to move the window with the pointer; false where it can't.
    using SystemMove = std::function<bool(QWindow*)>;

    // The mover becomes a child of background and watches its mouse events,
    // including those its children pass on unhandled. Tests pass their own systemMove.
    static BackgroundMover* install(QWidget* background, SystemMove systemMove = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BackgroundMover(QWidget* background, SystemMove systemMove);

    QWidget* background_;
    SystemMove systemMove_;
    // Where the left button went down, until the pointer has moved far
    // enough to make it a drag.
    std::optional<QPointF> press_;
    // Where the pointer holds the window, from the window's top-left corner,
    // while the window follows the pointer itself.
    std::optional<QPointF> hold_;
};
