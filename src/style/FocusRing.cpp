#include "FocusRing.h"

#include "ChildOverlay.h"
#include "TovoStyle.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

namespace {

// Remembers whether the latest press came from the keyboard or a pointer.
// Qt's focus reasons cannot tell: focus that moves on because a click removed
// the focused control arrives as Tab focus.
class InputWatch : public QObject {
public:
    static bool keyboardLast()
    {
        static InputWatch* watch = [] {
            auto* created = new InputWatch;
            qApp->installEventFilter(created);
            return created;
        }();
        return watch->keyboard_;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            keyboard_ = true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            keyboard_ = false;
            break;
        default:
            break;
        }
        return false;
    }

private:
    InputWatch() : QObject(qApp) {}

    bool keyboard_ = false;
};

bool isKeyboardReason(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

// Focus that steps away and returns: another window, a pop-up, or a panel
// that takes the focus and gives it back.
bool isPassingReason(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || reason == Qt::OtherFocusReason;
}

} // namespace

FocusRing::FocusRing(QWidget* control, Layer layer) : QObject(control), control_(control)
{
    InputWatch::keyboardLast();
    if (layer == Layer::AboveChildren)
        // Just inside the container's own edge, as round as the cards in it.
        overlay_ = new ChildOverlay(control, [this](QPainter& painter, const QRectF& area) {
            paint(painter, area.adjusted(1, 1, -1, -1), 8, TovoStyle::accent());
        });
    control->installEventFilter(this);
}

void FocusRing::paint(QPainter& painter, const QRectF& shape, qreal radius, const QColor& colour) const
{
    if (!visible_)
        return;
    painter.save();
    painter.setOpacity(1);
    TovoStyle::strokeInside(painter, shape, radius, colour, width);
    painter.restore();
}

void FocusRing::setVisible(bool visible)
{
    if (visible == visible_)
        return;
    visible_ = visible;
    if (overlay_)
        overlay_->setShown(visible);
    control_->update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != control_)
        return false;
    switch (event->type()) {
    case QEvent::FocusIn: {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (isKeyboardReason(reason))
            setVisible(InputWatch::keyboardLast());
        // A pop-up list closed by a key (an entry chosen with Return) hands the
        // focus back to a person at the keyboard, however the list was opened.
        else if (reason == Qt::PopupFocusReason && InputWatch::keyboardLast())
            setVisible(true);
        else
            setVisible(isPassingReason(reason) && remembered_);
        remembered_ = false;
        break;
    }
    case QEvent::KeyPress: {
        // Tab with no other stop to go to (a sheet's one button) leaves the
        // focus where it is and sends no focus event: the key itself shows
        // the ring. Where the focus does move on, its leaving hides it again.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && control_->hasFocus())
            setVisible(true);
        break;
    }
    case QEvent::FocusOut:
        remembered_ = visible_ && isPassingReason(static_cast<QFocusEvent*>(event)->reason());
        setVisible(false);
        break;
    default:
        break;
    }
    return false;
}
