// The X11 backend under the forms layer on private Xvfb servers: the windows' pixels read back
// with XGetImage and compared with the layout's own art, their properties read as a window
// manager reads them, clicks and keys made with XTEST, and the installed launcher run as a
// child process for what ends it (signals, the X server going away).
// NOTE: the project's headers come first: Xlib defines True, False and None as macros.
// clang-format off
#include <gtest/gtest.h>  // NOTE: before Xlib too, for the same macros
// clang-format on

#include "platform/x11/x11_backend.h"

#include "art/art.h"
#include "launcher/aboutF.h"
#include "launcher/mainF.h"
#include "platform/forms.h"
#include "platform/picture.h"
#include "platform/posix/posix_process.h"
#include "platform/runtime.h"
#include "tests/art_check.h"
#include "tests/x11/dialog_double.h"
#include "tests/x11/xvfb.h"

// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
// clang-format on
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Most tests run the launcher inside the test process, which then holds two X connections: the
// launcher's own, opened by forms::start, and the tests' one, which sends input and reads windows.
// No event loop runs between them, so pump hands control over by syncing both sides and polling
// the launcher's events. The fixture starts and finishes the launcher around its tests, while the
// plain tests call forms::start and forms::finish themselves because they prepare the display
// first. DISPLAY, the root window's properties and the events selected on the root outlive a
// launcher run, so whatever a test changes there has to be put back. The last group spawns the
// built launcher on servers of its own and judges it by the screen, its exit status, its stderr
// and /proc.
extern char** environ;

