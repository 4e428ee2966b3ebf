#include "TovoLogo.h"

#include "TovoStyle.h"

#include <QPainter>

TovoLogo::TovoLogo(int logoSize, QWidget* parent) : QWidget(parent), m_logoSize(logoSize)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TovoLogo::setLogoSize(int logoSize)
{
    if (logoSize == m_logoSize)
        return;
    m_logoSize = logoSize;
    updateGeometry();
    update();
    emit logoSizeChanged(logoSize);
}

QSize TovoLogo::sizeHint() const
{
    return {m_logoSize, m_logoSize};
}

void TovoLogo::paintEvent(QPaintEvent*)
{
    const int side = qMin(width(), height());
    const QPixmap pixmap = TovoStyle::logo(side, devicePixelRatioF());
    QPainter painter(this);
    painter.drawPixmap(QPoint((width() - side) / 2, (height() - side) / 2), pixmap);
}
