// What the X11 backend and its message box both speak to the X server, on XCB alone: the
// server as the backend found it (its screen, visual, atoms, XRandR and keyboard), atoms
// interned in one round trip, window properties read and written, the ICCCM's and Motif's
// hints, the desktop (XRandR's monitors or outputs, the work area), the close keys, and X
// errors as text.
//
// XCB sends a request at once and reads its reply only when asked for it, so that questions
// that don't wait on each other's answers (the atoms, the resource database and XRandR's
// extension; the monitors, the work area and XRandR's version) are asked together and cost one
// round trip. Each ask* sends; the matching *Of reads.
#pragma once

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/picture.h"

namespace x11 {

// The reply to a request, or nullptr when the server answered with an error or the connection
// is gone: the error is dropped here, and never reaches the event queue.
template <typename Reply, typename Cookie>
std::unique_ptr<Reply, decltype(&std::free)> replyTo(Reply* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                                                     xcb_connection_t* connection, Cookie cookie) {
    xcb_generic_error_t* error = nullptr;
    Reply* reply = read(connection, cookie, &error);
    std::free(error);
    return {reply, &std::free};
}

// An event as XCB hands it over, freed with it.
using Event = std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>;

// The window an event is about: the one it was reported to; 0 for an error or an event of no
// window (MappingNotify, XRandR's).
xcb_window_t windowOf(const xcb_generic_event_t& event);

// Ends the launcher at once, with status 1 and a line on stderr, when the connection to the X
// server is lost.
void endIfGone(xcb_connection_t* connection);

// An X error's name and Xlib's description of it: "BadWindow (invalid Window parameter)".
std::string errorText(const xcb_generic_error_t& error);

// --- atoms -----------------------------------------------------------------------------------

// The atoms the backend and its box use, in the order of atomNames.
enum AtomName : std::size_t {
    WmProtocols,
    WmDeleteWindow,
    WmTakeFocus,
    NetWmPing,
    MotifWmHints,
    NetWmName,
    Utf8String,
    NetWmPid,
    NetWmIcon,
    NetWmState,
    NetWmStateSkipTaskbar,
    NetWmStateSkipPager,
    NetWmStateModal,
    NetWmWindowType,
    NetWmWindowTypeNormal,
    NetWmWindowTypeDialog,
    NetWmUserTime,
    NetActiveWindow,
    NetSupportingWmCheck,
    NetStartupId,
    NetStartupInfoBegin,
    NetStartupInfo,
    NetFrameExtents,
    NetRequestFrameExtents,
    NetWorkarea,
    NetCurrentDesktop,
    atomCount
};
extern const char* const atomNames[atomCount];

// Atoms asked to be interned (askAtoms), their replies not yet read (atomsOf).
using AtomsRequest = std::vector<xcb_intern_atom_cookie_t>;

// Asks for `count` atoms named by `names`, in that order.
AtomsRequest askAtoms(xcb_connection_t* connection, const char* const* names, std::size_t count);

// The atoms asked for into `atoms`, in the same order; XCB_NONE for any the server refused.
void atomsOf(xcb_connection_t* connection, const AtomsRequest& asked, xcb_atom_t* atoms);

// --- the visual ------------------------------------------------------------------------------

// The visual the launcher draws in, and how a frame's pixel 0xAARRGGBB becomes one of its own.
struct Visual {
    xcb_visualid_t id = 0;
    uint8_t depth = 0;
    xcb_colormap_t colormap = 0;
    bool ownColormap = false;               // made for it, as it is not the screen's default
    uint32_t red = 0, green = 0, blue = 0;  // the channels' masks
    bool asIs = false;                      // 0xFF0000, 0xFF00, 0xFF: a frame's pixels are the visual's
    uint32_t opaque = 0;                    // the alpha bits of a 32-bit visual, all set
    bool swapped = false;                   // the server takes images in the other byte order

    // The pixel 0xAARRGGBB as a pixel of the visual, in this machine's byte order.
    uint32_t pixel(uint32_t argb) const;
};

// Picks the visual frames are drawn in: the screen's default one when it is 24- or 32-bit
// TrueColor, else the first such visual of the screen, with a colormap made for it. False
// when the screen has none.
bool chooseVisual(xcb_connection_t* connection, const xcb_screen_t& screen, Visual& visual);

// --- the keyboard ----------------------------------------------------------------------------

// The first keysym of each key of the core keyboard mapping, read when a key is first looked
// up and again after the mapping changed (MappingNotify): the launcher reads only Alt+F4, and
// Return, space and Escape in its box, which the first keysym says.
class Keyboard {
  public:
    // The key's first keysym; 0 where it has none or the mapping can't be read.
    xcb_keysym_t firstKeysym(xcb_connection_t* connection, xcb_keycode_t key);
    // Forgets the mapping: the server said it changed.
    void forget() { keysyms_.clear(); }