namespace {

using ui::WindowLayout;
namespace mainF = launcher::mainF;
namespace aboutF = launcher::aboutF;

using artcheck::black;
// Must agree with the "1920x1200x24" that main gives to Xvfb. The centring checks and the work
// areas are computed from these two numbers and not asked of the server.
constexpr int screenWidth = 1920, screenHeight = 1200;  // the tests' Xvfb

// Filled in by main before any test runs. startLauncher names it as a default argument, which C++
// evaluates at each call, so the parsed path is seen there and not the empty string of static
// initialisation.
std::string launcherPath;   // the built launcher, from --launcher=<path>
std::string standinPath;    // the stand-in game, from --standin=<path>
// The helpers above the child-process part reach the server through this pointer, so exchanging it
// turns them all to another server, as the 16-bit test does. Window ids and atoms belong to one
// server and must not be carried across such an exchange.
Display* test = nullptr;    // the tests' own connection to the shared Xvfb
std::string sharedDisplay;  // its name

// --- talking to the X server as the test ---------------------------------------------------

Atom atom(const char* name) { return XInternAtom(test, name, 0); }

// Lets the server and the launcher catch up: what the test sent is done, what the launcher
// was sent is delivered, and what that caused (maps, focus) is delivered too.
void pump() {
    for (int round = 0; round < 3; ++round) {
        XSync(test, 0);
        if (xcb_connection_t* launcher = x11::connection(); launcher != nullptr && forms::running()) {
            std::free(xcb_get_input_focus_reply(launcher, xcb_get_input_focus(launcher), nullptr));
            backend::pollEvents();
        }
    }
}

// The X window of the layout's loaded form, or 0.
::Window windowOf(const WindowLayout& layout) {
    // A form that is not loaded gives 0, which tests also use to state that a window is gone. X
    // ids hold for the whole server, so the launcher's id works unchanged on the test's
    // connection.
    const rt::Form* form = forms::loadedForm(layout);
    return form != nullptr ? x11::windowId(form->window) : 0;
}

// The window's place on the screen and size.
picture::PixelRect geometryOf(::Window window) {
    ::Window root = 0, child = 0;
    // XGetGeometry gives a position relative to the parent window, so its x and y are not used.
    // Translating the window's own (0, 0) to the root gives the place on the screen whatever the
    // parent is.
    int x = 0, y = 0, rootX = 0, rootY = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(test, window, &root, &x, &y, &width, &height, &border, &depth);
    XTranslateCoordinates(test, window, root, 0, 0, &rootX, &rootY, &child);
    return {rootX, rootY, static_cast<int>(width), static_cast<int>(height)};
}

// True when the rectangle is centred on the tests' screen, to the pixel that rounding leaves.
bool centred(const picture::PixelRect& r) {
    // Comparing doubled values keeps the halves out of the integers. A window 303 wide on 1920
    // would belong at 808.5: at 808 the sum is 1616 + 303 - 1920 = -1 and at 809 it is +1, and
    // both pass.
    return std::abs(2 * r.x + r.width - screenWidth) <= 1 && std::abs(2 * r.y + r.height - screenHeight) <= 1;
}

// A property of 32-bit items, as Xlib hands them out (longs).
std::vector<long> longsOf(::Window window, const char* property, Atom type) {
    // A missing property comes back with format 0, and one of another type with a count of 0, so
    // both give an empty list. Tests rely on that to state that a property is not set.
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(test, window, atom(property), 0, 1 << 20, 0, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && format == 32) {
        // NOTE: Xlib hands 32-bit items out sign-extended; the server holds 32 bits.
        const auto* items = reinterpret_cast<const long*>(data);
        // Going through uint32_t drops the sign extension: where long has 64 bits, an item
        // 0xFF000000 arrives as a negative number and becomes 4278190080, which is what the same
        // unsigned pixel turns into when the expected list is built.
        for (unsigned long i = 0; i < count; ++i) values.push_back(static_cast<long>(static_cast<uint32_t>(items[i])));
    }
    if (data != nullptr) XFree(data);
    return values;
}

// True while the window is one of the root's.
bool exists(::Window window) {
    ::Window root = 0, parent = 0, *children = nullptr;
    // XQueryTree lists direct children only, so this answers for top-level windows that no window
    // manager has put into a frame. Without children the list is null and the count 0, which makes
    // the search range empty.
    unsigned count = 0;
    XQueryTree(test, DefaultRootWindow(test), &root, &parent, &children, &count);
    const bool found = std::find(children, children + count, window) != children + count;
    if (children != nullptr) XFree(children);
    return found;
}

// A property of 8-bit items as text.
std::string textOf(::Window window, const char* property) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // Any type is accepted, since text properties come both as STRING and as UTF8_STRING. The
    // length is taken from the item count and not from a terminating zero, so nothing is cut at an
    // embedded one.
    if (XGetWindowProperty(test, window, atom(property), 0, 1 << 16, 0, AnyPropertyType, &actual, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && format == 8)
        text.assign(reinterpret_cast<const char*>(data), count);
    if (data != nullptr) XFree(data);
    return text;
}

// The window's pixels as 0xFFRRGGBB.
picture::Image readBack(::Window window) {
    // XGetImage fails with an X error unless the window is viewable and the whole rectangle lies
    // on the screen, so a window has to be mapped, and the launcher pumped, before it is read.
    const picture::PixelRect size = geometryOf(window);
    picture::Image image;
    XImage* got = XGetImage(test, window, 0, 0, static_cast<unsigned>(size.width), static_cast<unsigned>(size.height),
                            AllPlanes, ZPixmap);
    if (got == nullptr) return image;
    image.width = size.width;
    image.height = size.height;
    // Pixels are stored row by row from the top. The top byte of each is masked off and replaced,
    // because a 32-bit window may hold anything there and a 24-bit one has no meaning for it; both
    // then compare with the same art.
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            image.pixels.push_back(black | (static_cast<uint32_t>(XGetPixel(got, x, y)) & 0xFFFFFF));
    XDestroyImage(got);
    return image;
}

// Moves the pointer to (x, y) of the window, through XTEST as a real mouse would.
void pointerTo(::Window window, int x, int y) {
    // XTEST takes root coordinates, hence the window's origin is added. Nothing is flushed here:
    // requests of one connection are carried out in order, so a button event sent next is sure to
    // follow the motion.
    const picture::PixelRect at = geometryOf(window);
    XTestFakeMotionEvent(test, -1, at.x + x, at.y + y, 0);
}

// Presses or releases a mouse button, through XTEST.
void button(unsigned number, bool down) { XTestFakeButtonEvent(test, number, down ? 1 : 0, 0); }

// A left click on the point, then the launcher's turn.
void clickAt(::Window window, int x, int y) {
    pointerTo(window, x, y);
    button(1, true);
    button(1, false);
    pump();
}

// The centre of an element, in pixels of its window at scale 1.
std::pair<int, int> centreOf(const WindowLayout& layout, int element) {
    // Both divisions round down, so the point can lie a fraction of a pixel up and left of the
    // true centre. Tests at another scale multiply this result by that scale before clicking.
    const auto& e = layout.elements[static_cast<std::size_t>(element)];
    return {(e.left + e.width / 2) / ui::twipsPerPixel, (e.top + e.height / 2) / ui::twipsPerPixel};
}

// A left click on an element of the layout's window.
void click(const WindowLayout& layout, int element) {
    // The window is looked up again for each click because a form that is unloaded and loaded
    // again gets a new one. The layout's form must be loaded, otherwise the id is 0 and the
    // geometry request fails.
    const auto [x, y] = centreOf(layout, element);
    clickAt(windowOf(layout), x, y);
}

// Presses and releases keys (held in order, let go in reverse), through XTEST.
void keys(const std::vector<KeySym>& symbols) {
    // All keys go down before any comes up, so that in Alt+F4 the F4 press arrives with Alt held.
    // Each one must also be released: the key state belongs to the server and a held Alt would
    // change every later test.
    for (const KeySym symbol : symbols) XTestFakeKeyEvent(test, XKeysymToKeycode(test, symbol), 1, 0);
    for (auto it = symbols.rbegin(); it != symbols.rend(); ++it)
        XTestFakeKeyEvent(test, XKeysymToKeycode(test, *it), 0, 0);
    pump();
}

// Sets the root window's resource database, as a desktop does; empty removes it.
void setResources(const std::string& resources) {
    // This is the property that xrdb writes. It stays on the root after the launcher ends, so a
    // test that sets it has to empty it again or later windows come out at the wrong scale.
    const Window root = DefaultRootWindow(test);
    if (resources.empty())
        XDeleteProperty(test, root, XA_RESOURCE_MANAGER);
    else
        XChangeProperty(test, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    // The launcher reads the property over another connection, and the server promises no order
    // between two connections. Only a finished XSync makes sure that a following forms::start sees
    // the new value.
    XSync(test, 0);
}

// Drops every event the test has been sent so far.
void dropTestEvents() {
    // The sync comes first so that events caused by requests still on their way are in the queue
    // too. Without it they would arrive after the loop and be taken for something the next step
    // caused.
    XSync(test, 0);
    while (XPending(test) > 0) {
        XEvent event;
        XNextEvent(test, &event);
    }
}

// --- the art ---------------------------------------------------------------------------------

// Checks every pixel of the window against the layout's art (see tests/art_check.h).
void expectArt(::Window window, const WindowLayout& layout, const std::vector<bool>& visible) {
    // Stops before a request names window 0, which would be an X error. The ASSERT leaves only
    // this helper, so the calling test runs on with the failure recorded.
    ASSERT_NE(window, 0u);
    artcheck::expectArt(readBack(window), layout, visible);
}

// --- the launcher in this process --------------------------------------------------------------

class X11Backend : public ::testing::Test {
  protected:
    // DISPLAY is set for every test, since others change or unset it in the same process. Old
    // events are dropped before the start, so what a test reads later comes from its own launcher.
    // When the start fails, GoogleTest skips the test body.
    void SetUp() override {
        setenv("DISPLAY", sharedDisplay.c_str(), 1);
        dropTestEvents();
        ASSERT_TRUE(forms::start(mainF::layout));
        pump();
    }
    void TearDown() override {
        // Finishes whatever launcher the test left open and checks its exit status as well. Tests
        // that finish the launcher themselves start a new one at the end of each round, so there
        // is normally one here; after a failed start there may be none.
        if (x11::connection() != nullptr) {
            EXPECT_EQ(forms::finish(), 0);
        }
        setResources("");
    }

    // Looked up at every call and never kept, because the id changes with each start and is 0
    // while the About window stands in its place.
    static ::Window mainWindow() { return windowOf(mainF::layout); }
};

TEST_F(X11Backend, MainWindowIsItsPicturesOnBlackAtFblendOn) {
    expectArt(mainWindow(), mainF::layout, artcheck::mainShown(true));
    // Guards the art check above: if both toggle pictures decoded to the same pixels, a window
    // drawn in the wrong state would pass it.
    ASSERT_NE(picture::decodePicture(mainF::layout.elements[mainF::fblend_on].picture).pixels,
              picture::decodePicture(mainF::layout.elements[mainF::fblend_off].picture).pixels);
}

// The server keeps each window's frame and paints what is uncovered itself: a window laid over
// the launcher's and taken away again leaves its art whole though the launcher reads no event.
TEST_F(X11Backend, WhatIsUncoveredIsPaintedAgainWithoutTheLauncher) {
    const picture::PixelRect at = geometryOf(mainWindow());
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x00FF00;
    // The cover lies wholly inside the 303x486 window: it reaches from 20 to 220 across and from
    // 150 to 450 down, so the pixels around it show that only the uncovered part was at stake.
    const ::Window cover =
        XCreateWindow(test, DefaultRootWindow(test), at.x + 20, at.y + 150, 200, 300, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(test, cover);
    XSync(test, 0);
    XDestroyWindow(test, cover);
    // Only the test's connection is synced. A pump here would give the launcher the chance to
    // repaint, and the check would then pass without the server having restored anything.
    XSync(test, 0);
    expectArt(mainWindow(), mainF::layout, artcheck::mainShown(true));
}

TEST_F(X11Backend, WindowsCarryWhatAWindowManagerReads) {
    // The buffer starts zeroed and its last byte is kept out of the call, so the name stays
    // terminated even when gethostname cuts it off.
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    const picture::Image icon = picture::decodeIcon(mainF::layout.icon);
    // _NET_WM_ICON holds the width, the height and then the ARGB pixels row by row. The pixels
    // widen from unsigned values, which matches how longsOf returns them.
    std::vector<long> iconProperty{icon.width, icon.height};
    iconProperty.insert(iconProperty.end(), icon.pixels.begin(), icon.pixels.end());
    // Compared as an ordered list below, so the backend has to write exactly these two states in
    // this order.
    const std::vector<long> skipBoth{static_cast<long>(atom("_NET_WM_STATE_SKIP_TASKBAR")),
                                     static_cast<long>(atom("_NET_WM_STATE_SKIP_PAGER"))};

    // The main window has to come first, because the About window of the second round is opened by
    // a click on the main window's button.
    for (const WindowLayout* layout : {&mainF::layout, &aboutF::layout}) {
        SCOPED_TRACE(layout->caption);
        if (layout == &aboutF::layout) click(mainF::layout, mainF::btnAbout);
        const ::Window window = windowOf(*layout);
        ASSERT_NE(window, 0u);
        const picture::PixelRect client = picture::clientRect(*layout);
        const picture::PixelRect at = geometryOf(window);
        EXPECT_EQ((std::vector{at.width, at.height}), (std::vector{client.width, client.height}));
        EXPECT_TRUE(centred(at)) << at.x << "," << at.y;

        EXPECT_EQ(textOf(window, "WM_NAME"), layout->caption);
        EXPECT_EQ(textOf(window, "_NET_WM_NAME"), layout->caption);
        // XGetClassHint allocates both strings for the caller, so each is freed on its own after
        // the comparisons.
        XClassHint classHint{};
        ASSERT_NE(XGetClassHint(test, window, &classHint), 0);
        EXPECT_STREQ(classHint.res_name, "kestal-launcher");
        EXPECT_STREQ(classHint.res_class, "Kestal-launcher");
        XFree(classHint.res_name);
        XFree(classHint.res_class);
        EXPECT_EQ(textOf(window, "WM_CLIENT_MACHINE"), host);
        EXPECT_EQ(longsOf(window, "_NET_WM_PID", XA_CARDINAL), (std::vector<long>{getpid()}));
        // The five fields are flags, functions, decorations, input mode and status. Flag 2 marks
        // the decorations field as valid, and 0 there asks for no frame; without the flag a window
        // manager would ignore the 0.
        EXPECT_EQ(longsOf(window, "_MOTIF_WM_HINTS", atom("_MOTIF_WM_HINTS")), (std::vector<long>{2, 0, 0, 0, 0}))
            << "decorations: none";
        EXPECT_EQ(longsOf(window, "_NET_WM_STATE", XA_ATOM), skipBoth);
        EXPECT_EQ(longsOf(window, "_NET_WM_ICON", XA_CARDINAL), iconProperty);

        XSizeHints hints{};
        long supplied = 0;
        ASSERT_NE(XGetWMNormalHints(test, window, &hints, &supplied), 0);
        // The mask picks out three flags that must all be set. Equal minimum and maximum sizes are
        // how X says that a window cannot be resized, and USPosition marks the place as one the
        // window manager should keep.
        EXPECT_EQ(hints.flags & (PMinSize | PMaxSize | USPosition), PMinSize | PMaxSize | USPosition);
        EXPECT_EQ((std::vector{hints.min_width, hints.max_width, hints.min_height, hints.max_height}),
                  (std::vector{client.width, client.width, client.height, client.height}))
            << "not resizable";
        Atom* protocols = nullptr;
        int count = 0;
        ASSERT_NE(XGetWMProtocols(test, window, &protocols, &count), 0);
        EXPECT_NE(std::find(protocols, protocols + count, atom("WM_DELETE_WINDOW")), protocols + count);
        XFree(protocols);

        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(test, &focus, &revert);
        EXPECT_EQ(focus, window) << "the shown window takes the focus without a window manager";
    }
}

// Where each window of the root was when it was first mapped, from the events the test saw.
std::map<::Window, std::pair<int, int>> placesAtFirstMap() {
    // Replays the events in order: creations and moves update `now`, and a window's first map
    // copies its place into `atMap`. Created at (0, 0), moved to (808, 357) and then mapped gives
    // (808, 357), while mapping before the move gives (0, 0). It needs SubstructureNotifyMask on
    // the root and empties the queue, so each call reports only what is new.
    XSync(test, 0);
    std::map<::Window, std::pair<int, int>> now, atMap;
    while (XPending(test) > 0) {
        XEvent event;
        XNextEvent(test, &event);
        if (event.type == CreateNotify)
            now[event.xcreatewindow.window] = {event.xcreatewindow.x, event.xcreatewindow.y};
        if (event.type == ConfigureNotify) now[event.xconfigure.window] = {event.xconfigure.x, event.xconfigure.y};
        // Later maps of the same window are ignored. A window whose creation was already read by
        // an earlier call has no entry in `now` and would be reported at (0, 0), so the queue must
        // not be drained between a window's creation and its map.
        if (event.type == MapNotify && !atMap.contains(event.xmap.window))
            atMap[event.xmap.window] = now[event.xmap.window];
    }
    return atMap;
}

TEST(X11BackendPlacement, EachWindowIsMappedAlreadyAtItsCentredPlace) {
    setenv("DISPLAY", sharedDisplay.c_str(), 1);
    dropTestEvents();
    ASSERT_TRUE(forms::start(mainF::layout));
    pump();
    // Three rounds: the first main window, the About window, and the main window that closing
    // About makes anew. In the first round no About form is loaded, so nothing is clicked and the
    // window of forms::start is judged.
    for (const WindowLayout* layout : {&mainF::layout, &aboutF::layout, &mainF::layout}) {
        SCOPED_TRACE(layout->caption);
        if (layout == &aboutF::layout) click(mainF::layout, mainF::btnAbout);
        if (layout == &mainF::layout && forms::loadedForm(aboutF::layout) != nullptr)
            click(aboutF::layout, aboutF::Image2);
        const ::Window window = windowOf(*layout);
        const auto places = placesAtFirstMap();
        ASSERT_TRUE(places.contains(window));
        const picture::PixelRect client = picture::clientRect(*layout);
        EXPECT_TRUE(centred({places.at(window).first, places.at(window).second, client.width, client.height}))
            << places.at(window).first << "," << places.at(window).second;
    }
    EXPECT_EQ(forms::finish(), 0);
}

// Replaces the monitors XRandR names with these (none: the screen's own again), as a desktop
// with several monitors has them.
struct TestMonitor {
    const char* name;
    picture::PixelRect bounds;
    bool primary;
};
void setMonitors(const std::vector<TestMonitor>& monitors) {
    const Window root = DefaultRootWindow(test);
    // The server's own monitors have outputs, while those made below are allocated with none, and
    // that is how the deletion tells them apart. False asks for the inactive monitors as well.
    int count = 0;
    XRRMonitorInfo* now = XRRGetMonitors(test, root, False, &count);
    for (int i = 0; i < count; ++i)
        if (now[i].noutput == 0) XRRDeleteMonitor(test, root, now[i].name);  // one of the tests'
    XRRFreeMonitors(now);
    for (const TestMonitor& monitor : monitors) {
        XRRMonitorInfo* info = XRRAllocateMonitor(test, 0);
        info->name = atom(monitor.name);
        info->primary = monitor.primary ? True : False;
        info->x = monitor.bounds.x;
        info->y = monitor.bounds.y;
        info->width = monitor.bounds.width;
        info->height = monitor.bounds.height;
        info->mwidth = monitor.bounds.width / 4;  // a quarter of a millimetre a pixel
        info->mheight = monitor.bounds.height / 4;
        XRRSetMonitor(test, root, info);
        XRRFreeMonitors(info);
    }
    // The launcher asks for the monitors over its own connection, so the new set must be in force
    // before forms::start is called.
    XSync(test, 0);
}

TEST(X11BackendPlacement, TheWindowIsCentredOnThePrimaryMonitor) {
    struct Case {
        const char* what;
        std::vector<TestMonitor> monitors;
        int x, y;  // where the main window's 303x486 go
    };
    // The first case gives x = 960 + 328 = 1288 and y = 357, the second x = 328 and y = 200 + 257
    // = 457. A launcher that centred on the whole screen, took the first monitor listed or forgot
    // a monitor's offset would miss at least one of them.
    const Case cases[] = {
        {"the right one primary",
         {{"KESTAL_LEFT", {0, 0, 960, 1200}, false}, {"KESTAL_RIGHT", {960, 0, 960, 1200}, true}},
         960 + (960 - 303) / 2,
         (1200 - 486) / 2},
        {"the left one primary, the right one higher",
         {{"KESTAL_LEFT", {0, 200, 960, 1000}, true}, {"KESTAL_RIGHT", {960, 0, 960, 1200}, false}},
         (960 - 303) / 2,
         200 + (1000 - 486) / 2},
    };
    setenv("DISPLAY", sharedDisplay.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setMonitors(c.monitors);
        ASSERT_TRUE(forms::start(mainF::layout));
        pump();
        const picture::PixelRect at = geometryOf(windowOf(mainF::layout));
        // The two distances are added, so one axis may be off by one pixel but not both. That is
        // enough: 960 - 303 is odd and can round either way, while both height differences are
        // even.
        EXPECT_LE(std::abs(at.x - c.x) + std::abs(at.y - c.y), 1) << at.x << "," << at.y;
        EXPECT_EQ(forms::finish(), 0);
    }
    // The monitors belong to the server and outlive the launcher. Left in place, they would move
    // the windows of every later test that expects the centre of the whole screen.
    setMonitors({});
}

TEST_F(X11Backend, OnlyALeftPressAndReleaseOnTheSameElementClicks) {
    const auto toggle = centreOf(mainF::layout, mainF::fblend_on);
    const auto play = centreOf(mainF::layout, mainF::btnPlay);
    const auto screenshot = centreOf(mainF::layout, mainF::Image1);
    const std::pair<int, int> background{2, 2};
    struct Case {
        const char* what;
        unsigned button;
        std::pair<int, int> press, release;
    };
    // Each case breaks one condition of a click: the button, the place of the press, the place of
    // the release, or the presence of a handler. The cases touching PLAY would try to start a game
    // if press or release alone counted.
    const Case cases[] = {
        {"right button", 3, toggle, toggle},
        {"middle button", 2, toggle, toggle},
        {"pressed on the toggle, released on PLAY", 1, toggle, play},
        {"pressed on PLAY, released on the toggle", 1, play, toggle},
        {"pressed on the background, released on the toggle", 1, background, toggle},
        {"pressed on the toggle, released on the background", 1, toggle, background},
        {"a picture without a handler", 1, screenshot, screenshot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pointerTo(mainWindow(), c.press.first, c.press.second);
        button(c.button, true);
        pointerTo(mainWindow(), c.release.first, c.release.second);
        button(c.button, false);
        pump();
        // A new launcher begins at withFBlend, so this holds only while no case has toggled. It is
        // checked after each case because two wrong toggles would cancel out.
        EXPECT_EQ(mainF::fblend, launcher::withFBlend);
    }
    // Proper clicks on the same spot switch off, on and off again, which shows that the cases
    // above stayed without effect for the right reason. The place of fblend_on is clicked in both
    // states, so it must also work while the other picture is shown.
    for (const bool fblendOn : {false, true, false}) {
        click(mainF::layout, mainF::fblend_on);
        EXPECT_EQ(mainF::fblend, fblendOn ? launcher::withFBlend : launcher::withoutFBlend);
        expectArt(mainWindow(), mainF::layout, artcheck::mainShown(fblendOn));
    }
}

TEST_F(X11Backend, AboutReplacesTheMainWindowAndCloseBringsItBackAtFblendOn) {
    // Toggled off first, so that finding withFBlend after About has closed proves a reset.
    // Otherwise a state that was merely kept would look the same.
    click(mainF::layout, mainF::fblend_on);
    click(mainF::layout, mainF::btnAbout);
    EXPECT_EQ(mainWindow(), 0u);
    // The credit picture is one column wider than the window: its last column is cut off.
    expectArt(windowOf(aboutF::layout), aboutF::layout, {true, true});
    click(aboutF::layout, aboutF::Image2);
    EXPECT_EQ(windowOf(aboutF::layout), 0u);
    EXPECT_EQ(mainF::fblend, launcher::withFBlend);
    expectArt(mainWindow(), mainF::layout, artcheck::mainShown(true));
    EXPECT_TRUE(centred(geometryOf(mainWindow())));
}

// The pointer's image now: its size, hot spot and pixels.
std::vector<unsigned long> cursorNow() {
    XSync(test, 0);
    XFixesCursorImage* image = XFixesGetCursorImage(test);
    if (image == nullptr) return {};
    std::vector<unsigned long> seen{image->width, image->height, image->xhot, image->yhot};
    // NOTE: Xlib hands the 32-bit pixels out as longs, sign-extended.
    for (int i = 0; i < image->width * image->height; ++i) seen.push_back(image->pixels[i] & 0xFFFFFFFFul);
    XFree(image);
    return seen;
}

// The image of the X server's cursor font's `shape`, black on white, seen over a window of the
// test's own.
// NOTE: made through XCB: Xlib would take the cursor theme's image for a glyph of the cursor font.
std::vector<unsigned long> glyphCursor(unsigned shape) {
    xcb_connection_t* maker = xcb_connect(sharedDisplay.c_str(), nullptr);
    const xcb_font_t font = xcb_generate_id(maker);
    xcb_open_font(maker, font, 6, "cursor");
    const xcb_cursor_t cursor = xcb_generate_id(maker);
    const auto glyph = static_cast<uint16_t>(shape);
    xcb_create_glyph_cursor(maker, cursor, font, font, glyph, static_cast<uint16_t>(glyph + 1), 0, 0, 0, 0xFFFF, 0xFFFF,
                            0xFFFF);
    std::free(xcb_get_input_focus_reply(maker, xcb_get_input_focus(maker), nullptr));
    const Window probe = XCreateSimpleWindow(test, DefaultRootWindow(test), 0, 0, 16, 16, 0, 0, 0);
    XDefineCursor(test, probe, cursor);
    XMapRaised(test, probe);
    XSync(test, 0);
    XTestFakeMotionEvent(test, -1, 8, 8, 0);
    std::vector<unsigned long> seen = cursorNow();
    XDestroyWindow(test, probe);
    XSync(test, 0);
    xcb_disconnect(maker);
    return seen;
}

// The image in a cursor file of the tests' own theme (tests/cursors, drawn by
// tools/testcursors.py): its size, hot spot and pixels.
std::vector<unsigned long> themeCursor(const char* name) {
    std::ifstream file(std::string(KESTAL_TEST_CURSORS) + "/kestal-test/cursors/" + name, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto word = [&](std::size_t at) -> unsigned long {
        uint32_t value = 0;
        if (at + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 4);  // little-endian, as this machine
        return value;
    };
    // NOTE: an Xcursor file: a header of 16 bytes, then its one chunk's entry in the table of
    // contents (type, size, position); the chunk's header is nine words (its length, type, size,
    // version, width, height, hot spot x and y, delay), then the ARGB pixels.
    const std::size_t chunk = word(24);
    const unsigned long width = word(chunk + 16), height = word(chunk + 20);
    std::vector<unsigned long> seen{width, height, word(chunk + 24), word(chunk + 28)};
    for (std::size_t i = 0; i < width * height; ++i) seen.push_back(word(chunk + 36 + 4 * i));
    return seen;
}

// The pointer is the cursor theme's the resource database names (as the desktops set it),
// found on XCURSOR_PATH, else the X server's cursor font's.
TEST(X11BackendCursor, IsTheCrosshairOverAButtonAndTheArrowElsewhereOfTheThemeOrTheCursorFont) {
    int eventBase = 0, errorBase = 0;
    ASSERT_NE(XFixesQueryExtension(test, &eventBase, &errorBase), 0);
    struct Case {
        const char* what;
        const char* path;       // XCURSOR_PATH
        const char* resources;  // the root window's resource database
        std::vector<unsigned long> crosshair, arrow;
    };
    const Case cases[] = {
        {"the theme Xcursor.theme names", KESTAL_TEST_CURSORS, "Xcursor.theme:\tkestal-test\n",
         themeCursor("crosshair"), themeCursor("left_ptr")},
        {"no theme found", "/nonexistent", "", glyphCursor(XC_crosshair), glyphCursor(XC_left_ptr)},
    };
    setenv("DISPLAY", sharedDisplay.c_str(), 1);
    if (std::getenv("HOME") == nullptr) setenv("HOME", "/", 1);  // NOTE: libxcb-cursor looks nowhere without it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.crosshair, c.arrow);
        setenv("XCURSOR_PATH", c.path, 1);
        setResources(c.resources);
        ASSERT_TRUE(forms::start(mainF::layout));
        pump();
        struct Point {
            const char* what;
            std::pair<int, int> at;
            const std::vector<unsigned long>& cursor;
        };
        const Point points[] = {{"over PLAY", centreOf(mainF::layout, mainF::btnPlay), c.crosshair},
                                {"over the background", {2, 2}, c.arrow},
                                {"over the toggle", centreOf(mainF::layout, mainF::fblend_on), c.crosshair},
                                {"over the screenshot", centreOf(mainF::layout, mainF::Image1), c.arrow}};
        for (const Point& point : points) {
            SCOPED_TRACE(point.what);
            pointerTo(windowOf(mainF::layout), point.at.first, point.at.second);
            pump();
            EXPECT_EQ(cursorNow(), point.cursor);
        }
        EXPECT_EQ(forms::finish(), 0);
    }
    unsetenv("XCURSOR_PATH");
    setResources("");
}

TEST_F(X11Backend, EachWayToCloseEndsTheLauncher) {
    enum class Way { exitClicked, windowManagerClose, altF4, sigterm, sigint };
    // Each round ends one launcher and starts the next, so every way is tried on a fresh window
    // and TearDown still finds a launcher to finish.
    for (const Way way : {Way::exitClicked, Way::windowManagerClose, Way::altF4, Way::sigterm, Way::sigint}) {
        SCOPED_TRACE(static_cast<int>(way));
        const ::Window window = mainWindow();
        ASSERT_NE(window, 0u);
        XEvent event{};
        switch (way) {
            case Way::exitClicked:
                click(mainF::layout, mainF::btnExit);
                break;
            case Way::windowManagerClose:
                event.xclient.type = ClientMessage;
                event.xclient.window = window;
                event.xclient.message_type = atom("WM_PROTOCOLS");
                event.xclient.format = 32;
                event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
                event.xclient.data.l[1] = CurrentTime;
                // With an empty event mask the server delivers the event to the client that
                // created the window, which is how window managers send WM_DELETE_WINDOW. The
                // message carries the protocol's atom first and a time second.
                XSendEvent(test, window, 0, NoEventMask, &event);
                pump();
                break;
            case Way::altF4:
                // No window manager runs here to catch the combination, so it reaches the
                // launcher's window itself, provided that window has the focus.
                keys({XK_Alt_L, XK_F4});
                break;
            case Way::sigterm:
            case Way::sigint:
                raise(way == Way::sigterm ? SIGTERM : SIGINT);  // blocked: it waits for the event loop
                // No X event is sent in this case, so the pending signal is what waitEvents has to
                // wake for.
                ASSERT_TRUE(backend::waitEvents());
                break;
        }
        EXPECT_FALSE(forms::running());
        EXPECT_EQ(forms::finish(), 0);
        // The launcher's connection is done with by now, so this syncs only the test's side before
        // the window list is read.
        pump();
        EXPECT_FALSE(exists(window)) << "the window is destroyed";
        ASSERT_TRUE(forms::start(mainF::layout));
        pump();
    }
}

// The keys are read by their first keysym from the keyboard mapping as it is: read at the first
// key, and again once the server says it changed.
TEST_F(X11Backend, AltF4ClosesByTheKeyboardMappingAsItIsNow) {
    int lowest = 0, highest = 0;
    XDisplayKeycodes(test, &lowest, &highest);
    const KeyCode f4 = XKeysymToKeycode(test, XK_F4);
    ASSERT_NE(f4, 0);
    KeyCode spare = 0;  // a key with no keysym, to take F4
    for (int code = highest; code >= lowest && spare == 0; --code) {
        int per = 0;
        KeySym* syms = XGetKeyboardMapping(test, static_cast<KeyCode>(code), 1, &per);
        if (per > 0 && syms[0] == NoSymbol) spare = static_cast<KeyCode>(code);
        XFree(syms);
    }
    ASSERT_NE(spare, 0);
    keys({XK_a});  // the launcher reads the mapping now, F4 where it is
    ASSERT_TRUE(forms::running());
    // F4 moves to the spare key; the old one gets F13.
    KeySym moved[] = {XK_F4}, old[] = {XK_F13};
    XChangeKeyboardMapping(test, spare, 1, moved, 1);
    XChangeKeyboardMapping(test, f4, 1, old, 1);
    XSync(test, 0);
    const KeyCode alt = XKeysymToKeycode(test, XK_Alt_L);
    XTestFakeKeyEvent(test, alt, 1, 0);
    XTestFakeKeyEvent(test, spare, 1, 0);
    XTestFakeKeyEvent(test, spare, 0, 0);
    XTestFakeKeyEvent(test, alt, 0, 0);
    pump();
    const bool closed = !forms::running();
    KeySym none[] = {NoSymbol}, back[] = {XK_F4};
    XChangeKeyboardMapping(test, spare, 1, none, 1);
    XChangeKeyboardMapping(test, f4, 1, back, 1);
    XSync(test, 0);
    EXPECT_TRUE(closed) << "Alt and the key that is F4 now";
    pump();
}

TEST_F(X11Backend, AWindowAnotherClientDestroysIsClosedAsIfTheUserHadClosedIt) {
    enum class Which { mainWindow, aboutWindow, mainUnderABox };
    for (const Which which : {Which::mainWindow, Which::aboutWindow, Which::mainUnderABox}) {
        SCOPED_TRACE(static_cast<int>(which));
        if (which == Which::aboutWindow) click(mainF::layout, mainF::btnAbout);
        const WindowLayout& layout = which == Which::aboutWindow ? aboutF::layout : mainF::layout;
        ASSERT_NE(windowOf(layout), 0u);
        const unsigned long errorsBefore = x11::errorsSeen();
        testing::internal::CaptureStderr();
        if (which == Which::mainUnderABox) {
            // The box of a failed start is up when the window goes: the box stays till dismissed.
            xtest::dialogs.clear();
            xtest::whileDialogUp = [] {
                XDestroyWindow(test, windowOf(mainF::layout));
                XSync(test, 0);
            };
            click(mainF::layout, mainF::btnPlay);
            xtest::whileDialogUp = nullptr;
            EXPECT_EQ(xtest::dialogs.size(), 1u);
        } else {
            XDestroyWindow(test, windowOf(layout));  // on the test's connection: another client
            pump();
        }
        const std::string stderrText = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(forms::running()) << "no window is left";
        EXPECT_EQ(forms::loadedForm(layout), nullptr);
        EXPECT_EQ(x11::errorsSeen(), errorsBefore) << "a request named the destroyed window";
        EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), which == Which::mainUnderABox ? 1 : 0)
            << stderrText;
        EXPECT_EQ(forms::finish(), 0) << "ended as a close ends it";
        ASSERT_TRUE(forms::start(mainF::layout));
        pump();
    }
}

TEST_F(X11Backend, AnXErrorOfNoWindowsMakingPassesSilentlyAndTheLauncherGoesOn) {
    testing::internal::CaptureStderr();
    const unsigned long errorsBefore = x11::errorsSeen();
    xcb_map_window(x11::connection(), 0x7fffff);  // no such window
    pump();
    EXPECT_EQ(x11::errorsSeen(), errorsBefore + 1);
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_EQ(stderrText, "") << "a line naming no request of the launcher's tells the user nothing";
    ASSERT_TRUE(forms::running());
    click(mainF::layout, mainF::fblend_on);
    EXPECT_EQ(mainF::fblend, launcher::withoutFBlend);
}

// The server's answer is not waited for when a window is made: its error comes later, and is
// reported then.
TEST_F(X11Backend, AWindowTheServerRefusesIsTheLaunchersErrorAndSaysWhy) {
    rt::Form form;
    form.layout = &mainF::layout;
    xtest::dialogs.clear();
    testing::internal::CaptureStderr();
    backend::Window* refused =
        backend::createWindow(form, {"refused", art::kestal_ico, 0xFF000000, false, 0, 0, 1.0f});  // 0 x 0
    pump();
    const std::string stderrText = testing::internal::GetCapturedStderr();
    backend::destroyWindow(refused);  // the layer unloads only the forms it holds
    ASSERT_EQ(xtest::dialogs.size(), 1u);
    EXPECT_EQ(xtest::dialogs[0].text.rfind("X11: cannot create a window: BadValue (", 0), 0u) << xtest::dialogs[0].text;
    EXPECT_EQ(stderrText, "kestal-launcher: " + xtest::dialogs[0].text + "\n") << "said once";
    ASSERT_TRUE(forms::running());
    click(mainF::layout, mainF::fblend_on);
    EXPECT_EQ(mainF::fblend, launcher::withoutFBlend);
}

TEST_F(X11Backend, TheWindowManagersPingIsAnswered) {
    const ::Window window = mainWindow();
    XEvent ping{};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = window;
    ping.xclient.message_type = atom("WM_PROTOCOLS");
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = static_cast<long>(atom("_NET_WM_PING"));
    ping.xclient.data.l[1] = 4321;
    ping.xclient.data.l[2] = static_cast<long>(window);
    // Emptied before the ping is sent, since everything queued afterwards is searched for the
    // answer.
    dropTestEvents();
    XSendEvent(test, window, 0, NoEventMask, &ping);
    pump();
    bool answered = false;
    while (XPending(test) > 0) {
        XEvent event;
        XNextEvent(test, &event);
        // The answer is the same message with its window field set to the root, so the time 4321
        // and the pinged window in the data must come back unchanged. The test receives it through
        // its event selection on the root.
        answered =
            answered || (event.type == ClientMessage && event.xclient.window == DefaultRootWindow(test) &&
                         event.xclient.data.l[1] == 4321 && static_cast<::Window>(event.xclient.data.l[2]) == window);
    }
    EXPECT_TRUE(answered) << "the ping goes back to the root window";
    EXPECT_TRUE(forms::running());
}

// While a box is up: the user clicks the toggle and EXIT, and a window of another program
// covers the launcher's and goes again.
void clickAndUncoverMeanwhile() {
    const ::Window window = windowOf(mainF::layout);
    // The clicks are made without clickAt, whose pump would poll the launcher's events in the
    // middle of the box. They must stay queued at the server's end or in the launcher's connection
    // for the test to show what becomes of them.
    for (const int element : {mainF::fblend_on, mainF::btnExit}) {
        const auto [x, y] = centreOf(mainF::layout, element);
        pointerTo(window, x, y);
        button(1, true);
        button(1, false);
    }
    const picture::PixelRect at = geometryOf(window);
    const ::Window cover =
        XCreateSimpleWindow(test, DefaultRootWindow(test), at.x, at.y, static_cast<unsigned>(at.width),
                            static_cast<unsigned>(at.height), 0, 0, 0xFFFFFF);
    XMapRaised(test, cover);
    XSync(test, 0);
    XDestroyWindow(test, cover);
    XSync(test, 0);
}

TEST_F(X11Backend, AFailedStartIsShownInABoxOverTheWindowThatMeanwhileTakesNoClicks) {
    const std::string program = rt::appPath() + "/kestal.exe";
    // A game found here would be started, no box would appear, and everything after the click
    // would check nothing.
    ASSERT_FALSE(std::filesystem::exists(program)) << "no game may be beside this test";
    xtest::dialogs.clear();
    xtest::whileDialogUp = clickAndUncoverMeanwhile;
    testing::internal::CaptureStderr();
    click(mainF::layout, mainF::btnPlay);
    const std::string stderrText = testing::internal::GetCapturedStderr();
    // The hook is a global, so it is cleared at once; otherwise the next test that brings up a box
    // would run it as well.
    xtest::whileDialogUp = nullptr;

    ASSERT_EQ(xtest::dialogs.size(), 1u);
    const xtest::ShownDialog& box = xtest::dialogs[0];
    EXPECT_EQ(box.parent, mainWindow());
    EXPECT_EQ(box.title, "kestal launcher");
    EXPECT_EQ(box.text.rfind("The game could not be started: " + program, 0), 0u) << box.text;
    EXPECT_EQ(stderrText, "kestal-launcher: " + box.text + "\n") << "the same line on stderr, and no other";
    // Gives any click kept from the time of the box its chance to act. Only after that do the two
    // checks below mean that the clicks were dropped.
    pump();
    EXPECT_TRUE(forms::running()) << "EXIT clicked while the box was up is not replayed";
    EXPECT_EQ(mainF::fblend, launcher::withFBlend) << "nor is the toggle";
    expectArt(mainWindow(), mainF::layout, artcheck::mainShown(true));  // repainted while the box was up
}

TEST_F(X11Backend, ASignalWhileTheBoxIsUpEndsTheLauncher) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // Lambdas without captures convert to plain function pointers, which gives both branches a
        // common type. Capturing `signal` in one lambda instead would rule that conversion out
        // where the hook needs it, so each branch names its signal.
        xtest::whileDialogUp = signal == SIGTERM ? [] { raise(SIGTERM); } : [] { raise(SIGINT); };
        testing::internal::CaptureStderr();
        click(mainF::layout, mainF::btnPlay);
        // The text is not needed, but the capture has to be ended: GoogleTest allows only one at a
        // time, and the next round begins another.
        testing::internal::GetCapturedStderr();
        xtest::whileDialogUp = nullptr;
        EXPECT_FALSE(forms::running());
        EXPECT_EQ(mainWindow(), 0u);
        EXPECT_EQ(forms::finish(), 0);
        ASSERT_TRUE(forms::start(mainF::layout));
        pump();
    }
}

