// The X11 message box on a private Xvfb: the dialog runs on the test's main thread on an XCB
// connection of its own, as in the launcher, and a driver thread with an Xlib connection finds
// it, reads it back and works it with XTEST keys and clicks or the window manager's close.
#include <gtest/gtest.h>
// NOTE: GoogleTest before Xlib: Xlib's macros (None, Bool, Status) break GoogleTest's headers.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/x11_dialog.h"
#include "tests/x11/xvfb.h"

namespace {

constexpr int screenWidth = 1024, screenHeight = 768;
constexpr auto patience = std::chrono::seconds(10);  // how long a driver waits before it gives up

// Mixes ASCII with a two-byte letter and two three-byte ones, so that the usual box also takes the
// way of text outside ASCII.
const std::string usualMessage =
    "The game could not be started: /home/user/Spiele \xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC/kestal_non_fblend.exe: "
    "No such file or directory";

// The tests' private Xvfb (tests/x11/xvfb.h) of the dialog's screen size; with
// `windowManager`, openbox runs on it. The name is empty when either does not come up.
class XServer {
  public:
    // A server that doesn't start is reported on stderr and not thrown on: name_ stays empty, and
    // SetUp's first assertion then fails each test of the suite with a clear message.
    explicit XServer(std::vector<std::string> extra, bool windowManager = false) {
        // An X server resets itself when its last client leaves, and each test closes both of its
        // connections. Without this option the next test could meet a server in the middle of a
        // reset.
        extra.push_back("-noreset");
        try {
            xvfb_ = std::make_unique<xtest::Xvfb>(
                std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24", extra);
        } catch (const std::exception& error) {
            std::cerr << error.what() << "\n";
            return;
        }
        name_ = xvfb_->name();
        if (windowManager) startWindowManager();
    }
    // The body runs before the members are destroyed, so openbox is stopped and reaped while its X
    // server is still there.
    ~XServer() {
        if (windowManager_ > 0) {
            kill(windowManager_, SIGTERM);
            waitpid(windowManager_, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const std::string& name() const { return name_; }

  private:
    // Starts openbox and waits until it manages the screen; the name is cleared if it doesn't.
    void startWindowManager() {
        windowManager_ = fork();
        if (windowManager_ == 0) {
            // Asks the kernel to end openbox should the test process die without running the
            // destructor, as in a crash. The setting outlives the exec below.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            setenv("DISPLAY", name_.c_str(), 1);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            // Reached only when the exec failed, for example because openbox isn't installed.
            // _exit keeps the child from running the test program's exit handlers. The parent
            // isn't told; it finds no managed screen by the deadline and clears the name.
            _exit(127);
        }
        // A failed connection gives null here, which skips the waiting below and the probe, so
        // that the name is cleared at once.
        Display* display = XOpenDisplay(name_.c_str());
        const Atom check = display != nullptr ? XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False) : 0;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        bool managed = false;
        while (display != nullptr && !managed && std::chrono::steady_clock::now() < deadline) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                               &count, &after, &data);
            // One item of type WINDOW was asked for. The count stays 0 as long as the property is
            // missing or has another type, and becomes 1 when the window manager has announced
            // itself.
            managed = count == 1;
            if (data != nullptr) XFree(data);
            if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // NOTE: openbox sets the check property before it maps windows; a probe window is
        // mapped (again, should its map request go unanswered) until openbox shows it.
        managed = managed && mapsWindows(display, deadline);
        if (display != nullptr) XCloseDisplay(display);
        if (!managed) name_.clear();
    }

    // True once the window manager has mapped a probe window, before `deadline`.
    static bool mapsWindows(Display* display, std::chrono::steady_clock::time_point deadline) {
        // Each round uses a fresh window, because a map request sent before openbox listened may
        // stay without an answer, and waiting longer on the same window would not help.
        while (std::chrono::steady_clock::now() < deadline) {
            const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
            XMapWindow(display, probe);
            XSync(display, False);
            bool shown = false;
            // 50 looks, 20 ms apart, give each probe about one second. The deadline is checked
            // only between probes, so the wait may pass it by about that second.
            for (int i = 0; i < 50 && !shown; ++i) {
                XWindowAttributes state{};
                XGetWindowAttributes(display, probe, &state);
                shown = state.map_state == IsViewable;
                if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            XDestroyWindow(display, probe);
            XSync(display, False);
            if (shown) return true;
        }
        return false;
    }

    std::unique_ptr<xtest::Xvfb> xvfb_;
    // Stays -1 without a window manager and is -1 after a failed fork. The destructor signals only
    // a positive pid, since kill with -1 would reach every process the user may signal.
    pid_t windowManager_ = -1;
    std::string name_;
};

// Holds root coordinates when it comes from geometry() and coordinates within the dialog when it
// comes from findButton(). A click needs the sum of the two.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// An event otherEvent got: its type and the window it is about.
struct OtherEvent {
    int type;
    xcb_window_t window;
};

// What the dialog's loop reported to the test on the main thread; the driver waits on it.
struct MainSide {
    xcb_connection_t* connection = nullptr;
    xcb_atom_t mark = 0;
    std::mutex mutex;
    std::condition_variable changed;
    int marks = 0;                   // marker messages seen by otherEvent
    std::vector<OtherEvent> others;  // every other event otherEvent got
    bool returned = false;           // showDialog has returned
    bool endedByHost = false;        // through fdReady
};
// Points to the running test's side_ from SetUp to TearDown, which is how the free functions below
// and the Driver reach it.
MainSide* mainSide = nullptr;

// X errors on the driver's connection, whose requests may name windows that a window manager
// destroyed meanwhile: ignored.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Waits until the server has handled every request made so far on the connection.
void sync(xcb_connection_t* connection) {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// otherEvent: records the event; a marker is answered once the dialog's requests are done. An
// X error on the dialog's connection is a failure.
void onOtherEvent(const xcb_generic_event_t& event) {
    const int type = event.response_type & 0x7F;
    if (type == 0) {
        const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
        ADD_FAILURE() << "X error on the dialog's connection: " << x11::errorText(error) << ", request "
                      << int{error.major_code};
        return;
    }
    if (type == XCB_CLIENT_MESSAGE &&
        reinterpret_cast<const xcb_client_message_event_t&>(event).type == mainSide->mark) {
        sync(mainSide->connection);
        std::lock_guard lock(mainSide->mutex);
        ++mainSide->marks;
        mainSide->changed.notify_all();
        return;
    }
    std::lock_guard lock(mainSide->mutex);
    mainSide->others.push_back({type, x11::windowOf(event)});
}

// fdReady: the driver's end-of-script byte; ends the dialog as the launcher ending would.
bool onFdReady(const pollfd& fd) {
    // Taking the byte out leaves the pipe empty, so that a second box in the same test isn't ended
    // by the first one's byte. Returning false is the refusal that makes showDialog end.
    char byte = 0;
    EXPECT_EQ(read(fd.fd, &byte, 1), 1);
    std::lock_guard lock(mainSide->mutex);
    mainSide->endedByHost = true;
    return false;
}

// The dialog as the driver sees it, on its own connection.
class Driver {
  public:
    // Atoms belong to the server and not to a connection, so interning the same name here gives
    // the very value that SetUp stored in MainSide for onOtherEvent to compare with.
    Driver(Display* display, Window parent) : display_(display), parent_(parent), markTarget_(parent) {
        mark_ = XInternAtom(display_, "KESTAL_TEST_MARK", False);
    }
    Display* display() const { return display_; }
    Window dialog() const { return dialog_; }

    // Waits until the dialog is up and has the keyboard focus; false if it never is.
    bool find() {
        // Visible isn't enough: XTEST keys go to the window that has the focus, so a key sent too
        // early would reach the parent. The box is looked for anew in each round, because it may
        // not exist yet when the driver starts.
        const Atom type = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            // Depth 3 covers the root's children, their children and one level more, which leaves
            // room for a frame with a window between it and the dialog.
            const Window found = search(DefaultRootWindow(display_), type, 3);
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(display_, &focus, &revert);
            if (found != 0 && focus == found) {
                dialog_ = found;
                // A box whose loop doesn't answer the marker in time counts as not found.
                return sync();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // A viewable window below `window` (a window manager's frame may lie between) that has a
    // window type and isn't the parent, or 0.
    Window search(Window window, Atom type, int depth) const {
        Window root = 0, above = 0, *children = nullptr;
        unsigned count = 0;
        // The tree may change between two requests, as when a frame goes away. The query then
        // fails, the error is ignored on this connection, and the branch counts as empty.
        if (!XQueryTree(display_, window, &root, &above, &children, &count)) return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && found == 0; ++i) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) {
                continue;
            }
            // A window without a type is searched further, and so is the parent, which is itself
            // refused but may have children. The first match in depth-first order ends the search.
            if (children[i] != parent_ && !property(children[i], type, XA_ATOM).empty()) {
                found = children[i];
            } else if (depth > 1) {
                found = search(children[i], type, depth - 1);
            }
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    // From now on sync() marks through `window`, another of the dialog's connection's than the parent.
    void markThrough(Window window) { markTarget_ = window; }

    // Waits until the dialog's loop has handled everything sent so far, its drawing included.
    bool sync() {
        // Works by the order of requests: the server handles one connection's requests in turn, so
        // keys, clicks and property changes this driver sent earlier reach the dialog's queue
        // before the marker. When the marker is counted, they have been handled too.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = markTarget_;
        event.xclient.message_type = mark_;
        event.xclient.format = 32;
        std::unique_lock lock(mainSide->mutex);
        // Read before the marker is sent. Were it read afterwards, a quick answer could already be
        // in the number, and the wait would look for one more that never comes.
        const int before = mainSide->marks;
        lock.unlock();
        // With an empty event mask, the event goes to the client that created the window. The
        // target must therefore belong to the dialog's connection and still exist, or the marker
        // gets lost.
        XSendEvent(display_, markTarget_, False, NoEventMask, &event);  // to the window's maker
        XFlush(display_);
        lock.lock();
        // A box that has returned handles no more markers, so its end also ends the wait, and with
        // true. A script that needs the box to be still up has to check `returned` itself.
        return mainSide->changed.wait_for(lock, patience,
                                          [&] { return mainSide->marks > before || mainSide->returned; });
    }

    // Waits until showDialog has returned; false if it doesn't.
    bool returned() {
        // show() sets the flag and wakes this wait after showDialog has come back. The predicate
        // looks at the flag first, so a box that ended earlier is noticed without waiting.
        std::unique_lock lock(mainSide->mutex);
        return mainSide->changed.wait_for(lock, patience, [] { return mainSide->returned; });
    }

    Rect geometry() const { return geometryOf(dialog_); }
    Rect geometryOf(Window window) const {
        // The attributes' own x and y are relative to the window above, which is the frame under a
        // window manager. Translating the window's corner (0, 0) to the root gives its place on
        // the screen in both cases.
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window, &attributes);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        return {x, y, attributes.width, attributes.height};
    }

    // A property's raw items, empty when it isn't there or isn't of `type`.
    std::vector<unsigned long> property(Window window, Atom name, Atom type) const {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> items;
        // The length counts units of 32 bits, so up to 4096 bytes are read, which is 1024 items of
        // format 32. If the property has another type than the one asked for, the server returns
        // no items, and the check of `actual` keeps the result empty.
        if (XGetWindowProperty(display_, window, name, 0, 1024, False, type, &actual, &format, &count, &after, &data) ==
                Success &&
            actual == type && data != nullptr) {
            for (unsigned long i = 0; i < count; ++i) {
                // Xlib hands out format 32 items as longs, which take 8 bytes each on a 64-bit
                // system, so they must be read as longs and not as 32-bit integers. Items of
                // format 16 come out as 0.
                items.push_back(format == 32  ? reinterpret_cast<unsigned long*>(data)[i]
                                : format == 8 ? reinterpret_cast<unsigned char*>(data)[i]
                                              : 0);
            }
        }
        if (data != nullptr) XFree(data);
        return items;
    }
    std::string text(Window window, const char* name, Atom type) const {
        std::string out;
        for (unsigned long c : property(window, XInternAtom(display_, name, False), type)) out += static_cast<char>(c);
        return out;
    }

    // The dialog's pixels.
    std::vector<unsigned long> pixels(Rect& size) const {
        // The result goes row by row, so the pixel (x, y) is at y * width + x. The size is handed
        // back for that calculation, along with the dialog's place on the screen. The result is
        // empty if the server refuses the image, as it does for a window that lies partly off the
        // screen.
        size = geometry();
        std::vector<unsigned long> out;
        XImage* image = XGetImage(display_, dialog_, 0, 0, static_cast<unsigned>(size.width),
                                  static_cast<unsigned>(size.height), AllPlanes, ZPixmap);
        if (image == nullptr) return out;
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) out.push_back(XGetPixel(image, x, y));
        }
        XDestroyImage(image);
        return out;
    }

    void key(KeySym sym) { keys({sym}); }
    // Presses the keys in order and lets them go in reverse, as a chord.
    void keys(const std::vector<KeySym>& syms) {
        std::vector<KeyCode> codes;
        for (const KeySym sym : syms) {
            codes.push_back(XKeysymToKeycode(display_, sym));
            ASSERT_NE(codes.back(), 0) << XKeysymToString(sym);
        }
        for (const KeyCode code : codes) XTestFakeKeyEvent(display_, code, True, CurrentTime);
        for (auto code = codes.rbegin(); code != codes.rend(); ++code)
            XTestFakeKeyEvent(display_, *code, False, CurrentTime);
        XFlush(display_);
    }
    // A left press at (x, y) and a release at (toX, toY), in root coordinates.
    void click(int x, int y, std::optional<std::pair<int, int>> releaseAt = std::nullopt) {
        XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        if (releaseAt) XTestFakeMotionEvent(display_, DefaultScreen(display_), releaseAt->first, releaseAt->second, 0);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XFlush(display_);
    }
    void closeByWindowManager() {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = dialog_;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, dialog_, False, NoEventMask, &event);
        XFlush(display_);
    }

  private:
    Display* display_;
    Window parent_;
    Window markTarget_;  // where sync()'s marker goes
    // 0 until find() has succeeded; geometry(), pixels() and closeByWindowManager() need it set.
    Window dialog_ = 0;
    Atom mark_ = 0;
};

// The OK button found in the dialog's pixels: the lowest drawn row is its frame's bottom edge.
Rect findButton(const std::vector<unsigned long>& pixels, const Rect& size) {
    // Index width + 1 is the pixel (1, 1), one in from the top left corner, where neither text nor
    // button is expected. With a width of 300 it is index 301: row 1, column 1.
    const unsigned long background = pixels[static_cast<std::size_t>(size.width) + 1];
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * size.width + x)]; };
    // Relies on nothing being drawn below the button and on its left edge being an unbroken
    // vertical line. If the lowest drawn row is 150 and runs from column 120 to 199, the width is
    // 80. Going up column 120 until the pixel above row 125 is background gives a height of 26.
    for (int bottom = size.height - 1; bottom >= 0; --bottom) {
        int left = -1, right = -1;
        for (int x = 0; x < size.width; ++x) {
            if (at(x, bottom) == background) continue;
            if (left < 0) left = x;
            right = x;
        }
        if (left < 0) continue;
        int top = bottom;
        while (top > 0 && at(left, top - 1) != background) --top;
        return {left, top, right - left + 1, bottom - top + 1};
    }
    // Nothing but background: the empty rectangle makes the callers' check of the width fail.
    return {};
}

