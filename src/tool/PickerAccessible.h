#pragma once

#include <QAccessibleWidget>

class PickerBox;

// A picker as assistive technology meets it: a combo box named after what it
// chooses ("Format", "Audio track for clip.mov"), whose value is the chosen
// entry and whose children are its entries. Qt's own interface names a combo
// box after its current text on Linux and lets a reader choose nothing; here
// an entry's press action chooses it as the arrow keys do.
class PickerAccessible : public QAccessibleWidget {
public:
    explicit PickerAccessible(PickerBox* picker);
    ~PickerAccessible() override;

    // Puts the interface in front of Qt's for every PickerBox.
    static void install();

    QString text(QAccessible::Text type) const override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    PickerBox* picker() const;
    void forgetEntries() const;

    // Made when first asked for, owned by Qt's registry once registered.
    mutable QList<QAccessible::Id> entries_;
};
