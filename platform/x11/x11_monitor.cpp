// The X11 backend's screen (see x11_internal.h): the primary monitor from XRandR, the work
// area from EWMH, the scale from Xft.dpi.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <string>
#include <utility>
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
    picture::PixelRect bounds{};
    if (!primaryMonitor(bounds)) {
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        XGetGeometry(state.display, state.root, &root, &x, &y, &width, &height, &border, &depth);
        bounds = {0, 0, static_cast<int>(width), static_cast<int>(height)};
    }
    return {bounds,
            workAreaIn(state.display, state.root, state.atoms[NetWorkarea], state.atoms[NetCurrentDesktop], bounds),
            desktopScale()};
}

}  // namespace backend
