#pragma once

#include "TovoWidgetAccessible.h"

class QScrollArea;

// A scrolling list of widgets read as a list: its items are the widgets laid
// out in the area's content, in the order they are laid out, so a reader
// counts them and tells each one's place. The viewport and the content
// widget between them are left out, as the scroll bar is, and so is a widget
// that only groups items to lay them out (marked with groupProperty): its
// items count as the list's own.
class ListAccessible : public TovoWidgetAccessible {
public:
    static constexpr const char* groupProperty = "tovoListGroup";

    explicit ListAccessible(QScrollArea* area);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

private:
    // The items' widgets; a list may hold thousands, whose interfaces are
    // made only when a reader asks for them.
    QList<QWidget*> items() const;
};
