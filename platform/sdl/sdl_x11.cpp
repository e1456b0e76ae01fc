// Xlib under SDL (see sdl_x11.h): the one harmless error SDL 2.26 causes let pass, and SDL's X11
// message box given the keyboard.
#include "platform/sdl/sdl_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>

// What watches SDL's box while it is up: the connection, what it knows of the box, the thread.
struct sdl::X11BoxKeyboard::Watch {
    Display* display = nullptr;
    Window root = 0;
    Window owner = 0;  // the launcher's window that the box is over, or 0
    std::string title;
    KeyCode space = 0, f4 = 0;
    Atom protocols = 0, deleteWindow = 0;
    int returned = -1;       // an eventfd, written once SDL's call has returned
    int quit = -1;           // readable once a quit signal came (not the watch's to close)
    bool closing = false;    // the box is to be closed as soon as it is known
    Window box = 0;          // once found, shown
    bool spaceDown = false;  // the last key pressed in the box is Space
    bool gone = false;       // the box was destroyed
    std::thread thread;
    ~Watch();
};

namespace {

// The Xlib functions this file calls, looked up through SDL.
struct Xlib {
    decltype(&XSetErrorHandler) setErrorHandler = nullptr;
    decltype(&XOpenDisplay) openDisplay = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XInternAtom) internAtom = nullptr;
    decltype(&XKeysymToKeycode) keysymToKeycode = nullptr;
    decltype(&XSelectInput) selectInput = nullptr;
    decltype(&XSync) sync = nullptr;
    decltype(&XPending) pending = nullptr;
    decltype(&XNextEvent) nextEvent = nullptr;
    decltype(&XGetWindowAttributes) getWindowAttributes = nullptr;
    decltype(&XGetWMName) getWMName = nullptr;
    decltype(&XFree) free = nullptr;
    decltype(&XSetInputFocus) setInputFocus = nullptr;
    decltype(&XGetInputFocus) getInputFocus = nullptr;
    decltype(&XSendEvent) sendEvent = nullptr;
};
Xlib xlib;

XErrorHandler previousHandler = nullptr;
std::atomic<Display*> watchDisplay{nullptr};  // the box watch's connection while it is open

// Looks every function of `xlib` up in libX11, once; false where it or one of them isn't there.
bool loadXlib() {
    static const bool loaded = [] {
        void* library = SDL_LoadObject("libX11.so.6");
        if (library == nullptr) return false;
        const auto find = [library](const char* name, auto& function) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(SDL_LoadFunction(library, name));
            return function != nullptr;
        };
        return find("XSetErrorHandler", xlib.setErrorHandler) && find("XOpenDisplay", xlib.openDisplay) &&
               find("XCloseDisplay", xlib.closeDisplay) && find("XInternAtom", xlib.internAtom) &&
               find("XKeysymToKeycode", xlib.keysymToKeycode) && find("XSelectInput", xlib.selectInput) &&
               find("XSync", xlib.sync) && find("XPending", xlib.pending) && find("XNextEvent", xlib.nextEvent) &&
               find("XGetWindowAttributes", xlib.getWindowAttributes) && find("XGetWMName", xlib.getWMName) &&
               find("XFree", xlib.free) && find("XSetInputFocus", xlib.setInputFocus) &&
               find("XGetInputFocus", xlib.getInputFocus) && find("XSendEvent", xlib.sendEvent);
    }();
    return loaded;
}

// Lets the errors pass that are no fault: those of the box watch, which asks about windows of
// other clients that may be gone by then, and one of SDL's own.
int tolerateErrors(Display* display, XErrorEvent* error) {
    if (display == watchDisplay) return 0;
    // HACK(SDL 2.26): on X11 SDL wakes its own event wait by an XSendEvent, on a second connection,
    // to the newest window; when a handler destroys that window the server can see the destroy
    // first, and Xlib's default handler ends the process on the BadWindow.
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return previousHandler != nullptr ? previousHandler(display, error) : 0;
}

// The X window of an SDL window on X11, or 0.
Window x11Window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return info.info.x11.window;
}

// Whether the window and all its ancestors are mapped: XSetInputFocus refuses it otherwise.
bool viewable(Display* display, Window window) {
    XWindowAttributes attributes{};
    return xlib.getWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Whether the window's WM_NAME is `title`, in whatever encoding (SDL's box names itself in UTF-8).
bool named(Display* display, Window window, const std::string& title) {
    XTextProperty name{};
    if (xlib.getWMName(display, window, &name) == 0) return false;
    const bool same = name.value != nullptr && name.format == 8 &&
                      std::string_view(reinterpret_cast<const char*>(name.value), name.nitems) == title;
    if (name.value != nullptr) xlib.free(name.value);
    return same;
}

// Asks the box to close, as a window manager's close command does; SDL takes it as dismissed.
void closeBox(const sdl::X11BoxKeyboard::Watch& watch) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = watch.box;
    message.xclient.message_type = watch.protocols;
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(watch.deleteWindow);
    message.xclient.data.l[1] = CurrentTime;
    // NOTE: with no event mask the event goes to the client that made the window: SDL's helper.
    xlib.sendEvent(watch.display, watch.box, False, NoEventMask, &message);
}

// Takes the window for the box if it is the box and shown, and gives it the focus.
// NOTE: SDL's box never asks for the focus; a window manager gives it one, and without one it
// would have none.
void takeIfBox(sdl::X11BoxKeyboard::Watch& watch, Window window) {
    if (watch.box != 0 || !viewable(watch.display, window) || !named(watch.display, window, watch.title)) return;
    watch.box = window;
    xlib.setInputFocus(watch.display, window, RevertToParent, CurrentTime);
    if (watch.closing) closeBox(watch);
}

