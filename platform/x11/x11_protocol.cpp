// Atoms, properties, the work area, XRandR's monitors, Motif's hints and the error grab (see
// x11_protocol.h).
#include "platform/x11/x11_protocol.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>

#include <algorithm>
#include <cstring>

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

// Asks for `units` 32-bit units of a property of `type`, from its start.
xcb_get_property_cookie_t askProperty(Display* display, Window window, Atom property, Atom type, uint32_t units) {
    return xcb_get_property(xcbOf(display), 0, static_cast<xcb_window_t>(window), static_cast<xcb_atom_t>(property),
                            static_cast<xcb_atom_t>(type), 0, units);
}

// The reply to a property asked for as `type` in `format`; nullptr when it is missing or of
// another type or format, or the window is gone.
auto propertyOf(Display* display, xcb_get_property_cookie_t cookie, Atom type, int format) {
    auto reply = replyTo(xcb_get_property_reply, display, cookie);
    if (reply != nullptr && (reply->type != type || reply->format != format)) reply.reset();
    return reply;
}

}  // namespace

xcb_connection_t* xcbOf(Display* display) { return XGetXCBConnection(display); }

AtomsRequest askAtoms(Display* display, const char* const* names, std::size_t count) {
    AtomsRequest asked;
    for (std::size_t i = 0; i < count; ++i)
        asked.push_back(xcb_intern_atom(xcbOf(display), 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]));
    return asked;
}

void atomsOf(Display* display, const AtomsRequest& asked, Atom* atoms) {
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const auto reply = replyTo(xcb_intern_atom_reply, display, asked[i]);
        atoms[i] = reply != nullptr ? reply->atom : None;
    }
}

void internAtoms(Display* display, const char* const* names, std::size_t count, Atom* atoms) {
    atomsOf(display, askAtoms(display, names, count), atoms);
}

PropertyRequest askLongs(Display* display, Window window, Atom property, Atom type, long most) {
    return {askProperty(display, window, property, type, static_cast<uint32_t>(most)), type};
}

std::vector<long> longsOf(Display* display, PropertyRequest asked) {
    std::vector<long> values;
    if (const auto reply = propertyOf(display, asked.cookie, asked.type, 32)) {
        const auto* items = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        values.assign(items, items + xcb_get_property_value_length(reply.get()) / 4);
    }
    return values;
}

std::vector<long> readLongs(Display* display, Window window, Atom property, Atom type, long most) {
    return longsOf(display, askLongs(display, window, property, type, most));
}

std::string readBytes(Display* display, Window window, Atom property, Atom type) {
    // NOTE: a property's length is counted in 32-bit units, whatever its format. It is read
    // whole in one reply, so that it is one version of it even while its owner rewrites it: a
    // read too short says how much is left, and is made again long enough.
    uint32_t units = 1 << 16;  // 256 KiB: every property but a huge resource database
    for (;;) {
        const auto reply = propertyOf(display, askProperty(display, window, property, type, units), type, 8);
        if (reply == nullptr) return {};
        const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
        if (reply->bytes_after == 0) return {static_cast<const char*>(xcb_get_property_value(reply.get())), length};
        units = static_cast<uint32_t>((length + reply->bytes_after) / 4 + 1);
    }
}

void writeLongs(Display* display, Window window, Atom property, Atom type, const std::vector<long>& values) {
    XChangeProperty(display, window, property, type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
}

WorkAreaRequest askWorkArea(Display* display, Window root, Atom netWorkarea, Atom netCurrentDesktop) {
    return {askLongs(display, root, netWorkarea, XA_CARDINAL, 4 * 64),
            askLongs(display, root, netCurrentDesktop, XA_CARDINAL, 1)};
}

picture::PixelRect workAreaOf(Display* display, WorkAreaRequest asked, const picture::PixelRect& bounds) {
    const std::vector<long> areas = longsOf(display, asked.areas);
    const std::vector<long> desktop = longsOf(display, asked.desktop);
    // NOTE: a desktop with one work area for all its desktops may not say which is current.
    const std::size_t at =
        areas.size() > 4 && !desktop.empty() ? 4 * static_cast<std::size_t>(std::max(0L, desktop[0])) : 0;
    if (areas.size() < at + 4) return bounds;
    const long left = std::max<long>(bounds.x, areas[at]), top = std::max<long>(bounds.y, areas[at + 1]);
    const long right = std::min<long>(bounds.x + bounds.width, areas[at] + areas[at + 2]);
    const long bottom = std::min<long>(bounds.y + bounds.height, areas[at + 1] + areas[at + 3]);
    if (right <= left || bottom <= top) return bounds;
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

void askRandr(Display* display) { xcb_prefetch_extension_data(xcbOf(display), &xcb_randr_id); }

bool hasRandr(Display* display) {
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(xcbOf(display), &xcb_randr_id);
    return randr != nullptr && randr->present != 0;
}

xcb_randr_query_version_cookie_t askRandrVersion(Display* display) {
    return xcb_randr_query_version(xcbOf(display), 1, 5);
}

int randrVersionOf(Display* display, xcb_randr_query_version_cookie_t asked) {
    const auto reply = replyTo(xcb_randr_query_version_reply, display, asked);
    return reply != nullptr ? static_cast<int>(reply->major_version * 100 + reply->minor_version) : 0;
}

MonitorsRequest askMonitors(Display* display, Window root) {
    if (!hasRandr(display)) return {{}, false};
    return {xcb_randr_get_monitors(xcbOf(display), static_cast<xcb_window_t>(root), 1), true};
}

bool monitorsOf(Display* display, MonitorsRequest asked, std::vector<Monitor>& monitors) {
    monitors.clear();
    if (!asked.asked) return false;
    const auto reply = replyTo(xcb_randr_get_monitors_reply, display, asked.cookie);
    if (reply == nullptr) return false;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& monitor = *it.data;
        if (monitor.width > 0 && monitor.height > 0)
            monitors.push_back({{monitor.x, monitor.y, monitor.width, monitor.height}, monitor.primary != 0});
    }
    return true;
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
