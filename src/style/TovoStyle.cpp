/*
 * Supplies the colours, gradients, icon and title markup that widgets draw with. Each token is a
 * static inside its function, so a token built from others, such as a gradient, builds those first
 * whatever the order of first use. The product name picks the palette once, and accent, highlight
 * and glow derive from it. Gradients are kept in left-to-right form and mirrored on request.
 */
#include "TovoStyle.h"

#include "Product.h"
#include "ThemePalette.h"

#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextBoundaryFinder>

#include <map>
#include <utility>

// The icon lives in a static library whose resource object nothing else
// references; initialising it by name keeps the linker from dropping it.
static void initStyleResources()
{
    static const bool done = [] {
        // The macro declares a function at global scope, so it must stay outside any namespace.
        Q_INIT_RESOURCE(style);
        return true;
    }();
    (void)done;
}

namespace TovoStyle {
namespace {

const ThemePalette& palette()
{
    static const ThemePalette value = ThemePalette::forApp(QString::fromUtf8(Product::name));
    return value;
}

QColor opaque(ThemeRGB rgb)
{
    return QColor::fromRgbF(float(rgb.red()), float(rgb.green()), float(rgb.blue()));
}

QString iconPath()
{
    return QStringLiteral(":/tovo/tovoextract.svg");
}

} // namespace

const QColor& accent()
{
    static const QColor value = opaque(palette().accent());
    return value;
}

const QColor& highlight()
{
    static const QColor value = opaque(palette().highlight());
    return value;
}

const QColor& glow()
{
    static const QColor value = opaque(palette().glow());
    return value;
}

const QColor& ink()
{
    static const QColor value = QColor::fromRgbF(0.04f, 0.044f, 0.057f);
    return value;
}

const QColor& muted()
{
    static const QColor value = QColor::fromRgbF(0.65f, 0.68f, 0.75f);
    return value;
}

const QColor& panel()
{
    static const QColor value = QColor::fromRgbF(0.08f, 0.087f, 0.112f);
    return value;
}

const QColor& raised()
{
    static const QColor value = QColor::fromRgbF(0.107f, 0.115f, 0.144f);
    return value;
}

const QColor& border()
{
    // White at 12 percent opacity, so the surface beneath tints the line.
    static const QColor value = QColor::fromRgbF(1, 1, 1, 0.12f);
    return value;
}

QColor faded(const QColor& colour, qreal opacity)
{
    // The opacity replaces the colour's own alpha and does not multiply it: border() faded to 0.5
    // has an alpha of 0.5, not 0.06.
    QColor result = colour;
    result.setAlphaF(float(opacity));
    return result;
}

static QLinearGradient diagonal(const QGradientStops& stops)
{
    QLinearGradient gradient(0, 0, 1, 1);
    // With ObjectMode, 0 to 1 spans the filled shape, so one gradient serves every size.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setStops(stops);
    return gradient;
}

const QLinearGradient& launch()
{
    static const QLinearGradient value = diagonal({{0.0, raised()}, {0.5, ink()}, {1.0, Qt::black}});
    return value;
}

const QLinearGradient& actionFill()
{
    static const QLinearGradient value = diagonal({{0.0, highlight()}, {1.0, accent()}});
    return value;
}

QLinearGradient directed(const QLinearGradient& gradient, Qt::LayoutDirection direction)
{
    if (direction != Qt::RightToLeft)
        return gradient;
    QLinearGradient mirrored = gradient;
    // Only x is mirrored: a run from (0, 0) to (1, 1) becomes one from (1, 0) to (0, 1), top right
    // to bottom left.
    mirrored.setStart(1 - gradient.start().x(), gradient.start().y());
    mirrored.setFinalStop(1 - gradient.finalStop().x(), gradient.finalStop().y());
    return mirrored;
}

QPixmap logo(int size, qreal devicePixelRatio)
{
    // Entries stay for the life of the program, one for each pair of size and ratio asked for.
    static std::map<std::pair<int, qreal>, QPixmap> cache;
    const auto key = std::make_pair(size, devicePixelRatio);
    if (auto found = cache.find(key); found != cache.end())
        return found->second;

    // Must come before the renderer opens the icon's resource path.
    initStyleResources();
    // Size 32 at ratio 1.5 gives 48 real pixels. The minimum of 1 avoids a null pixmap, which a
    // painter cannot open.
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    // A new pixmap starts with undefined content; this also leaves it transparent when the icon
    // cannot be loaded.
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(iconPath());
    if (renderer.isValid()) {
        renderer.setAspectRatioMode(Qt::KeepAspectRatio);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    }
    // Set only after painting, because the render rectangle above is in real pixels; a ratio set
    // earlier would scale it up again.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    cache.emplace(key, pixmap);
    return pixmap;
}

QIcon appIcon()
{
    initStyleResources();
    return QIcon(iconPath());
}

QString title(int size)
{
    return title(size, QString::fromUtf8(Product::name));
}

QString title(int size, QStringView name)
{
    // Characters as the user sees them: a letter with a combining mark counts once.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name.toString());
    qsizetype cut = 0;
    // Steps over four characters. "TovoExtract" ends with cut at 4 and leaves "Extract"; a name of
    // three characters runs out, cut becomes -1 and the rest is empty.
    for (int i = 0; i < 4 && cut >= 0; ++i)
        cut = graphemes.toNextBoundary();
    const QString rest = cut < 0 ? QString() : name.mid(cut).toString();

    // The outer span stays open until the return, so both parts share its size and weight.
    QString text = QStringLiteral("<span style=\"font-size:%1px; font-weight:700;\">"
                                  "<span style=\"color:#ffffff;\">%2</span>")
                       .arg(size)
                       .arg(QCoreApplication::translate("TovoStyle", "Tovo").toHtmlEscaped());
    if (!rest.isEmpty())
        text += QStringLiteral("<span style=\"color:%1;\">%2</span>").arg(accent().name(), rest.toHtmlEscaped());
    return text + QStringLiteral("</span>");
}

QGraphicsDropShadowEffect* shadowEffect(const QColor& color, qreal radius, QPointF offset)
{
    // Has no parent yet; setGraphicsEffect() on a widget takes ownership.
    auto* effect = new QGraphicsDropShadowEffect;
    effect->setColor(color);
    effect->setBlurRadius(2 * radius);
    effect->setOffset(offset);
    return effect;
}

void strokeInside(QPainter& painter, const QRectF& shape, qreal radius, const QColor& colour, qreal width)
{
    // Saved and restored so that the caller's pen, brush and hints survive.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, width));
    painter.setBrush(Qt::NoBrush);
    const qreal half = width / 2;
    // A stroke is centred on its path. With width 2 and radius 12, the path lies 1 pixel in with
    // radius 11, and the outer edge comes back to 12.
    painter.drawRoundedRect(shape.adjusted(half, half, -half, -half), radius - half, radius - half);
    painter.restore();
}

} // namespace TovoStyle
