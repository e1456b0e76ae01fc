// The X11 backend's windows (see x11_internal.h): made with the ICCCM and EWMH properties a
// window manager reads, shown, moved, and drawn into a pixmap with PutImage that is the
// window's background, so that the server itself paints what is exposed.
#include <unistd.h>
#include <xcb/xcb_cursor.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_internal.h"
#include "platform/x11/x11_protocol.h"

namespace x11 {

namespace {

// Replaces a property of 32-bit items on one of the launcher's windows.
xcb_void_cookie_t setLongs(xcb_window_t window, AtomName property, xcb_atom_t type,
                           const std::vector<uint32_t>& values) {
    return writeLongs(connection(), window, state.server.atoms[property], type, values);
}

// True when an EWMH window manager runs: the check window the root named when the screen was
// last read names itself.
// NOTE: the check window of a window manager that is gone may be destroyed: reading it then has
// no answer, which means no window manager runs.
bool windowManagerRuns() {
    if (const std::optional<PropertyRequest> asked = std::exchange(state.managerAsked, std::nullopt)) {
        const std::vector<uint32_t> own = longsOf(connection(), *asked);
        state.managed = !own.empty() && own[0] == state.manager;
    }
    return state.managed;
}

// Sets the properties a window manager reads before it manages the window; the sequence
// number of the last request it makes.
uint32_t describe(xcb_window_t id, const backend::WindowDescription& description) {
    const xcb_atom_t* a = state.server.atoms;
    const int width = description.width, height = description.height;
    writeIdentity(connection(), id, description.caption, a[Utf8String], a[NetWmName], a[NetWmPid]);
    writeSizeHints(connection(), id, icccm::minimumSize | icccm::maximumSize, {0, 0, width, height});
    setLongs(id, WmProtocols, XCB_ATOM_ATOM, {a[WmDeleteWindow], a[NetWmPing]});
    // NOTE: Motif's hints, the decorations alone and none of them: what window managers read to
    // leave a window without a frame.
    writeMotifHints(connection(), id, a[MotifWmHints], motif::decorationsHint, 0, 0);
    setLongs(id, NetWmWindowType, XCB_ATOM_ATOM, {a[NetWmWindowTypeNormal]});
    if (!description.inTaskbar)
        setLongs(id, NetWmState, XCB_ATOM_ATOM, {a[NetWmStateSkipTaskbar], a[NetWmStateSkipPager]});
    if (state.firstWindow && !state.startupId.empty())
        writeText(connection(), id, a[NetStartupId], a[Utf8String], state.startupId);
    state.firstWindow = false;

    // NOTE: _NET_WM_ICON is width, height, then the pixels as 0xAARRGGBB cardinals.
    const picture::Image icon = picture::decodeIcon(description.icon);
    std::vector<uint32_t> iconData{static_cast<uint32_t>(icon.width), static_cast<uint32_t>(icon.height)};
    iconData.insert(iconData.end(), icon.pixels.begin(), icon.pixels.end());
    return setLongs(id, NetWmIcon, XCB_ATOM_CARDINAL, iconData).sequence;
}

// The pixels of a band: frames go to the server this many at a time.
// NOTE: a band of 192 KiB, just within a Unix socket's usual send buffer (208 KiB), reaches the
// server in one go: with 64 KiB bands the server waited, and was woken, for each of 37 at scale
// 2, and the first frame came 0.4-1.0 ms later. Larger bands took longer again.
constexpr int bandPixels = 49152;

// Makes the band's buffer hold at least `pixels`, its pages faulted in.
// NOTE: not zeroed, as every pixel is composed before it is read; a write to each page faults
// it in now rather than in the first frame's compose, 1-2 µs a page here.
void makeBand(std::size_t pixels) {
    if (pixels <= state.bandSize) return;
    state.band.reset(new uint32_t[pixels]);
    state.bandSize = pixels;
    constexpr std::size_t page = 4096 / sizeof(uint32_t);
    for (std::size_t at = 0; at < pixels; at += page) state.band[at] = 0;
}

// How many rows of a part `width` pixels wide and `height` high go to the server at a time, with
// the band's buffer made large enough for them (a row wider than a band is a band).
int bandRows(int width, int height) {
    const int rows = std::clamp(bandPixels / width, 1, height);
    makeBand(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows));
    return rows;
}

// Composes and puts into the window's pixmap the rows of `part` where they differ from the
// background colour (picture::differingExtents), the rows of one extent as one image, through
// the band's buffer.
void putDiffering(const backend::Window& window, const picture::Frame& frame, const picture::PixelRect& part) {
    const Visual& visual = state.server.visual;
    std::vector<picture::Extent>& extents = state.extents;
    picture::differingExtents(frame, part, extents);
    uint32_t* const pixels = state.band.get();
    for (int row = 0; row < part.height;) {
        const picture::Extent extent = extents[static_cast<std::size_t>(row)];
        int end = row + 1;
        while (end < part.height && extents[static_cast<std::size_t>(end)] == extent) ++end;
        if (extent.from < extent.to) {
            const picture::PixelRect image{extent.from, part.y + row, extent.to - extent.from, end - row};
            picture::composeInto(frame, image, pixels, image.width);
            const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
            if (!visual.asIs)
                std::transform(pixels, pixels + count, pixels, [&](uint32_t p) { return visual.pixel(p); });
            if (visual.swapped)
                std::transform(pixels, pixels + count, pixels, [](uint32_t p) { return __builtin_bswap32(p); });
            xcb_put_image(connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, window.pixmap, window.gc,
                          static_cast<uint16_t>(image.width), static_cast<uint16_t>(image.height),
                          static_cast<int16_t>(image.x), static_cast<int16_t>(image.y), 0, visual.depth,
                          static_cast<uint32_t>(count * 4), reinterpret_cast<const uint8_t*>(pixels));
        }
        row = end;
    }
}

// The system's cursor for `cursor`, made at its first use: the cursor theme's, where
// libxcb-cursor finds one, else the server's cursor font's.
// NOTE: libxcb-cursor reads the theme, its files and the server's picture formats: made at the
// first pointer event rather than at start, none of that delays the first frame. It takes the
// theme from the resource database (Xcursor.theme), as the desktops set it, not from
// $XCURSOR_THEME as libXcursor does.
xcb_cursor_t cursorFor(ui::Cursor cursor) {
    if (state.arrow == 0 && state.crosshair == 0) {
        xcb_cursor_context_t* context = nullptr;
        if (xcb_cursor_context_new(connection(), const_cast<xcb_screen_t*>(state.server.screen), &context) >= 0) {
            state.arrow = xcb_cursor_load_cursor(context, "left_ptr");
            state.crosshair = xcb_cursor_load_cursor(context, "crosshair");
            xcb_cursor_context_free(context);
        }
    }
    return cursor == ui::Cursor::Crosshair ? state.crosshair : state.arrow;
}

}  // namespace

