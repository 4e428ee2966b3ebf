#include "WelcomeArtwork.h"

#include "TovoAccessible.h"
#include "TovoStyle.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QtMath>

namespace {

constexpr int logoSize = 198;
constexpr qreal tilt = -6; // degrees; negative turns counter-clockwise on screen
constexpr int shift = 8;   // the icon sits this far right of the centre

struct Ring {
    qreal radius;
    qreal opacity;
};
constexpr Ring rings[] = {{93, 0.21}, {110, 0.169}, {131, 0.128}, {156, 0.087}};

// The icon turned about its centre. Its frame is large enough for the
// turned corners; the glow is a graphics effect so that it is blurred the
// same way as every other glow of the application.
class TiltedLogo : public QWidget {
public:
    explicit TiltedLogo(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGraphicsEffect(TovoStyle::shadowEffect(TovoStyle::faded(TovoStyle::glow(), 0.46), 28, {0, 10}));
    }

    static int frameSide()
    {
        const qreal turned = qDegreesToRadians(qAbs(tilt));
        // Even, so that the icon's centre falls on a whole pixel.
        const int side = qCeil(logoSize * (qCos(turned) + qSin(turned))) + 2;
        return (side + 1) & ~1;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.translate(QRectF(rect()).center());
        painter.rotate(tilt);
        // A pixmap at twice the pixel ratio keeps the edges crisp once turned.
        const QPixmap logo = TovoStyle::logo(logoSize, 2 * devicePixelRatioF());
        const qreal half = logoSize / 2.0;
        painter.drawPixmap(QRectF(-half, -half, 2 * half, 2 * half), logo, QRectF(logo.rect()));
    }
};

} // namespace

WelcomeArtwork::WelcomeArtwork(QWidget* parent) : QWidget(parent), logo_(new TiltedLogo(this))
{
    setFixedWidth(designWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setFocusPolicy(Qt::NoFocus);
    TovoAccessible::setDecorative(this);
}

void WelcomeArtwork::resizeEvent(QResizeEvent* event)
{
    const int side = TiltedLogo::frameSide();
    const QPoint centre(width() / 2 + shift, height() / 2);
    logo_->setGeometry(centre.x() - side / 2, centre.y() - side / 2, side, side);
    QWidget::resizeEvent(event);
}

void WelcomeArtwork::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect());
    painter.setBrush(Qt::NoBrush);
    const qreal w = width();
    const qreal h = height();

    const QPointF centre(0.53 * w, 0.5 * h);
    for (const Ring& ring : rings) {
        painter.setPen(QPen(TovoStyle::faded(TovoStyle::accent(), ring.opacity), 1));
        painter.drawEllipse(centre, ring.radius, ring.radius);
    }

    painter.setPen(QPen(TovoStyle::faded(TovoStyle::glow(), 0.11), 1));
    for (int i = 0; i < 6; ++i)
        painter.drawLine(QPointF(4, h - 18 - 13.5 * i), QPointF(w - 18 - 27 * i, 24));
}
