// The backend on Xlib (see platform/backend.h): X windows with the ICCCM and EWMH properties a
// window manager reads, frames put with XPutImage, the primary monitor from XRandR, the scale
// from Xft.dpi, and one poll on the X connection, a signalfd and the started games' pidfds.
#include "platform/x11/x11_backend.h"

#include "platform/backend.h"
#include "platform/forms.h"
#include "platform/posix/posix_process.h"
#include "platform/runtime.h"

// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
// clang-format on
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/x11/x11_dialog.h"

struct backend::Window {
    ::Window id = 0;
    rt::Form* form = nullptr;
    int width = 0, height = 0;
    GC gc = nullptr;
    XImage* image = nullptr;          // over the frame's pixels or over `converted`
    std::vector<uint32_t> converted;  // the frame in the visual's pixel layout, where it differs
    bool wantsFocus = false;          // shown, and to take the focus once it is mapped
    bool cursorDefined = false;       // the window has a cursor of its own
};

namespace {

// The atoms the backend uses, interned in one round trip.
struct Atoms {
    Atom WM_PROTOCOLS, WM_DELETE_WINDOW, _NET_WM_PING, _MOTIF_WM_HINTS, _NET_WM_NAME, UTF8_STRING, _NET_WM_PID,
        _NET_WM_ICON, _NET_WM_STATE, _NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_SKIP_PAGER, _NET_WM_WINDOW_TYPE,
        _NET_WM_WINDOW_TYPE_NORMAL, _NET_WM_USER_TIME, _NET_ACTIVE_WINDOW, _NET_SUPPORTING_WM_CHECK, _NET_STARTUP_ID,
        _NET_STARTUP_INFO_BEGIN, _NET_STARTUP_INFO, _NET_FRAME_EXTENTS, _NET_WORKAREA, _NET_CURRENT_DESKTOP;
};

// Everything the backend holds between calls.
struct State {
    Display* display = nullptr;
    ::Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = 0;
    bool ownColormap = false;
    bool frameAsIs = false;  // the visual's masks are 0xFF0000, 0xFF00, 0xFF: frames go as they are
    uint32_t opaque = 0;     // the alpha bits of a 32-bit visual, all set: a compositor shows it opaque
    Cursor arrow = 0, crosshair = 0;
    Atoms atoms{};
    bool randr = false;          // XRandR 1.2 or later: outputs and CRTCs
    bool randrMonitors = false;  // XRandR 1.5 or later: monitors
    int signals = -1;            // a signalfd for SIGTERM and SIGINT
    sigset_t previousMask{};
    std::vector<backend::Window*> windows;  // the live ones
    Time userTime = CurrentTime;            // of the user's last press or key
    std::string startupId;                  // DESKTOP_STARTUP_ID, until its notification is ended
    bool firstWindow = true;                // the next window made is the first
    bool quitAsked = false;                 // a signal came while a message box was up
};
State state;

// --- errors --------------------------------------------------------------------------------

// Says an X error on stderr and goes on: none is fatal to the launcher.
int onXError(Display* display, XErrorEvent* error) {
    char text[256] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "kestal-launcher: X11: %s (request %d.%d, resource 0x%lx)\n", text, error->request_code,
                 error->minor_code, error->resourceid);
    std::fflush(stderr);
    return 0;
}

// Ends the launcher at once when the connection to the X server is lost.
int onXIOError(Display*) {
    std::fputs("kestal-launcher: the X server went away\n", stderr);
    std::fflush(stderr);
    _exit(1);
}

// --- small helpers ---------------------------------------------------------------------------

// The live window with this X id, or nullptr.
backend::Window* windowWithId(::Window id) {
    for (backend::Window* window : state.windows)
        if (window->id == id) return window;
    return nullptr;
}

// Replaces a property of 32-bit items (CARDINAL, ATOM, WINDOW: Xlib passes them as longs).
void setLongs(::Window window, Atom property, Atom type, const std::vector<long>& values) {
    XChangeProperty(state.display, window, property, type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
}

// Reads a property of 32-bit items; empty when it is missing or of another type.
std::vector<long> getLongs(::Window window, Atom property, Atom type, long most = 64) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(state.display, window, property, 0, most, False, type, &actualType, &format, &count, &after,
                           &data) == Success &&
        actualType == type && format == 32 && data != nullptr) {
        const auto* items = reinterpret_cast<const long*>(data);
        values.assign(items, items + count);
    }
    if (data != nullptr) XFree(data);
    return values;
}