TEST_F(X11Backend, AnEndedGameWakesTheEventLoopAndIsReaped) {
    const long pid = rt::shell({"/bin/true", {}});
    // One descriptor for one running game. It also shows that no game of an earlier test is still
    // being watched, which would keep the loop below going.
    ASSERT_EQ(posix::watchStartedGames().descriptors.size(), 1u);
    // Nothing but the game's end can wake the loop here. A loop that missed it would sleep on:
    // after 10 s a SIGTERM wakes it instead, and the test fails.
    std::mutex mutex;
    std::condition_variable reaped;
    bool done = false;
    // The thread inherits the signal mask of this one, in which SIGTERM is blocked. The signal it
    // sends therefore waits for the event loop instead of killing the test process.
    std::thread deadline([&] {
        std::unique_lock lock(mutex);
        if (!reaped.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) kill(getpid(), SIGTERM);
    });
    while (forms::running() && !posix::watchStartedGames().descriptors.empty()) ASSERT_TRUE(backend::waitEvents());
    {
        // Set under the mutex, so the thread either finds `done` true before it waits or is
        // waiting when notify_all comes. Without the lock the wake-up could fall between its check
        // and its wait.
        std::lock_guard lock(mutex);
        done = true;
    }
    reaped.notify_all();
    // Joined before the check, so that a SIGTERM from the deadline is no longer on its way, and
    // before the mutex and the flag it refers to go out of scope.
    deadline.join();
    EXPECT_TRUE(forms::running()) << "the game's end did not wake the loop";
    // For a child that still runs waitpid would give 0, and for an ended one not yet reaped its
    // pid. -1 means there is no such child any more.
    EXPECT_EQ(waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG), -1) << "reaped already";
}