// The pixels above the button, where the text is.
std::vector<unsigned long> textArea(const std::vector<unsigned long>& pixels, const Rect& size) {
    // Takes the full rows above the button's top edge. With a width of 300 and a button at y =
    // 125, these are the first 37500 pixels.
    const Rect button = findButton(pixels, size);
    return {pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(button.y) * size.width};
}

// How many of the pixels differ from the background.
int drawnPixels(const std::vector<unsigned long>& area, unsigned long background) {
    int drawn = 0;
    for (unsigned long pixel : area) drawn += pixel != background ? 1 : 0;
    return drawn;
}

class DialogTest : public ::testing::Test {
  protected:
    // One pointer serves the derived fixtures as well. Suites run one after the other, and each
    // one's set-up fills it and its tear-down empties it, so every suite gets a fresh server.
    static std::unique_ptr<XServer> server;
    static void startServer(const std::vector<std::string>& options) {
        // Has to come before any other Xlib call, as two threads will be using the library.
        XInitThreads();
        server = std::make_unique<XServer>(options);
    }
    static void SetUpTestSuite() { startServer({}); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        ASSERT_FALSE(server->name().empty()) << "Xvfb did not start";
        int number = 0;
        connection_ = xcb_connect(server->name().c_str(), &number);
        ASSERT_EQ(xcb_connection_has_error(connection_), 0);
        host_.connection = connection_;
        host_.screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        ASSERT_TRUE(x11::chooseVisual(connection_, *host_.screen, host_.visual));
        x11::serverOf(host_, x11::askServer(host_));
        root_ = host_.screen->root;
        driverDisplay_ = XOpenDisplay(server->name().c_str());
        ASSERT_NE(driverDisplay_, nullptr);
        XSetErrorHandler(ignoreXError);
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(driverDisplay_, &event, &error, &major, &minor));
        ASSERT_EQ(pipe2(wake_, O_CLOEXEC), 0);
        side_.connection = connection_;
        side_.mark = atom("KESTAL_TEST_MARK");
        mainSide = &side_;
    }
    void TearDown() override {
        if (connection_ != nullptr) {
            if (parent_ != 0) xcb_destroy_window(connection_, parent_);
            sync(connection_);
            xcb_disconnect(connection_);
        }
        if (driverDisplay_ != nullptr) XCloseDisplay(driverDisplay_);
        close(wake_[0]);
        close(wake_[1]);
        mainSide = nullptr;
    }

    // The atom of that name on the dialog's connection.
    xcb_atom_t atom(const char* name) {
        const char* const names[] = {name};
        xcb_atom_t atom = 0;
        x11::atomsOf(connection_, x11::askAtoms(connection_, names, 1), &atom);
        return atom;
    }

    // A window of the dialog's connection, as the launcher's windows are: of `place`, black,
    // taking clicks and exposures; mapped, and viewable once a window manager manages it.
    xcb_window_t makeWindow(const Rect& place) {
        const xcb_window_t window = xcb_generate_id(connection_);
        const uint32_t attributes[] = {host_.screen->black_pixel,
                                       XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                           XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_KEY_PRESS};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, static_cast<int16_t>(place.x),
                          static_cast<int16_t>(place.y), static_cast<uint16_t>(place.width),
                          static_cast<uint16_t>(place.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, attributes);
        x11::writeSizeHints(connection_, window, x11::icccm::userPosition | x11::icccm::programPosition,
                            {place.x, place.y, place.width, place.height});
        xcb_map_window(connection_, window);
        sync(connection_);
        return window;
    }

    // A mapped launcher window of `place`, taking clicks and exposures.
    void makeParent(const Rect& place) {
        parent_ = makeWindow(place);
        // As the launcher's window would be: up and focused (under a window manager, once it
        // manages it) before a box is shown.
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            const auto state = x11::replyTo(xcb_get_window_attributes_reply, connection_,
                                            xcb_get_window_attributes(connection_, parent_));
            const auto focus = x11::replyTo(xcb_get_input_focus_reply, connection_, xcb_get_input_focus(connection_));
            ASSERT_TRUE(state != nullptr && focus != nullptr);
            const bool viewable = state->map_state == XCB_MAP_STATE_VIEWABLE;
            if (viewable && focus->focus == parent_) break;
            if (viewable) xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, parent_, XCB_CURRENT_TIME);
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "the parent never got the focus: map state " << int{state->map_state} << ", focus " << focus->focus
                << " for " << parent_;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Shows the dialog over the parent (or none) while `script` drives it from another thread;
    // once the script is done, the launcher "ends" through fdReady if the box is still up.
    bool show(const std::string& text, const std::function<void(Driver&)>& script, bool overParent = true,
              const std::string& title = "kestal launcher") {
        const xcb_window_t parent = overParent ? parent_ : 0;
        std::thread driverThread([&] {
            Driver driver(driverDisplay_, parent_);
            script(driver);
            const char byte = 'x';
            EXPECT_EQ(write(wake_[1], &byte, 1), 1);
        });
        x11::DialogHost host;
        host.server = &host_;
        host.otherEvent = onOtherEvent;
        host.fds.push_back({wake_[0], POLLIN, 0});
        host.fdReady = onFdReady;
        const bool shown = x11::showDialog(host, parent, title, text, reason_) != x11::DialogOutcome::notShown;
        {
            std::lock_guard lock(side_.mutex);
            side_.returned = true;
            side_.changed.notify_all();
        }
        driverThread.join();
        return shown;
    }

    // Where the usual dialog is shown, over the parent or not; it is dismissed with Return. None
    // when it can't be shown (reason_ says why).
    std::optional<Rect> placeOfTheDialog(bool overParent) {
        Rect got;
        const bool shown = show(
            usualMessage,
            [&](Driver& driver) {
                ASSERT_TRUE(driver.find());
                got = driver.geometry();
                driver.key(XK_Return);
                EXPECT_TRUE(driver.returned());
            },
            overParent);
        return shown ? std::optional(got) : std::nullopt;
    }

    // The text area's pixels of two dialogs, "x <one> x" and "x <other> x", in that order.
    std::vector<std::vector<unsigned long>> drawnTexts(const char* one, const char* other) {
        // The scripts don't dismiss their boxes. Each box ends through the byte, which onFdReady
        // reads, so the pipe is empty again for the second one.
        std::vector<std::vector<unsigned long>> drawn(2);
        for (std::size_t i = 0; i < 2; ++i) {
            // The same letters stand around both, so a difference can come only from the part in
            // the middle. If that part changes the size of the box, the number of pixels differs,
            // and this counts as a difference too.
            const std::string text = std::string("x ") + (i == 0 ? one : other) + " x";
            EXPECT_TRUE(show(text, [&](Driver& driver) {
                ASSERT_TRUE(driver.find());
                Rect size;
                drawn[i] = textArea(driver.pixels(size), size);
            })) << reason_;
        }
        return drawn;
    }

    // True once the parent has the focus again, within a few seconds.
    bool parentHasTheFocus() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        for (;;) {
            const auto focus = x11::replyTo(xcb_get_input_focus_reply, connection_, xcb_get_input_focus(connection_));
            if (focus != nullptr && focus->focus == parent_) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // The windows left on the screen beside the parent once the dialog returned.
    int otherTopLevels() {
        const auto tree = x11::replyTo(xcb_query_tree_reply, connection_, xcb_query_tree(connection_, root_));
        if (tree == nullptr) return -1;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        return static_cast<int>(std::count_if(children, children + xcb_query_tree_children_length(tree.get()),
                                              [&](xcb_window_t child) { return child != parent_; }));
    }

    xcb_connection_t* connection_ = nullptr;  // the dialog's, as the launcher's is
    x11::Server host_;                        // what the launcher would know of the server
    xcb_window_t root_ = 0;
    Display* driverDisplay_ = nullptr;
    xcb_window_t parent_ = 0;
    // [0] is the end the dialog polls, [1] the end the driver writes to.
    int wake_[2] = {-1, -1};
    MainSide side_;
    // Filled by showDialog and printed when a box that should have been shown was not.
    std::string reason_;
};
std::unique_ptr<XServer> DialogTest::server;

