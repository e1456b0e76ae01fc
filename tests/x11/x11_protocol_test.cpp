// What the X11 backend and its message box both speak, on a private Xvfb: the properties read
// through XCB, whose errors are answers and never events; the desktop's monitors as XRandR of
// each version names them; and the work area of the current desktop.
#include "platform/x11/x11_protocol.h"

#include <gtest/gtest.h>
// NOTE: GoogleTest before Xlib: Xlib's macros (None, Bool, Status) break GoogleTest's headers.
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <tuple>
#include <vector>

#include "tests/x11/xvfb.h"

namespace {

// A window id that no client has.
constexpr xcb_window_t noWindow = 0x3fffff;

// A connection of the launcher's kind to the server, and its root window.
struct Connection {
    explicit Connection(const xtest::Xvfb& server) : connection(xcb_connect(server.name().c_str(), nullptr)) {
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    }
    ~Connection() { xcb_disconnect(connection); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The atom of that name.
    xcb_atom_t atom(const char* name) const {
        const char* const names[] = {name};
        xcb_atom_t atom = 0;
        x11::atomsOf(connection, x11::askAtoms(connection, names, 1), &atom);
        return atom;
    }
    // How many events (errors among them) have come so far.
    int events() const {
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        int count = 0;
        while (const x11::Event event{xcb_poll_for_event(connection), &std::free}) ++count;
        return count;
    }

    xcb_connection_t* connection;
    xcb_window_t root = 0;
};

TEST(X11Properties, AWindowThatIsGoneHasNoPropertiesAndNoErrorComesAsAnEvent) {
    xtest::Xvfb server("640x480x24");
    const Connection c(server);
    ASSERT_EQ(xcb_connection_has_error(c.connection), 0);
    x11::writeLongs(c.connection, c.root, XCB_ATOM_WM_NAME, XCB_ATOM_CARDINAL, {7, 8});
    EXPECT_EQ(x11::readLongs(c.connection, c.root, XCB_ATOM_WM_NAME, XCB_ATOM_CARDINAL, 4),
              (std::vector<uint32_t>{7, 8}));
    EXPECT_TRUE(x11::readLongs(c.connection, c.root, XCB_ATOM_WM_NAME, XCB_ATOM_ATOM, 4).empty()) << "of another type";
    EXPECT_TRUE(x11::readLongs(c.connection, noWindow, XCB_ATOM_WM_NAME, XCB_ATOM_CARDINAL, 4).empty());
    EXPECT_TRUE(
        x11::textOf(c.connection, x11::askText(c.connection, noWindow, XCB_ATOM_WM_NAME, XCB_ATOM_STRING)).empty());
    EXPECT_EQ(c.events(), 0);
}

// The monitors of the desktop: XRandR 1.5's (those a desktop sets, here), else the CRTCs of the
// outputs where the server is taken to speak XRandR 1.2-1.4, else the whole screen.
TEST(X11Desktop, TheMonitorsAreXRandR15sElseTheOutputsElseTheScreen) {
    xtest::Xvfb server("640x480x24");
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);
    for (const auto& [name, x, primary] :
         {std::tuple{"KESTAL_LEFT", 0, False}, std::tuple{"KESTAL_RIGHT", 320, True}}) {
        XRRMonitorInfo* monitor = XRRAllocateMonitor(display, 0);
        monitor->name = XInternAtom(display, name, False);
        monitor->primary = primary;
        monitor->x = x, monitor->y = 0, monitor->width = 320, monitor->height = 480;
        monitor->mwidth = 80, monitor->mheight = 120;
        XRRSetMonitor(display, root, monitor);
        XRRFreeMonitors(monitor);
    }
    XSync(display, False);