// A stand-in window manager on the test's connection: it maps and configures what it is asked
// to and keeps the requests for the focus (_NET_ACTIVE_WINDOW: window, source, time).
struct StandInWindowManager {
    ::Window check = 0;
    std::vector<std::vector<long>> activations;

    StandInWindowManager() {
        const ::Window root = DefaultRootWindow(test);
        check = XCreateSimpleWindow(test, root, -10, -10, 1, 1, 0, 0, 0);
        const long id = static_cast<long>(check);
        // By convention both the root and the named window carry this property and both point to
        // the window. Checking the second tells a live window manager from a property that a dead
        // one left behind.
        for (const ::Window on : {check, root})
            XChangeProperty(test, on, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&id), 1);
        // With SubstructureRedirectMask the server no longer maps or configures other clients'
        // windows but sends the requests here, and nothing happens to them until serve passes them
        // on. Only one client may hold this mask at a time.
        XSelectInput(test, root, SubstructureNotifyMask | SubstructureRedirectMask);
        dropTestEvents();
    }
    ~StandInWindowManager() {
        const ::Window root = DefaultRootWindow(test);
        // Goes back to the selection main made. If the redirection stayed, the windows of later
        // tests would never be mapped.
        XSelectInput(test, root, SubstructureNotifyMask);
        XDeleteProperty(test, root, atom("_NET_SUPPORTING_WM_CHECK"));
        XDestroyWindow(test, check);
        XSync(test, 0);
    }
    // Answers what the launcher asked, and lets it answer in turn.
    void serve() {
        // Each answer can cause the next question: a window that has been mapped may lead the
        // launcher to ask for the focus, so one pass would miss that request.
        for (int round = 0; round < 3; ++round) {
            pump();
            while (XPending(test) > 0) {
                XEvent event;
                XNextEvent(test, &event);
                if (event.type == MapRequest) XMapWindow(test, event.xmaprequest.window);
                if (event.type == ConfigureRequest) {
                    const XConfigureRequestEvent& r = event.xconfigurerequest;
                    // The fields are in the order of XWindowChanges, ending with sibling and
                    // stacking mode. All are copied, but value_mask lets only those the launcher
                    // asked for take effect.
                    XWindowChanges changes{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
                    XConfigureWindow(test, r.window, static_cast<unsigned>(r.value_mask), &changes);
                }
                if (event.type == ClientMessage && event.xclient.message_type == atom("_NET_ACTIVE_WINDOW"))
                    activations.push_back(
                        {static_cast<long>(event.xclient.window), event.xclient.data.l[0], event.xclient.data.l[1]});
            }
        }
    }
};