// In the middle of the screen: (1024 - 400) / 2 = 312 and (768 - 300) / 2 = 234.
const Rect centredParent{312, 234, 400, 300};

TEST_F(DialogTest, IsATransientDialogWithTitleClassAndFixedSize) {
    makeParent(centredParent);
    const std::string title = "kestal launcher \xC3\xBC";
    const bool shown = show(
        usualMessage,
        [&](Driver& driver) {
            ASSERT_TRUE(driver.find());
            Display* d = driver.display();
            const Window dialog = driver.dialog();
            const auto type = driver.property(dialog, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM);
            EXPECT_EQ(type, std::vector<unsigned long>{XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False)});
            Window transientFor = 0;
            EXPECT_TRUE(XGetTransientForHint(d, dialog, &transientFor));
            EXPECT_EQ(transientFor, parent_);
            EXPECT_EQ(driver.text(dialog, "_NET_WM_NAME", XInternAtom(d, "UTF8_STRING", False)), title);
            XTextProperty name{};
            // The older WM_NAME must carry the same bytes, for window managers that don't read
            // _NET_WM_NAME.
            ASSERT_TRUE(XGetWMName(d, dialog, &name));
            EXPECT_EQ(std::string(reinterpret_cast<char*>(name.value), name.nitems), title);
            XFree(name.value);
            XClassHint classHint{};
            ASSERT_TRUE(XGetClassHint(d, dialog, &classHint));
            EXPECT_STREQ(classHint.res_name, "kestal-launcher");
            XFree(classHint.res_name);
            XFree(classHint.res_class);
            Atom* protocols = nullptr;
            int count = 0;
            ASSERT_TRUE(XGetWMProtocols(d, dialog, &protocols, &count));
            const std::vector<Atom> listed(protocols, protocols + count);
            XFree(protocols);
            EXPECT_NE(std::find(listed.begin(), listed.end(), XInternAtom(d, "WM_DELETE_WINDOW", False)), listed.end());
            XSizeHints hints{};
            long supplied = 0;
            // Equal minimum and maximum sizes are how a window tells the window manager that it
            // can't be resized, so both are compared with the size it really has.
            ASSERT_TRUE(XGetWMNormalHints(d, dialog, &hints, &supplied));
            const Rect size = driver.geometry();
            EXPECT_EQ(hints.flags & (USPosition | PPosition | PMinSize | PMaxSize),
                      USPosition | PPosition | PMinSize | PMaxSize);
            EXPECT_EQ(hints.min_width, size.width);
            EXPECT_EQ(hints.max_width, size.width);
            EXPECT_EQ(hints.min_height, size.height);
            EXPECT_EQ(hints.max_height, size.height);
            std::cout << "the usual message's dialog: " << size.width << "x" << size.height << "\n";
            driver.key(XK_Escape);
            EXPECT_TRUE(driver.returned());
        },
        true, title);
    EXPECT_TRUE(shown) << reason_;
    // False shows that Escape closed the box, and not the byte written at the script's end.
    EXPECT_FALSE(side_.endedByHost);
    EXPECT_EQ(otherTopLevels(), 0) << "the dialog window is left";
}

