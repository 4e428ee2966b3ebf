#pragma once

class QWidget;

namespace DarkScheme {

// Gives widget and everything inside it the dark colour scheme of the
// welcome and about windows: white text on the ink surfaces, the accent as
// the control tint. The windows paint their own backdrops.
void apply(QWidget* widget);

} // namespace DarkScheme