// One event of the watch's connection: a new top-level window, the box shown, its keys (Space,
// Alt+F4), its end.
void handle(sdl::X11BoxKeyboard::Watch& watch, const XEvent& event) {
    switch (event.type) {
        case CreateNotify:
            if (watch.box != 0 || event.xcreatewindow.override_redirect) break;
            xlib.selectInput(watch.display, event.xcreatewindow.window,
                             ExposureMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask);
            // NOTE: the box may have been shown before that selection held; then no Expose comes.
            takeIfBox(watch, event.xcreatewindow.window);
            break;
        case Expose:
            takeIfBox(watch, event.xexpose.window);
            break;
        case KeyPress:
            watch.spaceDown = event.xkey.window == watch.box && event.xkey.keycode == watch.space;
            // NOTE: a window manager takes Alt+F4 itself and closes the box; without one the key
            // reaches the box, which closes the same way, as the launcher's windows do.
            if (event.xkey.window == watch.box && event.xkey.keycode == watch.f4 && (event.xkey.state & Mod1Mask) != 0)
                closeBox(watch);
            break;
        case KeyRelease:
            // As SDL's box takes Return and Escape: at the release that follows their press.
            if (watch.spaceDown && event.xkey.window == watch.box && event.xkey.keycode == watch.space) closeBox(watch);
            watch.spaceDown = false;
            break;
        case DestroyNotify:
            if (watch.box != 0 && event.xdestroywindow.window == watch.box) watch.gone = true;
            break;
        default:
            break;
    }
}

// Once the box is gone: the focus goes back to the owner if it fell to the root or to nobody.
// NOTE: it falls there when the box goes; without a window manager nobody else hands it back.
void giveFocusBack(const sdl::X11BoxKeyboard::Watch& watch) {
    Window focus = 0;
    int revert = 0;
    xlib.getInputFocus(watch.display, &focus, &revert);
    const bool lost = focus == None || focus == PointerRoot || focus == watch.root;
    if (lost && watch.owner != 0 && viewable(watch.display, watch.owner))
        xlib.setInputFocus(watch.display, watch.owner, RevertToParent, CurrentTime);
    xlib.sync(watch.display, False);
}

// The watch's thread: the connection's events until the box is gone, or SDL's call has returned
// without one.
void watchBox(sdl::X11BoxKeyboard::Watch& watch) {
    bool returned = false;
    for (;;) {
        while (xlib.pending(watch.display) > 0) {  // it flushes what the last events asked for
            XEvent event;
            xlib.nextEvent(watch.display, &event);
            handle(watch, event);
        }
        if (watch.gone || (returned && watch.box == 0)) break;
        pollfd fds[] = {{ConnectionNumber(watch.display), POLLIN, 0},
                        {returned ? -1 : watch.returned, POLLIN, 0},
                        {watch.closing ? -1 : watch.quit, POLLIN, 0}};
        // NOTE: once SDL's call has returned, its helper has ended and the server destroys the box
        // at once; a server that does not say so is waited for no longer than a second.
        const int ready = poll(fds, 3, returned ? 1000 : -1);
        if (ready == 0 || (ready < 0 && errno != EINTR)) break;
        if (ready > 0 && (fds[1].revents & POLLIN) != 0) returned = true;
        // A quit signal: a box drawn in this process (SDL 3 forks no helper) is closed; a forked
        // helper's is gone with it already.
        if (ready > 0 && (fds[2].revents & POLLIN) != 0) {
            watch.closing = true;
            if (watch.box != 0) closeBox(watch);
        }
    }
    if (watch.box != 0) giveFocusBack(watch);
}

}  // namespace

sdl::X11BoxKeyboard::Watch::~Watch() {
    if (returned >= 0) close(returned);
    if (display != nullptr) xlib.closeDisplay(display);
    watchDisplay = nullptr;
}

namespace sdl {

void tolerateStaleX11Wakeups() {
    if (loadXlib()) previousHandler = xlib.setErrorHandler(tolerateErrors);
}

X11BoxKeyboard::X11BoxKeyboard(SDL_Window* owner, const std::string& title, int quit) {
    if (!loadXlib()) return;
    auto watch = std::make_unique<Watch>();
    watch->display = xlib.openDisplay(nullptr);
    if (watch->display == nullptr) return;
    watchDisplay = watch->display;
    watch->root = DefaultRootWindow(watch->display);
    watch->owner = x11Window(owner);
    watch->title = title;
    watch->quit = quit;
    watch->space = xlib.keysymToKeycode(watch->display, XK_space);
    watch->f4 = xlib.keysymToKeycode(watch->display, XK_F4);
    watch->protocols = xlib.internAtom(watch->display, "WM_PROTOCOLS", False);
    watch->deleteWindow = xlib.internAtom(watch->display, "WM_DELETE_WINDOW", False);
    // Every new top-level window is told of; the selection holds before SDL's helper makes the box.
    xlib.selectInput(watch->display, watch->root, SubstructureNotifyMask);
    xlib.sync(watch->display, False);
    watch->returned = eventfd(0, EFD_CLOEXEC);
    if (watch->returned < 0) return;
    try {
        watch->thread = std::thread(watchBox, std::ref(*watch));
    } catch (const std::system_error&) {
        return;  // the box goes without it
    }
    watch_ = std::move(watch);
}

X11BoxKeyboard::~X11BoxKeyboard() {
    if (!watch_) return;
    const uint64_t one = 1;
    while (write(watch_->returned, &one, sizeof one) < 0 && errno == EINTR) {
    }
    watch_->thread.join();
}

}  // namespace sdl
