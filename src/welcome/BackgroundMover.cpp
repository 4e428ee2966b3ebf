#include "BackgroundMover.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

BackgroundMover* BackgroundMover::install(QWidget* background, SystemMove systemMove)
{
    return new BackgroundMover(background, std::move(systemMove));
}

BackgroundMover::BackgroundMover(QWidget* background, SystemMove systemMove)
    : QObject(background),
      background_(background),
      systemMove_(systemMove ? std::move(systemMove) : SystemMove([](QWindow* window) {
          return window->startSystemMove();
      }))
{
    background->installEventFilter(this);
}

bool BackgroundMover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != background_)
        return false;
    QWidget* window = background_->window();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() != Qt::LeftButton)
            return false;
        // Not the window manager's move yet: handed a click that ends before
        // it has taken the pointer, it would go on moving the window after
        // the button is up.
        press_ = press->globalPosition();
        hold_.reset();
        return true;
    }
    case QEvent::MouseMove: {
        auto* move = static_cast<QMouseEvent*>(event);
        if (!(move->buttons() & Qt::LeftButton)) {
            press_.reset();
            hold_.reset();
            return false;
        }
        if (press_) {
            if ((move->globalPosition() - *press_).manhattanLength() < QApplication::startDragDistance())
                return true;
            const QPointF pressed = *std::exchange(press_, std::nullopt);
            // Under Wayland a client cannot place its own window; asking the
            // window manager is the only way there, and the smoother one on X11.
            if (QWindow* handle = window->windowHandle(); handle && systemMove_(handle))
                return true;
            hold_ = pressed - QPointF(window->pos());
        }
        if (!hold_)
            return false;
        window->move((move->globalPosition() - *hold_).toPoint());
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton || (!press_ && !hold_))
            return false;
        press_.reset();
        hold_.reset();
        return true;
    default:
        return false;
    }
}
