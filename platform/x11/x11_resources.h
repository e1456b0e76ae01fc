// The desktop's settings in the X resource database: the RESOURCE_MANAGER property of the
// root window, which the desktops set, read whole, and the scale its Xft.dpi says.
#pragma once
#include <xcb/xcb.h>

#include <string>

namespace x11 {

// The lowest and highest Xft.dpi taken as a desktop's: 0.5 and 10 times 96 dpi. NOTE: the
// desktops offer 100 % to 500 % (480 dpi); twice that leaves room for any real screen, and
// nothing in range makes a window's size in pixels overflow.
constexpr double lowestDpi = 48.0, highestDpi = 960.0;

// The whole text of the RESOURCE_MANAGER property on `root`, however long; empty where it is
// unset or not text.
std::string resourceText(xcb_connection_t* connection, xcb_window_t root);

// The desktop scale the resource database `resources` says: its Xft.dpi (class Xft.Dpi,
// matched as Xlib's resource manager matches it, so "Xft*dpi" and "*dpi" count) / 96. 1.0
// where it is unset, or is not a number from lowestDpi to highestDpi.
float scaleOfResources(const std::string& resources);

}  // namespace x11
