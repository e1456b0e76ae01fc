// The X11 backend's screen (see x11_internal.h): the primary monitor from XRandR, the work
// area from EWMH, the scale from Xft.dpi.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/x11/x11_internal.h"
#include "platform/x11/x11_protocol.h"
#include "platform/x11/x11_resources.h"

namespace x11 {
namespace {

// The bounds of the CRTC showing `output`, or false when it shows on none.
bool outputBounds(XRRScreenResources* resources, RROutput output, picture::PixelRect& bounds) {
    XRROutputInfo* info = XRRGetOutputInfo(state.display, resources, output);
    if (info == nullptr) return false;
    bool found = false;
    if (info->connection != RR_Disconnected && info->crtc != 0) {
        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(state.display, resources, info->crtc)) {
            if (crtc->mode != 0 && crtc->width > 0 && crtc->height > 0) {
                bounds = {crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height)};
                found = true;
            }
            XRRFreeCrtcInfo(crtc);
        }
    }
    XRRFreeOutputInfo(info);
    return found;
}

// The primary monitor as XRandR sees it now: the primary one, else the first; false without
// XRandR or any active monitor. RandR 1.5 says it in one round trip, older servers in four.
bool primaryMonitor(picture::PixelRect& bounds) {
    if (state.randrMonitors) {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(state.display, state.root, True, &count);
        if (monitors == nullptr) return false;
        const XRRMonitorInfo* chosen = count > 0 ? &monitors[0] : nullptr;
        for (int i = 0; i < count; ++i)
            if (monitors[i].primary) chosen = &monitors[i];
        if (chosen != nullptr) bounds = {chosen->x, chosen->y, chosen->width, chosen->height};
        XRRFreeMonitors(monitors);
        return chosen != nullptr && bounds.width > 0 && bounds.height > 0;
    }
    if (!state.randr) return false;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(state.display, state.root);
    if (resources == nullptr) return false;
    bool found = false;
    if (const RROutput primary = XRRGetOutputPrimary(state.display, state.root); primary != 0)
        found = outputBounds(resources, primary, bounds);
    for (int i = 0; !found && i < resources->noutput; ++i)
        found = outputBounds(resources, resources->outputs[i], bounds);
    XRRFreeScreenResources(resources);
    return found;
}

// The desktop's work area (EWMH), clipped to `bounds`; `bounds` where none is said.
picture::PixelRect workAreaIn(const picture::PixelRect& bounds) {
    const std::vector<long> desktop =
        readLongs(state.display, state.root, state.atoms[NetCurrentDesktop], XA_CARDINAL, 1);
    const std::vector<long> areas = readLongs(state.display, state.root, state.atoms[NetWorkarea], XA_CARDINAL, 4 * 64);
    const std::size_t at = 4 * static_cast<std::size_t>(desktop.empty() ? 0 : std::max(0L, desktop[0]));
    if (areas.size() < at + 4) return bounds;
    const long left = std::max<long>(bounds.x, areas[at]), top = std::max<long>(bounds.y, areas[at + 1]);
    const long right = std::min<long>(bounds.x + bounds.width, areas[at] + areas[at + 2]);
    const long bottom = std::min<long>(bounds.y + bounds.height, areas[at + 1] + areas[at + 3]);
    if (right <= left || bottom <= top) return bounds;
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

// The desktop's scale: Xft.dpi / 96 from the resource database on the root window as it is
// now (the desktops set it there); 1.0 where it is unset or no desktop's DPI.
float desktopScale() { return scaleOfResources(resourceText(state.display, state.root)); }

}  // namespace
}  // namespace x11

namespace backend {

using namespace x11;

Screen screen() {
    picture::PixelRect bounds{};
    if (!primaryMonitor(bounds)) {
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        XGetGeometry(state.display, state.root, &root, &x, &y, &width, &height, &border, &depth);
        bounds = {0, 0, static_cast<int>(width), static_cast<int>(height)};
    }
    return {bounds, workAreaIn(bounds), desktopScale()};
}

}  // namespace backend
