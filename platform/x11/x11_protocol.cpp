// Atoms, properties, Motif's hints and the error grab (see x11_protocol.h).
#include "platform/x11/x11_protocol.h"

#include <X11/Xatom.h>

#include <algorithm>

namespace x11 {

namespace {

// The grab in place: the serial of its first request, the first error code it caught (or
// Success), and the handler it replaced.
unsigned long grabbedFrom = 0;
int caughtError = Success;
XErrorHandler replaced = nullptr;

// Remembers the first error of a request made since the grab began; an earlier request's error
// goes to the handler the grab replaced.
int catchError(Display* display, XErrorEvent* error) {
    if (error->serial < grabbedFrom) return replaced != nullptr ? replaced(display, error) : 0;
    if (caughtError == Success) caughtError = error->error_code;
    return 0;
}

// Reads a property of `type` and `format`, at most `most` items, and hands its items to `take`
// (nothing when it is missing or of another type or format). Returns how many bytes were left
// unread.
template <typename Take>
unsigned long readProperty(Display* display, Window window, Atom property, Atom type, int format, long most,
                           Take take) {
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty(display, window, property, 0, most, False, type, &actualType, &actualFormat,
                                         &count, &after, &data) == Success &&
                      actualType == type && actualFormat == format && data != nullptr;
    if (read) take(data, count);
    if (data != nullptr) XFree(data);
    return read ? after : 0;
}

}  // namespace

void internAtoms(Display* display, const char* const* names, std::size_t count, Atom* atoms) {
    XInternAtoms(display, const_cast<char**>(names), static_cast<int>(count), False, atoms);
}

std::vector<long> readLongs(Display* display, Window window, Atom property, Atom type, long most) {
    std::vector<long> values;
    readProperty(display, window, property, type, 32, most, [&](const unsigned char* data, unsigned long count) {
        const auto* items = reinterpret_cast<const long*>(data);
        values.assign(items, items + count);
    });
    return values;
}

std::string readBytes(Display* display, Window window, Atom property, Atom type) {
    std::string bytes;
    const auto take = [&](const unsigned char* data, unsigned long count) {
        bytes.assign(reinterpret_cast<const char*>(data), count);
    };
    // NOTE: XGetWindowProperty counts its length in 32-bit units, whatever the format. The
    // property is read whole in one reply, so that it is one version of it even while its owner
    // rewrites it: a read too short says how much is left, and is made again long enough.
    long units = 1 << 16;  // 256 KiB: every property but a huge resource database
    for (unsigned long left = readProperty(display, window, property, type, 8, units, take); left > 0;
         left = readProperty(display, window, property, type, 8, units, take))
        units = static_cast<long>((bytes.size() + left) / 4 + 1);
    return bytes;
}

void writeLongs(Display* display, Window window, Atom property, Atom type, const std::vector<long>& values) {
    XChangeProperty(display, window, property, type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
}

picture::PixelRect workAreaIn(Display* display, Window root, Atom netWorkarea, Atom netCurrentDesktop,
                              const picture::PixelRect& bounds) {
    const std::vector<long> areas = readLongs(display, root, netWorkarea, XA_CARDINAL, 4 * 64);
    // NOTE: the current desktop is asked (a round trip) only where there are areas of several.
    std::vector<long> desktop;
    if (areas.size() > 4) desktop = readLongs(display, root, netCurrentDesktop, XA_CARDINAL, 1);
    const std::size_t at = 4 * static_cast<std::size_t>(desktop.empty() ? 0 : std::max(0L, desktop[0]));
    if (areas.size() < at + 4) return bounds;
    const long left = std::max<long>(bounds.x, areas[at]), top = std::max<long>(bounds.y, areas[at + 1]);
    const long right = std::min<long>(bounds.x + bounds.width, areas[at] + areas[at + 2]);
    const long bottom = std::min<long>(bounds.y + bounds.height, areas[at + 1] + areas[at + 3]);
    if (right <= left || bottom <= top) return bounds;
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

void writeMotifHints(Display* display, Window window, Atom motifHints, long flags, long functions, long decorations) {
    // NOTE: flags, functions, decorations, input mode, status.
    writeLongs(display, window, motifHints, motifHints, {flags, functions, decorations, 0, 0});
}

ErrorGrab::ErrorGrab(Display* display) : display_(display) {
    // NOTE: told apart by serial, not by waiting for the server: the errors of requests made
    // before (one to a window another client destroyed meanwhile) must not fail the next one.
    grabbedFrom = NextRequest(display_);
    caughtError = Success;
    previous_ = XSetErrorHandler(catchError);
    replaced = previous_;
}

ErrorGrab::~ErrorGrab() {
    XSetErrorHandler(previous_);
    replaced = nullptr;
}

std::string ErrorGrab::failure() {
    XSync(display_, False);
    if (caughtError == Success) return {};
    char text[256] = "";
    XGetErrorText(display_, caughtError, text, sizeof text);
    return text;
}

}  // namespace x11
