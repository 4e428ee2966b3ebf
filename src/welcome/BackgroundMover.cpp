#include "BackgroundMover.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

BackgroundMover* BackgroundMover::install(QWidget* background)
{
    return new BackgroundMover(background);
}

BackgroundMover::BackgroundMover(QWidget* background) : QObject(background), background_(background)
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
        // Under Wayland a client cannot place its own window; asking the
        // window manager is the only way there, and the smoother one on X11.
        if (QWindow* handle = window->windowHandle(); handle && handle->startSystemMove()) {
            hold_.reset();
            return true;
        }
        hold_ = press->globalPosition() - QPointF(window->pos());
        return true;
    }
    case QEvent::MouseMove: {
        auto* move = static_cast<QMouseEvent*>(event);
        if (!hold_ || !(move->buttons() & Qt::LeftButton))
            return false;
        window->move((move->globalPosition() - *hold_).toPoint());
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && hold_) {
            hold_.reset();
            return true;
        }
        return false;
    default:
        return false;
    }
}
