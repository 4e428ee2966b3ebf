#include "TovoAccessible.h"

#include "ListAccessible.h"
#include "ListItemAccessible.h"
#include "TovoWidgetAccessible.h"

#include <QScrollArea>
#include <QVariant>
#include <QWidget>

namespace {

constexpr char roleProperty[] = "tovoAccessibleRole";
constexpr char modalProperty[] = "tovoAccessibleModal";
constexpr char decorativeProperty[] = "tovoAccessibleDecorative";

// Qt asks the factories for each class of an object, the most derived first,
// and the one installed last first; Qt's own widget factory comes before
// this one. So a widget with a role of ours is answered at its own class, and
// a plain widget at "QWidget", where Qt's factory would otherwise make its
// generic interface; every widget Qt knows better keeps Qt's.
QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    const QVariant role = widget->property(roleProperty);
    if (role.isValid()) {
        const auto value = QAccessible::Role(role.toInt());
        if (value == QAccessible::List)
            if (auto* area = qobject_cast<QScrollArea*>(widget))
                return new ListAccessible(area);
        if (value == QAccessible::ListItem)
            return new ListItemAccessible(widget);
        return new TovoWidgetAccessible(widget, value);
    }
    if (className == QLatin1String("QWidget"))
        return new TovoWidgetAccessible(widget, QAccessible::Client);
    return nullptr;
}

// An interface made before the widget's description changed stays cached;
// drop it so the next query makes one that follows the change.
void forget(QWidget* widget)
{
    if (QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

} // namespace

namespace TovoAccessible {

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

void setRole(QWidget* widget, QAccessible::Role role)
{
    install();
    const bool changed = widget->property(roleProperty) != QVariant(int(role));
    widget->setProperty(roleProperty, int(role));
    if (changed)
        forget(widget);
}

void setModal(QWidget* widget)
{
    install();
    widget->setProperty(modalProperty, true);
}

bool isModal(const QObject* object)
{
    return object && object->property(modalProperty).toBool();
}

void setDecorative(QWidget* widget)
{
    install();
    widget->setProperty(decorativeProperty, true);
}

bool isDecorative(const QObject* object)
{
    return object && object->property(decorativeProperty).toBool();
}

} // namespace TovoAccessible
