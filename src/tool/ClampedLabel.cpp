/*
 * Breaks a text into lines for a given width, cuts the last one allowed and paints the result.
 * linesFor() does the breaking for painting, height, cut test and shownLines(), so what is
 * measured matches what is drawn. A new text or font drops the cached height, asks the layout for
 * new geometry, repaints and brings the tooltip up to date.
 */
#include "ClampedLabel.h"

#include "TovoAccessible.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

ClampedLabel::ClampedLabel(int maxLines, QWidget* parent) : QWidget(parent), colour_(Qt::white), maxLines_(maxLines)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Must agree with hasHeightForWidth(): a single line has the same height at any width, while
    // 0, meaning no limit, does depend on it.
    policy.setHeightForWidth(maxLines != 1);
    setSizePolicy(policy);
    TovoAccessible::setRole(this, QAccessible::StaticText);
}

void ClampedLabel::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    // Dropped before updateGeometry(), so that a layout asking again at the same width doesn't get
    // the old text's height.
    cachedWidth_ = -1;
    setAccessibleName(text);
    updateGeometry();
    update();
    followCut();
}

bool ClampedLabel::isCut() const
{
    bool cut = false;
    linesFor(width(), &cut);
    return cut;
}

void ClampedLabel::followCut()
{
    // The whole text is always the accessible name; a pointer gets it as a tooltip.
    const QString tip = isCut() ? text_ : QString();
    if (tip != toolTip())
        setToolTip(tip);
}

void ClampedLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The tooltip depends on the width as well as the text, so a resize can add or remove it.
    followCut();
}

void ClampedLabel::setColour(const QColor& colour)
{
    if (colour == colour_)
        return;
    colour_ = colour;
    update();
}

QStringList ClampedLabel::shownLines() const
{
    return linesFor(width());
}

QStringList ClampedLabel::linesFor(int width, bool* cut) const
{
    QStringList lines;
    if (cut)
        *cut = false;
    if (text_.isEmpty() || width <= 0)
        return lines;
    const QFontMetrics metrics(font());
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With a limit of 3 this holds once two lines are stored; with 1 it holds at once, and
        // with 0 it never does.
        if (maxLines_ > 0 && lines.size() == maxLines_ - 1) {
            // The last line allowed takes all that is left, cut to fit.
            const QString rest = text_.mid(line.textStart()).simplified();
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            if (cut)
                *cut = lines.back() != rest;
            break;
        }
        // A wrapped line includes the space it broke at, which would shift right-aligned text.
        lines << text_.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QSize ClampedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_), metrics.height()};
}

QSize ClampedLabel::minimumSizeHint() const
{
    // Short enough to give way to the controls beside it, tall enough for one line.
    const QFontMetrics metrics(font());
    // If "M…" takes 20 pixels, a text of 300 can shrink to 40, while one of 25 keeps its 25.
    return {qMin(metrics.horizontalAdvance(text_), metrics.horizontalAdvance(QStringLiteral("M…")) * 2),
            metrics.height()};
}

bool ClampedLabel::hasHeightForWidth() const
{
    return maxLines_ != 1;
}

int ClampedLabel::heightForWidth(int width) const
{
    if (width == cachedWidth_)
        return cachedHeight_;
    const QFontMetrics metrics(font());
    // An empty text has no lines but still takes the height of one.
    const auto lines = qMax<qsizetype>(1, linesFor(width).size());
    cachedWidth_ = width;
    // The gap between lines counts once less than the lines: 3 lines of height 15 and spacing 17
    // give 45 + 4 = 49, which is where the last line in paintEvent() ends (2 * 17 + 15).
    cachedHeight_ = int(lines) * metrics.height() + int(lines - 1) * (metrics.lineSpacing() - metrics.height());
    return cachedHeight_;
}

void ClampedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(colour_);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    int y = 0;
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    for (const QString& line : linesFor(width())) {
        painter.drawText(QRect(0, y, width(), metrics.height()),
                         (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

void ClampedLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        cachedWidth_ = -1;
        updateGeometry();
        update();
        followCut();
    }
    QWidget::changeEvent(event);
}
