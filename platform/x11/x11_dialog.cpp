// The failure message box on Xlib: its own top-level dialog window, its text wrapped and drawn
// with the X server's core fonts of ISO 10646 (or "fixed" where there are none), an OK button,
// and a loop that hands every other window's events back to the backend.
#include "platform/x11/x11_dialog.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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

// The monitor holding (x, y), else the primary one, else the whole screen.
Rect monitorAt(Display* display, int x, int y) {
    const int screen = DefaultScreen(display);
    const Rect whole{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
    askRandr(display);
    if (!hasRandr(display)) return whole;
    const xcb_randr_query_version_cookie_t versionAsked = askRandrVersion(display);
    const MonitorsRequest monitorsAsked = askMonitors(display, RootWindow(display, screen));
    const int version = randrVersionOf(display, versionAsked);
    std::vector<Monitor> monitors;
    if (!monitorsOf(display, monitorsAsked, monitors) || version < 105) return whole;
    Rect found, primary = whole;
    for (const Monitor& monitor : monitors) {
        const Rect bounds{monitor.bounds.x, monitor.bounds.y, monitor.bounds.width, monitor.bounds.height};
        if (monitor.primary) primary = bounds;
        if (found.width == 0 && bounds.contains(x, y)) found = bounds;
    }
    return found.width > 0 ? found : primary;
}

// `value` moved into [low, high]; `low` where the range is empty.
int clampTo(int value, int low, int high) { return std::max(low, std::min(value, high)); }

enum AtomIndex {
    WmProtocols,
    WmDeleteWindow,
    WmTakeFocus,
    NetWmName,
    Utf8String,
    NetWmWindowType,
    NetWmWindowTypeDialog,
    NetWmState,
    NetWmStateModal,
    NetWmPid,
    NetFrameExtents,
    NetRequestFrameExtents,
    MotifWmHints,
    NetWorkarea,
    NetCurrentDesktop,
    AtomCount
};
constexpr const char* atomNames[] = {
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "WM_TAKE_FOCUS",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_STATE",
    "_NET_WM_STATE_MODAL",
    "_NET_WM_PID",
    "_NET_FRAME_EXTENTS",
    "_NET_REQUEST_FRAME_EXTENTS",
    "_MOTIF_WM_HINTS",
    "_NET_WORKAREA",
    "_NET_CURRENT_DESKTOP",
};
static_assert(std::size(atomNames) == AtomCount);

// True for an event that names `window` (a generic event names none).
Bool namesWindow(Display*, XEvent* event, XPointer window) {
    return event->type != GenericEvent && event->xany.window == *reinterpret_cast<Window*>(window);
}

// True when the window is mapped and all its ancestors are.
bool viewable(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// One shown dialog: its window, font, text lines and button.
class Dialog {
  public:
    explicit Dialog(Display* display) : display_(display), font_(display) {}
    ~Dialog() {
        if (gc_ != nullptr) XFreeGC(display_, gc_);
        if (window_ != 0) destroyWindow();
    }
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    bool create(Window parent, const std::string& title, const std::string& text, std::string& reason);
    // Handles an event for the dialog's window; true once the dialog is dismissed.
    bool handle(XEvent& event);
    Window window() const { return window_; }
    // Destroys the window and drops whatever is still queued for it; the parent gets the focus back.
    void destroyWindow();

  private:
    void setProperties(const std::string& title, const Rect& place);
    void paint();
    void takeFocus(Time time);
    void requestFrameExtents(Window root);
    void fitFrame();
    unsigned long colour(unsigned short red, unsigned short green, unsigned short blue, unsigned long otherwise);

    Display* display_;
    Fonts font_;
    Window parent_ = 0;
    Window window_ = 0;
    GC gc_ = nullptr;
    Atom atoms_[AtomCount] = {};
    std::vector<std::u32string> lines_;
    Rect button_;
    bool pressed_ = false;  // the left button went down on OK
    bool focused_ = false;  // the focus was set once the window became viewable
    bool gone_ = false;     // another client destroyed the window
    Rect area_;             // the work area of the monitor it is shown on
    Rect place_;            // where it asked to be, its frame's top-left corner once there is one
    unsigned long background_ = 0, foreground_ = 0, face_ = 0, pressedFace_ = 0;
};

unsigned long Dialog::colour(unsigned short red, unsigned short green, unsigned short blue, unsigned long otherwise) {
    XColor colour{};
    colour.red = red, colour.green = green, colour.blue = blue;
    return XAllocColor(display_, DefaultColormap(display_, DefaultScreen(display_)), &colour) != 0 ? colour.pixel
                                                                                                   : otherwise;
}

bool Dialog::create(Window parent, const std::string& title, const std::string& text, std::string& reason) {
    const std::u32string shown = characters(text);
    if (!font_.open(shown + U"OK\u2026", reason)) return false;
    const int screen = DefaultScreen(display_);
    const Window root = RootWindow(display_, screen);
    parent_ = parent;
    internAtoms(display_, atomNames, AtomCount, atoms_);

    // Where it goes: centred over the parent, on the parent's monitor.
    int centreX = 0, centreY = 0;
    bool overParent = false;
    XWindowAttributes parentAttributes{};
    if (ErrorGrab grab(display_);  // another client may have destroyed the parent: then over the screen
        parent != 0 && XGetWindowAttributes(display_, parent, &parentAttributes) != 0) {
        int x = 0, y = 0;
        Window child = 0;
        overParent = XTranslateCoordinates(display_, parent, root, 0, 0, &x, &y, &child) != 0;
        centreX = x + parentAttributes.width / 2, centreY = y + parentAttributes.height / 2;
    }
    const Rect monitor = monitorAt(display_, centreX, centreY);
    const picture::PixelRect work =
        workAreaOf(display_, askWorkArea(display_, root, atoms_[NetWorkarea], atoms_[NetCurrentDesktop]),
                   {monitor.x, monitor.y, monitor.width, monitor.height});
    const Rect area{work.x, work.y, work.width, work.height};
    if (!overParent) centreX = area.x + area.width / 2, centreY = area.y + area.height / 2;

    // What it holds: the wrapped text above a centred button, the whole within the work area less
    // its margins; what the lines that fit can't hold is shortened (stderr has the whole text).
    const int lineHeight = font_.height() + lineGap;
    button_.width = std::max(buttonMinWidth, font_.width(U"OK") + 2 * padding);
    button_.height = font_.height() + 10;
    const int limit = std::max(
        1, std::min({maxTextWidth, text::boxColumns * font_.width(U"x"), area.width - 2 * screenMargin - 2 * padding}));
    const int most = (area.height - 2 * screenMargin - 3 * padding - button_.height) / lineHeight;
    const std::u32string mark = font_.showable(U"\u2026") == U"\u2026" ? U"\u2026" : U"...";
    lines_ = text::wrapWithin(
        font_.showable(shown), limit, static_cast<std::size_t>(std::max(1, most)),
        [&](std::u32string_view line) { return font_.width(line); }, mark);
    int textWidth = 0;
    for (const auto& line : lines_) textWidth = std::max(textWidth, font_.width(line));
    const int width = std::max(minWidth, std::max(textWidth, button_.width) + 2 * padding);
    const int height = 3 * padding + static_cast<int>(lines_.size()) * lineHeight + button_.height;
    button_.x = (width - button_.width) / 2, button_.y = height - padding - button_.height;

    Rect place{centreX - width / 2, centreY - height / 2, width, height};
    place.x = clampTo(place.x, area.x, area.x + area.width - width);
    place.y = clampTo(place.y, area.y, area.y + area.height - height);
    area_ = area, place_ = place;

    background_ = colour(0xE0E0, 0xE0E0, 0xE0E0, WhitePixel(display_, screen));
    foreground_ = BlackPixel(display_, screen);
    face_ = colour(0xF4F4, 0xF4F4, 0xF4F4, WhitePixel(display_, screen));
    pressedFace_ = colour(0xC0C0, 0xC0C0, 0xC0C0, WhitePixel(display_, screen));

    XSetWindowAttributes attributes{};
    attributes.background_pixel = background_;
    attributes.border_pixel = foreground_;
    attributes.event_mask =
        ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask | PropertyChangeMask;
    window_ = XCreateWindow(display_, root, place.x, place.y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    if (window_ == 0) {
        reason = "X11: cannot create the message box window";
        return false;
    }
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    setProperties(title, place);
    requestFrameExtents(root);
    XMapRaised(display_, window_);
    return true;
}

void Dialog::setProperties(const std::string& title, const Rect& place) {
    const std::string name = text::encode(characters(title));
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
    XTextProperty nameProperty{};
    nameProperty.value = reinterpret_cast<unsigned char*>(const_cast<char*>(name.c_str()));
    // NOTE: WM_NAME in UTF8_STRING where it isn't ASCII, as toolkits do; the ICCCM's COMPOUND_TEXT
    // would need the conversion of a UTF-8 locale the launcher doesn't run in.
    nameProperty.encoding = ascii ? XA_STRING : atoms_[Utf8String];
    nameProperty.format = 8;
    nameProperty.nitems = name.size();

    XSizeHints* size = XAllocSizeHints();
    size->flags = USPosition | PPosition | PSize | PMinSize | PMaxSize | PWinGravity;
    size->x = place.x, size->y = place.y;
    size->width = size->min_width = size->max_width = place.width;
    size->height = size->min_height = size->max_height = place.height;
    size->win_gravity = NorthWestGravity;
    XWMHints* hints = XAllocWMHints();
    hints->flags = InputHint | StateHint;
    hints->input = True;
    hints->initial_state = NormalState;
    XClassHint* classHint = XAllocClassHint();
    classHint->res_name = const_cast<char*>("kestal-launcher");
    classHint->res_class = const_cast<char*>("Kestal-launcher");
    XSetWMProperties(display_, window_, &nameProperty, &nameProperty, nullptr, 0, size, hints, classHint);
    XFree(classHint);
    XFree(hints);
    XFree(size);

    XChangeProperty(display_, window_, atoms_[NetWmName], atoms_[Utf8String], 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name.c_str()), static_cast<int>(name.size()));
    if (parent_ != 0) XSetTransientForHint(display_, window_, parent_);
    XChangeProperty(display_, window_, atoms_[NetWmWindowType], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&atoms_[NetWmWindowTypeDialog]), 1);
    XChangeProperty(display_, window_, atoms_[NetWmState], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&atoms_[NetWmStateModal]), 1);
    const long pid = static_cast<long>(getpid());
    XChangeProperty(display_, window_, atoms_[NetWmPid], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    // A title and a close button, nothing to minimise or maximise.
    writeMotifHints(display_, window_, atoms_[MotifWmHints], motif::functionsHint | motif::decorationsHint,
                    motif::moveFunction | motif::closeFunction,
                    motif::borderDecoration | motif::titleDecoration | motif::menuDecoration);
    // NOTE: WM_PROTOCOLS set as XSetWMProtocols sets it, with the atom interned already: Xlib's
    // call would intern it again, a round trip, as the atoms are not in its cache.
    writeLongs(display_, window_, atoms_[WmProtocols], XA_ATOM,
               {static_cast<long>(atoms_[WmDeleteWindow]), static_cast<long>(atoms_[WmTakeFocus])});
}

void Dialog::paint() {
    XClearWindow(display_, window_);
    XSetForeground(display_, gc_, foreground_);
    const int lineHeight = font_.height() + lineGap;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        font_.draw(window_, gc_, padding, padding + static_cast<int>(i) * lineHeight + font_.ascent(), lines_[i]);
    }
    XSetForeground(display_, gc_, pressed_ ? pressedFace_ : face_);
    XFillRectangle(display_, window_, gc_, button_.x, button_.y, static_cast<unsigned>(button_.width),
                   static_cast<unsigned>(button_.height));
    XSetForeground(display_, gc_, foreground_);
    XDrawRectangle(display_, window_, gc_, button_.x, button_.y, static_cast<unsigned>(button_.width - 1),
                   static_cast<unsigned>(button_.height - 1));
    const int labelX = button_.x + (button_.width - font_.width(U"OK")) / 2;
    const int labelY = button_.y + (button_.height - font_.height()) / 2 + font_.ascent();
    font_.draw(window_, gc_, labelX, labelY, U"OK");
}

