#pragma once

#include <QColor>
#include <QObject>
#include <QRectF>

class ChildOverlay;
class QPainter;
class QWidget;

// When a custom control draws its focus ring: only while it holds the focus
// and the person is moving through the window with the keyboard. Focus that
// a click hands over, that a window gives its first control when it opens, or
// that Qt passes on when the focused control disappears under a click (Qt
// names that Tab too) draws nothing. Focus that leaves for a moment and comes
// back (another window, a pop-up list, a sheet) comes back as it left.
//
// Every custom control owns one and asks it while painting; the ring repaints
// the control whenever its answer changes. Containers whose children cover
// them (a scroll area) get the ring drawn on a layer above the children.
class FocusRing : public QObject {
    Q_OBJECT

public:
    enum class Layer { Control, AboveChildren };

    explicit FocusRing(QWidget* control, Layer layer = Layer::Control);

    bool isVisible() const { return visible_; }

    // Strokes the ring along shape, inset by half its width, when it is visible.
    void paint(QPainter& painter, const QRectF& shape, qreal radius, const QColor& colour) const;
    static constexpr qreal width = 1.5;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setVisible(bool visible);

    QWidget* control_;
    ChildOverlay* overlay_ = nullptr;
    bool visible_ = false;
    // Whether the ring showed when the focus left for a moment, so it can
    // show again when the focus returns the same way.
    bool remembered_ = false;
};
