#pragma once

#include "FocusRing.h"

#include <QScrollArea>

class QVBoxLayout;

// A frameless vertical scroll view over the card surface with a slim
// scroll bar. With a fit limit it is as tall as its content up to that
// limit and scrolls beyond it, and it is the first to give way, down to its
// first few items, when the card runs short of height; without one it fills
// the room it is given. Assistive technology reads it as a list of the
// widgets laid out in it. A panel is the same scroll over controls that are
// no list: not a Tab stop of its own, it follows the focus through them.
class ScrollList : public QScrollArea {
    Q_OBJECT

public:
    enum class Kind { List, Panel };

    explicit ScrollList(int fitLimit = 0, Kind kind = Kind::List, QWidget* parent = nullptr);

    // Where the list's items go.
    QVBoxLayout* itemsLayout() const { return items_; }

    // How many items a list with a fit limit keeps in view when it has to give way.
    static constexpr int keptItems = 3;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int contentHeight() const;

    int fitLimit_;
    QVBoxLayout* items_;
    // The list is a Tab stop of its own, for scrolling with the arrow keys;
    // its rows cover it, so the ring goes on a layer above them.
    FocusRing ring_{this, FocusRing::Layer::AboveChildren};
};
