// The X11 backend's connection (see x11_internal.h): the display opened by XCB, its visual,
// the atoms, the resource database and XRandR asked for together, and the quit signals.
#include <sys/signalfd.h>
#include <unistd.h>
#include <xcb/render.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_internal.h"
#include "platform/x11/x11_protocol.h"

namespace x11 {

State state;

namespace {

// The screen the connection's setup numbers `number`, or nullptr.
const xcb_screen_t* screenNumbered(xcb_connection_t* connection, int number) {
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem > 0; xcb_screen_next(&it), --number)
        if (number == 0) return it.data;
    return nullptr;
}

// Blocks SIGTERM and SIGINT and opens a descriptor that reads them, for the event loop's poll.
bool watchSignals(std::string& reason) {
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGTERM);
    sigaddset(&quit, SIGINT);
    sigprocmask(SIG_BLOCK, &quit, &state.previousMask);
    state.signals = signalfd(-1, &quit, SFD_CLOEXEC | SFD_NONBLOCK);
    if (state.signals >= 0) return true;
    reason = std::string("POSIX: cannot watch for signals: ") + std::strerror(errno);
    sigprocmask(SIG_SETMASK, &state.previousMask, nullptr);
    return false;
}

}  // namespace

xcb_connection_t* connection() { return state.server.connection; }

unsigned long errorsSeen() { return state.errors; }

}  // namespace x11

namespace backend {

using namespace x11;

bool init(std::string& reason) {
    state = State{};
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        reason = "DISPLAY is not set";
        return false;
    }
    int number = 0;
    xcb_connection_t* opened = xcb_connect(nullptr, &number);
    const xcb_screen_t* screen = xcb_connection_has_error(opened) == 0 ? screenNumbered(opened, number) : nullptr;
    if (screen == nullptr) {
        xcb_disconnect(opened);
        reason = "cannot open the display \"" + std::string(name) + "\"";
        return false;
    }
    Server& server = state.server;
    server.connection = opened;
    server.screen = screen;
    if (!chooseVisual(opened, *screen, server.visual)) {
        reason =
            "the display offers no 24- or 32-bit TrueColor visual (depth " + std::to_string(screen->root_depth) + ")";
        terminate();
        return false;
    }
    if (!watchSignals(reason)) {
        terminate();
        return false;
    }
    // The atoms, the resource database and whether the server has XRandR and RENDER, in one round trip;
    // XRandR's version is asked next and read with the first screen (x11_monitor.cpp), in its
    // round trip.
    const ServerRequest asked = askServer(server);
    // NOTE: RENDER's extension for the cursors (x11_window.cpp), which libxcb-cursor would ask
    // for in a round trip of its own at the first pointer event.
    xcb_prefetch_extension_data(opened, &xcb_render_id);
    const PropertyRequest resources = askText(opened, screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING);
    // NOTE: the frames' buffer is made while the server answers: its pages fault in at their
    // first use, 1-2 µs each here, and the first frame would wait for them.
    xcb_flush(opened);
    prepareBand();
    serverOf(server, asked);
    state.resources = textOf(opened, resources);

    // The desktop's startup notification is the first window's; a started game must not take it.
    if (const char* id = std::getenv("DESKTOP_STARTUP_ID"); id != nullptr) state.startupId = id;
    unsetenv("DESKTOP_STARTUP_ID");
    return true;
}

void terminate() {
    if (xcb_connection_t* open = connection(); open != nullptr) {
        if (state.arrow != 0) xcb_free_cursor(open, state.arrow);
        if (state.crosshair != 0) xcb_free_cursor(open, state.crosshair);
        if (state.server.visual.ownColormap) xcb_free_colormap(open, state.server.visual.colormap);
        xcb_disconnect(open);
    }
    if (state.signals >= 0) {
        quitSignalled();  // a signal that came too late to count is not raised again
        close(state.signals);
        sigprocmask(SIG_SETMASK, &state.previousMask, nullptr);
    }
    state = State{};
}

}  // namespace backend