// A parameterised case's name: its own.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

struct PlacementCase {
    const char* name;
    std::optional<Rect> parent;  // none: the dialog has no parent
};

class DialogPlacement : public DialogTest, public ::testing::WithParamInterface<PlacementCase> {};

// Centred over the parent (or the screen), then moved just enough to be wholly on the screen.
TEST_P(DialogPlacement, IsCentredOverTheParentAndWhollyOnTheScreen) {
    const PlacementCase& c = GetParam();
    makeParent(c.parent.value_or(Rect{0, 0, 50, 50}));
    const Rect over = c.parent.value_or(Rect{0, 0, screenWidth, screenHeight});
    const std::optional<Rect> place = placeOfTheDialog(c.parent.has_value());
    ASSERT_TRUE(place) << reason_;
    const Rect got = *place;
    EXPECT_GE(got.x, 0);
    EXPECT_GE(got.y, 0);
    EXPECT_LE(got.x + got.width, screenWidth);
    EXPECT_LE(got.y + got.height, screenHeight);
    const int centredX = over.x + over.width / 2 - got.width / 2;
    const int centredY = over.y + over.height / 2 - got.height / 2;
    EXPECT_NEAR(got.x, std::clamp(centredX, 0, screenWidth - got.width), 1);
    EXPECT_NEAR(got.y, std::clamp(centredY, 0, screenHeight - got.height), 1);
}