void Dialog::requestFrameExtents(Window root) {
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window_;
    request.xclient.message_type = atoms_[NetRequestFrameExtents];
    request.xclient.format = 32;
    XSendEvent(display_, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &request);
}

// Moves the dialog so that its window manager's frame, now known, is wholly on the monitor too.
// NOTE: only when it must, so that the usual box doesn't jump by its title bar's height.
void Dialog::fitFrame() {
    // left, right, top, bottom
    const std::vector<long> extents = readLongs(display_, window_, atoms_[NetFrameExtents], XA_CARDINAL, 4);
    if (extents.size() != 4) return;
    const int frameWidth = place_.width + static_cast<int>(extents[0] + extents[1]);
    const int frameHeight = place_.height + static_cast<int>(extents[2] + extents[3]);
    const int x = clampTo(place_.x, area_.x, area_.x + area_.width - frameWidth);
    const int y = clampTo(place_.y, area_.y, area_.y + area_.height - frameHeight);
    if (x == place_.x && y == place_.y) return;
    place_.x = x, place_.y = y;
    // NOTE: with NorthWest gravity the window manager puts the frame's corner at (x, y).
    XMoveWindow(display_, window_, x, y);
}

void Dialog::takeFocus(Time time) {
    // NOTE: XSetInputFocus on a window not yet viewable fails with BadMatch; a window manager
    // may map its frame after the window, so the focus waits for the window's first Expose.
    if (!viewable(display_, window_)) return;
    XSetInputFocus(display_, window_, RevertToParent, time);
    focused_ = true;
}

