/*
 * Describes a widget to assistive technology, adding to what QAccessibleWidget reports.
 * childCount(), child() and indexOfChild() all work on the list from shownChildren(), so they
 * agree on one numbering without the decorative children.
 */
#include "TovoWidgetAccessible.h"

#include "TovoAccessible.h"

#include <QAbstractButton>

TovoWidgetAccessible::TovoWidgetAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role)
{
}

QList<QAccessibleInterface*> TovoWidgetAccessible::shownChildren() const
{
    QList<QAccessibleInterface*> children;
    // The qualified calls reach Qt's versions; unqualified ones would land in the overrides below,
    // which call this method again without end.
    const int count = QAccessibleWidget::childCount();
    for (int i = 0; i < count; ++i) {
        QAccessibleInterface* child = QAccessibleWidget::child(i);
        if (child && !TovoAccessible::isDecorative(child->object()))
            children.append(child);
    }
    return children;
}

int TovoWidgetAccessible::childCount() const
{
    return int(shownChildren().size());
}

QAccessibleInterface* TovoWidgetAccessible::child(int index) const
{
    // With a decorative child between two others, index 1 is the third widget. An index out of
    // range gives null.
    return shownChildren().value(index, nullptr);
}

int TovoWidgetAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    return int(shownChildren().indexOf(const_cast<QAccessibleInterface*>(child)));
}

QAccessible::State TovoWidgetAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    if (TovoAccessible::isModal(widget()))
        state.modal = true;
    return state;
}

QStringList TovoWidgetAccessible::actionNames() const
{
    QStringList names = QAccessibleWidget::actionNames();
    if (button())
        names.prepend(pressAction());
    return names;
}

void TovoWidgetAccessible::doAction(const QString& actionName)
{
    if (actionName == pressAction() && button() && button()->isEnabled())
        button()->click();
    else
        QAccessibleWidget::doAction(actionName);
}

QAbstractButton* TovoWidgetAccessible::button() const
{
    return qobject_cast<QAbstractButton*>(widget());
}