// Both edge cases have the parent's middle off the screen, at (1100, 850) and (-100, -100), so
// centring alone could not pass them in either direction.
INSTANTIATE_TEST_SUITE_P(Places, DialogPlacement,
                         ::testing::Values(PlacementCase{"centred", centredParent},
                                           PlacementCase{"offCentre", Rect{100, 80, 400, 300}},
                                           PlacementCase{"bottomRightEdge", Rect{900, 700, 400, 300}},
                                           PlacementCase{"topLeftEdge", Rect{-300, -250, 400, 300}},
                                           PlacementCase{"noParent", std::nullopt}),
                         caseName<PlacementCase>);

// A window manager that says its frame's size (_NET_FRAME_EXTENTS) only once the dialog is up:
// the dialog moves so that the frame fits too. Here, without one, the test sets the extents.
TEST_F(DialogTest, MovesSoThatItsFrameFitsOnceTheFramesSizeIsKnown) {
    // The middle of this parent is (1024, 768), the screen's bottom right corner, so the dialog is
    // pushed against both edges and any frame at all needs a move.
    makeParent(Rect{824, 618, 400, 300});
    const long extents[4] = {5, 7, 30, 9};  // left, right, top, bottom
    Rect before, after;
    const bool shown = show(usualMessage, [&](Driver& driver) {
        ASSERT_TRUE(driver.find());
        before = driver.geometry();
        Display* d = driver.display();
        // Xlib takes format 32 data as an array of long, whatever the size of a long, hence the
        // type of `extents`.
        XChangeProperty(d, driver.dialog(), XInternAtom(d, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(extents), 4);
        // The property change was sent before the marker, so the dialog has reacted to it, and its
        // move has been carried out, when this returns.
        ASSERT_TRUE(driver.sync());
        after = driver.geometry();
    });
    EXPECT_TRUE(shown) << reason_;
    EXPECT_EQ(before.x + before.width, screenWidth);
    EXPECT_EQ(before.y + before.height, screenHeight);
    // NOTE: without a window manager the window itself goes where the frame's corner would.
    EXPECT_EQ(after.x + after.width + extents[0] + extents[1], screenWidth);
    // 768 - 30 - 9 leaves the window's bottom edge at 729, and in the same way 1024 - 5 - 7 leaves
    // its right edge at 1012.
    EXPECT_EQ(after.y + after.height + extents[2] + extents[3], screenHeight);
}

// One way to end the box. `act` runs on the driver's thread after find() and must make showDialog
// return by itself, without the script's byte.
struct DismissCase {
    const char* name;
    std::function<void(Driver&)> act;
};

// A click at the middle of the OK button, found in the dialog's pixels.
void clickOk(Driver& driver) {
    Rect size;
    const auto pixels = driver.pixels(size);
    const Rect button = findButton(pixels, size);
    // Fails with a plain message when no button was found, as the width is then 0, instead of
    // clicking at a meaningless place.
    ASSERT_GT(button.width, 10);
    // `size` places the dialog on the screen and `button` lies within the dialog, so their sum
    // plus half the button is its middle in root coordinates.
    driver.click(size.x + button.x + button.width / 2, size.y + button.y + button.height / 2);
}

class DialogDismissal : public DialogTest, public ::testing::WithParamInterface<DismissCase> {};

TEST_P(DialogDismissal, EndsTheDialog) {
    makeParent(centredParent);
    const bool shown = show(usualMessage, [&](Driver& driver) {
        ASSERT_TRUE(driver.find());
        GetParam().act(driver);
        EXPECT_TRUE(driver.returned());
    });
    EXPECT_TRUE(shown) << reason_;
    EXPECT_FALSE(side_.endedByHost) << "not dismissed";
    EXPECT_EQ(otherTopLevels(), 0) << "the dialog window is left";
    EXPECT_TRUE(parentHasTheFocus());
}

INSTANTIATE_TEST_SUITE_P(Ways, DialogDismissal,
                         ::testing::Values(DismissCase{"Return", [](Driver& d) { d.key(XK_Return); }},
                                           DismissCase{"KeypadEnter", [](Driver& d) { d.key(XK_KP_Enter); }},
                                           DismissCase{"AltF4",
                                                       [](Driver& d) {
                                                           d.keys({XK_Alt_L, XK_F4});
                                                       }},
                                           DismissCase{"Space", [](Driver& d) { d.key(XK_space); }},
                                           DismissCase{"Escape", [](Driver& d) { d.key(XK_Escape); }},
                                           DismissCase{"WindowManagerClose",
                                                       [](Driver& d) { d.closeByWindowManager(); }},
                                           DismissCase{"ClickOnOk", clickOk},
                                           DismissCase{"DestroyedByAnotherClient",
                                                       [](Driver& d) {
                                                           XDestroyWindow(d.display(), d.dialog());
                                                           XFlush(d.display());
                                                       }}),
                         caseName<DismissCase>);

TEST_F(DialogTest, ItsParentDestroyedByAnotherClientLeavesItUpTillDismissed) {
    makeParent(centredParent);
    const xcb_window_t beacon = makeWindow({0, 0, 1, 1});
    const bool shown = show(usualMessage, [&](Driver& driver) {
        ASSERT_TRUE(driver.find());
        driver.markThrough(beacon);
        XDestroyWindow(driver.display(), parent_);
        ASSERT_TRUE(driver.sync());
        {
            std::lock_guard lock(mainSide->mutex);
            EXPECT_FALSE(mainSide->returned) << "the box went with its parent";
        }
        driver.key(XK_Return);
        EXPECT_TRUE(driver.returned());
    });
    parent_ = 0;  // gone already
    xcb_destroy_window(connection_, beacon);
    EXPECT_TRUE(shown) << reason_;
    EXPECT_FALSE(side_.endedByHost) << "not dismissed";
    EXPECT_EQ(otherTopLevels(), 0) << "the dialog window is left";
}

TEST_F(DialogTest, ClicksBesideOkAndOtherKeysLeaveItUp) {
    makeParent(centredParent);
    const bool shown = show(usualMessage, [&](Driver& driver) {
        ASSERT_TRUE(driver.find());
        Rect size;
        const auto pixels = driver.pixels(size);
        const Rect button = findButton(pixels, size);
        ASSERT_GT(button.width, 10);
        // The two clicks beside the button each fall four pixels outside its outermost column: x -
        // 4 on the left, and x + width + 3 on the right, where the last column is x + width - 1.
        const int middleY = size.y + button.y + button.height / 2;
        driver.click(size.x + 3, size.y + 3);                                      // the text area's corner
        driver.click(size.x + button.x - 4, middleY);                              // left of the button
        driver.click(size.x + button.x + button.width + 3, middleY);               // right of it
        driver.click(size.x + button.x + 5, middleY, {{size.x + 2, size.y + 2}});  // pressed on OK, released off it
        driver.key(XK_a);
        driver.key(XK_Tab);
        // True also when the box has returned, so the flag is checked afterwards. By then each
        // click and key above has been handled.
        ASSERT_TRUE(driver.sync());
        std::lock_guard lock(mainSide->mutex);
        EXPECT_FALSE(mainSide->returned);
    });
    EXPECT_TRUE(shown) << reason_;
    EXPECT_TRUE(side_.endedByHost) << "dismissed by a click or key that isn't one";
    EXPECT_EQ(otherTopLevels(), 0) << "the dialog window is left";
}

TEST_F(DialogTest, HandsTheParentsEventsToTheBackend) {
    makeParent(centredParent);
    const bool shown = show(usualMessage, [&](Driver& driver) {
        ASSERT_TRUE(driver.find());
        driver.click(centredParent.x + 5, centredParent.y + 5);   // the parent's corner, beside the dialog
        XClearArea(driver.display(), parent_, 0, 0, 0, 0, True);  // the parent uncovered
        ASSERT_TRUE(driver.sync());
    });
    EXPECT_TRUE(shown) << reason_;
    EXPECT_TRUE(side_.endedByHost);
    auto seen = [&](int type) {
        return std::any_of(side_.others.begin(), side_.others.end(),
                           [&](const OtherEvent& e) { return e.type == type && e.window == parent_; });
    };
    EXPECT_TRUE(seen(ButtonPress));
    EXPECT_TRUE(seen(ButtonRelease));
    EXPECT_TRUE(seen(Expose));
}

TEST_F(DialogTest, DrawsTheTextAndTheButtonsLabel) {
    makeParent(centredParent);
    int textPixels = 0, labelPixels = 0;
    const bool shown = show(usualMessage, [&](Driver& driver) {
        ASSERT_TRUE(driver.find());
        Rect size;
        const auto pixels = driver.pixels(size);
        const Rect button = findButton(pixels, size);
        const unsigned long background = pixels[static_cast<std::size_t>(size.width) + 1];
        textPixels = drawnPixels(textArea(pixels, size), background);
        // Two pixels in from the button's corner, past its frame and before the label, so this is
        // the plain colour of the button. The loops leave out the same two pixels on each side, or
        // the frame would count as label.
        const unsigned long face = pixels[static_cast<std::size_t>((button.y + 2) * size.width + button.x + 2)];
        for (int y = button.y + 2; y < button.y + button.height - 2; ++y) {
            for (int x = button.x + 2; x < button.x + button.width - 2; ++x) {
                labelPixels += pixels[static_cast<std::size_t>(y * size.width + x)] != face ? 1 : 0;
            }
        }
    });
    EXPECT_TRUE(shown) << reason_;
    // Low limits that tell something drawn from nothing; the exact counts depend on the font.
    EXPECT_GT(textPixels, 200);
    EXPECT_GT(labelPixels, 10);
}

TEST_F(DialogTest, WrapsALongTextToABoundedWidth) {
    makeParent(centredParent);
    // Contains no blank, so wrapping must also break within a word. Each part ends in the length
    // so far: the first adds its 25 characters and "10", which makes 37, and the next one ends in
    // "37".
    std::string path = "/home/user";
    while (path.size() < 400) path += "/Spiele_ohne_Leerzeichen_" + std::to_string(path.size());
    const std::string text = "The game could not be started: " + path + ": No such file or directory. " +
                             std::string(40, 'w') + " and some more words to make it a paragraph of its own.";
    Rect oneLine, wrapped;
    // Makes a script that stores the size in the given rectangle. It leaves the box up, so the
    // script's byte ends it and is read, and the next show() starts with an empty pipe.
    auto measure = [&](Rect& into) {
        return [&](Driver& driver) {
            ASSERT_TRUE(driver.find());
            into = driver.geometry();
        };
    };
    ASSERT_TRUE(show("Short.", measure(oneLine))) << reason_;
    ASSERT_TRUE(show(text, measure(wrapped))) << reason_;
    EXPECT_LE(wrapped.width, 480 + 2 * 16);
    // The width alone would also hold for a text cut off at the edge; the height shows that it
    // went on in further lines.
    EXPECT_GT(wrapped.height, 2 * oneLine.height);
    std::cout << "one line: " << oneLine.width << "x" << oneLine.height << ", " << text.size()
              << " bytes: " << wrapped.width << "x" << wrapped.height << "\n";
}

TEST_F(DialogTest, ATextTooLongForTheScreenIsShortenedSoThatTheWholeBoxAndOkFitTheWorkArea) {
    // A panel takes the screen's bottom 40 pixels; the launcher lies in a 3000-character folder.
    const long panel[4] = {0, 0, screenWidth, screenHeight - 40};
    const Rect work{0, 0, screenWidth, screenHeight - 40};
    const Atom workArea = XInternAtom(driverDisplay_, "_NET_WORKAREA", False);
    XChangeProperty(driverDisplay_, DefaultRootWindow(driverDisplay_), workArea, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(panel), 4);
    XSync(driverDisplay_, False);
    makeParent(centredParent);
    std::string path = "/home/user";
    while (path.size() < 3000) path += "/Spiele_ohne_Leerzeichen_" + std::to_string(path.size());
    std::string words;
    while (words.size() < 3000) words += "a few words ";
    const std::string texts[] = {
        "The game could not be started: " + path + "/kestal.exe: No such file or directory",
        "The game could not be started: " + words + ": No such file or directory",  // words too short to cut
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(31, 20));
        Rect box;
        const bool shown = show(text, [&](Driver& driver) {
            ASSERT_TRUE(driver.find());
            box = driver.geometry();
            ASSERT_GE(box.x, work.x);
            ASSERT_GE(box.y, work.y);
            ASSERT_LE(box.x + box.width, work.x + work.width);
            ASSERT_LE(box.y + box.height, work.y + work.height);
            clickOk(driver);  // found in its pixels, so wholly drawn
            EXPECT_TRUE(driver.returned());
        });
        EXPECT_TRUE(shown) << reason_;
        EXPECT_FALSE(side_.endedByHost) << "OK did not dismiss it";
        char byte = 0;
        if (!side_.endedByHost) {
            EXPECT_EQ(read(wake_[0], &byte, 1), 1);  // the script's end, unread
        }
        side_.returned = side_.endedByHost = false;
        std::cout << text.size() << " bytes on " << work.width << "x" << work.height << ": " << box.width << "x"
                  << box.height << " at " << box.x << "," << box.y << "\n";
    }
    XDeleteProperty(driverDisplay_, DefaultRootWindow(driverDisplay_), workArea);
    XSync(driverDisplay_, False);
}

