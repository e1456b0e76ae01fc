// The X11 backend's screen (see x11_internal.h): the primary monitor from XRandR, the work
// area from EWMH, the scale from Xft.dpi.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xcb/randr.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/x11/x11_internal.h"
#include "platform/x11/x11_protocol.h"
#include "platform/x11/x11_resources.h"

namespace x11 {
namespace {

// The primary monitor of those XRandR 1.5 names, else the first; false when it names none.
bool primaryOf(const std::vector<Monitor>& monitors, picture::PixelRect& bounds) {
    if (monitors.empty()) return false;
    bounds = monitors.front().bounds;
    for (const Monitor& monitor : monitors)
        if (monitor.primary) bounds = monitor.bounds;
    return true;
}

// The bounds of the CRTC showing `output`, or false when it shows on none (XRandR 1.2-1.4).
bool outputBounds(xcb_timestamp_t config, xcb_randr_output_t output, picture::PixelRect& bounds) {
    xcb_connection_t* connection = xcbOf(state.display);
    const auto info =
        replyTo(xcb_randr_get_output_info_reply, state.display, xcb_randr_get_output_info(connection, output, config));
    if (info == nullptr || info->connection == XCB_RANDR_CONNECTION_DISCONNECTED || info->crtc == XCB_NONE)
        return false;
    const auto crtc =
        replyTo(xcb_randr_get_crtc_info_reply, state.display, xcb_randr_get_crtc_info(connection, info->crtc, config));
    if (crtc == nullptr || crtc->mode == XCB_NONE || crtc->width == 0 || crtc->height == 0) return false;
    bounds = {crtc->x, crtc->y, crtc->width, crtc->height};
    return true;
}

// The primary output's CRTC, else the first output's that shows on one: the primary monitor of a
// server that speaks XRandR 1.2-1.4, which names no monitors.
bool primaryOutput(picture::PixelRect& bounds) {
    xcb_connection_t* connection = xcbOf(state.display);
    const auto root = static_cast<xcb_window_t>(state.root);
    const auto resourcesAsked = xcb_randr_get_screen_resources_current(connection, root);
    const auto primary =
        replyTo(xcb_randr_get_output_primary_reply, state.display, xcb_randr_get_output_primary(connection, root));
    const auto resources = replyTo(xcb_randr_get_screen_resources_current_reply, state.display, resourcesAsked);
    if (resources == nullptr) return false;
    const xcb_timestamp_t config = resources->config_timestamp;
    if (primary != nullptr && primary->output != XCB_NONE && outputBounds(config, primary->output, bounds)) return true;
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    for (int i = 0; i < count; ++i)
        if (outputBounds(config, outputs[i], bounds)) return true;
    return false;
}

// The desktop's scale: Xft.dpi / 96 from the resource database on the root window as it is
// now (the desktops set it there); 1.0 where it is unset or no desktop's DPI.
// NOTE: XOpenDisplay has just read the whole database, in one reply: the first show takes that
// text, the later ones read it again, as a desktop may have changed it meanwhile.
float desktopScale() {
    if (std::exchange(state.resourcesFresh, false)) {
        const char* opened = XResourceManagerString(state.display);
        return scaleOfResources(opened != nullptr ? opened : "");
    }
    return scaleOfResources(resourceText(state.display, state.root));
}

}  // namespace
}  // namespace x11

namespace backend {

using namespace x11;

Screen screen() {
    // NOTE: the monitors and the work area are asked together, and XRandR's version, asked at
    // the start, is read with them: the screen in one round trip.
    const MonitorsRequest monitorsAsked = state.randrVersion < 0 || state.randrVersion >= 105
                                              ? askMonitors(state.display, state.root)
                                              : MonitorsRequest{{}, false};
    const WorkAreaRequest areaAsked =
        askWorkArea(state.display, state.root, state.atoms[NetWorkarea], state.atoms[NetCurrentDesktop]);
    if (state.randrVersion < 0) state.randrVersion = randrVersionOf(state.display, state.randrAsked);
    std::vector<Monitor> monitors;
    picture::PixelRect bounds{};
    const bool found = monitorsOf(state.display, monitorsAsked, monitors)
                           ? primaryOf(monitors, bounds)
                           : state.randrVersion >= 102 && primaryOutput(bounds);
    if (!found) {
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        XGetGeometry(state.display, state.root, &root, &x, &y, &width, &height, &border, &depth);
        bounds = {0, 0, static_cast<int>(width), static_cast<int>(height)};
    }
    return {bounds, workAreaOf(state.display, areaAsked, bounds), desktopScale()};
}

}  // namespace backend
