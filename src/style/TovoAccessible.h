#pragma once

#include <QAccessible>

class QWidget;

// What assistive technology is told about the application's own widgets,
// beyond what Qt infers from their classes.
namespace TovoAccessible {

// Puts the application's interfaces in front of Qt's generic one for plain
// widgets. The helpers below do it on first use; the application does it
// before its first window, so that no window gets Qt's interface first.
void install();

// Announces widget to assistive technology with role instead of the role of
// its Qt class (a button that reads as a link, a label that reads as a
// heading). The name announced is the widget's accessibleName(); a role on a
// button keeps its press action. Call before the widget is first shown.
//
// A QScrollArea given the List role reads as a list whose items are the
// widgets laid out in its content, in layout order; a widget given the
// ListItem role answers to the nearest such list as its parent.
void setRole(QWidget* widget, QAccessible::Role role);

// Announces a widget that keeps the window to itself while it shows (a
// sheet) as modal. Goes with a role of its own: call setRole() first.
void setModal(QWidget* widget);
bool isModal(const QObject* object);

// Leaves a picture that only decorates (a logo, artwork) out of the tree:
// its parent does not list it, and a reader never stops on it.
void setDecorative(QWidget* widget);
bool isDecorative(const QObject* object);

} // namespace TovoAccessible