bool Dialog::handle(XEvent& event) {
    switch (event.type) {
        case Expose:
            if (event.xexpose.count == 0) paint();
            if (!focused_) takeFocus(CurrentTime);
            return false;
        case MapNotify:
            if (!focused_) takeFocus(CurrentTime);
            return false;
        case PropertyNotify:
            if (event.xproperty.atom == atoms_[NetFrameExtents] && event.xproperty.state == PropertyNewValue) {
                fitFrame();
            }
            return false;
        case KeyPress: {
            const KeySym key = XLookupKeysym(&event.xkey, 0);
            return key == XK_Return || key == XK_KP_Enter || key == XK_space || key == XK_Escape;
        }
        case ButtonPress:
            if (event.xbutton.button == Button1 && button_.contains(event.xbutton.x, event.xbutton.y)) {
                pressed_ = true;
                paint();
            }
            return false;
        case ButtonRelease:
            if (event.xbutton.button != Button1 || !pressed_) return false;
            if (button_.contains(event.xbutton.x, event.xbutton.y)) return true;
            pressed_ = false;
            paint();
            return false;
        case DestroyNotify:
            // Destroyed by another client: the box is gone, as if dismissed.
            gone_ = event.xdestroywindow.window == window_;
            return gone_;
        case ClientMessage:
            if (event.xclient.message_type != atoms_[WmProtocols] || event.xclient.format != 32) return false;
            if (static_cast<Atom>(event.xclient.data.l[0]) == atoms_[WmDeleteWindow]) return true;
            if (static_cast<Atom>(event.xclient.data.l[0]) == atoms_[WmTakeFocus]) {
                takeFocus(static_cast<Time>(event.xclient.data.l[1]));
            }
            return false;
        default:
            return false;
    }
}

