// The X11 backend's screen (see x11_internal.h): the primary monitor from XRandR, the work
// area from EWMH, the scale from Xft.dpi.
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
    const auto info =
        replyTo(xcb_randr_get_output_info_reply, connection(), xcb_randr_get_output_info(connection(), output, config));
    if (info == nullptr || info->connection == XCB_RANDR_CONNECTION_DISCONNECTED || info->crtc == XCB_NONE)
        return false;
    const auto crtc =
        replyTo(xcb_randr_get_crtc_info_reply, connection(), xcb_randr_get_crtc_info(connection(), info->crtc, config));
    if (crtc == nullptr || crtc->mode == XCB_NONE || crtc->width == 0 || crtc->height == 0) return false;
    bounds = {crtc->x, crtc->y, crtc->width, crtc->height};
    return true;
}

// The primary output's CRTC, else the first output's that shows on one: the primary monitor of a
// server that speaks XRandR 1.2-1.4, which names no monitors.
bool primaryOutput(picture::PixelRect& bounds) {
    const xcb_window_t root = state.server.screen->root;
    const auto resourcesAsked = xcb_randr_get_screen_resources_current(connection(), root);
    const auto primary =
        replyTo(xcb_randr_get_output_primary_reply, connection(), xcb_randr_get_output_primary(connection(), root));
    const auto resources = replyTo(xcb_randr_get_screen_resources_current_reply, connection(), resourcesAsked);
    if (resources == nullptr) return false;
    const xcb_timestamp_t config = resources->config_timestamp;
    if (primary != nullptr && primary->output != XCB_NONE && outputBounds(config, primary->output, bounds)) return true;
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    for (int i = 0; i < count; ++i)
        if (outputBounds(config, outputs[i], bounds)) return true;
    return false;
}

}  // namespace
}  // namespace x11

namespace backend {

using namespace x11;

Screen screen() {
    // NOTE: the monitors, the work area and the resource database are asked together, and
    // XRandR's version, asked at the start, is read with them: the screen in one round trip.
    // The first show takes the resource database read at the start; the later ones read it
    // again, as a desktop may have changed it meanwhile.
    xcb_connection_t* const c = connection();
    const xcb_window_t root = state.server.screen->root;
    const MonitorsRequest monitorsAsked =
        state.randrVersion < 0 || state.randrVersion >= 105 ? askMonitors(c, root) : MonitorsRequest{{}, false};
    const WorkAreaRequest areaAsked = askWorkArea(c, root, state.atoms[NetWorkarea], state.atoms[NetCurrentDesktop]);
    std::optional<PropertyRequest> resourcesAsked;
    if (!state.resources) resourcesAsked = askText(c, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING);
    if (state.randrVersion < 0) state.randrVersion = randrVersionOf(c, state.randrAsked);
    std::vector<Monitor> monitors;
    picture::PixelRect bounds{};
    const bool found = monitorsOf(c, monitorsAsked, monitors) ? primaryOf(monitors, bounds)
                                                              : state.randrVersion >= 102 && primaryOutput(bounds);
    if (!found) bounds = {0, 0, state.server.screen->width_in_pixels, state.server.screen->height_in_pixels};
    const picture::PixelRect workArea = workAreaOf(c, areaAsked, bounds);
    const std::string resources =
        resourcesAsked ? textOf(c, *resourcesAsked) : std::exchange(state.resources, std::nullopt).value();
    return {bounds, workArea, scaleOfResources(resources)};
}

}  // namespace backend
