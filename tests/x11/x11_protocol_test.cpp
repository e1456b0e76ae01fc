// What the X11 backend and its message box both speak, on a private Xvfb: the error grab put
// around the requests whose failure matters, which catches the errors of its own requests and
// leaves those of earlier ones to the handler in place; the properties read through XCB, whose
// errors reach no handler; and the work area of the current desktop.
// clang-format off
#include <gtest/gtest.h>  // NOTE: before Xlib, which defines True, False and None as macros
// clang-format on

#include "platform/x11/x11_protocol.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

#include "tests/x11/xvfb.h"

namespace {

// How many errors reached the handler in place.
int errorsInPlace = 0;

// The handler in place: counts.
int countError(Display*, XErrorEvent*) {
    ++errorsInPlace;
    return 0;
}

// A window id that no client has.
constexpr ::Window noWindow = 0x3fffff;

TEST(X11ErrorGrab, CatchesItsOwnRequestsErrorsAndLeavesEarlierOnesToTheHandlerInPlace) {
    xtest::Xvfb server("640x480x24");
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(countError);
    const ::Window root = DefaultRootWindow(display);

    // A failing request made before the grab, its error not yet read: the grab's request succeeds.
    errorsInPlace = 0;
    XMapWindow(display, noWindow);
    {
        x11::ErrorGrab grab(display);
        const ::Window made = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
        EXPECT_EQ(grab.failure(), "");
        XDestroyWindow(display, made);
    }
    XSync(display, False);
    EXPECT_EQ(errorsInPlace, 1) << "the earlier request's error went astray";

    // A failing request inside the grab: the grab says so, the handler in place sees nothing.
    errorsInPlace = 0;
    {
        x11::ErrorGrab grab(display);
        XMapWindow(display, noWindow);
        EXPECT_NE(grab.failure().find("BadWindow"), std::string::npos);
    }
    XSync(display, False);
    EXPECT_EQ(errorsInPlace, 0);
    XCloseDisplay(display);
}

TEST(X11Properties, AWindowThatIsGoneHasNoPropertiesAndNoErrorReachesTheHandler) {
    xtest::Xvfb server("640x480x24");
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(countError);
    errorsInPlace = 0;
    const ::Window root = DefaultRootWindow(display);
    x11::writeLongs(display, root, XA_WM_NAME, XA_CARDINAL, {7, 8});
    EXPECT_EQ(x11::readLongs(display, root, XA_WM_NAME, XA_CARDINAL, 4), (std::vector<long>{7, 8}));
    EXPECT_TRUE(x11::readLongs(display, root, XA_WM_NAME, XA_ATOM, 4).empty()) << "of another type";
    EXPECT_TRUE(x11::readLongs(display, noWindow, XA_WM_NAME, XA_CARDINAL, 4).empty());
    EXPECT_TRUE(x11::readBytes(display, noWindow, XA_WM_NAME, XA_STRING).empty());
    XSync(display, False);
    EXPECT_EQ(errorsInPlace, 0);
    XCloseDisplay(display);
}

TEST(X11WorkArea, IsTheCurrentDesktopsClippedToTheMonitor) {
    struct Case {
        const char* what;
        std::vector<long> areas;    // _NET_WORKAREA, four items a desktop; none: unset
        std::vector<long> current;  // _NET_CURRENT_DESKTOP; none: unset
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
        {"beside the monitor", {520, 0, 100, 480}, {}, monitor},
    };
    xtest::Xvfb server("640x480x24");
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    const ::Window root = DefaultRootWindow(display);
    const Atom areas = XInternAtom(display, "_NET_WORKAREA", False);
    const Atom current = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XDeleteProperty(display, root, areas);
        XDeleteProperty(display, root, current);
        if (!c.areas.empty()) x11::writeLongs(display, root, areas, XA_CARDINAL, c.areas);
        if (!c.current.empty()) x11::writeLongs(display, root, current, XA_CARDINAL, c.current);
        const picture::PixelRect got =
            x11::workAreaOf(display, x11::askWorkArea(display, root, areas, current), monitor);
        EXPECT_EQ((std::vector{got.x, got.y, got.width, got.height}),
                  (std::vector{c.expected.x, c.expected.y, c.expected.width, c.expected.height}));
    }
    XCloseDisplay(display);
}

}  // namespace
