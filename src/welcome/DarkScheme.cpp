/*
 * Recolours one widget through a copy of its palette and sets it back in a single step, from where
 * Qt passes it down to the children.
 */
#include "DarkScheme.h"

#include "TovoStyle.h"

#include <QPalette>
#include <QWidget>

namespace DarkScheme {

void apply(QWidget* widget)
{
    // Roles not named below keep the widget's present colours.
    QPalette palette = widget->palette();
    const QColor white(Qt::white);
    palette.setColor(QPalette::Window, TovoStyle::ink());
    palette.setColor(QPalette::WindowText, white);
    palette.setColor(QPalette::Base, TovoStyle::panel());
    palette.setColor(QPalette::AlternateBase, TovoStyle::raised());
    palette.setColor(QPalette::Text, white);
    palette.setColor(QPalette::Button, TovoStyle::raised());
    palette.setColor(QPalette::ButtonText, white);
    palette.setColor(QPalette::BrightText, white);
    palette.setColor(QPalette::ToolTipBase, TovoStyle::raised());
    palette.setColor(QPalette::ToolTipText, white);
    palette.setColor(QPalette::PlaceholderText, TovoStyle::muted());
    palette.setColor(QPalette::Highlight, TovoStyle::accent());
    palette.setColor(QPalette::HighlightedText, TovoStyle::ink());
    palette.setColor(QPalette::Link, TovoStyle::accent());
    palette.setColor(QPalette::LinkVisited, TovoStyle::accent());
    // This must follow the calls above: setColor() without a group writes the active, inactive and
    // disabled colours alike and would overwrite the muted ones.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, TovoStyle::muted());
    widget->setPalette(palette);
}

} // namespace DarkScheme
