#include "SheetProgressBar.h"

#include "TovoAccessible.h"
#include "TovoStyle.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

SheetProgressBar::SheetProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setTextVisible(false);
    // Qt's progress bar interface carries a value interface, and with it
    // assistive technology offers Increase and Decrease on a bar nobody can
    // move; the plain role reads the same without them, the share done
    // going into the description.
    TovoAccessible::setRole(this, QAccessible::ProgressBar);
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    sweep_.setStartValue(0.0);
    sweep_.setEndValue(1.0);
    sweep_.setDuration(1400);
    sweep_.setLoopCount(-1);
    connect(&sweep_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void SheetProgressBar::setFraction(std::optional<double> fraction)
{
    if (fraction && std::isfinite(*fraction)) {
        setRange(0, steps);
        setValue(int(std::lround(std::clamp(*fraction, 0.0, 1.0) * steps)));
    } else {
        setRange(0, 0);
    }
    const QString done = indeterminate() ? QString() : QString::number(value() * 100 / steps) + QStringLiteral("%");
    if (done != accessibleDescription())
        setAccessibleDescription(done);
    animate();
}

void SheetProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    const qreal radius = track.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(track, radius, radius);
    painter.fillPath(shape, TovoStyle::border());
    painter.setClipPath(shape);

    QRectF fill = track;
    if (indeterminate()) {
        const qreal segment = track.width() * 0.3;
        // Offset so that the first frame, before any animation step, already shows the segment.
        const qreal phase = std::fmod(sweep_.currentValue().toDouble() + 0.35, 1.0);
        fill.setLeft(-segment + phase * (track.width() + segment));
        fill.setWidth(segment);
    } else {
        const qreal done = qreal(value() - minimum()) / qreal(maximum() - minimum());
        fill.setWidth(track.width() * done);
    }
    if (isRightToLeft())
        fill.moveRight(track.right() - (fill.left() - track.left()));
    QPainterPath bar;
    bar.addRoundedRect(fill, radius, radius);
    painter.fillPath(bar, TovoStyle::accent());
}

void SheetProgressBar::showEvent(QShowEvent* event)
{
    QProgressBar::showEvent(event);
    animate();
}

void SheetProgressBar::hideEvent(QHideEvent* event)
{
    QProgressBar::hideEvent(event);
    animate();
}

void SheetProgressBar::animate()
{
    const bool run = indeterminate() && isVisible();
    if (run && sweep_.state() != QAbstractAnimation::Running)
        sweep_.start();
    else if (!run)
        sweep_.stop();
}
