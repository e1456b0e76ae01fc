// The X11 backend's screen (see x11_internal.h): the primary monitor and the work area from
// the desktop x11_protocol reads, the scale from Xft.dpi.
#include <optional>
#include <string>
#include <utility>

#include "platform/backend.h"
#include "platform/x11/x11_internal.h"
#include "platform/x11/x11_protocol.h"
#include "platform/x11/x11_resources.h"

namespace backend {

using namespace x11;

Screen screen() {
    // NOTE: the desktop (XRandR's monitors, the work area) and the resource database are asked
    // together, and XRandR's version, asked at the start, is read with them: the screen in one
    // round trip. The first show takes the resource database read at the start; the later ones
    // read it again, as a desktop may have changed it meanwhile. Whether a window manager runs
    // is asked with them too, for the focus once the window is painted, which then waits for
    // no answer.
    xcb_connection_t* const c = connection();
    const DesktopRequest desktopAsked = askDesktop(state.server);
    const PropertyRequest managerAsked = askWindowManager();
    std::optional<PropertyRequest> resourcesAsked;
    if (!state.resources)
        resourcesAsked = askText(c, state.server.screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING);
    const Desktop desktop = desktopOf(state.server, desktopAsked);
    windowManagerOf(managerAsked);
    const picture::PixelRect bounds = primaryMonitor(desktop);
    const std::string resources =
        resourcesAsked ? textOf(c, *resourcesAsked) : std::exchange(state.resources, std::nullopt).value();
    return {bounds, workAreaWithin(desktop, bounds), scaleOfResources(resources)};
}

}  // namespace backend
