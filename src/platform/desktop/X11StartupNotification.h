#pragma once

#include <cstdint>
#include <string>

namespace desktop {

// X11 startup notification for a launch whose window already exists: ties
// the window to the launch and tells the launcher the launch is complete, as
// Qt does by itself only for the first window a process shows.
namespace X11StartupNotification {

// The "remove" message for the launch id, quoted as the protocol asks.
std::string removeMessage(const std::string& id);

// Sets the window's _NET_STARTUP_ID and broadcasts removeMessage(id) on the
// root window. Does nothing when Qt is not running on X11.
void complete(std::uint32_t window, const std::string& id);

} // namespace X11StartupNotification

} // namespace desktop