void Dialog::destroyWindow() {
    if (!gone_) XDestroyWindow(display_, window_);
    XSync(display_, False);
    XEvent event;
    while (XCheckIfEvent(display_, &event, namesWindow, reinterpret_cast<XPointer>(&window_))) {
    }
    window_ = 0;
    // NOTE: the focus reverts to the root when the dialog goes; without a window manager nobody
    // would hand it back to the launcher's window. Another client may have destroyed that too.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    const bool lost = focus == None || focus == PointerRoot || focus == DefaultRootWindow(display_);
    ErrorGrab grab(display_);
    if (parent_ != 0 && lost && viewable(display_, parent_))
        XSetInputFocus(display_, parent_, RevertToParent, CurrentTime);
    grab.failure();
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

DialogOutcome showDialog(DialogHost& host, Window parent, const std::string& title, const std::string& text,
                         std::string& reason) {
    Dialog dialog(host.display);
    if (!dialog.create(parent, title, text, reason)) return DialogOutcome::notShown;
    std::vector<pollfd> fds{{ConnectionNumber(host.display), POLLIN, 0}};
    fds.insert(fds.end(), host.fds.begin(), host.fds.end());
    for (;;) {
        while (XPending(host.display) > 0) {
            XEvent event;
            XNextEvent(host.display, &event);
            if (event.type != GenericEvent && event.xany.window == dialog.window()) {
                if (dialog.handle(event)) return DialogOutcome::dismissed;
            } else if (host.otherEvent != nullptr) {
                host.otherEvent(event);
            }
        }
        if (const std::optional<DialogOutcome> outcome = waitForInput(host, fds)) return *outcome;
    }
}

}  // namespace x11