struct GlyphCase {
    const char* name;
    const char* one;
    const char* other;
};

class DialogGlyphs : public DialogTest, public ::testing::WithParamInterface<GlyphCase> {};

// Two texts that differ in one character draw differently: the font has each letter, and
// neither is a box, '?' or nothing.
TEST_P(DialogGlyphs, DrawsEachCharacterAsItself) {
    makeParent(centredParent);
    const auto drawn = drawnTexts(GetParam().one, GetParam().other);
    EXPECT_NE(drawn[0], drawn[1]);
}

// Comparing with '?' rules out a substitute for a missing letter, and comparing two kanji rules
// out one box drawn for both. The byte 0xFF can't occur in valid UTF-8, so the last case covers
// broken text.
INSTANTIATE_TEST_SUITE_P(Characters, DialogGlyphs,
                         ::testing::Values(GlyphCase{"Umlaut", "\xC3\xBC", "u"},
                                           GlyphCase{"UmlautNotQuestionMark", "\xC3\xBC", "?"},
                                           GlyphCase{"Kanji", "\xE6\x97\xA5", "\xE6\x9C\xAC"},
                                           GlyphCase{"KanjiNotQuestionMark", "\xE6\x97\xA5", "?"},
                                           GlyphCase{"ReplacementCharacter", "\xEF\xBF\xBD", "?"},
                                           GlyphCase{"InvalidByteAsReplacement", "\xFF", "?"}),
                         caseName<GlyphCase>);

