#include "FocusRing.h"

#include "TovoStyle.h"

#include <QApplication>
#include <QFocusEvent>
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

// Above the control's children, passing every click through to them.
class FocusRing::Overlay : public QWidget {
public:
    Overlay(QWidget* control, const FocusRing& ring) : QWidget(control), ring_(ring)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Just inside the container's own edge, as round as the scroll lists' cards.
        constexpr qreal inset = 1;
        constexpr qreal radius = 8;
        QPainter painter(this);
        ring_.paint(painter, QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius, TovoStyle::accent());
    }

private:
    const FocusRing& ring_;
};

FocusRing::FocusRing(QWidget* control, Layer layer) : QObject(control), control_(control)
{
    InputWatch::keyboardLast();
    if (layer == Layer::AboveChildren)
        overlay_ = new Overlay(control, *this);
    control->installEventFilter(this);
}

void FocusRing::paint(QPainter& painter, const QRectF& shape, qreal radius, const QColor& colour) const
{
    if (!visible_)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(1);
    painter.setPen(QPen(colour, width));
    painter.setBrush(Qt::NoBrush);
    const qreal half = width / 2;
    painter.drawRoundedRect(shape.adjusted(half, half, -half, -half), radius - half, radius - half);
    painter.restore();
}

void FocusRing::setVisible(bool visible)
{
    if (visible == visible_)
        return;
    visible_ = visible;
    if (overlay_) {
        overlay_->setGeometry(control_->rect());
        overlay_->raise();
        overlay_->setVisible(visible);
    }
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
        else
            setVisible(isPassingReason(reason) && remembered_);
        remembered_ = false;
        break;
    }
    case QEvent::FocusOut:
        remembered_ = visible_ && isPassingReason(static_cast<QFocusEvent*>(event)->reason());
        setVisible(false);
        break;
    case QEvent::Resize:
        if (overlay_)
            overlay_->setGeometry(control_->rect());
        break;
    default:
        break;
    }
    return false;
}