TEST(X11BackendWindowManager, TheFocusIsAskedOfTheWindowManagerWithTheTimeOfTheClick) {
    setenv("DISPLAY", sharedDisplay.c_str(), 1);
    // Made before the launcher starts, so that the first window already meets it, and destroyed at
    // the end of the test after forms::finish.
    StandInWindowManager manager;
    ASSERT_TRUE(forms::start(mainF::layout));
    manager.serve();
    const ::Window main = windowOf(mainF::layout);
    EXPECT_TRUE(centred(geometryOf(main))) << "placed where it asked, before it was mapped";
    EXPECT_EQ(longsOf(main, "_NET_WM_USER_TIME", XA_CARDINAL), std::vector<long>{}) << "no user action yet";
    ASSERT_EQ(manager.activations.size(), 1u);
    // CurrentTime is 0, all that can be given before the user has done anything. The About
    // window's request further down has to carry a real time instead.
    EXPECT_EQ(manager.activations[0], (std::vector<long>{static_cast<long>(main), 1, CurrentTime}));

    click(mainF::layout, mainF::btnAbout);
    manager.serve();
    const ::Window about = windowOf(aboutF::layout);
    ASSERT_NE(about, 0u);
    const std::vector<long> userTime = longsOf(about, "_NET_WM_USER_TIME", XA_CARDINAL);
    ASSERT_EQ(userTime.size(), 1u);
    EXPECT_NE(userTime[0], 0);
    ASSERT_EQ(manager.activations.size(), 2u);
    EXPECT_EQ(manager.activations[1], (std::vector<long>{static_cast<long>(about), 1, userTime[0]}))
        << "asked as an application (source 1), with the time of the click";
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(test, &focus, &revert);
    EXPECT_NE(focus, about) << "the focus is the window manager's to give";
    EXPECT_EQ(forms::finish(), 0);
}