// An X server with only its built-in fonts ("fixed" and "cursor").
class BuiltInFontsDialogTest : public DialogTest {
  protected:
    // Hides the base fixture's function, so this suite and the one derived from it get a server
    // whose font path has nothing but the built-in fonts.
    static void SetUpTestSuite() { startServer({"-fp", "built-ins"}); }
};

TEST_F(BuiltInFontsDialogTest, StillShowsReadableText) {
    makeParent(centredParent);
    int textPixels = 0;
    Rect size;
    const bool shown = show(usualMessage, [&](Driver& driver) {
        ASSERT_TRUE(driver.find());
        const auto pixels = driver.pixels(size);
        textPixels = drawnPixels(textArea(pixels, size), pixels[static_cast<std::size_t>(size.width) + 1]);
        driver.key(XK_Return);
        EXPECT_TRUE(driver.returned());
    });
    ASSERT_TRUE(shown) << reason_;
    EXPECT_FALSE(side_.endedByHost);
    EXPECT_GT(textPixels, 200);
    // The limit is the 512 pixels of WrapsALongTextToABoundedWidth, which has to hold with this
    // font too.
    EXPECT_LE(size.width, 480 + 2 * 16);
    std::cout << "the usual message's dialog with built-in fonts: " << size.width << "x" << size.height << "\n";
}

struct BuiltInGlyphCase {
    const char* name;
    const char* one;
    const char* other;
    // Also makes the test check both directions: true demands identical pixels, false demands a
    // difference.
    bool same;  // drawn alike
};

class BuiltInFontsGlyphs : public BuiltInFontsDialogTest, public ::testing::WithParamInterface<BuiltInGlyphCase> {};

// "fixed" has Latin-1 and nothing more: what it has is drawn, the rest as '?', never as the
// glyphs of other bytes.
TEST_P(BuiltInFontsGlyphs, DrawsWhatFixedHasAndQuestionMarksForTheRest) {
    makeParent(centredParent);
    const auto drawn = drawnTexts(GetParam().one, GetParam().other);
    EXPECT_EQ(drawn[0] == drawn[1], GetParam().same);
}

// U+00FC is within Latin-1, which ends at U+00FF, and has a glyph of its own. The Cyrillic letter
// is U+0416: also two bytes in UTF-8, but outside Latin-1, so the code point decides and not the
// number of bytes.
INSTANTIATE_TEST_SUITE_P(Characters, BuiltInFontsGlyphs,
                         ::testing::Values(BuiltInGlyphCase{"Umlaut", "\xC3\xBC", "u", false},
                                           BuiltInGlyphCase{"KanjiAsQuestionMark", "\xE6\x97\xA5", "?", true},
                                           BuiltInGlyphCase{"CyrillicAsQuestionMark", "\xD0\x96", "?", true},
                                           BuiltInGlyphCase{"ReplacementAsQuestionMark", "\xEF\xBF\xBD", "?", true}),
                         caseName<BuiltInGlyphCase>);