// Sends a client message about `window` to the root window, as EWMH asks of requests to the
// window manager.
void sendToRoot(::Window window, Atom type, long a, long b, long c) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = a;
    event.xclient.data.l[1] = b;
    event.xclient.data.l[2] = c;
    XSendEvent(state.display, state.root, False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
}

// True when an EWMH window manager runs now: its check window names itself.
bool windowManagerRuns() {
    const std::vector<long> check = getLongs(state.root, state.atoms._NET_SUPPORTING_WM_CHECK, XA_WINDOW, 1);
    if (check.empty()) return false;
    const auto wm = static_cast<::Window>(check[0]);
    const std::vector<long> own = getLongs(wm, state.atoms._NET_SUPPORTING_WM_CHECK, XA_WINDOW, 1);
    return !own.empty() && static_cast<::Window>(own[0]) == wm;
}

// The frame's pixel 0xAARRGGBB in the visual's layout.
uint32_t toVisual(uint32_t argb) {
    const auto place = [](uint32_t channel, unsigned long mask) {
        if (mask == 0) return 0u;
        const int shift = std::countr_zero(mask);
        const int bits = std::popcount(mask);
        return static_cast<uint32_t>(((channel >> (8 - std::min(bits, 8))) << shift) & mask);
    };
    return state.opaque | place((argb >> 16) & 0xFF, state.visual->red_mask) |
           place((argb >> 8) & 0xFF, state.visual->green_mask) | place(argb & 0xFF, state.visual->blue_mask);
}

// The pixel 0xAARRGGBB as a pixel of the visual.
unsigned long visualPixel(uint32_t argb) { return state.frameAsIs ? argb : toVisual(argb); }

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

