#include "BackgroundMover.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

BackgroundMover* BackgroundMover::install(QWidget* background)
{
    return new BackgroundMover(background);
}

BackgroundMover::BackgroundMover(QWidget* background) : QObject(background), m_background(background)
{
    background->installEventFilter(this);
}

bool BackgroundMover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_background)
        return false;
    QWidget* window = m_background->window();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() != Qt::LeftButton)
            return false;
        // Under Wayland a client cannot place its own window; asking the
        // window manager is the only way there, and the smoother one on X11.
        if (QWindow* handle = window->windowHandle(); handle && handle->startSystemMove()) {
            m_hold.reset();
            return true;
        }
        m_hold = press->globalPosition() - QPointF(window->pos());
        return true;
    }
    case QEvent::MouseMove: {
        auto* move = static_cast<QMouseEvent*>(event);
        if (!m_hold || !(move->buttons() & Qt::LeftButton))
            return false;
        window->move((move->globalPosition() - *m_hold).toPoint());
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && m_hold) {
            m_hold.reset();
            return true;
        }
        return false;
    default:
        return false;
    }
}