// The live window with this X id, or nullptr.
backend::Window* windowWithId(xcb_window_t id) {
    for (backend::Window* window : state.windows)
        if (window->id == id) return window;
    return nullptr;
}

// Ends the desktop's startup notification (its busy cursor) for the ID the launcher was given.
void endStartupNotification(xcb_window_t window) {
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
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = window;
    for (std::size_t at = 0; at < message.size(); at += 20) {
        event.type = at == 0 ? state.server.atoms[NetStartupInfoBegin] : state.server.atoms[NetStartupInfo];
        std::memset(event.data.data8, 0, sizeof event.data.data8);
        std::memcpy(event.data.data8, message.data() + at, std::min<std::size_t>(20, message.size() - at));
        xcb_send_event(connection(), 0, state.server.screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&event));
    }
}

PropertyRequest askWindowManager() {
    return askLongs(connection(), state.server.screen->root, state.server.atoms[NetSupportingWmCheck], XCB_ATOM_WINDOW,
                    1);
}

void windowManagerOf(const PropertyRequest& asked) {
    const std::vector<uint32_t> named = longsOf(connection(), asked);
    state.manager = named.empty() ? 0 : named[0];
    state.managed = false;
    if (state.managerAsked) xcb_discard_reply(connection(), state.managerAsked->cookie.sequence);
    state.managerAsked.reset();
    if (state.manager != 0)
        state.managerAsked = askLongs(connection(), state.manager, asked.property, XCB_ATOM_WINDOW, 1);
}

// Gives a just-painted window the focus: through the window manager when one runs, else itself.
void takeFocus(backend::Window& window) {
    window.wantsFocus = false;
    if (windowManagerRuns()) {
        sendToRoot(connection(), state.server.screen->root, window.id, state.server.atoms[NetActiveWindow],
                   {1, state.userTime, 0});
    } else {
        const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(connection(), window.id, XCB_CONFIG_WINDOW_STACK_MODE, above);
        xcb_set_input_focus(connection(), XCB_INPUT_FOCUS_PARENT, window.id, XCB_CURRENT_TIME);
    }
}

// Gives the window the arrow once the pointer is first over it (the layer sets the others).
void defineArrow(backend::Window& window) {
    if (window.cursorDefined) return;
    window.cursorDefined = true;
    const uint32_t cursor[] = {cursorFor(ui::Cursor::Default)};
    xcb_change_window_attributes(connection(), window.id, XCB_CW_CURSOR, cursor);
}

void prepareBand() { makeBand(bandPixels); }

uint32_t windowId(const backend::Window* window) { return window != nullptr ? window->id : 0; }

}  // namespace x11

