#include "ListAccessible.h"

#include <QLayout>
#include <QScrollArea>

ListAccessible::ListAccessible(QScrollArea* area) : TovoWidgetAccessible(area, QAccessible::List) {}

namespace {

void collect(const QLayout* layout, QList<QWidget*>& widgets)
{
    for (int i = 0; i < layout->count(); ++i) {
        // A row on its way out is hidden at once but deleted later. One just
        // laid out is hidden too, until Qt shows it on the next turn; only
        // the first kind is left out.
        QWidget* item = layout->itemAt(i)->widget();
        if (!item || (item->isHidden() && item->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            continue;
        if (item->property(ListAccessible::groupProperty).toBool() && item->layout())
            collect(item->layout(), widgets);
        else
            widgets.append(item);
    }
}

} // namespace

QList<QWidget*> ListAccessible::items() const
{
    QList<QWidget*> widgets;
    const QWidget* content = static_cast<QScrollArea*>(widget())->widget();
    if (const QLayout* layout = content ? content->layout() : nullptr)
        collect(layout, widgets);
    return widgets;
}

int ListAccessible::childCount() const
{
    return int(items().size());
}

QAccessibleInterface* ListAccessible::child(int index) const
{
    QWidget* item = items().value(index, nullptr);
    return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
}

int ListAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child || !child->object() || !child->object()->isWidgetType())
        return -1;
    return int(items().indexOf(static_cast<QWidget*>(child->object())));
}
