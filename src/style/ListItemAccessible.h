#pragma once

#include "TovoWidgetAccessible.h"

// An item of a list read through ListAccessible. Its parent is that list,
// not the content widget it sits in, so that a reader walking up from a
// control in the item comes to the item and then to the list.
class ListItemAccessible : public TovoWidgetAccessible {
public:
    explicit ListItemAccessible(QWidget* item);

    QAccessibleInterface* parent() const override;
};
