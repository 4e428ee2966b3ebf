/*
 * Presents a PickerBox to assistive technology as a combo box with its entries as children. Qt
 * reaches it through the factory that install() registers. child() creates the entry interfaces on
 * first request and keeps their registry ids in entries_, in list order, which indexOfChild()
 * relies on. The picker itself holds the current text, index and count, so these are read afresh
 * on each query.
 */
#include "PickerAccessible.h"

#include "PickerBox.h"
#include "PickerEntryAccessible.h"

#include <QAbstractItemView>

namespace {

// Qt tries the object's class name and then those of its base classes, so subclasses of PickerBox
// match too. Null lets Qt go on to its other factories.
QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (className == QLatin1String("PickerBox") && object && object->isWidgetType())
        return new PickerAccessible(static_cast<PickerBox*>(object));
    return nullptr;
}

} // namespace

PickerAccessible::PickerAccessible(PickerBox* picker) : QAccessibleWidget(picker, QAccessible::ComboBox) {}

PickerAccessible::~PickerAccessible()
{
    forgetEntries();
}

void PickerAccessible::install()
{
    // Every PickerBox constructor calls this; the static initialiser registers the factory on the
    // first call alone.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

PickerBox* PickerAccessible::picker() const
{
    return static_cast<PickerBox*>(widget());
}

void PickerAccessible::forgetEntries() const
{
    // The registry owns the entries, so dropping the ids without this would leave interfaces
    // behind for a picker that is gone or refilled.
    for (QAccessible::Id id : std::as_const(entries_))
        QAccessible::deleteAccessibleInterface(id);
    entries_.clear();
}

QString PickerAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Value)
        return picker()->currentText();
    return QAccessibleWidget::text(type);
}

QAccessible::State PickerAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    const QAbstractItemView* list = picker()->view();
    state.expanded = list && list->isVisible();
    state.collapsed = !state.expanded;
    return state;
}

int PickerAccessible::childCount() const
{
    return picker()->count();
}

QAccessibleInterface* PickerAccessible::child(int index) const
{
    if (index < 0 || index >= picker()->count())
        return nullptr;
    // Entries are only ever added, all at once, before the picker shows; a
    // different count means the list was filled again.
    if (entries_.size() != picker()->count()) {
        forgetEntries();
        for (int i = 0; i < picker()->count(); ++i)
            entries_.append(QAccessible::registerAccessibleInterface(new PickerEntryAccessible(picker(), i)));
    }
    return QAccessible::accessibleInterface(entries_.at(index));
}

int PickerAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    // An interface that child() has not registered is not in the list and gives -1.
    return int(entries_.indexOf(QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child))));
}

// The position doesn't matter: the closed box shows one entry, the current one. With nothing
// selected the answer is null.
QAccessibleInterface* PickerAccessible::childAt(int, int) const
{
    const int current = picker()->currentIndex();
    return current >= 0 ? child(current) : nullptr;
}

QStringList PickerAccessible::actionNames() const
{
    QStringList names = QAccessibleWidget::actionNames();
    if (picker()->isEnabled())
        names.prepend(showMenuAction());
    return names;
}

void PickerAccessible::doAction(const QString& actionName)
{
    if (actionName == showMenuAction() && picker()->isEnabled())
        picker()->showPopup();
    else
        QAccessibleWidget::doAction(actionName);
}
