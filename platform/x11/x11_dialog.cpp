// The failure message box on XCB: its own top-level dialog window, its text wrapped and drawn
// with the X server's core fonts of ISO 10646 (or "fixed" where there are none), an OK button,
// and a loop that hands every other window's events back to the backend.
#include "platform/x11/x11_dialog.h"

#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/messages.h"
#include "platform/posix/posix_poll.h"
#include "platform/text.h"
#include "platform/x11/x11_dialog_fonts.h"
#include "platform/x11/x11_protocol.h"

namespace x11 {
namespace {

constexpr int padding = 16;        // around the text and below the button
constexpr int lineGap = 2;         // pixels added between text lines
constexpr int maxTextWidth = 480;  // the text is wrapped to at most this many pixels, or text::boxColumns
                                   // average characters, whichever is less
constexpr int minWidth = 240;      // the dialog's narrowest
constexpr int buttonMinWidth = 80;
constexpr int screenMargin = 32;  // left free on each side of the work area, for a window manager's frame

// The box's colours, as 0xAARRGGBB.
constexpr uint32_t backgroundColour = 0xFFE0E0E0, textColour = 0xFF000000, faceColour = 0xFFF4F4F4,
                   pressedColour = 0xFFC0C0C0;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// The text's characters as the dialog shows them: malformed bytes as U+FFFD, tabs and other
// control characters as blanks, line breaks kept.
std::u32string characters(std::string_view text) {
    std::u32string out;
    for (const char32_t c : text::decode(text)) {
        if (c == U'\r') continue;
        out += c == U'\n' ? c : c < 0x20 || c == 0x7F ? U' ' : c;
    }
    return out;
}

// `value` moved into [low, high]; `low` where the range is empty.
int clampTo(int value, int low, int high) { return std::max(low, std::min(value, high)); }

// One shown dialog: its window, font, text lines and button.
class Dialog {
  public:
    explicit Dialog(Server& server)
        : server_(server), connection_(server.connection), fonts_(server.connection), atoms_(server.atoms) {}
    ~Dialog() {
        if (gc_ != 0) xcb_free_gc(connection_, gc_);
        if (window_ != 0) destroyWindow();
    }
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    bool create(xcb_window_t parent, const std::string& title, const std::string& text, std::string& reason);
    // Handles an event for the dialog's window; true once the dialog is dismissed.
    bool handle(const xcb_generic_event_t& event);
    xcb_window_t window() const { return window_; }
    // Destroys the window; the parent gets the focus back.
    void destroyWindow();

  private:
    void setProperties(const std::string& title, const Rect& place);
    void paint();
    void takeFocus(xcb_timestamp_t time);
    void requestFrameExtents();
    void fitFrame();
    // Sets the colour the GC draws with, 0xAARRGGBB.
    void drawWith(uint32_t colour);