TEST(X11BackendStartup, TheFirstWindowEndsTheDesktopsStartupNotification) {
    // The blank, the quotes and the backslash are there for the escaping: in the message the value
    // stands in quotes, and each quote or backslash inside it gets a backslash in front.
    const std::string id = "kestal \"test\"\\_TIME1234";
    setenv("DISPLAY", sharedDisplay.c_str(), 1);
    setenv("DESKTOP_STARTUP_ID", id.c_str(), 1);
    // Startup messages are sent to the root for clients that select PropertyChangeMask, which
    // main's selection does not include. The last line of the test goes back to that selection.
    XSelectInput(test, DefaultRootWindow(test), SubstructureNotifyMask | PropertyChangeMask);
    dropTestEvents();
    ASSERT_TRUE(forms::start(mainF::layout));
    pump();
    EXPECT_EQ(std::getenv("DESKTOP_STARTUP_ID"), nullptr) << "a started game must not take it";
    EXPECT_EQ(textOf(windowOf(mainF::layout), "_NET_STARTUP_ID"), id);

    std::string message;
    const Atom begin = atom("_NET_STARTUP_INFO_BEGIN"), more = atom("_NET_STARTUP_INFO");
    XSync(test, 0);
    while (XPending(test) > 0) {
        XEvent event;
        XNextEvent(test, &event);
        if (event.type != ClientMessage || (event.xclient.message_type != begin && event.xclient.message_type != more))
            continue;
        if (event.xclient.message_type == begin) message.clear();
        // A client message carries 20 bytes, and the first part is marked by its own type. The
        // text expected below has 39 characters and a closing zero, so it takes two messages; what
        // follows the zero is ignored.
        message.append(event.xclient.data.b, 20);
    }
    EXPECT_EQ(message.substr(0, message.find('\0')), "remove: ID=\"kestal \\\"test\\\"\\\\_TIME1234\"");

    click(mainF::layout, mainF::btnAbout);
    EXPECT_EQ(textOf(windowOf(aboutF::layout), "_NET_STARTUP_ID"), "") << "only the first window carries it";
    EXPECT_EQ(forms::finish(), 0);
    XSelectInput(test, DefaultRootWindow(test), SubstructureNotifyMask);
}

TEST(X11BackendScale, TheWindowIsDrawnAtTheDesktopsDpi) {
    struct Case {
        const char* resources;
        int workAreaHeight;  // of a panel-less desktop: the screen's
        int width, height;
        float scale;
    };
    // The scale is the DPI divided by 96, and sizes round to the nearest pixel. 144 gives 1.5, so
    // 303 becomes 454.5 and then 455, and 486 becomes 729. 192 gives 2 and a height of 972, which
    // does not fit 900; at 1.75 the height is 850.5, so 851, and the width 530.
    const Case cases[] = {{"", screenHeight, 303, 486, 1.0f},
                          {"Xft.dpi:\t96\n", screenHeight, 303, 486, 1.0f},
                          {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", screenHeight, 455, 729, 1.5f},
                          {"Xft.dpi: 192", screenHeight, 606, 972, 2.0f},
                          {"Xft*dpi: 144\n", screenHeight, 455, 729, 1.5f},
                          // No desktop's DPI: drawn as if unset.
                          {"Xft.dpi: inf\n", screenHeight, 303, 486, 1.0f},
                          {"Xft.dpi: 7e8\n", screenHeight, 303, 486, 1.0f},
                          // 972 pixels high would not fit the work area: the next step down that does.
                          {"Xft.dpi: 192", 900, 530, 851, 1.75f}};
    setenv("DISPLAY", sharedDisplay.c_str(), 1);
    const Window root = DefaultRootWindow(test);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.resources) + ", work area height " + std::to_string(c.workAreaHeight));
        setResources(c.resources);
        // Left, top, width and height of one desktop. Xlib takes 32-bit items as longs, so the
        // array must be of longs whatever their size.
        const long workArea[] = {0, 0, screenWidth, c.workAreaHeight};
        XChangeProperty(test, root, atom("_NET_WORKAREA"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(workArea), 4);
        XSync(test, 0);
        ASSERT_TRUE(forms::start(mainF::layout));
        pump();
        const ::Window window = windowOf(mainF::layout);
        const picture::PixelRect at = geometryOf(window);
        EXPECT_EQ((std::vector{at.width, at.height}), (std::vector{c.width, c.height}));
        EXPECT_TRUE(centred(at)) << at.x << "," << at.y;
        picture::Image expected;
        // The expected frame is put together by picture::composeFrame, so this checks the chosen
        // scale and the way to the screen. expectArt compares with the layout's art at scale 1.
        picture::composeFrame(mainF::layout, picture::loadPictures(mainF::layout), c.scale, expected);
        // readBack returns every pixel opaque, so the composed frame needs the same top byte to
        // compare equal.
        for (uint32_t& pixel : expected.pixels) pixel |= black;
        const picture::Image shown = readBack(window);
        EXPECT_TRUE(shown.pixels == expected.pixels) << "the window shows the frame composed at its scale";
        // A click lands on the element drawn at that scale.
        const auto [x, y] = centreOf(mainF::layout, mainF::fblend_on);
        clickAt(window, static_cast<int>(static_cast<float>(x) * c.scale),
                static_cast<int>(static_cast<float>(y) * c.scale));
        EXPECT_EQ(mainF::fblend, launcher::withoutFBlend);
        EXPECT_EQ(forms::finish(), 0);
    }
    // The work area would otherwise keep limiting the windows of later tests, since no window
    // manager is there to update it.
    XDeleteProperty(test, root, atom("_NET_WORKAREA"));
    setResources("");
}

