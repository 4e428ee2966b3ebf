#pragma once

#include <QAccessible>

class QWidget;

namespace TovoAccessible {

// Announces widget to assistive technology with role instead of the role of
// its Qt class (a button that reads as a link, a label that reads as a
// heading). The name announced is the widget's accessibleName(); a role on a
// button keeps its press action. Call before the widget is first shown.
void setRole(QWidget* widget, QAccessible::Role role);

} // namespace TovoAccessible
