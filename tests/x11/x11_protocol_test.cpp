// The error grab the X11 backend puts around the requests whose failure matters, on a private
// Xvfb: it catches the errors of its own requests and leaves those of earlier ones to the
// handler in place.
// clang-format off
#include <gtest/gtest.h>  // NOTE: before Xlib, which defines True, False and None as macros
// clang-format on

#include "platform/x11/x11_protocol.h"

#include <X11/Xlib.h>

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

}  // namespace