TEST(X11BackendScale, EachWindowTakesTheDesktopsScaleAsItIsWhenItIsMade) {
    setenv("DISPLAY", sharedDisplay.c_str(), 1);
    ASSERT_TRUE(forms::start(mainF::layout));
    pump();
    setResources("Xft.dpi: 144\n");  // the user picks 150 % while the launcher runs
    click(mainF::layout, mainF::btnAbout);
    const picture::PixelRect about = geometryOf(windowOf(aboutF::layout));
    const picture::PixelRect expected = picture::clientRect(aboutF::layout, 1.5f);
    EXPECT_EQ((std::vector{about.width, about.height}), (std::vector{expected.width, expected.height}));
    EXPECT_TRUE(centred(about)) << about.x << "," << about.y;
    // Reset while About is still open, so the main window made when it closes must come back at
    // scale 1. About itself stays at 1.5, which is why the click's coordinates are multiplied by
    // 3/2.
    setResources("");
    const auto [x, y] = centreOf(aboutF::layout, aboutF::Image2);
    clickAt(windowOf(aboutF::layout), x * 3 / 2, y * 3 / 2);
    const picture::PixelRect main = geometryOf(windowOf(mainF::layout));
    EXPECT_EQ((std::vector{main.width, main.height}), (std::vector{303, 486}));
    EXPECT_TRUE(centred(main)) << main.x << "," << main.y;
    EXPECT_EQ(forms::finish(), 0);
}

TEST(X11BackendScale, ADpiOfNoSenseSetMeanwhileLeavesBothWindowsAtOne) {
    setenv("DISPLAY", sharedDisplay.c_str(), 1);
    // Two values are not finite, one is negative and two are finite but far beyond any desktop, so
    // a check for infinity alone would not do.
    for (const char* dpi : {"inf", "nan", "-96", "1e20", "7e8"}) {
        SCOPED_TRACE(dpi);
        ASSERT_TRUE(forms::start(mainF::layout));
        pump();
        setResources(std::string("Xft.dpi: ") + dpi + "\n");
        click(mainF::layout, mainF::btnAbout);
        const picture::PixelRect about = geometryOf(windowOf(aboutF::layout));
        const picture::PixelRect expected = picture::clientRect(aboutF::layout, 1.0f);
        EXPECT_EQ((std::vector{about.width, about.height}), (std::vector{expected.width, expected.height}));
        // The bad DPI is still set when this makes the main window again, so both windows are
        // tried with it. It is removed only after the launcher has finished, ready for the next
        // start.
        click(aboutF::layout, aboutF::Image2);
        const picture::PixelRect main = geometryOf(windowOf(mainF::layout));
        EXPECT_EQ((std::vector{main.width, main.height}), (std::vector{303, 486}));
        EXPECT_TRUE(forms::running());
        EXPECT_EQ(forms::finish(), 0);
        setResources("");
    }
}

TEST(X11BackendStart, WithoutAUsableDisplayTheReasonIsSaidAndNoWindowIsMade) {
    xtest::Xvfb eightBit("1024x768x8");
    struct Case {
        // No value means that the variable is removed, and an empty string that it is set to
        // nothing. Both must give the same reason.
        std::optional<std::string> display;
        std::string reason;
    };
    const Case cases[] = {
        {std::nullopt, "DISPLAY is not set"},
        {"", "DISPLAY is not set"},
        {":65000", "cannot open the display \":65000\""},
        {eightBit.name(), "the display offers no 24- or 32-bit TrueColor visual (depth 8)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display.value_or("unset"));
        if (c.display)
            setenv("DISPLAY", c.display->c_str(), 1);
        else
            unsetenv("DISPLAY");
        testing::internal::CaptureStderr();
        const int status = rt::run(mainF::layout);
        const std::string stderrText = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1);
        // The whole of stderr is compared, so the reason must be said exactly once and nothing may
        // come before or after it.
        EXPECT_EQ(stderrText, "kestal-launcher: cannot open a window: " + c.reason + "\n");
    }
    setenv("DISPLAY", sharedDisplay.c_str(), 1);
}

TEST(X11BackendVisual, ADisplayOf16BitsIsDrawnThroughIts32BitTrueColorVisual) {
    xtest::Xvfb sixteenBit("1024x768x16");
    // From here to the exchange at the end, every helper that uses `test` works on the 16-bit
    // server. That server is declared first, so it is still running when its connection is closed.
    Display* shared = std::exchange(test, XOpenDisplay(sixteenBit.name().c_str()));
    ASSERT_NE(test, nullptr);
    setenv("DISPLAY", sixteenBit.name().c_str(), 1);
    ASSERT_TRUE(forms::start(mainF::layout));
    pump();
    XWindowAttributes attributes{};
    XGetWindowAttributes(test, windowOf(mainF::layout), &attributes);
    // The root has 16 bits, so a window made with the screen's default visual would have a depth
    // of 16 and lose colours. The exact art checks that follow need the full 8 bits a channel.
    EXPECT_EQ(attributes.depth, 32);
    expectArt(windowOf(mainF::layout), mainF::layout, artcheck::mainShown(true));
    click(mainF::layout, mainF::fblend_on);
    expectArt(windowOf(mainF::layout), mainF::layout, artcheck::mainShown(false));
    EXPECT_EQ(forms::finish(), 0);
    // Puts the shared connection back and closes the one it replaces in a single step, so `test`
    // never points to a closed display.
    XCloseDisplay(std::exchange(test, shared));
    setenv("DISPLAY", sharedDisplay.c_str(), 1);
}

// --- the installed launcher as a child process -----------------------------------------------

// The launcher started on `display`, its stderr on a pipe.
struct Child {
    // There is no destructor: whoever starts a child has to call waitFor once, which closes the
    // pipe and reaps the process.
    pid_t pid = -1;
    int stderrPipe = -1;
};

// Starts the launcher (`program`, the built one by default) on the display, with `extra` in its
// environment.
Child startLauncher(const std::string& display, std::string program = launcherPath,
                    const std::vector<std::string>& extra = {}) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The actions run in the child in this order. After the copy to 2 both pipe ends are closed,
    // so the child does not hold them as extra descriptors; the test with the limit of 8 counts on
    // that.
    posix_spawn_file_actions_adddup2(&files, fds[1], 2);
    posix_spawn_file_actions_addclose(&files, fds[0]);
    posix_spawn_file_actions_addclose(&files, fds[1]);
    // The environment is built from nothing, so settings of the test's own process cannot change
    // what the launcher does. Only the leak checker's options are passed on, for builds that use
    // it.
    std::vector<std::string> environment{"DISPLAY=" + display, "PATH=/usr/bin:/bin"};
    if (const char* lsan = std::getenv("LSAN_OPTIONS")) environment.push_back(std::string("LSAN_OPTIONS=") + lsan);
    environment.insert(environment.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    // These pointers lead into the strings of `environment`, so nothing may be added to it between
    // here and the spawn.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {program.data(), nullptr};
    Child child;
    EXPECT_EQ(posix_spawn(&child.pid, program.c_str(), &files, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&files);
    // The child has its own copy of the write end. If this one stayed open, the read in waitFor
    // would never see the end of the pipe and would wait forever.
    close(fds[1]);
    child.stderrPipe = fds[0];
    return child;
}

// Where the window's client area begins on the screen.
std::pair<int, int> originOf(Display* display, ::Window window) {
    ::Window unused = 0;
    int left = 0, top = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &left, &top, &unused);
    return {left, top};
}