namespace backend {

using namespace x11;

Window* createWindow(rt::Form& form, const WindowDescription& description) {
    xcb_connection_t* const c = connection();
    const Visual& visual = state.server.visual;
    const auto width = static_cast<uint16_t>(description.width), height = static_cast<uint16_t>(description.height);
    auto* window = new Window{};
    window->form = &form;
    window->width = description.width;
    window->height = description.height;
    window->pixmap = xcb_generate_id(c);
    window->gc = xcb_generate_id(c);
    window->id = xcb_generate_id(c);
    // The pixmap that is the window's background, filled with its colour before the window can
    // show it: a new pixmap's contents are undefined.
    const uint32_t background = visual.pixel(description.background);
    window->madeFrom =
        xcb_create_pixmap(c, visual.depth, window->pixmap, state.server.screen->root, width, height).sequence;
    const uint32_t foreground[] = {background};
    xcb_create_gc(c, window->gc, window->pixmap, XCB_GC_FOREGROUND, foreground);
    const xcb_rectangle_t whole{0, 0, width, height};
    xcb_poly_fill_rectangle(c, window->pixmap, window->gc, 1, &whole);
    const uint32_t attributes[] = {window->pixmap, 0,
                                   XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                       XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                                       XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW |
                                       XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                                   visual.colormap};
    xcb_create_window(c, visual.depth, window->id, state.server.screen->root, 0, 0, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, visual.id,
                      XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, attributes);
    // NOTE: no round trip waits for the server to make the window: an error for one of these
    // requests comes later, told apart by its sequence number, and unloads the form then
    // (x11_events.cpp).
    window->madeTo = describe(window->id, description);
    state.windows.push_back(window);
    return window;
}

void destroyWindow(Window* window) {
    std::erase(state.windows, window);
    xcb_free_pixmap(connection(), window->pixmap);
    xcb_free_gc(connection(), window->gc);
    if (!window->destroyed) xcb_destroy_window(connection(), window->id);  // else gone already
    xcb_flush(connection());
    delete window;
}

void showWindow(Window* window, int x, int y) {
    // Placed before it is mapped, and said to be placed by the user's wish, so that a window
    // manager keeps it there: it never shows elsewhere first.
    writeSizeHints(connection(), window->id,
                   icccm::minimumSize | icccm::maximumSize | icccm::programPosition | icccm::userPosition,
                   {x, y, window->width, window->height});
    const uint32_t place[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), XCB_STACK_MODE_ABOVE};
    xcb_configure_window(connection(), window->id,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_STACK_MODE, place);
    if (state.userTime != XCB_CURRENT_TIME) setLongs(window->id, NetWmUserTime, XCB_ATOM_CARDINAL, {state.userTime});
    window->shown = true;
    window->wantsFocus = true;
    xcb_map_window(connection(), window->id);
    xcb_flush(connection());  // the server maps the window while the first band is composed
    if (window->unshown) {
        const picture::Frame frame = *window->unshown;
        window->unshown.reset();
        present(window, frame, picture::clientRect(frame.layout, frame.scale));
    }
}

void moveWindow(Window* window, int x, int y) {
    const uint32_t place[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    xcb_configure_window(connection(), window->id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
    xcb_flush(connection());
}

picture::PixelRect outerSize(const Window* window) {
    // NOTE: a window manager that draws a frame despite the Motif hints says its size here, once
    // it manages the window: a window never shown has no frame to ask about.
    if (!window->shown) return {0, 0, window->width, window->height};
    const std::vector<uint32_t> frame =
        readLongs(connection(), window->id, state.server.atoms[NetFrameExtents], XCB_ATOM_CARDINAL, 4);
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
    // What changed is of the background first, painted by the server: only what differs from it
    // goes from the launcher. The pixmap holds nothing else before the first frame (createWindow).
    if (std::exchange(window->framed, true)) {
        const xcb_rectangle_t part{static_cast<int16_t>(changed.x), static_cast<int16_t>(changed.y),
                                   static_cast<uint16_t>(changed.width), static_cast<uint16_t>(changed.height)};
        xcb_poly_fill_rectangle(connection(), window->pixmap, window->gc, 1, &part);
    }
    // The part goes to the pixmap a band of rows at a time (bandRows), and each band on into the
    // window as it lands: the frame is never held whole in the launcher, and each band is put
    // while it is still in the cache, the launcher's and the server's.
    const int rows = bandRows(changed.width, changed.height);
    for (int y = changed.y; y < changed.y + changed.height; y += rows) {
        const int height = std::min(rows, changed.y + changed.height - y);
        putDiffering(*window, frame, {changed.x, y, changed.width, height});
        // NOTE: the server paints a window's background from the pixmap; while a window manager
        // has yet to map it, nothing, and all of the pixmap as it maps.
        xcb_clear_area(connection(), 0, window->id, static_cast<int16_t>(changed.x), static_cast<int16_t>(y),
                       static_cast<uint16_t>(changed.width), static_cast<uint16_t>(height));
    }
    xcb_flush(connection());
}

void setCursor(Window* window, ui::Cursor cursor) {
    window->cursorDefined = true;
    const uint32_t shape[] = {cursorFor(cursor)};
    xcb_change_window_attributes(connection(), window->id, XCB_CW_CURSOR, shape);
    xcb_flush(connection());
}

}  // namespace backend
