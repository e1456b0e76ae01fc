// Xlib's error handling under SDL, kept apart from the run time: Xlib's macros (None, Cursor)
// collide with the launcher's names.
#pragma once

namespace sdl {

// Lets pass the one harmless X error SDL 2.26 can cause (see sdl_x11_errors.cpp); a no-op where
// Xlib isn't there. Call before SDL_Init.
void tolerateStaleX11Wakeups();

}  // namespace sdl
