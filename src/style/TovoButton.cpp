/*
 * Draws a push button by hand and keeps its glow in step with its state. Changes to the primary
 * flag or the enabled state go through updateGlow(), while painting reads the same state afresh
 * each time. The size follows the text and font, so a font change asks the layout to measure
 * again.
 */
#include "TovoButton.h"

#include <cmath>

#include "TovoStyle.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int sidePadding = 15;
constexpr int leastHeight = 32;
constexpr qreal radius = 8;

} // namespace

TovoButton::TovoButton(QWidget* parent) : TovoButton(QString(), Secondary, parent) {}

TovoButton::TovoButton(const QString& text, Kind kind, QWidget* parent)
    : QAbstractButton(parent)
    , primary_(kind == Primary)
{
    setText(text);
    QFont semibold = font();
    semibold.setPixelSize(12);
    semibold.setWeight(QFont::DemiBold);
    setFont(semibold);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // Clicking should not pull focus from the list or field the user works in.
    setFocusPolicy(Qt::TabFocus);
    // Needs primary_, which is already set; a button created as primary never passes through
    // setPrimary().
    updateGlow();
}

void TovoButton::setPrimary(bool primary)
{
    if (primary == primary_)
        return;
    primary_ = primary;
    updateGlow();
    update();
    emit primaryChanged(primary);
}

qreal TovoButton::effectiveOpacity() const
{
    if (!isEnabled())
        return 0.42;
    return isDown() ? 0.76 : 1.0;
}

bool TovoButton::hasGlow() const
{
    return glow_ && glow_->isEnabled();
}

QSize TovoButton::sizeHint() const
{
    // Text is laid out at fractional widths; a width rounded down elides the last letters.
    const QFontMetricsF metrics(font());
    // A text 40.2 pixels wide counts as 41, which gives a button 41 + 2 * 15 = 71 wide.
    const int textWidth = static_cast<int>(std::ceil(metrics.horizontalAdvance(text())));
    return {textWidth + 2 * sidePadding, qMax(leastHeight, static_cast<int>(std::ceil(metrics.height())))};
}

QSize TovoButton::minimumSizeHint() const
{
    return sizeHint();
}

void TovoButton::changeEvent(QEvent* event)
{
    // Qt also sends this event when an ancestor is disabled or enabled, so the glow follows that
    // as well.
    if (event->type() == QEvent::EnabledChange)
        updateGlow();
    else if (event->type() == QEvent::FontChange)
        updateGeometry();
    QAbstractButton::changeEvent(event);
}

void TovoButton::updateGlow()
{
    // Made at most once. setGraphicsEffect() hands the effect to the widget, and a button that
    // stops being primary keeps it switched off for later use.
    if (primary_ && !glow_) {
        glow_ = TovoStyle::shadowEffect(TovoStyle::faded(TovoStyle::glow(), 0.24), 10, {0, 3});
        setGraphicsEffect(glow_);
    }
    if (glow_)
        glow_->setEnabled(primary_ && isEnabled());
}

void TovoButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before any drawing, so that fill, outline and text fade together.
    painter.setOpacity(effectiveOpacity());

    const QRectF frame = rect();
    QPainterPath shape;
    shape.addRoundedRect(frame, radius, radius);
    if (primary_)
        painter.fillPath(shape, TovoStyle::directed(TovoStyle::actionFill(), layoutDirection()));
    else
        painter.fillPath(shape, TovoStyle::raised());

    // A 1-pixel line centred half a pixel in keeps the outline inside the edge.
    const QColor outline = primary_ ? TovoStyle::faded(Qt::white, 0.2) : TovoStyle::border();
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);

    // The radius shrinks by the same 1.5 as the frame, from 8 to 6.5, so the ring's corners stay
    // parallel to the button's.
    ring_.paint(painter, frame.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5,
                primary_ ? TovoStyle::ink() : TovoStyle::accent());

    const QRectF textArea = frame.adjusted(sidePadding, 0, -sidePadding, 0);
    painter.setPen(primary_ ? TovoStyle::ink() : QColor(Qt::white));
    painter.setFont(font());
    // Elided to the padded width, for a button squeezed below its size hint.
    painter.drawText(textArea, Qt::AlignCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, int(textArea.width())));
}
