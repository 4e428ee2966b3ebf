#include "ClampedLabel.h"

#include "TovoAccessible.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

ClampedLabel::ClampedLabel(int maxLines, QWidget* parent) : QWidget(parent), m_colour(Qt::white), m_maxLines(maxLines)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(maxLines != 1);
    setSizePolicy(policy);
    TovoAccessible::setRole(this, QAccessible::StaticText);
}

void ClampedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ClampedLabel::setColour(const QColor& colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    update();
}

QStringList ClampedLabel::shownLines() const
{
    return linesFor(width());
}

QStringList ClampedLabel::linesFor(int width) const
{
    QStringList lines;
    if (m_text.isEmpty() || width <= 0)
        return lines;
    const QFontMetrics metrics(font());
    QTextLayout layout(m_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (m_maxLines > 0 && lines.size() == m_maxLines - 1) {
            // The last line allowed takes all that is left, cut to fit.
            lines << metrics.elidedText(m_text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        lines << m_text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QSize ClampedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_text), metrics.height()};
}

QSize ClampedLabel::minimumSizeHint() const
{
    // Short enough to give way to the controls beside it, tall enough for one line.
    const QFontMetrics metrics(font());
    return {qMin(metrics.horizontalAdvance(m_text), metrics.horizontalAdvance(QStringLiteral("M…")) * 2),
            metrics.height()};
}

bool ClampedLabel::hasHeightForWidth() const
{
    return m_maxLines != 1;
}

int ClampedLabel::heightForWidth(int width) const
{
    const QFontMetrics metrics(font());
    const auto lines = qMax<qsizetype>(1, linesFor(width).size());
    return int(lines) * metrics.height() + int(lines - 1) * (metrics.lineSpacing() - metrics.height());
}

void ClampedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_colour);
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
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}
