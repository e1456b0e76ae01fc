// What the X11 backend and its message box both speak to the X server: atoms interned in one
// round trip, window properties read and written, the work area, XRandR's monitors, Motif's
// hints, and X errors caught around the requests whose failure matters.
//
// The questions go through the XCB connection under Xlib's: XCB sends a request at once and
// reads its reply only when asked for it, so that questions that don't wait on each other's
// answers (the atoms and XRandR's extension; the monitors, the work area and XRandR's version)
// are asked together and cost one round trip. Each ask* sends; the matching *Of reads. Xlib
// sends what it holds before each XCB request, so the two keep the order they are made in.
#pragma once

#include <X11/Xlib.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/picture.h"

namespace x11 {

// The XCB connection under the display's.
xcb_connection_t* xcbOf(Display* display);

// The reply to a request asked through XCB, or nullptr when the server answered with an
// error: the error is dropped here, never handed to Xlib's handler.
template <typename Reply, typename Cookie>
std::unique_ptr<Reply, decltype(&std::free)> replyTo(Reply* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                                                     Display* display, Cookie cookie) {
    xcb_generic_error_t* error = nullptr;
    Reply* reply = read(xcbOf(display), cookie, &error);
    std::free(error);
    return {reply, &std::free};
}

// Atoms asked to be interned (askAtoms), their replies not yet read (atomsOf).
using AtomsRequest = std::vector<xcb_intern_atom_cookie_t>;

// Asks for `count` atoms named by `names`, in that order.
AtomsRequest askAtoms(Display* display, const char* const* names, std::size_t count);

// The atoms asked for into `atoms`, in the same order; None for any the server refused.
void atomsOf(Display* display, const AtomsRequest& asked, Atom* atoms);

// Interns `count` atoms named by `names` into `atoms` in the same order, in one round trip
// with whatever else was asked and not yet read; each caller indexes them by an enum of its own.
void internAtoms(Display* display, const char* const* names, std::size_t count, Atom* atoms);

// A property asked for (askLongs), its reply not yet read (longsOf).
struct PropertyRequest {
    xcb_get_property_cookie_t cookie;
    Atom type;
};

// Asks for a property of 32-bit items (CARDINAL, ATOM, WINDOW), at most `most` of them.
PropertyRequest askLongs(Display* display, Window window, Atom property, Atom type, long most);

// The items of the property asked for; empty when it is missing, of another type or format,
// or the window is gone.
std::vector<long> longsOf(Display* display, PropertyRequest asked);

// A property of 32-bit items at once (askLongs, then longsOf).
std::vector<long> readLongs(Display* display, Window window, Atom property, Atom type, long most);

// A property of 8-bit items, read whole however long it is; empty when it is missing or of
// another type or format.
std::string readBytes(Display* display, Window window, Atom property, Atom type);

// Replaces a property of 32-bit items.
void writeLongs(Display* display, Window window, Atom property, Atom type, const std::vector<long>& values);

// The desktop's work areas and its current desktop (EWMH), asked for together.
struct WorkAreaRequest {
    PropertyRequest areas, desktop;
};
WorkAreaRequest askWorkArea(Display* display, Window root, Atom netWorkarea, Atom netCurrentDesktop);

// The current desktop's work area, clipped to `bounds`; `bounds` where none is said or none of
// it lies within them.
picture::PixelRect workAreaOf(Display* display, WorkAreaRequest asked, const picture::PixelRect& bounds);

// --- XRandR ---------------------------------------------------------------------------------

// Asks whether the server has XRandR; hasRandr reads the answer (once per connection).
void askRandr(Display* display);
bool hasRandr(Display* display);

// Asks for XRandR 1.5, the version the launcher speaks, as XRandR wants before any other of its
// requests; only where the server has XRandR.
xcb_randr_query_version_cookie_t askRandrVersion(Display* display);

// The version the server then speaks, as 100 * major + minor (1.5 is 105); 0 on an error.
int randrVersionOf(Display* display, xcb_randr_query_version_cookie_t asked);

// A monitor as XRandR names it.
struct Monitor {
    picture::PixelRect bounds;
    bool primary;
};

// XRandR's monitors asked for (askMonitors), their reply not yet read (monitorsOf).
struct MonitorsRequest {
    xcb_randr_get_monitors_cookie_t cookie;
    bool asked;
};

// Asks XRandR 1.5 for the active monitors, where the server has XRandR; its version may still
// be on its way.
MonitorsRequest askMonitors(Display* display, Window root);

// The monitors asked for, none of them empty; false when none was asked for, or the server
// answered with an error (it speaks XRandR older than 1.5).
bool monitorsOf(Display* display, MonitorsRequest asked, std::vector<Monitor>& monitors);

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
// that handler. One grab at a time. Its errors are caught once failure() has waited for the
// server. (The questions asked through XCB above never reach it: each takes its own error as
// no answer.)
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