    Server& server_;
    xcb_connection_t* connection_;
    Fonts fonts_;
    xcb_window_t parent_ = 0;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    const xcb_atom_t* atoms_;  // the server's
    std::vector<std::u32string> lines_;
    Rect button_;
    bool pressed_ = false;  // the left button went down on OK
    bool focused_ = false;  // the focus was set once the window became viewable
    bool gone_ = false;     // another client destroyed the window
    Rect area_;             // the work area of the monitor it is shown on
    Rect place_;            // where it asked to be, its frame's top-left corner once there is one
};

bool Dialog::create(xcb_window_t parent, const std::string& title, const std::string& text, std::string& reason) {
    const std::u32string shown = characters(text);
    const xcb_window_t root = server_.screen->root;
    parent_ = parent;
    // Its fonts, the desktop and where its parent is, asked together.
    fonts_.ask();
    const DesktopRequest desktopAsked = askDesktop(server_);
    xcb_get_geometry_cookie_t sizeAsked{};
    xcb_translate_coordinates_cookie_t placeAsked{};
    if (parent != 0) {
        sizeAsked = xcb_get_geometry(connection_, parent);
        placeAsked = xcb_translate_coordinates(connection_, parent, root, 0, 0);
    }

    // Where it goes: centred over the parent, on the parent's monitor. Another client may have
    // destroyed the parent: then over the screen.
    int centreX = 0, centreY = 0;
    bool overParent = false;
    if (parent != 0) {
        const auto size = replyTo(xcb_get_geometry_reply, connection_, sizeAsked);
        const auto place = replyTo(xcb_translate_coordinates_reply, connection_, placeAsked);
        overParent = size != nullptr && place != nullptr;
        if (overParent) centreX = place->dst_x + size->width / 2, centreY = place->dst_y + size->height / 2;
    }
    const Desktop desktop = desktopOf(server_, desktopAsked);
    if (!fonts_.open(shown + U"OK\u2026", reason)) return false;
    // On the parent's monitor, the primary one where there is no parent, as the launcher's
    // windows are.
    const picture::PixelRect work =
        workAreaWithin(desktop, overParent ? monitorAt(desktop, centreX, centreY) : primaryMonitor(desktop));
    const Rect area{work.x, work.y, work.width, work.height};
    if (!overParent) centreX = area.x + area.width / 2, centreY = area.y + area.height / 2;

    // What it holds: the wrapped text above a centred button, the whole within the work area less
    // its margins; what the lines that fit can't hold is shortened (stderr has the whole text).
    const int lineHeight = fonts_.height() + lineGap;
    button_.width = std::max(buttonMinWidth, fonts_.width(U"OK") + 2 * padding);
    button_.height = fonts_.height() + 10;
    const int limit = std::max(1, std::min({maxTextWidth, text::boxColumns * fonts_.width(U"x"),
                                            area.width - 2 * screenMargin - 2 * padding}));
    const int most = (area.height - 2 * screenMargin - 3 * padding - button_.height) / lineHeight;
    const std::u32string mark = fonts_.showable(U"\u2026") == U"\u2026" ? U"\u2026" : U"...";
    lines_ = text::wrapWithin(
        fonts_.showable(shown), limit, static_cast<std::size_t>(std::max(1, most)),
        [&](std::u32string_view line) { return fonts_.width(line); }, mark);
    int textWidth = 0;
    for (const auto& line : lines_) textWidth = std::max(textWidth, fonts_.width(line));
    const int width = std::max(minWidth, std::max(textWidth, button_.width) + 2 * padding);
    const int height = 3 * padding + static_cast<int>(lines_.size()) * lineHeight + button_.height;
    button_.x = (width - button_.width) / 2, button_.y = height - padding - button_.height;

    Rect place{centreX - width / 2, centreY - height / 2, width, height};
    place.x = clampTo(place.x, area.x, area.x + area.width - width);
    place.y = clampTo(place.y, area.y, area.y + area.height - height);
    area_ = area, place_ = place;

    const Visual& visual = server_.visual;
    const uint32_t attributes[] = {visual.pixel(backgroundColour), visual.pixel(textColour),
                                   XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS |
                                       XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                       XCB_EVENT_MASK_PROPERTY_CHANGE,
                                   visual.colormap};
    window_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, visual.depth, window_, root, static_cast<int16_t>(place.x),
                      static_cast<int16_t>(place.y), static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, visual.id,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, attributes);
    gc_ = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc_, window_, 0, nullptr);
    setProperties(title, place);
    requestFrameExtents();
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_STACK_MODE, above);
    xcb_map_window(connection_, window_);
    return true;
}

void Dialog::setProperties(const std::string& title, const Rect& place) {
    const std::string name = text::encode(characters(title));
    writeIdentity(connection_, window_, name, atoms_[Utf8String], atoms_[NetWmName], atoms_[NetWmPid]);
    writeSizeHints(connection_, window_,
                   icccm::userPosition | icccm::programPosition | icccm::programSize | icccm::minimumSize |
                       icccm::maximumSize | icccm::windowGravity,
                   {place.x, place.y, place.width, place.height});
    if (parent_ != 0) writeLongs(connection_, window_, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, {parent_});
    writeLongs(connection_, window_, atoms_[NetWmWindowType], XCB_ATOM_ATOM, {atoms_[NetWmWindowTypeDialog]});
    writeLongs(connection_, window_, atoms_[NetWmState], XCB_ATOM_ATOM, {atoms_[NetWmStateModal]});
    // A title and a close button, nothing to minimise or maximise.
    writeMotifHints(connection_, window_, atoms_[MotifWmHints], motif::functionsHint | motif::decorationsHint,
                    motif::moveFunction | motif::closeFunction,
                    motif::borderDecoration | motif::titleDecoration | motif::menuDecoration);
    writeLongs(connection_, window_, atoms_[WmProtocols], XCB_ATOM_ATOM, {atoms_[WmDeleteWindow], atoms_[WmTakeFocus]});
}

