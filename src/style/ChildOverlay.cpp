#include "ChildOverlay.h"

#include <QEvent>
#include <QPainter>

ChildOverlay::ChildOverlay(QWidget* over, Paint paint) : QWidget(over), paint_(std::move(paint))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    setGeometry(over->rect());
    over->installEventFilter(this);
}

void ChildOverlay::setShown(bool shown)
{
    if (shown) {
        setGeometry(parentWidget()->rect());
        raise();
    }
    setVisible(shown);
}

bool ChildOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return false;
}

void ChildOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint_(painter, QRectF(rect()));
}