// The window of process `pid` once it is mapped on the display; 0 after 20 s without one.
::Window shownWindow(const std::string& display, pid_t pid) {
    Display* probe = XOpenDisplay(display.c_str());
    if (probe == nullptr) return 0;
    const Atom pidAtom = XInternAtom(probe, "_NET_WM_PID", 0);
    ::Window shown = 0;
    // 1000 tries with 20 ms between them make up the 20 s. The window is found by its process id,
    // so other windows on the same server do not matter.
    for (int tries = 0; tries < 1000 && !shown; ++tries) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(probe, DefaultRootWindow(probe), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count && !shown; ++i) {
            XWindowAttributes attributes{};
            // A window can exist well before it is shown. Only a viewable one can be clicked or
            // read, so others are passed over until a later try.
            if (XGetWindowAttributes(probe, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(probe, children[i], pidAtom, 0, 1, 0, XA_CARDINAL, &type, &format, &items, &after,
                                   &data) == Success &&
                data != nullptr && items == 1)
                if (*reinterpret_cast<const long*>(data) == pid) shown = children[i];
            if (data != nullptr) XFree(data);
        }
        if (children != nullptr) XFree(children);
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(probe);
    return shown;
}

// Waits for the child to end; its exit status (128 + signal when a signal ended it) and stderr.
std::pair<int, std::string> waitFor(Child& child) {
    std::string text;
    char buffer[512];
    // Reads to the end before waiting, so a child with much to say cannot block on a full pipe.
    // The end comes only when every process holding the write end has closed it.
    for (ssize_t got; (got = read(child.stderrPipe, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    close(child.stderrPipe);
    int status = 0;
    waitpid(child.pid, &status, 0);
    // A child ended by SIGTERM, signal 15, gives 143. The tests expect 0 after a signal, so a
    // launcher that was killed by it instead of handling it is told apart.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

TEST(X11BackendProcess, SignalsEndItAtOnceWithStatus0AndALostServerWithStatus1) {
    enum class Ending { sigterm, sigint, serverKilled };
    struct Case {
        Ending ending;
        int status;
        std::string stderrText;
    };
    const Case cases[] = {{Ending::sigterm, 0, ""},
                          {Ending::sigint, 0, ""},
                          {Ending::serverKilled, 1, "kestal-launcher: the X server went away\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ending));
        // Each case gets a server of its own, because the last one kills it.
        xtest::Xvfb server("1024x768x24");
        Child child = startLauncher(server.name());
        // Waits for the window before ending anything. A signal sent while the process is still
        // starting could meet it before it handles signals and end it with 143.
        ASSERT_NE(shownWindow(server.name(), child.pid), 0u);
        if (c.ending == Ending::serverKilled)
            server.kill();
        else
            kill(child.pid, c.ending == Ending::sigterm ? SIGTERM : SIGINT);
        const auto [status, stderrText] = waitFor(child);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(stderrText, c.stderrText);
    }
}

// The root window's pixel at (x, y) as 0xRRGGBB.
unsigned long rootPixel(Display* display, int x, int y) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    // The image of the root includes what its child windows show, so this reads the screen as a
    // user sees it. A failed read gives 0, the same as black.
    const unsigned long pixel = image != nullptr ? XGetPixel(image, 0, 0) & 0xFFFFFF : 0;
    if (image != nullptr) XDestroyImage(image);
    return pixel;
}

TEST(X11BackendProcess, EveryClickIsHandledAtOnceNotAtTheNextEvent) {
    // A press and release on two buttons, then a click on the toggle, again and again, each
    // time waiting until the toggle is drawn anew: a launcher that left an event in Xlib's queue
    // while it slept would show the toggle only at the next event.
    xtest::Xvfb server("1024x768x24");
    Child child = startLauncher(server.name());
    const ::Window window = shownWindow(server.name(), child.pid);
    ASSERT_NE(window, 0u);
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    const auto [left, top] = originOf(display, window);
    const auto at = [&](int element) {
        const auto [x, y] = centreOf(mainF::layout, element);
        return std::pair{left + x, top + y};
    };
    // Every press and release is synced on its own, so the launcher can be woken between any two
    // of them. That is when an event can be left behind in a queue.
    const auto press = [&](std::pair<int, int> where, bool down) {
        XTestFakeMotionEvent(display, -1, where.first, where.second, 0);
        XTestFakeButtonEvent(display, 1, down ? 1 : 0, 0);
        XSync(display, 0);
    };
    // A pixel of the toggle that FBLEND ON and FBLEND OFF draw differently.
    const int probeX = left + 17, probeY = top + 400;
    unsigned long before = rootPixel(display, probeX, probeY);
    int late = 0;
    for (int round = 0; round < 300; ++round) {
        press(at(mainF::btnExit), true);
        // Released on another button than the one pressed, so neither EXIT nor PLAY acts. The pair
        // only gives the launcher events to read just before the click that counts.
        press(at(mainF::btnPlay), false);
        press(at(mainF::fblend_on), true);
        press(at(mainF::fblend_on), false);
        unsigned long now = before;
        // At most 400 waits of 5 ms, about 2 s a round. That is far more than a redraw needs, so
        // running out of tries means the launcher slept on the click.
        for (int tries = 0; tries < 400 && now == before; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            now = rootPixel(display, probeX, probeY);
        }
        if (now == before) ++late;
        // The toggle changes with every round, so the colour just seen is the one the next round
        // has to see replaced.
        before = now;
    }
    EXPECT_EQ(late, 0) << "clicks shown only at a later event";
    XCloseDisplay(display);
    kill(child.pid, SIGTERM);
    EXPECT_EQ(waitFor(child).first, 0);
}

// The children of `pid` that have ended and are not reaped yet.
int zombiesOf(pid_t pid) {
    int zombies = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process may end between the listing and the opening, and /proc has entries that are no
        // processes. Both fail to give a line and are passed over.
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        // pid (comm) state ppid ...: the name may hold blanks, so read from its closing parenthesis.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == pid && state == 'Z') ++zombies;
    }
    return zombies;
}

TEST(X11BackendProcess, MoreGamesThanTheOpenFileLimitAllowsKeepItRunningAndAreReaped) {
    // A launcher allowed 8 descriptors: 0-2, the X connection and the signals leave 3 for the
    // games' pidfds; the games after them get none. Each must still be started and reaped, and
    // the launcher must go on waiting: poll refuses a list longer than the limit.
    xtest::Xvfb server("1024x768x24");
    // The process id keeps runs at the same time apart. A folder left by an earlier process of the
    // same id is removed first, since its old records would be counted as games.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kestal-limit-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "records");
    std::filesystem::copy_file(launcherPath, folder / "kestal-launcher");
    std::filesystem::copy_file(standinPath, folder / "kestal.exe");
    Child child = startLauncher(server.name(), (folder / "kestal-launcher").string(),
                                {"KESTAL_STANDIN_DIR=" + (folder / "records").string(), "KESTAL_STANDIN_STAY=1"});
    const rlimit low{8, 8};
    // The limit is lowered from outside while the launcher runs. Descriptors it already has stay
    // open, and only opening another one beyond the limit fails.
    ASSERT_EQ(prlimit(child.pid, RLIMIT_NOFILE, &low, nullptr), 0);
    const ::Window window = shownWindow(server.name(), child.pid);
    ASSERT_NE(window, 0u);
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    const auto [left, top] = originOf(display, window);
    const auto [x, y] = centreOf(mainF::layout, mainF::btnPlay);
    const auto records = [&] {
        const auto entries = std::filesystem::directory_iterator(folder / "records");
        return std::count_if(begin(entries), end(entries),
                             [](const auto& e) { return e.path().extension() == ".txt"; });
    };
    // With room for 3 pidfds, 7 of the 10 games have to be looked after without one.
    constexpr int games = 10;
    for (int game = 1; game <= games; ++game) {
        XTestFakeMotionEvent(display, -1, left + x, top + y, 0);
        XTestFakeButtonEvent(display, 1, 1, 0);
        XTestFakeButtonEvent(display, 1, 0, 0);
        XSync(display, 0);
        // Waits up to 5 s for this game's record before the next click, so each click is seen to
        // start its own game and a missing one is noticed in its round.
        for (int tries = 0; tries < 500 && records() < game; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(records(), game);
    }
    XCloseDisplay(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the loop waits again meanwhile
    // 0 means that the child is still running, and it is not reaped by asking. Its exit status is
    // therefore still there for waitFor at the end.
    EXPECT_EQ(waitpid(child.pid, nullptr, WNOHANG), 0) << "the launcher ended";
    std::ofstream(folder / "records" / "stop").put('\n');
    // Starts at the full number so that the loop runs at least once and /proc is read before the
    // result is judged.
    int zombies = games;
    for (int tries = 0; tries < 500 && zombies > 0; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        zombies = zombiesOf(child.pid);
    }
    EXPECT_EQ(zombies, 0) << "the games that ended are reaped, those without a pidfd too";
    kill(child.pid, SIGTERM);
    const auto [status, stderrText] = waitFor(child);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(stderrText, "");
    std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
    // Takes GoogleTest's own flags out of the arguments, so the loop below sees the rest. An
    // argument it does not know is passed over without a word.
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--launcher=", 0) == 0) launcherPath = argument.substr(std::string("--launcher=").size());
        if (argument.rfind("--standin=", 0) == 0) standinPath = argument.substr(std::string("--standin=").size());
    }
    if (launcherPath.empty() || standinPath.empty()) {
        std::fputs("usage: x11_backend_tests --launcher=<kestal-launcher> --standin=<standin>\n", stderr);
        return 2;
    }
    // Lives until main returns and so serves all tests. The connection below is closed before
    // that, because Xlib ends the process when it finds its server gone.
    xtest::Xvfb server("1920x1200x24");
    sharedDisplay = server.name();
    test = XOpenDisplay(sharedDisplay.c_str());
    if (test == nullptr) return 1;
    // The tests that note where windows are first mapped and the one that waits for the ping's
    // answer depend on this selection. A test that selects something else on the root has to come
    // back to exactly this mask.
    XSelectInput(test, DefaultRootWindow(test), SubstructureNotifyMask);
    const int result = RUN_ALL_TESTS();
    XCloseDisplay(test);
    return result;
}
