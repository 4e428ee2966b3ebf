#include "PickerBox.h"

#include "PickerAccessible.h"
#include "ToolText.h"
#include "TovoStyle.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

namespace {

constexpr int boxHeight = 24;
constexpr int textInset = 9;
constexpr int arrowBox = 18;
constexpr int arrowInset = 3;
constexpr int gap = 8;
constexpr qreal radius = 6;

} // namespace

PickerBox::PickerBox(QWidget* parent) : QComboBox(parent)
{
    setFont(ToolText::body());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    PickerAccessible::install();
    // A reader following the picker hears which entry is now the chosen one.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0 || !QAccessible::isActive())
            return;
        QAccessibleEvent selected(this, QAccessible::Selection);
        selected.setChild(index);
        QAccessible::updateAccessibility(&selected);
    });
    connect(this, &QComboBox::currentIndexChanged, this, &PickerBox::followCut);
}

QRectF PickerBox::textArea() const
{
    const QRectF box(0, (rect().height() - boxHeight) / 2.0, rect().width(), boxHeight);
    if (layoutDirection() == Qt::RightToLeft)
        return box.adjusted(gap + arrowBox + arrowInset, 0, -textInset, 0);
    return box.adjusted(textInset, 0, -(gap + arrowBox + arrowInset), 0);
}

void PickerBox::followCut()
{
    // A chosen entry cut short shows whole in the tooltip; a reader hears it whole as the value.
    const bool cut = fontMetrics().horizontalAdvance(currentText()) > int(textArea().width());
    const QString tip = cut ? currentText() : QString();
    if (tip != toolTip())
        setToolTip(tip);
}

void PickerBox::resizeEvent(QResizeEvent* event)
{
    QComboBox::resizeEvent(event);
    followCut();
}

void PickerBox::changeEvent(QEvent* event)
{
    // QComboBox builds its pop-up list on a font change, to pass the font on;
    // a picker in each of thousands of queue rows builds it when first opened.
    if (event->type() == QEvent::FontChange && !popupFontSet_) {
        updateGeometry();
        QWidget::changeEvent(event);
        return;
    }
    QComboBox::changeEvent(event);
}

void PickerBox::showPopup()
{
    if (!popupFontSet_) {
        popupFontSet_ = true;
        QEvent fontChange(QEvent::FontChange);
        QComboBox::changeEvent(&fontChange);
    }
    QComboBox::showPopup();
}

void PickerBox::choose(int index)
{
    if (!isEnabled() || index < 0 || index >= count())
        return;
    setCurrentIndex(index);
    emit activated(index);
    emit textActivated(itemText(index));
}

void PickerBox::select(const QVariant& value)
{
    const int index = findData(value);
    if (index != currentIndex())
        setCurrentIndex(index);
}

QSize PickerBox::sizeHint() const
{
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = qMax(widest, metrics.horizontalAdvance(itemText(i)));
    return {textInset + widest + gap + arrowBox + arrowInset, boxHeight};
}

QSize PickerBox::minimumSizeHint() const
{
    // Room for a few letters; longer entries are cut short with "…".
    const QFontMetrics metrics(font());
    return {qMin(sizeHint().width(), textInset + metrics.horizontalAdvance(QStringLiteral("Track…")) + gap + arrowBox
                                         + arrowInset),
            boxHeight};
}

void PickerBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.42);

    const QRectF box(0, (rect().height() - boxHeight) / 2.0, rect().width(), boxHeight);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.fillPath(shape, TovoStyle::raised());
    painter.setPen(QPen(TovoStyle::border(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    ring_.paint(painter, box, radius, TovoStyle::accent());

    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    QRectF arrow(0, box.top() + arrowInset, arrowBox, boxHeight - 2 * arrowInset);
    arrow.moveLeft(rightToLeft ? box.left() + arrowInset : box.right() - arrowInset - arrowBox);
    QPainterPath arrowShape;
    arrowShape.addRoundedRect(arrow, radius - 2, radius - 2);
    painter.fillPath(arrowShape, TovoStyle::accent());

    // Two small chevrons, one up and one down: the list opens around the entry.
    const QPointF centre = arrow.center();
    QPen chevron(TovoStyle::ink(), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(chevron);
    painter.drawPolyline(QPolygonF{centre + QPointF(-3, -1.5), centre + QPointF(0, -4.5), centre + QPointF(3, -1.5)});
    painter.drawPolyline(QPolygonF{centre + QPointF(-3, 1.5), centre + QPointF(0, 4.5), centre + QPointF(3, 1.5)});

    const QRectF text = textArea();
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(text, Qt::AlignVCenter | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft),
                     fontMetrics().elidedText(currentText(), Qt::ElideRight, int(text.width())));
}

void PickerBox::wheelEvent(QWheelEvent* event)
{
    // Scrolling the queue over a row must scroll the queue, not change the row's track.
    event->ignore();
}
