#pragma once

#include <string>

namespace desktop {

// What a launcher hands the program it starts, so that the window the launch
// leads to may take the focus and the launch feedback (a busy cursor, a
// spinning icon) ends: XDG_ACTIVATION_TOKEN on Wayland, DESKTOP_STARTUP_ID
// for X11 startup notification. A later launch passes its own to the running
// instance, whose window is the one that comes up.
struct ActivationToken {
    std::string wayland;
    std::string x11;

    bool empty() const { return wayland.empty() && x11.empty(); }
    bool operator==(const ActivationToken&) const = default;

    // Read before the QApplication exists: Qt's X11 support takes
    // DESKTOP_STARTUP_ID out of the environment as it connects.
    static ActivationToken fromEnvironment();
};

} // namespace desktop
