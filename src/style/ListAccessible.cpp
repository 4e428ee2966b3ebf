#include "ListAccessible.h"

#include <QLayout>
#include <QScrollArea>

ListAccessible::ListAccessible(QScrollArea* area) : TovoWidgetAccessible(area, QAccessible::List) {}

QList<QAccessibleInterface*> ListAccessible::shownChildren() const
{
    QList<QAccessibleInterface*> items;
    const QWidget* content = static_cast<QScrollArea*>(widget())->widget();
    const QLayout* layout = content ? content->layout() : nullptr;
    if (!layout)
        return items;
    for (int i = 0; i < layout->count(); ++i) {
        // A row on its way out is hidden at once but deleted later. One just
        // laid out is hidden too, until Qt shows it on the next turn; only
        // the first kind is left out.
        QWidget* item = layout->itemAt(i)->widget();
        if (!item || (item->isHidden() && item->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            continue;
        if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item))
            items.append(face);
    }
    return items;
}
