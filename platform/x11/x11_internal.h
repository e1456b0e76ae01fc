// What the X11 backend's files share: its state and the helpers used across them.
// x11_init.cpp opens and closes the connection, x11_window.cpp makes and draws the windows,
// x11_events.cpp turns events into the forms layer's input and waits for them, x11_monitor.cpp
// reads the screen.
#pragma once

#include <signal.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/picture.h"
#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_protocol.h"

struct backend::Window {
    xcb_window_t id = 0;
    rt::Form* form = nullptr;
    int width = 0, height = 0;
    xcb_gcontext_t gc = 0;
    xcb_pixmap_t pixmap = 0;                // the frame's pixels, kept by the server: the window's background
    uint32_t madeFrom = 0, madeTo = 0;      // the sequence numbers of the requests that made it
    std::string refused;                    // the server's error for one of those, once it came
    bool framed = false;                    // a frame was put into the pixmap
    std::optional<picture::Frame> unshown;  // the frame presented before showWindow, put once it has mapped
    bool shown = false;                     // showWindow has run
    bool wantsFocus = false;                // shown, and to take the focus once it is first painted
    bool cursorDefined = false;             // the window has a cursor of its own
    bool destroyed = false;                 // another client destroyed it: no request may name it
};

namespace x11 {

// Everything the backend holds between calls.
struct State {
    Server server;
    xcb_cursor_t arrow = 0, crosshair = 0;
    int signals = -1;  // a signalfd for SIGTERM and SIGINT
    sigset_t previousMask{};
    std::vector<backend::Window*> windows;        // the live ones
    xcb_timestamp_t userTime = XCB_CURRENT_TIME;  // of the user's last press or key
    std::string startupId;                        // DESKTOP_STARTUP_ID, until its notification is ended
    bool firstWindow = true;                      // the next window made is the first
    std::optional<std::string> resources;         // the resource database read at start, till the first show
    std::optional<PropertyRequest> managerAsked;  // the check window's own name, asked as the screen was read
    xcb_window_t manager = 0;                     // the check window the root named then; 0: none
    bool managed = false;                         // a window manager runs: its check window names itself
    std::unique_ptr<uint32_t[]> band;             // rows of a frame on their way to a window's pixmap
    std::size_t bandSize = 0;                     // its pixels
    std::vector<picture::Extent> extents;         // of a band's rows that differ from the background
    unsigned long errors = 0;                     // X errors that came as events
};
extern State state;

// --- x11_window.cpp ------------------------------------------------------------------------

// Makes the buffer that frames go to the server through (see backend::present), large enough
// for a band of any window.
void prepareBand();

// The live window with this X id, or nullptr.
backend::Window* windowWithId(xcb_window_t id);

// Ends the desktop's startup notification (its busy cursor) for the ID the launcher was given.
void endStartupNotification(xcb_window_t window);

// Asks whether a window manager runs: its check window, as the root names it (EWMH).
PropertyRequest askWindowManager();

// Reads the root's answer and asks the check window to name itself, for takeFocus to read.
void windowManagerOf(const PropertyRequest& asked);

// Gives a just-painted window the focus: through the window manager when one runs, else itself.
void takeFocus(backend::Window& window);

// Gives the window the arrow once the pointer is first over it (the layer sets the others).
void defineArrow(backend::Window& window);

// --- x11_events.cpp ------------------------------------------------------------------------

// True when a quit signal was read from the signal descriptor.
bool quitSignalled();

}  // namespace x11
