#include "TovoAccessible.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QVariant>

namespace {

constexpr char roleProperty[] = "tovoAccessibleRole";

class RoleAccessible : public QAccessibleWidget {
public:
    RoleAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (button())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& actionName) override
    {
        if (actionName == pressAction() && button() && button()->isEnabled())
            button()->click();
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    QAbstractButton* button() const { return qobject_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* roleFactory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(roleProperty);
    if (!role.isValid())
        return nullptr;
    return new RoleAccessible(static_cast<QWidget*>(object), QAccessible::Role(role.toInt()));
}

} // namespace

namespace TovoAccessible {

void setRole(QWidget* widget, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    (void)installed;
    widget->setProperty(roleProperty, int(role));
    // An interface made before the role was set stays cached; drop it so the next query uses the role.
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(widget);
    if (existing && existing->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

} // namespace TovoAccessible
