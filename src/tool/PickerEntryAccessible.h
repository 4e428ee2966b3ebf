#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPointer>

class PickerBox;

// One entry of a picker: its text, whether it is the chosen one, and a press
// action that chooses it. It has no widget of its own; the picker's
// interface makes one per entry.
class PickerEntryAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PickerEntryAccessible(PickerBox* picker, int index);

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<PickerBox> picker_;
    int index_;
};
