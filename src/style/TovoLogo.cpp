/*
 * Shows the application icon, centred at the largest square that fits the widget; the pixmaps come
 * from the cache in TovoStyle.
 */
#include "TovoLogo.h"

#include "TovoAccessible.h"
#include "TovoStyle.h"

#include <QPainter>

TovoLogo::TovoLogo(int logoSize, QWidget* parent) : QWidget(parent), logoSize_(logoSize)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    TovoAccessible::setDecorative(this);
}

void TovoLogo::setLogoSize(int logoSize)
{
    if (logoSize == logoSize_)
        return;
    logoSize_ = logoSize;
    // The size hint has changed, so the layout must ask for it again.
    updateGeometry();
    update();
    emit logoSizeChanged(logoSize);
}

QSize TovoLogo::sizeHint() const
{
    return {logoSize_, logoSize_};
}

void TovoLogo::paintEvent(QPaintEvent*)
{
    const int side = qMin(width(), height());
    const QPixmap pixmap = TovoStyle::logo(side, devicePixelRatioF());
    QPainter painter(this);
    // A widget of 40 x 32 draws a side of 32 at (4, 0).
    painter.drawPixmap(QPoint((width() - side) / 2, (height() - side) / 2), pixmap);
}