// True when a quit signal was read from the signal descriptor.
bool quitSignalled() {
    signalfd_siginfo info{};
    bool quit = false;
    while (read(state.signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) quit = true;
    return quit;
}

// Ends the desktop's startup notification (its busy cursor) for the ID the launcher was given.
void endStartupNotification(::Window window) {
    if (state.startupId.empty()) return;
    std::string message = "remove: ID=\"";
    for (const char c : state.startupId) {
        if (c == '"' || c == '\\') message += '\\';
        message += c;
    }
    message += '"';
    message += '\0';  // the terminating NUL is part of the message
    state.startupId.clear();
    // NOTE: the startup-notification protocol sends the text in 20-byte client messages, the
    // first of type _NET_STARTUP_INFO_BEGIN, the rest _NET_STARTUP_INFO, to the root window.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.format = 8;
    for (std::size_t at = 0; at < message.size(); at += 20) {
        event.xclient.message_type = at == 0 ? state.atoms._NET_STARTUP_INFO_BEGIN : state.atoms._NET_STARTUP_INFO;
        std::memset(event.xclient.data.b, 0, sizeof event.xclient.data.b);
        std::memcpy(event.xclient.data.b, message.data() + at, std::min<std::size_t>(20, message.size() - at));
        XSendEvent(state.display, state.root, False, PropertyChangeMask, &event);
    }
}

// Gives a just-mapped window the focus: through the window manager when one runs, else itself.
void takeFocus(backend::Window& window) {
    window.wantsFocus = false;
    if (windowManagerRuns()) {
        sendToRoot(window.id, state.atoms._NET_ACTIVE_WINDOW, 1, static_cast<long>(state.userTime), 0);
    } else {
        XRaiseWindow(state.display, window.id);
        XSetInputFocus(state.display, window.id, RevertToParent, CurrentTime);
    }
}

// Puts the part (x, y, width, height) of the window's frame on the screen.
void repaint(const backend::Window& window, int x, int y, int width, int height) {
    if (window.image == nullptr) return;
    x = std::clamp(x, 0, window.image->width);
    y = std::clamp(y, 0, window.image->height);
    width = std::min(width, window.image->width - x);
    height = std::min(height, window.image->height - y);
    if (width <= 0 || height <= 0) return;
    XPutImage(state.display, window.id, window.gc, window.image, x, y, x, y, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
}

// Answers the window manager's ping, so it doesn't take the launcher for hung.
void answerPing(const XClientMessageEvent& ping) {
    XEvent reply{};
    reply.xclient = ping;
    reply.xclient.window = state.root;
    XSendEvent(state.display, state.root, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
}

// True for the user's input to a window: the pointer, the keys, the window manager's close.
bool isInput(const XEvent& event) {
    switch (event.type) {
        case ButtonPress:
        case ButtonRelease:
        case MotionNotify:
        case EnterNotify:
        case LeaveNotify:
        case KeyPress:
            return true;
        case ClientMessage:
            return event.xclient.message_type == state.atoms.WM_PROTOCOLS &&
                   static_cast<Atom>(event.xclient.data.l[0]) != state.atoms._NET_WM_PING;
        default:
            return false;
    }
}

// Does what an event that is not input asks of the window: a repaint, the focus, a ping's answer.
void answer(XEvent& event, backend::Window& window) {
    switch (event.type) {
        case Expose:
            repaint(window, event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height);
            break;
        case MapNotify:
            endStartupNotification(window.id);
            if (window.wantsFocus) takeFocus(window);
            break;
        case ClientMessage:
            if (event.xclient.message_type == state.atoms.WM_PROTOCOLS &&
                static_cast<Atom>(event.xclient.data.l[0]) == state.atoms._NET_WM_PING)
                answerPing(event.xclient);
            break;
        default:
            break;
    }
}

// The system's cursor for `cursor`, made at its first use.
// NOTE: XCreateFontCursor takes the cursor theme's image where libXcursor is installed: libX11
// loads it then, with libXfixes, and reads the theme's files. Made at the first pointer event
// rather than at start, none of that delays the first frame.
::Cursor cursorFor(ui::Cursor cursor) {
    if (state.arrow == 0) {
        state.arrow = XCreateFontCursor(state.display, XC_left_ptr);
        state.crosshair = XCreateFontCursor(state.display, XC_crosshair);
    }
    return cursor == ui::Cursor::Crosshair ? state.crosshair : state.arrow;
}

// Gives the window the arrow once the pointer is first over it (the layer sets the others).
void defineArrow(backend::Window& window) {
    if (window.cursorDefined) return;
    window.cursorDefined = true;
    XDefineCursor(state.display, window.id, cursorFor(ui::Cursor::Default));
}

// Turns one X event into the forms layer's input. The form may be gone afterwards.
void deliver(XEvent& event) {
    backend::Window* window = windowWithId(event.xany.window);
    if (window == nullptr) return;
    if (!isInput(event)) {
        answer(event, *window);
        return;
    }
    rt::Form& form = *window->form;
    switch (event.type) {
        case ButtonPress:
        case ButtonRelease:
            state.userTime = event.xbutton.time;
            if (event.xbutton.button == Button1)
                forms::inputButton(form, event.type == ButtonPress, event.xbutton.x, event.xbutton.y);
            break;
        case MotionNotify:
            defineArrow(*window);
            forms::inputPointer(form, event.xmotion.x, event.xmotion.y);
            break;
        case EnterNotify:
            defineArrow(*window);
            forms::inputPointer(form, event.xcrossing.x, event.xcrossing.y);
            break;
        case LeaveNotify:
            // NOTE: a grab (a window manager's click to focus) sends the window a Leave while the
            // pointer stays over it; only a real leave counts.
            if (event.xcrossing.mode == NotifyNormal) forms::inputPointerLeft(form);
            break;
        case KeyPress:
            state.userTime = event.xkey.time;
            // NOTE: a window manager takes Alt+F4 itself and sends WM_DELETE_WINDOW; without one
            // the key reaches the window, which closes the same way.
            if (XLookupKeysym(&event.xkey, 0) == XK_F4 && (event.xkey.state & Mod1Mask) != 0) forms::inputClose(form);
            break;
        case ClientMessage:
            if (static_cast<Atom>(event.xclient.data.l[0]) == state.atoms.WM_DELETE_WINDOW) forms::inputClose(form);
            break;
        default:
            break;
    }
}

// While a message box is up: the launcher's windows are repainted, their input dropped.
void dialogOtherEvent(XEvent& event) {
    if (backend::Window* window = windowWithId(event.xany.window); window != nullptr && !isInput(event))
        answer(event, *window);
}

// While a message box is up: a quit signal closes the box.
bool dialogFdReady(const pollfd&) {
    if (!quitSignalled()) return true;
    state.quitAsked = true;
    return false;
}

// The descriptors the launcher waits on besides the X connection: signals, then the games.
std::vector<pollfd> otherDescriptors() {
    std::vector<pollfd> fds{{state.signals, POLLIN, 0}};
    for (const int game : posix::startedGameDescriptors()) fds.push_back({game, POLLIN, 0});
    return fds;
}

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
    const std::vector<long> desktop = getLongs(state.root, state.atoms._NET_CURRENT_DESKTOP, XA_CARDINAL, 1);
    const std::vector<long> areas = getLongs(state.root, state.atoms._NET_WORKAREA, XA_CARDINAL, 4 * 64);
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
// now (the desktops set it there); 1.0 where it is unset.
float desktopScale() {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    float dpi = 96.0f;
    if (XGetWindowProperty(state.display, state.root, XA_RESOURCE_MANAGER, 0, 1 << 16, False, XA_STRING, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && format == 8) {
        const std::string resources(reinterpret_cast<const char*>(data), count);
        for (std::size_t line = 0; line < resources.size();) {
            std::size_t end = resources.find('\n', line);
            if (end == std::string::npos) end = resources.size();
            const std::string entry = resources.substr(line, end - line);
            if (entry.rfind("Xft.dpi", 0) == 0) {
                const std::size_t colon = entry.find(':');
                if (colon != std::string::npos && entry.find_first_not_of(" \t", 7) == colon) {
                    const float value = std::strtof(entry.c_str() + colon + 1, nullptr);
                    if (value > 0.0f) dpi = value;
                }
            }
            line = end + 1;
        }
    }
    if (data != nullptr) XFree(data);
    return dpi / 96.0f;
}

// Sets the properties a window manager reads before it manages the window.
void describe(::Window id, const backend::WindowDescription& description) {
    const Atoms& a = state.atoms;
    const int width = description.width, height = description.height;
    const std::string caption(description.caption);
    XStoreName(state.display, id, caption.c_str());
    XChangeProperty(state.display, id, a._NET_WM_NAME, a.UTF8_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(caption.data()), static_cast<int>(caption.size()));

    XClassHint classHint{const_cast<char*>("kestal-launcher"), const_cast<char*>("Kestal-launcher")};
    XSetClassHint(state.display, id, &classHint);

    XWMHints wmHints{};
    wmHints.flags = InputHint | StateHint;
    wmHints.input = True;
    wmHints.initial_state = NormalState;
    XSetWMHints(state.display, id, &wmHints);

    XSizeHints sizeHints{};
    sizeHints.flags = PMinSize | PMaxSize;
    sizeHints.min_width = sizeHints.max_width = width;
    sizeHints.min_height = sizeHints.max_height = height;
    XSetWMNormalHints(state.display, id, &sizeHints);

    Atom protocols[] = {a.WM_DELETE_WINDOW, a._NET_WM_PING};
    XSetWMProtocols(state.display, id, protocols, 2);

    // NOTE: Motif's hints, flags MWM_HINTS_DECORATIONS and no decorations: what window managers
    // read to leave a window without a frame.
    setLongs(id, a._MOTIF_WM_HINTS, a._MOTIF_WM_HINTS, {2, 0, 0, 0, 0});
    setLongs(id, a._NET_WM_WINDOW_TYPE, XA_ATOM, {static_cast<long>(a._NET_WM_WINDOW_TYPE_NORMAL)});
    if (!description.inTaskbar)
        setLongs(id, a._NET_WM_STATE, XA_ATOM,
                 {static_cast<long>(a._NET_WM_STATE_SKIP_TASKBAR), static_cast<long>(a._NET_WM_STATE_SKIP_PAGER)});
    setLongs(id, a._NET_WM_PID, XA_CARDINAL, {static_cast<long>(getpid())});

    char host[256] = "";
    if (gethostname(host, sizeof host - 1) == 0) {
        XTextProperty machine{reinterpret_cast<unsigned char*>(host), XA_STRING, 8, std::strlen(host)};
        XSetWMClientMachine(state.display, id, &machine);
    }

    // NOTE: _NET_WM_ICON is width, height, then the pixels as 0xAARRGGBB cardinals.
    const picture::Image icon = picture::decodeIcon(description.icon);
    std::vector<long> iconData{icon.width, icon.height};
    iconData.insert(iconData.end(), icon.pixels.begin(), icon.pixels.end());
    setLongs(id, a._NET_WM_ICON, XA_CARDINAL, iconData);

    if (state.firstWindow && !state.startupId.empty())
        XChangeProperty(state.display, id, a._NET_STARTUP_ID, a.UTF8_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state.startupId.data()),
                        static_cast<int>(state.startupId.size()));
    state.firstWindow = false;
}

}  // namespace

namespace x11 {

_XDisplay* connection() { return state.display; }

unsigned long windowId(const backend::Window* window) { return window != nullptr ? window->id : 0; }

}  // namespace x11

namespace backend {

bool init(std::string& reason) {
    state = State{};
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        reason = "DISPLAY is not set";
        return false;
    }
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIOError);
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
    static const char* names[] = {"WM_PROTOCOLS",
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
    static_assert(sizeof names / sizeof names[0] == sizeof(Atoms) / sizeof(Atom));
    XInternAtoms(state.display, const_cast<char**>(names), sizeof names / sizeof names[0], False,
                 reinterpret_cast<Atom*>(&state.atoms));

    int eventBase = 0, errorBase = 0;
    int major = 0, minor = 0;
    if (XRRQueryExtension(state.display, &eventBase, &errorBase) != 0 &&
        XRRQueryVersion(state.display, &major, &minor) != 0) {
        state.randr = major > 1 || (major == 1 && minor >= 2);
        state.randrMonitors = major > 1 || (major == 1 && minor >= 5);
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

Window* createWindow(rt::Form& form, const WindowDescription& description) {
    const int width = description.width, height = description.height;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = visualPixel(description.background);
    attributes.border_pixel = 0;
    attributes.colormap = state.colormap;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                            LeaveWindowMask | KeyPressMask | StructureNotifyMask;
    const ::Window id = XCreateWindow(state.display, state.root, 0, 0, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), 0, state.depth, InputOutput, state.visual,
                                      CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    if (id == 0) throw rt::Error("X11: cannot create a window");
    auto* window = new Window{};
    window->id = id;
    window->form = &form;
    window->width = width;
    window->height = height;
    window->gc = XCreateGC(state.display, id, 0, nullptr);
    try {
        describe(id, description);
    } catch (...) {
        XFreeGC(state.display, window->gc);
        XDestroyWindow(state.display, id);
        delete window;
        throw;
    }
    state.windows.push_back(window);
    return window;
}

void destroyWindow(Window* window) {
    std::erase(state.windows, window);
    if (window->image != nullptr) {
        window->image->data = nullptr;  // the pixels are the frame's or `converted`: not Xlib's to free
        XDestroyImage(window->image);
    }
    XFreeGC(state.display, window->gc);
    XDestroyWindow(state.display, window->id);
    XFlush(state.display);
    delete window;
}

void showWindow(Window* window, int x, int y) {
    // Placed before it is mapped, and said to be placed by the user's wish, so that a window
    // manager keeps it there: it never shows elsewhere first.
    XSizeHints hints{};
    hints.flags = PMinSize | PMaxSize | PPosition | USPosition;
    hints.x = x;
    hints.y = y;
    hints.min_width = hints.max_width = window->width;
    hints.min_height = hints.max_height = window->height;
    XSetWMNormalHints(state.display, window->id, &hints);
    XMoveWindow(state.display, window->id, x, y);
    if (state.userTime != CurrentTime)
        setLongs(window->id, state.atoms._NET_WM_USER_TIME, XA_CARDINAL, {static_cast<long>(state.userTime)});
    window->wantsFocus = true;
    XMapRaised(state.display, window->id);
    XFlush(state.display);
}

void moveWindow(Window* window, int x, int y) {
    XMoveWindow(state.display, window->id, x, y);
    XFlush(state.display);
}

picture::PixelRect outerSize(const Window* window) {
    // NOTE: a window manager that draws a frame despite the Motif hints says its size here.
    const std::vector<long> frame = getLongs(window->id, state.atoms._NET_FRAME_EXTENTS, XA_CARDINAL, 4);
    const auto extent = [&](std::size_t i) { return frame.size() == 4 ? static_cast<int>(frame[i]) : 0; };
    return {0, 0, window->width + extent(0) + extent(1), window->height + extent(2) + extent(3)};
}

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

void present(Window* window, const picture::Image& frame) {
    if (frame.width != window->width || frame.height != window->height)
        throw rt::Error("X11: a frame of " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                        " for a window of " + std::to_string(window->width) + "x" + std::to_string(window->height));
    char* pixels = nullptr;
    if (state.frameAsIs) {
        // NOTE: Xlib only reads an image's pixels; the layer keeps the frame until the next present.
        pixels = reinterpret_cast<char*>(const_cast<uint32_t*>(frame.pixels.data()));
    } else {
        window->converted.resize(frame.pixels.size());
        std::transform(frame.pixels.begin(), frame.pixels.end(), window->converted.begin(), toVisual);
        pixels = reinterpret_cast<char*>(window->converted.data());
    }
    if (window->image == nullptr) {
        window->image =
            XCreateImage(state.display, state.visual, static_cast<unsigned>(state.depth), ZPixmap, 0, pixels,
                         static_cast<unsigned>(frame.width), static_cast<unsigned>(frame.height), 32, frame.width * 4);
        if (window->image == nullptr) throw rt::Error("X11: cannot make an image of the frame");
        // The pixels are 32-bit words in this machine's order; Xlib swaps them for a server
        // of the other order.
        window->image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    }
    window->image->data = pixels;
    repaint(*window, 0, 0, window->width, window->height);
    XFlush(state.display);
}

void setCursor(Window* window, ui::Cursor cursor) {
    window->cursorDefined = true;
    XDefineCursor(state.display, window->id, cursorFor(cursor));
    XFlush(state.display);
}

bool messageBox(Window* parent, const std::string& title, const std::string& text, std::string& reason) {
    if (state.display == nullptr) {
        reason = "there is no display";
        return false;
    }
    x11::DialogHost host;
    host.display = state.display;
    host.otherEvent = dialogOtherEvent;
    // NOTE: the signals alone: a game that ends meanwhile is reaped once the box is closed, as
    // the box can't be told that a reaped game's descriptor is closed and gone from its poll.
    host.fds = {{state.signals, POLLIN, 0}};
    host.fdReady = dialogFdReady;
    state.quitAsked = false;
    const bool shown = x11::showDialog(host, parent != nullptr ? parent->id : 0, title, text, reason);
    if (state.quitAsked) {
        forms::inputQuit();
        return true;
    }
    return shown;
}

bool waitEvents() {
    // NOTE: only XPending may come between the last event delivered and the poll: it flushes
    // and finds nothing queued. XFlush itself reads what has arrived into Xlib's queue, where
    // the poll would not see it: an event would wait there for the next wake-up.
    pollEvents();
    if (!forms::running()) return true;
    std::vector<pollfd> fds = otherDescriptors();
    fds.push_back({ConnectionNumber(state.display), POLLIN, 0});
    // A game the system gave no pidfd is reaped by waking once a second while it runs.
    const bool blind = std::any_of(fds.begin(), fds.end(), [](const pollfd& fd) { return fd.fd < 0; });
    if (poll(fds.data(), fds.size(), blind ? 1000 : -1) < 0 && errno != EINTR) {
        std::fprintf(stderr, "kestal-launcher: POSIX: cannot wait for events: %s\n", std::strerror(errno));
        return false;
    }
    if ((fds.front().revents & POLLIN) != 0 && quitSignalled()) {
        forms::inputQuit();
        return true;
    }
    if (blind || std::any_of(fds.begin() + 1, fds.end() - 1, [](const pollfd& fd) { return fd.revents != 0; }))
        posix::reapStartedGames();
    pollEvents();
    return true;
}

void pollEvents() {
    // XPending flushes what the handlers asked for, then reads what has arrived.
    while (forms::running() && XPending(state.display) > 0) {
        XEvent event;
        XNextEvent(state.display, &event);
        deliver(event);
    }
}

}  // namespace backend