void Dialog::drawWith(uint32_t colour) {
    const uint32_t pixel = server_.visual.pixel(colour);
    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &pixel);
}

void Dialog::paint() {
    xcb_clear_area(connection_, 0, window_, 0, 0, 0, 0);
    drawWith(textColour);
    const int lineHeight = fonts_.height() + lineGap;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        fonts_.draw(window_, gc_, padding, padding + static_cast<int>(i) * lineHeight + fonts_.ascent(), lines_[i]);
    }
    drawWith(pressed_ ? pressedColour : faceColour);
    const xcb_rectangle_t face{static_cast<int16_t>(button_.x), static_cast<int16_t>(button_.y),
                               static_cast<uint16_t>(button_.width), static_cast<uint16_t>(button_.height)};
    xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &face);
    drawWith(textColour);
    const xcb_rectangle_t edge{face.x, face.y, static_cast<uint16_t>(face.width - 1),
                               static_cast<uint16_t>(face.height - 1)};
    xcb_poly_rectangle(connection_, window_, gc_, 1, &edge);
    const int labelX = button_.x + (button_.width - fonts_.width(U"OK")) / 2;
    const int labelY = button_.y + (button_.height - fonts_.height()) / 2 + fonts_.ascent();
    fonts_.draw(window_, gc_, labelX, labelY, U"OK");
}

void Dialog::requestFrameExtents() {
    sendToRoot(connection_, server_.screen->root, window_, atoms_[NetRequestFrameExtents], {});
}

// Moves the dialog so that its window manager's frame, now known, is wholly on the monitor too.
// NOTE: only when it must, so that the usual box doesn't jump by its title bar's height.
void Dialog::fitFrame() {
    // left, right, top, bottom
    const std::vector<uint32_t> extents =
        readLongs(connection_, window_, atoms_[NetFrameExtents], XCB_ATOM_CARDINAL, 4);
    if (extents.size() != 4) return;
    const int frameWidth = place_.width + static_cast<int>(extents[0] + extents[1]);
    const int frameHeight = place_.height + static_cast<int>(extents[2] + extents[3]);
    const int x = clampTo(place_.x, area_.x, area_.x + area_.width - frameWidth);
    const int y = clampTo(place_.y, area_.y, area_.y + area_.height - frameHeight);
    if (x == place_.x && y == place_.y) return;
    place_.x = x, place_.y = y;
    // NOTE: with NorthWest gravity the window manager puts the frame's corner at (x, y).
    const uint32_t corner[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, corner);
}

void Dialog::takeFocus(xcb_timestamp_t time) {
    // NOTE: SetInputFocus on a window not yet viewable fails with BadMatch; a window manager may
    // map its frame after the window, so the focus waits for the window's first Expose, which
    // the server sends only to a viewable window.
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, window_, time);
    focused_ = true;
}