// A server whose one output, its primary, shows 600x400 of the 1024x768 screen, and which the
// launcher is told speaks XRandR 1.4: it names outputs, but no monitors.
class OlderRandrDialogTest : public DialogTest {
  protected:
    static void SetUpTestSuite() {
        startServer({});
        Display* display = XOpenDisplay(server->name().c_str());
        ASSERT_NE(display, nullptr);
        const Window root = DefaultRootWindow(display);
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
        ASSERT_TRUE(resources != nullptr && resources->noutput > 0 && resources->ncrtc > 0);
        char name[] = "kestal-600x400";
        XRRModeInfo mode{};
        mode.width = 600, mode.height = 400, mode.dotClock = 10000000;
        mode.hSyncStart = 601, mode.hSyncEnd = 602, mode.hTotal = 603;
        mode.vSyncStart = 401, mode.vSyncEnd = 402, mode.vTotal = 403;
        mode.name = name, mode.nameLength = sizeof name - 1;
        const RRMode made = XRRCreateMode(display, root, &mode);
        XRRAddOutputMode(display, resources->outputs[0], made);
        XRRSetCrtcConfig(display, resources, resources->crtcs[0], CurrentTime, 0, 0, made, RR_Rotate_0,
                         &resources->outputs[0], 1);
        XRRSetOutputPrimary(display, root, resources->outputs[0]);
        XRRFreeScreenResources(resources);
        XSync(display, False);
        XCloseDisplay(display);
    }
    void SetUp() override {
        DialogTest::SetUp();
        host_.randr = 104;
    }
};

TEST_F(OlderRandrDialogTest, IsCentredOnThePrimaryOutputAsTheLaunchersWindowsAre) {
    makeParent(Rect{0, 0, 50, 50});  // the driver's marks go through it; the box is not over it
    const std::optional<Rect> got = placeOfTheDialog(false);
    ASSERT_TRUE(got) << reason_;
    EXPECT_NEAR(got->x + got->width / 2, 300, 1);
    EXPECT_NEAR(got->y + got->height / 2, 200, 1);
}

// Under a window manager (openbox) as on a desktop: it frames the dialog and may place and
// focus it its own way.
class WindowManagerTest : public DialogTest {
  protected:
    static void SetUpTestSuite() {
        XInitThreads();
        // startServer() has no way to ask for a window manager, so the server is made here with
        // the second argument set.
        server = std::make_unique<XServer>(std::vector<std::string>{}, true);
    }
};

class WindowManagerDialogTest : public WindowManagerTest, public ::testing::WithParamInterface<DismissCase> {};

TEST_P(WindowManagerDialogTest, TakesTheFocusStaysOverTheParentAndIsDismissed) {
    makeParent(centredParent);
    Rect parent, got;
    const bool shown = show(usualMessage, [&](Driver& driver) {
        ASSERT_TRUE(driver.find()) << "the dialog never got the focus";
        parent = driver.geometryOf(parent_);
        got = driver.geometry();
        GetParam().act(driver);
        EXPECT_TRUE(driver.returned());
    });
    EXPECT_TRUE(shown) << reason_;
    EXPECT_FALSE(side_.endedByHost) << "not dismissed";
    EXPECT_GE(got.x, 0);
    EXPECT_GE(got.y, 0);
    EXPECT_LE(got.x + got.width, screenWidth);
    EXPECT_LE(got.y + got.height, screenHeight);
    // NOTE: the frame's title bar shifts the window down from where it asked to be.
    EXPECT_NEAR(got.x + got.width / 2, parent.x + parent.width / 2, 8);
    EXPECT_NEAR(got.y + got.height / 2, parent.y + parent.height / 2, 40);
    EXPECT_TRUE(parentHasTheFocus()) << "the launcher's window takes the keys again";
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowManagerDialogTest,
                         ::testing::Values(DismissCase{"Return", [](Driver& d) { d.key(XK_Return); }},
                                           DismissCase{"Escape", [](Driver& d) { d.key(XK_Escape); }},
                                           DismissCase{"WindowManagerClose",
                                                       [](Driver& d) { d.closeByWindowManager(); }},
                                           DismissCase{"ClickOnOk", clickOk},
                                           DismissCase{"DestroyedByAnotherClient",
                                                       [](Driver& d) {
                                                           XDestroyWindow(d.display(), d.dialog());
                                                           XFlush(d.display());
                                                       }}),
                         caseName<DismissCase>);

TEST_F(WindowManagerTest, MovesItsFrameOntoTheScreenAtAnEdge) {
    // Its middle is again the screen's bottom right corner, so the frame would reach over both
    // edges if the dialog allowed only for its own size.
    makeParent(Rect{824, 618, 400, 300});
    const bool shown = show(usualMessage, [&](Driver& driver) {
        ASSERT_TRUE(driver.find());
        const Atom extentsAtom = XInternAtom(driver.display(), "_NET_FRAME_EXTENTS", False);
        Rect frame;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        bool inside = false;
        // Polls instead of using sync(), since a marker covers only the dialog's side of the move
        // and openbox carries out its part in its own time.
        while (!inside && std::chrono::steady_clock::now() < deadline) {
            const auto extents = driver.property(driver.dialog(), extentsAtom, XA_CARDINAL);
            ASSERT_EQ(extents.size(), 4u) << "openbox sets no frame extents";
            const Rect client = driver.geometry();
            // The extents come as left, right, top, bottom. With a window at (700, 600) of 300x150
            // and extents 1, 1, 20, 5, the frame is at (699, 580) and measures 302x175.
            frame = {client.x - static_cast<int>(extents[0]), client.y - static_cast<int>(extents[2]),
                     client.width + static_cast<int>(extents[0] + extents[1]),
                     client.height + static_cast<int>(extents[2] + extents[3])};
            inside = frame.x >= 0 && frame.y >= 0 && frame.x + frame.width <= screenWidth &&
                     frame.y + frame.height <= screenHeight;
            if (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(inside) << "frame at " << frame.x << "," << frame.y << " " << frame.width << "x" << frame.height;
        driver.key(XK_Return);
        EXPECT_TRUE(driver.returned());
    });
    EXPECT_TRUE(shown) << reason_;
    EXPECT_FALSE(side_.endedByHost) << "not dismissed";
}

}  // namespace
