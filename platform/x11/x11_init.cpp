// The X11 backend's connection (see x11_internal.h): the display, its visual, the atoms, the
// quit signals, and the handlers of X errors.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/messages.h"
#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_internal.h"
#include "platform/x11/x11_protocol.h"

namespace x11 {

State state;

namespace {

constexpr const char* atomNames[] = {"WM_PROTOCOLS",
                                     "WM_DELETE_WINDOW",
                                     "_NET_WM_PING",
                                     "_MOTIF_WM_HINTS",
                                     "_NET_WM_NAME",
                                     "UTF8_STRING",
                                     "_NET_WM_PID",
                                     "_NET_WM_ICON",
                                     "_NET_WM_STATE",
                                     "_NET_WM_STATE_SKIP_TASKBAR",
                                     "_NET_WM_STATE_SKIP_PAGER",
                                     "_NET_WM_WINDOW_TYPE",
                                     "_NET_WM_WINDOW_TYPE_NORMAL",
                                     "_NET_WM_USER_TIME",
                                     "_NET_ACTIVE_WINDOW",
                                     "_NET_SUPPORTING_WM_CHECK",
                                     "_NET_STARTUP_ID",
                                     "_NET_STARTUP_INFO_BEGIN",
                                     "_NET_STARTUP_INFO",
                                     "_NET_FRAME_EXTENTS",
                                     "_NET_WORKAREA",
                                     "_NET_CURRENT_DESKTOP"};
static_assert(std::size(atomNames) == atomCount);

// Lets an X error that no request grabbed pass without a word: none is fatal to the launcher.
// NOTE: the requests whose failure matters catch their own errors (x11::ErrorGrab) and say them
// as the launcher's error; what is left comes late and names no request of the launcher's (a
// property of a window that is gone), so a line about it would tell the user nothing.
int onXError(Display*, XErrorEvent*) { return 0; }

// Ends the launcher at once when the connection to the X server is lost.
int onXIOError(Display*) {
    messages::writeLine("the X server went away");
    _exit(1);
}

// Picks the visual frames are drawn in: the default one when it is 24- or 32-bit TrueColor,
// else any such visual of the screen. False when the screen has none.
bool chooseVisual(int screen) {
    Visual* visual = DefaultVisual(state.display, screen);
    const int depth = DefaultDepth(state.display, screen);
    if (visual->c_class == TrueColor && (depth == 24 || depth == 32)) {
        state.visual = visual;
        state.depth = depth;
        state.colormap = DefaultColormap(state.display, screen);
    } else {
        XVisualInfo info{};
        if (XMatchVisualInfo(state.display, screen, 24, TrueColor, &info) == 0 &&
            XMatchVisualInfo(state.display, screen, 32, TrueColor, &info) == 0)
            return false;
        state.visual = info.visual;
        state.depth = info.depth;
        state.colormap = XCreateColormap(state.display, state.root, info.visual, AllocNone);
        state.ownColormap = true;
    }
    const unsigned long colours = state.visual->red_mask | state.visual->green_mask | state.visual->blue_mask;
    state.frameAsIs = colours == 0xFFFFFF && state.visual->red_mask == 0xFF0000 && state.visual->green_mask == 0xFF00;
    state.opaque = state.depth == 32 ? ~static_cast<uint32_t>(colours) : 0;
    return true;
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

_XDisplay* connection() { return state.display; }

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
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIOError);
    // NOTE: the launcher takes no text and reads three keys by their first keysym (Alt+F4, and
    // Return, space or Escape in its box), which the core keyboard mapping gives as well: Xlib
    // then skips XKB's two round trips in XOpenDisplay.
    XkbIgnoreExtension(True);
    state.display = XOpenDisplay(nullptr);
    if (state.display == nullptr) {
        reason = "cannot open the display \"" + std::string(XDisplayName(nullptr)) + "\"";
        return false;
    }
    const int screen = DefaultScreen(state.display);
    state.root = RootWindow(state.display, screen);
    if (!chooseVisual(screen)) {
        reason = "the display offers no 24- or 32-bit TrueColor visual (depth " +
                 std::to_string(DefaultDepth(state.display, screen)) + ")";
        terminate();
        return false;
    }
    if (!watchSignals(reason)) {
        terminate();
        return false;
    }
    // The atoms and whether the server has XRandR, in one round trip; XRandR's version is
    // asked now and read with the first screen (x11_monitor.cpp), in its round trip.
    askRandr(state.display);
    const AtomsRequest atoms = askAtoms(state.display, atomNames, atomCount);
    // NOTE: the frames' buffer is made while the server answers: its pages fault in at their
    // first use, 1-2 µs each here, and the first frame would wait for them.
    xcb_flush(xcbOf(state.display));
    prepareBand();
    atomsOf(state.display, atoms, state.atoms);
    state.resourcesFresh = true;
    if (hasRandr(state.display)) {
        state.randrAsked = askRandrVersion(state.display);
        state.randrVersion = -1;
    }

    // The desktop's startup notification is the first window's; a started game must not take it.
    if (const char* id = std::getenv("DESKTOP_STARTUP_ID"); id != nullptr) state.startupId = id;
    unsetenv("DESKTOP_STARTUP_ID");
    return true;
}

void terminate() {
    if (state.display != nullptr) {
        if (state.arrow != 0) XFreeCursor(state.display, state.arrow);
        if (state.crosshair != 0) XFreeCursor(state.display, state.crosshair);
        if (state.ownColormap) XFreeColormap(state.display, state.colormap);
        XCloseDisplay(state.display);
    }
    if (state.signals >= 0) {
        quitSignalled();  // a signal that came too late to count is not raised again
        close(state.signals);
        sigprocmask(SIG_SETMASK, &state.previousMask, nullptr);
    }
    state = State{};
}

}  // namespace backend
