// The X11 backend's windows (see x11_internal.h): made with the ICCCM and EWMH properties a
// window manager reads, shown, moved, and drawn into a pixmap with XPutImage that is the
// window's background, so that the server itself paints what is exposed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_internal.h"
#include "platform/x11/x11_protocol.h"

namespace x11 {

namespace {

// Replaces a property of 32-bit items on one of the launcher's windows.
void setLongs(::Window window, Atom property, Atom type, const std::vector<long>& values) {
    writeLongs(state.display, window, property, type, values);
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
    // NOTE: the check window of a window manager that is gone may be destroyed: reading it then
    // has no answer, which means no window manager runs.
    const std::vector<long> check =
        readLongs(state.display, state.root, state.atoms[NetSupportingWmCheck], XA_WINDOW, 1);
    if (check.empty()) return false;
    const auto wm = static_cast<::Window>(check[0]);
    const std::vector<long> own = readLongs(state.display, wm, state.atoms[NetSupportingWmCheck], XA_WINDOW, 1);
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

// Sets the properties a window manager reads before it manages the window.
void describe(::Window id, const backend::WindowDescription& description) {
    const Atom* a = state.atoms;
    const int width = description.width, height = description.height;
    const std::string caption(description.caption);
    XStoreName(state.display, id, caption.c_str());
    XChangeProperty(state.display, id, a[NetWmName], a[Utf8String], 8, PropModeReplace,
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

    // NOTE: as XSetWMProtocols sets it, with the atom interned already: Xlib's call would intern
    // it again, a round trip, as the atoms are not in its cache.
    setLongs(id, a[WmProtocols], XA_ATOM, {static_cast<long>(a[WmDeleteWindow]), static_cast<long>(a[NetWmPing])});

    // NOTE: Motif's hints, the decorations alone and none of them: what window managers read to
    // leave a window without a frame.
    writeMotifHints(state.display, id, a[MotifWmHints], motif::decorationsHint, 0, 0);
    setLongs(id, a[NetWmWindowType], XA_ATOM, {static_cast<long>(a[NetWmWindowTypeNormal])});
    if (!description.inTaskbar)
        setLongs(id, a[NetWmState], XA_ATOM,
                 {static_cast<long>(a[NetWmStateSkipTaskbar]), static_cast<long>(a[NetWmStateSkipPager])});
    setLongs(id, a[NetWmPid], XA_CARDINAL, {static_cast<long>(getpid())});

    char host[256] = "";
    if (gethostname(host, sizeof host - 1) == 0) {
        XTextProperty machine{reinterpret_cast<unsigned char*>(host), XA_STRING, 8, std::strlen(host)};
        XSetWMClientMachine(state.display, id, &machine);
    }

    // NOTE: _NET_WM_ICON is width, height, then the pixels as 0xAARRGGBB cardinals.
    const picture::Image icon = picture::decodeIcon(description.icon);
    std::vector<long> iconData{icon.width, icon.height};
    iconData.insert(iconData.end(), icon.pixels.begin(), icon.pixels.end());
    setLongs(id, a[NetWmIcon], XA_CARDINAL, iconData);

    if (state.firstWindow && !state.startupId.empty())
        XChangeProperty(state.display, id, a[NetStartupId], a[Utf8String], 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state.startupId.data()),
                        static_cast<int>(state.startupId.size()));
    state.firstWindow = false;
}

// The pixels of a band: frames go to the server this many at a time.
// NOTE: a band of 192 KiB, just within a Unix socket's usual send buffer (208 KiB), reaches the
// server in one go: with 64 KiB bands the server waited, and was woken, for each of 37 at scale
// 2, and the first frame came 0.4-1.0 ms later. Larger bands took longer again.
constexpr int bandPixels = 49152;

// How many rows of a part `width` pixels wide and `height` high go to the server at a time, with
// the band's buffer made large enough for them (a row wider than a band is a band).
int bandRows(int width, int height) {
    const int rows = std::clamp(bandPixels / width, 1, height);
    state.band.resize(std::max(state.band.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(rows)));
    return rows;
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

}  // namespace

// The live window with this X id, or nullptr.
backend::Window* windowWithId(::Window id) {
    for (backend::Window* window : state.windows)
        if (window->id == id) return window;
    return nullptr;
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
        event.xclient.message_type = at == 0 ? state.atoms[NetStartupInfoBegin] : state.atoms[NetStartupInfo];
        std::memset(event.xclient.data.b, 0, sizeof event.xclient.data.b);
        std::memcpy(event.xclient.data.b, message.data() + at, std::min<std::size_t>(20, message.size() - at));
        XSendEvent(state.display, state.root, False, PropertyChangeMask, &event);
    }
}

// Gives a just-painted window the focus: through the window manager when one runs, else itself.
void takeFocus(backend::Window& window) {
    window.wantsFocus = false;
    if (windowManagerRuns()) {
        sendToRoot(window.id, state.atoms[NetActiveWindow], 1, static_cast<long>(state.userTime), 0);
    } else {
        XRaiseWindow(state.display, window.id);
        XSetInputFocus(state.display, window.id, RevertToParent, CurrentTime);
    }
}

// Gives the window the arrow once the pointer is first over it (the layer sets the others).
void defineArrow(backend::Window& window) {
    if (window.cursorDefined) return;
    window.cursorDefined = true;
    XDefineCursor(state.display, window.id, cursorFor(ui::Cursor::Default));
}

void prepareBand() { state.band.resize(std::max(state.band.size(), std::size_t{bandPixels})); }

unsigned long windowId(const backend::Window* window) { return window != nullptr ? window->id : 0; }

}  // namespace x11

namespace backend {

using namespace x11;

Window* createWindow(rt::Form& form, const WindowDescription& description) {
    const int width = description.width, height = description.height;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = visualPixel(description.background);
    attributes.border_pixel = 0;
    attributes.colormap = state.colormap;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                            LeaveWindowMask | KeyPressMask | StructureNotifyMask;
    ErrorGrab grab(state.display);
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
    window->pixmap = XCreatePixmap(state.display, id, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                   static_cast<unsigned>(state.depth));
    try {
        describe(id, description);
        if (const std::string failure = grab.failure(); !failure.empty())
            throw rt::Error("X11: cannot create a window: " + failure);
    } catch (...) {
        XFreePixmap(state.display, window->pixmap);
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
    XFreePixmap(state.display, window->pixmap);
    XFreeGC(state.display, window->gc);
    if (!window->destroyed) XDestroyWindow(state.display, window->id);  // else gone already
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
        setLongs(window->id, state.atoms[NetWmUserTime], XA_CARDINAL, {static_cast<long>(state.userTime)});
    window->shown = true;
    window->wantsFocus = true;
    XMapRaised(state.display, window->id);
    XFlush(state.display);  // the server maps the window while the first band is composed
    if (window->unshown) {
        const picture::Frame frame = *window->unshown;
        window->unshown.reset();
        present(window, frame, picture::clientRect(frame.layout, frame.scale));
    }
}

void moveWindow(Window* window, int x, int y) {
    XMoveWindow(state.display, window->id, x, y);
    XFlush(state.display);
}

picture::PixelRect outerSize(const Window* window) {
    // NOTE: a window manager that draws a frame despite the Motif hints says its size here, once
    // it manages the window: a window never shown has no frame to ask about.
    if (!window->shown) return {0, 0, window->width, window->height};
    const std::vector<long> frame = readLongs(state.display, window->id, state.atoms[NetFrameExtents], XA_CARDINAL, 4);
    const auto extent = [&](std::size_t i) { return frame.size() == 4 ? static_cast<int>(frame[i]) : 0; };
    return {0, 0, window->width + extent(0) + extent(1), window->height + extent(2) + extent(3)};
}

void present(Window* window, const picture::Frame& frame, const picture::PixelRect& changed) {
    const picture::PixelRect client = picture::clientRect(frame.layout, frame.scale);
    if (client.width != window->width || client.height != window->height)
        throw rt::Error("X11: a frame of " + std::to_string(client.width) + "x" + std::to_string(client.height) +
                        " for a window of " + std::to_string(window->width) + "x" + std::to_string(window->height));
    if (changed.width <= 0 || changed.height <= 0 || window->destroyed) return;
    if (!window->shown) {
        // NOTE: the frame goes to the server once the window is mapped (showWindow): put before,
        // it would wait in the pixmap to be copied whole into the window as it maps, after the
        // last band. Mapped first, the window shows its background colour, then each band.
        window->unshown.emplace(frame);
        return;
    }
    if (!window->framed) {
        XSetWindowBackgroundPixmap(state.display, window->id, window->pixmap);
        window->framed = true;
    }
    // The part goes to the pixmap a band of rows at a time (bandRows), and each band on into the
    // window as it lands: the frame is never held whole in the launcher, and each band is put
    // while it is still in the cache, the launcher's and the server's.
    const int rows = bandRows(changed.width, changed.height);
    for (int y = changed.y; y < changed.y + changed.height; y += rows) {
        const int height = std::min(rows, changed.y + changed.height - y);
        picture::composeInto(frame, {changed.x, y, changed.width, height}, state.band.data(), changed.width);
        const auto pixels = static_cast<std::ptrdiff_t>(changed.width) * height;
        if (!state.frameAsIs)
            std::transform(state.band.begin(), state.band.begin() + pixels, state.band.begin(), toVisual);
        XImage* image = XCreateImage(state.display, state.visual, static_cast<unsigned>(state.depth), ZPixmap, 0,
                                     reinterpret_cast<char*>(state.band.data()), static_cast<unsigned>(changed.width),
                                     static_cast<unsigned>(height), 32, changed.width * 4);
        if (image == nullptr) throw rt::Error("X11: cannot make an image of the frame");
        // The pixels are 32-bit words in this machine's order; Xlib swaps them for a server
        // of the other order.
        image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
        XPutImage(state.display, window->pixmap, window->gc, image, 0, 0, changed.x, y,
                  static_cast<unsigned>(changed.width), static_cast<unsigned>(height));
        image->data = nullptr;  // the band's, not Xlib's to free
        XDestroyImage(image);
        // NOTE: the server paints a window's background from the pixmap; while a window manager
        // has yet to map it, nothing, and all of the pixmap as it maps.
        XClearArea(state.display, window->id, changed.x, y, static_cast<unsigned>(changed.width),
                   static_cast<unsigned>(height), False);
    }
    XFlush(state.display);
}

void setCursor(Window* window, ui::Cursor cursor) {
    window->cursorDefined = true;
    XDefineCursor(state.display, window->id, cursorFor(cursor));
    XFlush(state.display);
}

}  // namespace backend
