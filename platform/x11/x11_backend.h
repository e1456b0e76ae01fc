// What the X11 backend's tests may see of it beyond backend.h.
#pragma once

#include "platform/backend.h"

struct _XDisplay;

namespace x11 {

// The launcher's connection to the X server, or nullptr before init and after terminate.
_XDisplay* connection();

// The X window of a live backend window, or 0.
unsigned long windowId(const backend::Window* window);

}  // namespace x11
