#pragma once

#include <QObject>
#include <QPointF>

#include <optional>

class QWidget;

// Moves a window when the user drags its background: a left-button press
// that no control inside takes starts moving the top-level window. The
// window manager does the moving where it offers that; elsewhere the window
// follows the pointer until the button is released.
class BackgroundMover : public QObject {
    Q_OBJECT

public:
    // The mover becomes a child of background and watches its mouse events,
    // including those its children pass on unhandled.
    static BackgroundMover* install(QWidget* background);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit BackgroundMover(QWidget* background);

    QWidget* background_;
    // Where the pointer holds the window, from the window's top-left corner,
    // while the window follows the pointer itself.
    std::optional<QPointF> hold_;
};
