#pragma once

#include <QAccessibleWidget>

class QAbstractButton;

// The interface of the application's plain widgets and of those given a role
// of their own: Qt's widget interface without the decorative children, with
// the modal state of a sheet, and with a button's press action under any role.
class TovoWidgetAccessible : public QAccessibleWidget {
public:
    TovoWidgetAccessible(QWidget* widget, QAccessible::Role role);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessible::State state() const override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

protected:
    // The children a reader visits, in Qt's order.
    virtual QList<QAccessibleInterface*> shownChildren() const;

private:
    QAbstractButton* button() const;
};