  private:
    std::vector<xcb_keysym_t> keysyms_;  // per key from the setup's lowest keycode; empty until read
    xcb_keycode_t lowest_ = 0;
};

// True for the platform's close command from the keyboard: Alt+F4.
bool isCloseKey(xcb_keysym_t keysym, uint16_t state);

// What the backend found of the server at start, which its message box speaks to as well.
struct Server {
    xcb_connection_t* connection = nullptr;
    const xcb_screen_t* screen = nullptr;  // in the connection's setup: its root window and size
    Visual visual;
    xcb_atom_t atoms[atomCount] = {};               // named by AtomName
    int randr = 0;                                  // XRandR's version, 100 * major + minor (1.5 is 105);
                                                    // 0 without XRandR, -1 while its answer is on its way
    xcb_randr_query_version_cookie_t randrAsked{};  // that answer
    Keyboard keyboard;
};

// The atoms asked for (askServer), their replies not yet read (serverOf).
using ServerRequest = AtomsRequest;

// Asks what both learn of the server once: the atoms and whether it has XRandR.
ServerRequest askServer(Server& server);

// Reads what askServer asked for into the server, and asks for XRandR's version where it has
// XRandR; the version is read with the first desktop (desktopOf).
void serverOf(Server& server, const ServerRequest& asked);

// --- properties ------------------------------------------------------------------------------

// A property asked for (askLongs, askText), its reply not yet read (longsOf, textOf).
struct PropertyRequest {
    xcb_get_property_cookie_t cookie;
    xcb_window_t window;
    xcb_atom_t property, type;
};

// Asks for a property of 32-bit items (CARDINAL, ATOM, WINDOW), at most `most` of them.
PropertyRequest askLongs(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                         uint32_t most);

// The items of the property asked for; empty when it is missing, of another type or format,
// or the window is gone.
std::vector<uint32_t> longsOf(xcb_connection_t* connection, const PropertyRequest& asked);

// A property of 32-bit items at once (askLongs, then longsOf).
std::vector<uint32_t> readLongs(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                uint32_t most);

// Asks for a property of 8-bit items, to be read whole however long it is.
PropertyRequest askText(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type);

// The text of the property asked for, read again, whole, where it is longer than asked; empty
// when it is missing or of another type or format.
std::string textOf(xcb_connection_t* connection, const PropertyRequest& asked);

// Replaces a property of 32-bit items.
xcb_void_cookie_t writeLongs(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                             const std::vector<uint32_t>& values);

// Replaces a property of 8-bit items.
xcb_void_cookie_t writeText(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                            std::string_view text);

// --- what a window manager reads -------------------------------------------------------------

// The ICCCM's size hints (WM_NORMAL_HINTS): which of its fields count.
namespace icccm {
constexpr uint32_t userPosition = 1u << 0;
constexpr uint32_t programPosition = 1u << 2;
constexpr uint32_t programSize = 1u << 3;
constexpr uint32_t minimumSize = 1u << 4;
constexpr uint32_t maximumSize = 1u << 5;
constexpr uint32_t windowGravity = 1u << 9;
}  // namespace icccm

// Sets WM_NORMAL_HINTS: the window at `place`, neither smaller nor larger, its frame's corner
// at the place's (north-west gravity); `flags` (icccm::*) say which of that counts.
void writeSizeHints(xcb_connection_t* connection, xcb_window_t window, uint32_t flags, const picture::PixelRect& place);

// Sets what a window manager reads of each of the launcher's windows: its title (WM_NAME, as
// UTF8_STRING where it isn't ASCII, and _NET_WM_NAME), its class, WM_HINTS (it takes input and
// starts normal), the machine and the process it belongs to.
void writeIdentity(xcb_connection_t* connection, xcb_window_t window, std::string_view title, xcb_atom_t utf8String,
                   xcb_atom_t netWmName, xcb_atom_t netWmPid);

// Motif's window manager hints (_MOTIF_WM_HINTS): which of its fields count, and their bits.
namespace motif {
constexpr uint32_t functionsHint = 1u << 0;
constexpr uint32_t decorationsHint = 1u << 1;
constexpr uint32_t moveFunction = 1u << 2;
constexpr uint32_t closeFunction = 1u << 5;
constexpr uint32_t borderDecoration = 1u << 1;
constexpr uint32_t titleDecoration = 1u << 3;
constexpr uint32_t menuDecoration = 1u << 4;
}  // namespace motif

// Sets Motif's hints: which fields count (motif::*Hint), the functions and the decorations the
// window manager is to offer.
void writeMotifHints(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t motifHints, uint32_t flags,
                     uint32_t functions, uint32_t decorations);

// Sends a client message of 32-bit items about `window` to the root window, as EWMH asks of
// requests to the window manager.
void sendToRoot(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                std::initializer_list<uint32_t> items);

// --- the desktop: its monitors and work area ---------------------------------------------------

// A monitor: where it is on the screen, and whether it is the primary one.
struct Monitor {
    picture::PixelRect bounds;
    bool primary;
};

// The desktop asked for (askDesktop), its replies not yet read (desktopOf).
struct DesktopRequest {
    xcb_randr_get_monitors_cookie_t monitors;
    bool monitorsAsked;
    PropertyRequest areas, current;
};

// The screen as it is now: its monitors and the work area of each of its desktops (EWMH).
struct Desktop {
    std::vector<Monitor> monitors;  // never empty: XRandR 1.5's, else the CRTCs XRandR 1.2-1.4's outputs
                                    // show on, else the whole screen
    std::vector<uint32_t> areas;    // _NET_WORKAREA: four items a desktop
    std::vector<uint32_t> current;  // _NET_CURRENT_DESKTOP
};

// Asks for the desktop: XRandR 1.5's monitors (where the server may speak it; its version may
// still be on its way), the work areas and the current desktop.
DesktopRequest askDesktop(const Server& server);

// The desktop asked for; the server's XRandR version is read here where it is on its way. On a
// server of XRandR 1.2-1.4, which names no monitors, its outputs are asked for now.
Desktop desktopOf(Server& server, const DesktopRequest& asked);

// The primary monitor, else the first.
picture::PixelRect primaryMonitor(const Desktop& desktop);

// The first monitor holding (x, y), else the primary one.
picture::PixelRect monitorAt(const Desktop& desktop, int x, int y);

// The current desktop's work area, clipped to `bounds`; `bounds` where none is said or none of
// it lies within them.
picture::PixelRect workAreaWithin(const Desktop& desktop, const picture::PixelRect& bounds);

}  // namespace x11
