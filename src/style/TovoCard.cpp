/*
 * Paints a rounded surface behind whatever its layout holds. The padding lives in two places, the
 * field and the layout's margins, and setPadding() changes both before it announces the new value.
 */
#include "TovoCard.h"

#include "TovoStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

TovoCard::TovoCard(int padding, QWidget* parent) : QWidget(parent), padding_(padding), layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(padding, padding, padding, padding);
    layout_->setSpacing(0);
}

void TovoCard::setPadding(int padding)
{
    if (padding == padding_)
        return;
    padding_ = padding;
    layout_->setContentsMargins(padding, padding, padding, padding);
    emit paddingChanged(padding);
}

void TovoCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // Shared by all cards and built once in left-to-right form; directed() mirrors a copy at each
    // paint for right-to-left layouts.
    static const QLinearGradient surface = [] {
        QLinearGradient gradient(0, 0, 1, 1);
        gradient.setCoordinateMode(QGradient::ObjectMode);
        gradient.setStops({{0.0, TovoStyle::panel()}, {1.0, TovoStyle::ink()}});
        return gradient;
    }();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), TovoStyle::corner, TovoStyle::corner);
    painter.fillPath(shape, TovoStyle::directed(surface, layoutDirection()));

    painter.setPen(QPen(TovoStyle::border(), 1));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel in, the 1-pixel line falls inside the edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), TovoStyle::corner - 0.5,
                            TovoStyle::corner - 0.5);
}

TovoCard* tovoCard(QWidget* content, int padding)
{
    // The parent is read first, because addWidget() moves content under the card.
    auto* card = new TovoCard(padding, content->parentWidget());
    card->contentLayout()->addWidget(content);
    return card;
}
