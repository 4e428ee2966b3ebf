#pragma once

#include <QColor>
#include <QIcon>
#include <QLinearGradient>
#include <QPixmap>
#include <QPointF>
#include <QString>

class QGraphicsDropShadowEffect;
class QPainter;
class QRectF;

// The style tokens every screen is drawn from. Each token is built once, on
// first use, and never changes; reading them from any thread is safe, but the
// pixmaps of logo() are for the GUI thread only, like every QPixmap.
namespace TovoStyle {

const QColor& accent();
const QColor& highlight();
const QColor& glow();
const QColor& ink();    // darkest surface; text on primary buttons
const QColor& muted();  // secondary text
const QColor& panel();  // card surface
const QColor& raised(); // raised surface; secondary button fill
const QColor& border(); // hairlines and outlines

// A copy of colour at the given opacity, for the translucent tints over the surfaces.
QColor faded(const QColor& colour, qreal opacity);

// Radius of cards and of the drop zone, in pixels.
inline constexpr qreal corner = 16;

// Both gradients run from the top-left to the bottom-right corner of whatever
// they fill (object-bounding coordinates); pass them through directed() to
// follow a right-to-left layout.
const QLinearGradient& launch();     // raised, ink, black: window backdrops
const QLinearGradient& actionFill(); // highlight, accent: primary buttons

// The gradient with leading and trailing swapped when direction is right-to-left.
QLinearGradient directed(const QLinearGradient& gradient, Qt::LayoutDirection direction);

// The application icon scaled to fit size x size pixels, cached per size and ratio.
QPixmap logo(int size, qreal devicePixelRatio = 1.0);
QIcon appIcon();

// The two-coloured name as rich text for a QLabel: a white "Tovo" followed by
// the tool name without its first four characters in the accent colour,
// bold at size pixels. Rich-text titles can be concatenated. The name is the
// product's unless given.
QString title(int size);
QString title(int size, QStringView name);

// A soft shadow for a widget. Qt's blur radius spans about twice the
// distance of the radius the designs are written in, so radius is doubled.
QGraphicsDropShadowEffect* shadowEffect(const QColor& color, qreal radius, QPointF offset);

// Strokes an outline of the given width wholly inside shape, a rectangle with
// corners of radius, so that the stroke's outer edge is shape's edge.
void strokeInside(QPainter& painter, const QRectF& shape, qreal radius, const QColor& colour, qreal width);

} // namespace TovoStyle
