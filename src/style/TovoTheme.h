#pragma once

#include <QPalette>

class QApplication;

// The one colour scheme of the whole application: white text on the theme's
// dark surfaces, the accent for selections and links. Everything Qt draws by
// itself takes it from here: pop-up lists, menus, tooltips, scroll bars and
// Qt's own file dialogs and message boxes. The custom controls paint from the
// TovoStyle tokens and look the same with or without it.
namespace TovoTheme {

QPalette palette();

// Puts the application in that scheme on the Fusion style, which draws every
// stock widget from the palette alone, so no platform theme can bring a light
// pop-up into the dark windows. Call once, before any window is made.
void apply(QApplication& application);

} // namespace TovoTheme
