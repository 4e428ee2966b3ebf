#pragma once

#include <QWidget>

// The application icon as a fixed-size widget. Painting picks the pixmap for
// the screen's pixel ratio, so the icon stays sharp on high-density displays.
// It is decoration, left out of the accessibility tree: a control built
// around it carries its own accessible name.
class TovoLogo : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int logoSize READ logoSize WRITE setLogoSize NOTIFY logoSizeChanged)

public:
    explicit TovoLogo(int logoSize, QWidget* parent = nullptr);

    int logoSize() const { return logoSize_; }
    void setLogoSize(int logoSize);

    QSize sizeHint() const override;

signals:
    void logoSizeChanged(int logoSize);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int logoSize_;
};
