// What the X11 backend and its message box both speak, on a private Xvfb: the properties read
// through XCB, whose errors are answers and never events; and the work area of the current
// desktop.
#include "platform/x11/x11_protocol.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
        const picture::PixelRect got =
            x11::workAreaOf(c.connection, x11::askWorkArea(c.connection, c.root, areas, current), monitor);
        EXPECT_EQ((std::vector{got.x, got.y, got.width, got.height}),
                  (std::vector{test.expected.x, test.expected.y, test.expected.width, test.expected.height}));
    }
}

}  // namespace
