// What the X11 backend and its message box both speak to the X server: atoms interned in one
// round trip, window properties read and written, the work area, Motif's hints, and X errors
// caught around the requests whose failure matters.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/picture.h"

namespace x11 {

// Interns `count` atoms named by `names` in one round trip, into `atoms` in the same order;
// each caller indexes them by an enum of its own.
void internAtoms(Display* display, const char* const* names, std::size_t count, Atom* atoms);

// A property of 32-bit items (CARDINAL, ATOM, WINDOW; Xlib hands them as longs), at most
// `most` of them; empty when it is missing or of another type or format.
std::vector<long> readLongs(Display* display, Window window, Atom property, Atom type, long most);

// A property of 8-bit items, read whole however long it is; empty when it is missing or of
// another type or format.
std::string readBytes(Display* display, Window window, Atom property, Atom type);

// Replaces a property of 32-bit items.
void writeLongs(Display* display, Window window, Atom property, Atom type, const std::vector<long>& values);

// The desktop's work area (EWMH: `netWorkarea` of the `netCurrentDesktop`), clipped to
// `bounds`; `bounds` where none is said or none of it lies within them.
picture::PixelRect workAreaIn(Display* display, Window root, Atom netWorkarea, Atom netCurrentDesktop,
                              const picture::PixelRect& bounds);

// Motif's window manager hints (_MOTIF_WM_HINTS): which of its fields count, and their bits.
namespace motif {
constexpr long functionsHint = 1L << 0;
constexpr long decorationsHint = 1L << 1;
constexpr long moveFunction = 1L << 2;
constexpr long closeFunction = 1L << 5;
constexpr long borderDecoration = 1L << 1;
constexpr long titleDecoration = 1L << 3;
constexpr long menuDecoration = 1L << 4;
}  // namespace motif

// Sets Motif's hints: which fields count (motif::*Hint), the functions and the decorations the
// window manager is to offer.
void writeMotifHints(Display* display, Window window, Atom motifHints, long flags, long functions, long decorations);

// Catches the X errors of the requests made while it lives, instead of the handler in place,
// as GLFW's _glfwGrabErrorHandlerX11 does; the errors of requests made before it still go to
// that handler. One grab at a time. An error of a request that waits for its reply
// (XGetWindowProperty) is caught by the time the call returns; the others only once failure()
// has waited for the server.
class ErrorGrab {
  public:
    explicit ErrorGrab(Display* display);
    ~ErrorGrab();
    ErrorGrab(const ErrorGrab&) = delete;
    ErrorGrab& operator=(const ErrorGrab&) = delete;

    // Waits until the server has handled every request made so far; empty when none failed,
    // else the first error's text ("BadWindow (invalid Window parameter)").
    std::string failure();

  private:
    Display* display_;
    XErrorHandler previous_;
};

}  // namespace x11
