#pragma once

#include <QWidget>

#include <functional>

class QPainter;

// A layer over all of a widget's children that clicks, drags and the focus
// pass through, drawn by the function it is given over the widget's whole
// rectangle. It follows the widget's size; it starts hidden.
class ChildOverlay : public QWidget {
public:
    using Paint = std::function<void(QPainter& painter, const QRectF& area)>;

    ChildOverlay(QWidget* over, Paint paint);

    // Shows the layer above every child, those added since included, or hides it.
    void setShown(bool shown);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Paint paint_;
};