    const Connection c(server);
    x11::Server known;
    known.connection = c.connection;
    known.screen = xcb_setup_roots_iterator(xcb_get_setup(c.connection)).data;
    x11::serverOf(known, x11::askServer(known));
    const auto rect = [](const picture::PixelRect& r) { return std::vector{r.x, r.y, r.width, r.height}; };
    struct Case {
        const char* what;
        int randr;  // the version the server is taken to speak; -1: as it says
        std::vector<int> primary, atTheLeft;
    };
    const Case cases[] = {{"XRandR 1.5", -1, {320, 0, 320, 480}, {0, 0, 320, 480}},
                          {"XRandR 1.4: the output's CRTC", 104, {0, 0, 640, 480}, {0, 0, 640, 480}},
                          {"no XRandR", 0, {0, 0, 640, 480}, {0, 0, 640, 480}}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        x11::Server told = known;
        if (test.randr >= 0) told.randr = test.randr;
        const x11::Desktop desktop = x11::desktopOf(told, x11::askDesktop(told));
        EXPECT_EQ(rect(x11::primaryMonitor(desktop)), test.primary);
        EXPECT_EQ(rect(x11::monitorAt(desktop, 100, 100)), test.atTheLeft);
        EXPECT_EQ(rect(x11::monitorAt(desktop, 900, 100)), test.primary) << "at no monitor: the primary";
        if (test.randr < 0) known.randr = told.randr;  // read now
    }
    EXPECT_EQ(known.randr, 105);
    XCloseDisplay(display);
}

TEST(X11WorkArea, IsTheCurrentDesktopsClippedToTheMonitor) {
    struct Case {
        const char* what;
        std::vector<uint32_t> areas;    // _NET_WORKAREA, four items a desktop; none: unset
        std::vector<uint32_t> current;  // _NET_CURRENT_DESKTOP; none: unset
        picture::PixelRect expected;
    };
    const picture::PixelRect monitor{100, 0, 400, 300};
    const Case cases[] = {
        {"none said", {}, {}, monitor},
        {"one desktop's, a panel on the left", {150, 0, 490, 480}, {}, {150, 0, 350, 300}},
        {"three desktops', the second current",
         {0, 0, 640, 480, 0, 40, 640, 440, 0, 0, 320, 480},
         {1},
         {100, 40, 400, 260}},
        {"three desktops', none said current", {0, 40, 640, 440, 0, 0, 10, 10, 0, 0, 10, 10}, {}, {100, 40, 400, 260}},
        {"a current desktop past the areas", {0, 40, 640, 440, 0, 0, 10, 10}, {5}, monitor},
        {"a current desktop far past the areas", {0, 40, 640, 440, 0, 0, 10, 10}, {0xFFFFFFFF}, monitor},
        {"beside the monitor", {520, 0, 100, 480}, {}, monitor},
    };
    xtest::Xvfb server("640x480x24");
    const Connection c(server);
    ASSERT_EQ(xcb_connection_has_error(c.connection), 0);
    const xcb_atom_t areas = c.atom("_NET_WORKAREA"), current = c.atom("_NET_CURRENT_DESKTOP");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        xcb_delete_property(c.connection, c.root, areas);
        xcb_delete_property(c.connection, c.root, current);
        if (!test.areas.empty()) x11::writeLongs(c.connection, c.root, areas, XCB_ATOM_CARDINAL, test.areas);
        if (!test.current.empty()) x11::writeLongs(c.connection, c.root, current, XCB_ATOM_CARDINAL, test.current);
        x11::Desktop desktop;
        desktop.areas = x11::readLongs(c.connection, c.root, areas, XCB_ATOM_CARDINAL, 4 * 64);
        desktop.current = x11::readLongs(c.connection, c.root, current, XCB_ATOM_CARDINAL, 1);
        const picture::PixelRect got = x11::workAreaWithin(desktop, monitor);
        EXPECT_EQ((std::vector{got.x, got.y, got.width, got.height}),
                  (std::vector{test.expected.x, test.expected.y, test.expected.width, test.expected.height}));
    }
}

}  // namespace
