/*
 * Builds the Tab order by walking layouts instead of child lists. Two helpers call each other, one
 * for a widget and one for a layout, and append to one shared vector; follow() then links
 * neighbours in it.
 */
#include "TabOrder.h"

#include <QLayout>
#include <QScrollArea>
#include <QWidget>

namespace TabOrder {

namespace {

void collect(QWidget* widget, std::vector<QWidget*>& out);

void collectLayout(QLayout* layout, std::vector<QWidget*>& out)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget())
            collect(widget, out);
        else if (QLayout* inner = item->layout())
            collectLayout(inner, out);
    }
}

void collect(QWidget* widget, std::vector<QWidget*>& out)
{
    // A window has a Tab chain of its own, and setTabOrder() cannot link widgets of different
    // windows.
    if (widget->isWindow())
        return;
    // StrongFocus and WheelFocus contain the TabFocus bits, so they pass too.
    if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
        out.push_back(widget);
    if (auto* area = qobject_cast<QScrollArea*>(widget)) {
        if (area->widget())
            collect(area->widget(), out);
        return;
    }
    if (widget->layout())
        collectLayout(widget->layout(), out);
}

} // namespace

std::vector<QWidget*> stops(QWidget* root)
{
    std::vector<QWidget*> out;
    if ((root->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
        out.push_back(root);
    // Root is not sent through collect(), which would turn away a root that is itself a window.
    if (auto* area = qobject_cast<QScrollArea*>(root); area && area->widget())
        collect(area->widget(), out);
    else if (root->layout())
        collectLayout(root->layout(), out);
    return out;
}

void follow(QWidget* root)
{
    const std::vector<QWidget*> order = stops(root);
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

} // namespace TabOrder
