/*
 * Exposes one picker entry to assistive technology by position, reading text and state from the
 * picker on each call, so nothing is cached here to go stale. A press runs the other way, through
 * the picker's choose(), so it counts as the user's own choice. The position is checked against
 * the picker's current count before the text, state or action is used.
 */
#include "PickerEntryAccessible.h"

#include "PickerBox.h"

#include <QWidget>

PickerEntryAccessible::PickerEntryAccessible(PickerBox* picker, int index) : picker_(picker), index_(index) {}

// Fails once the picker is destroyed, which nulls the QPointer, or its list shrinks: entry 3 of
// four is invalid when three remain.
bool PickerEntryAccessible::isValid() const
{
    return picker_ && index_ < picker_->count();
}

QWindow* PickerEntryAccessible::window() const
{
    return picker_ ? picker_->window()->windowHandle() : nullptr;
}

QAccessibleInterface* PickerEntryAccessible::parent() const
{
    return picker_ ? QAccessible::queryAccessibleInterface(picker_.data()) : nullptr;
}

QString PickerEntryAccessible::text(QAccessible::Text type) const
{
    if (!isValid() || type != QAccessible::Name)
        return {};
    return picker_->itemText(index_);
}

QRect PickerEntryAccessible::rect() const
{
    // The entries show one at a time, in the picker's own box.
    if (!picker_)
        return {};
    return QRect(picker_->mapToGlobal(QPoint(0, 0)), picker_->size());
}

QAccessible::State PickerEntryAccessible::state() const
{
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    state.selectable = true;
    state.selected = picker_->currentIndex() == index_;
    state.disabled = !picker_->isEnabled();
    state.invisible = !state.selected;
    return state;
}

void* PickerEntryAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast matters: with two base classes, the action part sits at a different address from
    // the object itself.
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

QStringList PickerEntryAccessible::actionNames() const
{
    if (!isValid() || !picker_->isEnabled())
        return {};
    return {pressAction()};
}

void PickerEntryAccessible::doAction(const QString& actionName)
{
    if (actionName == pressAction() && isValid())
        picker_->choose(index_);
}