bool Dialog::handle(const xcb_generic_event_t& event) {
    switch (event.response_type & 0x7F) {
        case XCB_EXPOSE:
            if (reinterpret_cast<const xcb_expose_event_t&>(event).count == 0) paint();
            if (!focused_) takeFocus(XCB_CURRENT_TIME);
            return false;
        case XCB_PROPERTY_NOTIFY: {
            const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            if (property.atom == atoms_[NetFrameExtents] && property.state == XCB_PROPERTY_NEW_VALUE) fitFrame();
            return false;
        }
        case XCB_KEY_PRESS: {
            // The keys that say OK, and the close command the launcher's windows take too (where a
            // window manager runs, it takes that itself and sends WM_DELETE_WINDOW).
            const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(event);
            const xcb_keysym_t key = server_.keyboard.firstKeysym(connection_, press.detail);
            return key == XK_Return || key == XK_KP_Enter || key == XK_space || key == XK_Escape ||
                   isCloseKey(key, press.state);
        }
        case XCB_BUTTON_PRESS: {
            const auto& press = reinterpret_cast<const xcb_button_press_event_t&>(event);
            if (press.detail == XCB_BUTTON_INDEX_1 && button_.contains(press.event_x, press.event_y)) {
                pressed_ = true;
                paint();
            }
            return false;
        }
        case XCB_BUTTON_RELEASE: {
            const auto& release = reinterpret_cast<const xcb_button_release_event_t&>(event);
            if (release.detail != XCB_BUTTON_INDEX_1 || !pressed_) return false;
            if (button_.contains(release.event_x, release.event_y)) return true;
            pressed_ = false;
            paint();
            return false;
        }
        case XCB_DESTROY_NOTIFY:
            // Destroyed by another client: the box is gone, as if dismissed.
            gone_ = true;
            return true;
        case XCB_CLIENT_MESSAGE: {
            const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
            if (message.type != atoms_[WmProtocols] || message.format != 32) return false;
            if (message.data.data32[0] == atoms_[WmDeleteWindow]) return true;
            if (message.data.data32[0] == atoms_[WmTakeFocus]) takeFocus(message.data.data32[1]);
            return false;
        }
        default:
            return false;
    }
}

void Dialog::destroyWindow() {
    if (!gone_) xcb_destroy_window(connection_, window_);
    window_ = 0;
    // NOTE: the focus reverts to the root when the dialog goes, or to a window manager's frame of
    // it, which goes next: without a window manager nobody would hand it back to the launcher's
    // window, and twm does not either. It goes back to it here, unless another client destroyed
    // or hid that meanwhile.
    if (parent_ != 0) {
        const auto parent =
            replyTo(xcb_get_window_attributes_reply, connection_, xcb_get_window_attributes(connection_, parent_));
        if (parent != nullptr && parent->map_state == XCB_MAP_STATE_VIEWABLE)
            xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, parent_, XCB_CURRENT_TIME);
    }
    xcb_flush(connection_);
}

// Waits for the X connection or one of the host's descriptors (after it in `fds`). How the
// dialog ends when the host said to end or waiting failed (said on stderr), else nothing.
std::optional<DialogOutcome> waitForInput(DialogHost& host, std::vector<pollfd>& fds) {
    if (posix::waitFor(fds, -1) < 0) {
        messages::writeLine(std::string("POSIX: cannot wait for events: ") + std::strerror(errno));
        return DialogOutcome::dismissed;  // the launcher's own loop fails next, and ends it
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        const bool bad = (fds[i].revents & POLLNVAL) != 0;
        if (host.fdReady != nullptr && !host.fdReady(fds[i])) return DialogOutcome::ended;
        if (bad) fds[i].fd = -1;  // poll ignores it from now on rather than report it again at once
    }
    return std::nullopt;
}

}  // namespace

DialogOutcome showDialog(DialogHost& host, xcb_window_t parent, const std::string& title, const std::string& text,
                         std::string& reason) {
    Dialog dialog(*host.server);
    if (!dialog.create(parent, title, text, reason)) return DialogOutcome::notShown;
    xcb_connection_t* const connection = host.server->connection;
    std::vector<pollfd> fds{{xcb_get_file_descriptor(connection), POLLIN, 0}};
    fds.insert(fds.end(), host.fds.begin(), host.fds.end());
    for (;;) {
        // NOTE: what was asked for is sent before each read, and every event that has come is
        // handed over before the poll (see backend::pollEvents).
        for (;;) {
            xcb_flush(connection);
            const Event event{xcb_poll_for_event(connection), &std::free};
            if (event == nullptr) break;
            const int type = event->response_type & 0x7F;
            if (type == XCB_MAPPING_NOTIFY) {
                if (reinterpret_cast<const xcb_mapping_notify_event_t&>(*event).request == XCB_MAPPING_KEYBOARD)
                    host.server->keyboard.forget();
            } else if (type != 0 && windowOf(*event) == dialog.window()) {
                if (dialog.handle(*event)) return DialogOutcome::dismissed;
            } else if (host.otherEvent != nullptr) {
                host.otherEvent(*event);
            }
        }
        endIfGone(connection);
        if (const std::optional<DialogOutcome> outcome = waitForInput(host, fds)) return *outcome;
    }
}

}  // namespace x11
