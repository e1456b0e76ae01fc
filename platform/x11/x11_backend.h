// What the X11 backend's tests may see of it beyond backend.h.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>

#include "platform/backend.h"

namespace x11 {

// The launcher's connection to the X server, or nullptr before init and after terminate.
xcb_connection_t* connection();

// The X window of a live backend window, or 0.
uint32_t windowId(const backend::Window* window);

// How many X errors the connection has received as events since init: errors of requests
// that read no reply, each passed silently or taken as a refused window's.
unsigned long errorsSeen();

}  // namespace x11
