// Xlib's error handling under SDL: the one harmless error SDL 2.26 causes is let pass.
#include "platform/sdl/sdl_x11_errors.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace sdl {

namespace {

XErrorHandler previousHandler = nullptr;

// HACK(SDL 2.26): on X11 SDL wakes its own event wait by an XSendEvent, on a second connection, to
// the newest window; when a handler destroys that window the server can see the destroy first,
// and Xlib's default handler ends the process on the BadWindow. That error alone is let pass.
int tolerateStaleWakeup(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return previousHandler != nullptr ? previousHandler(display, error) : 0;
}

}  // namespace

void tolerateStaleX11Wakeups() {
    // NOTE: Xlib is looked up through SDL, so the launcher links no X library of its own and
    // still starts where only Wayland is.
    void* xlib = SDL_LoadObject("libX11.so.6");
    if (xlib == nullptr) return;
    using SetHandler = XErrorHandler (*)(XErrorHandler);
    if (auto set = reinterpret_cast<SetHandler>(SDL_LoadFunction(xlib, "XSetErrorHandler")))
        previousHandler = set(tolerateStaleWakeup);
}

}  // namespace sdl
