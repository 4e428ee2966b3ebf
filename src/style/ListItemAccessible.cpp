/*
 * Reports as an item's accessible parent the nearest scroll area above it that reads as a list,
 * and otherwise whatever the base class answers.
 */
#include "ListItemAccessible.h"

#include <QScrollArea>

ListItemAccessible::ListItemAccessible(QWidget* item) : TovoWidgetAccessible(item, QAccessible::ListItem) {}

QAccessibleInterface* ListItemAccessible::parent() const
{
    for (QWidget* above = widget()->parentWidget(); above; above = above->parentWidget()) {
        if (!qobject_cast<QScrollArea*>(above))
            continue;
        // A scroll area without the List role is passed over.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(above);
        if (list && list->role() == QAccessible::List)
            return list;
    }
    return TovoWidgetAccessible::parent();
}
