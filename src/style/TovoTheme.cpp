/*
 * Turns the TovoStyle colours into one QPalette and installs it on the application. palette()
 * computes the colours and changes nothing; apply() sets the style, then gives one and the same
 * palette to the application and to the tooltips.
 */
#include "TovoTheme.h"

#include "TovoStyle.h"

#include <QApplication>
#include <QStyleFactory>
#include <QToolTip>

namespace TovoTheme {

QPalette palette()
{
    const QColor white(Qt::white);
    // The bevel shades Fusion draws frames, handles and separators with, on
    // either side of the raised surface.
    const QColor light = TovoStyle::raised().lighter(160);
    const QColor midlight = TovoStyle::raised().lighter(130);
    const QColor mid = TovoStyle::raised().darker(130);
    const QColor dark = TovoStyle::ink().darker(150);

    // The arguments go by position: window text, button, light, dark, mid, text, bright text,
    // base, window. They fill the active, inactive and disabled groups alike.
    QPalette scheme(white, TovoStyle::raised(), light, dark, mid, white, white, TovoStyle::ink(), TovoStyle::panel());
    scheme.setColor(QPalette::Midlight, midlight);
    scheme.setColor(QPalette::Shadow, Qt::black);
    scheme.setColor(QPalette::AlternateBase, TovoStyle::raised());
    scheme.setColor(QPalette::ToolTipBase, TovoStyle::raised());
    scheme.setColor(QPalette::ToolTipText, white);
    scheme.setColor(QPalette::PlaceholderText, TovoStyle::muted());
    scheme.setColor(QPalette::Highlight, TovoStyle::accent());
    scheme.setColor(QPalette::HighlightedText, TovoStyle::ink());
    scheme.setColor(QPalette::Link, TovoStyle::accent());
    scheme.setColor(QPalette::LinkVisited, TovoStyle::accent());
    scheme.setColor(QPalette::BrightText, white);

    // setColor() without a group writes to all three groups, so the disabled colours must come
    // after the calls above, which would overwrite them.
    const QColor dimmed = TovoStyle::faded(TovoStyle::muted(), 0.6);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText})
        scheme.setColor(QPalette::Disabled, role, dimmed);
    scheme.setColor(QPalette::Disabled, QPalette::Highlight, TovoStyle::raised().lighter(140));
    scheme.setColor(QPalette::Disabled, QPalette::HighlightedText, dimmed);
    return scheme;
}

void apply(QApplication& application)
{
    // create() returns null when the style is not available; the current style then stays and
    // still gets the palette.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        application.setStyle(fusion);
    const QPalette scheme = palette();
    application.setPalette(scheme);
    // Tooltips keep a palette of their own, which the platform theme may have set.
    QToolTip::setPalette(scheme);
}

} // namespace TovoTheme
