/*
 * Draws a twelve-spoke spinner with a text beside it. The timer moves step_ on, and paintEvent()
 * works out every spoke's opacity from step_, so no other animation state is needed. Showing
 * starts the timer and hiding stops it; step_ survives, so the spinner resumes where it stood.
 */
#include "StartingIndicator.h"

#include "TovoAccessible.h"
#include "TovoStyle.h"

#include <QPainter>
#include <QtMath>

namespace {

constexpr int spokes = 12;
constexpr int side = 16; // the small control size
constexpr int gap = 7;

} // namespace

StartingIndicator::StartingIndicator(const QString& text, QWidget* parent) : QWidget(parent), text_(text)
{
    QFont label = font();
    label.setPixelSize(12);
    setFont(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
    TovoAccessible::setRole(this, QAccessible::ProgressBar);

    // One turn a second, a spoke at a time.
    timer_.setInterval(1000 / spokes);
    // In whole milliseconds 1000 / 12 is 83, so a turn takes 996 ms.
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % spokes;
        update(QRect(0, 0, side, height()));
    });
}

QSize StartingIndicator::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {side + gap + metrics.horizontalAdvance(text_), qMax(side, metrics.height())};
}

void StartingIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const QRectF spinner(rightToLeft ? width() - side : 0, (height() - side) / 2.0, side, side);

    painter.save();
    painter.translate(spinner.center());
    for (int i = 0; i < spokes; ++i) {
        // The leading spoke is brightest; the ones behind it fade out.
        const int age = (step_ - i + spokes) % spokes;
        // Age 0 keeps full strength and age 11 drops to 1 - 0.75 = 0.25. With step_ at 2, spoke 11
        // has age (2 - 11 + 12) % 12 = 3.
        QPen pen(TovoStyle::faded(TovoStyle::muted(), 1.0 - 0.75 * age / (spokes - 1)), 1.6);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const qreal angle = 2 * M_PI * i / spokes;
        // Spoke 0 points up, since y grows downwards; spoke 3 gives (1, 0), to the right, so the
        // order runs clockwise.
        const QPointF direction(qSin(angle), -qCos(angle));
        painter.drawLine(direction * 3.8, direction * 7.0);
    }
    // Back to widget coordinates, which the label rectangle is measured in.
    painter.restore();

    QRectF label = QRectF(rect()).adjusted(side + gap, 0, 0, 0);
    if (rightToLeft)
        label = QRectF(rect()).adjusted(0, 0, -(side + gap), 0);
    painter.setPen(TovoStyle::muted());
    painter.drawText(label, Qt::AlignVCenter | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft), text_);
}

void StartingIndicator::showEvent(QShowEvent* event)
{
    timer_.start();
    QWidget::showEvent(event);
}

void StartingIndicator::hideEvent(QHideEvent* event)
{
    timer_.stop();
    QWidget::hideEvent(event);
}
