#pragma once

#include <vector>

class QWidget;

// Tab order that follows what the person sees. Qt moves through the widgets
// in the order they joined the window, so a row added to a list later would
// be reached after every control that came before it.
namespace TabOrder {

// The Tab stops under root, in the order its layouts lay them out: each
// layout's items in turn, a widget before what it holds, and a scroll area's
// content right after the area. Hidden stops are included, so the order
// holds when they show; widgets outside every layout (overlays, a sheet
// over the window) are not.
std::vector<QWidget*> stops(QWidget* root);

// Chains stops(root) one after the other.
void follow(QWidget* root);

} // namespace TabOrder
