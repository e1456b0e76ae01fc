// The SDL backend under the forms layer, headless under SDL's dummy video driver: the window's
// pixels read back and compared with the layout's own art, and clicks queued as SDL mouse
// events that the backend's event path delivers.
#include "platform/sdl/sdl_backend.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/aboutF.h"
#include "launcher/mainF.h"
#include "platform/forms.h"
#include "platform/picture.h"
#include "platform/runtime.h"
#include "tests/art_check.h"

namespace {

using ui::WindowLayout;
namespace mainF = launcher::mainF;
namespace aboutF = launcher::aboutF;

using artcheck::black;

// The steps of rt::run, one at a time.
bool start(const WindowLayout& layout) { return forms::start(layout); }
int finish() { return forms::finish(); }

// Delivers every event queued; false once the launcher has ended.
bool deliverPending() {
    backend::pollEvents();
    return forms::running();
}

// The SDL window of the layout's loaded form, or nullptr.
SDL_Window* windowOf(const WindowLayout& layout) {
    const rt::Form* form = forms::loadedForm(layout);
    return form != nullptr ? sdl::sdlWindow(form->window) : nullptr;
}

// The window's pixels as 0xFFRRGGBB, whatever the surface's format.
picture::Image readBack(SDL_Window* window) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    picture::Image image;
    if (surface == nullptr) return image;
    image.width = surface->w;
    image.height = surface->h;
    SDL_LockSurface(surface);
    for (int y = 0; y < surface->h; ++y) {
        for (int x = 0; x < surface->w; ++x) {
            const auto* at =
                static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * surface->format->BytesPerPixel;
            Uint32 pixel = 0;
            SDL_memcpy(&pixel, at, surface->format->BytesPerPixel);
            Uint8 r = 0, g = 0, b = 0;
            SDL_GetRGB(pixel, surface->format, &r, &g, &b);
            image.pixels.push_back(black | uint32_t{r} << 16 | uint32_t{g} << 8 | b);
        }
    }
    SDL_UnlockSurface(surface);
    return image;
}

// Checks every pixel of the window against the layout's art (see tests/art_check.h).
void expectFrame(SDL_Window* window, const WindowLayout& layout, const std::vector<bool>& visible) {
    ASSERT_NE(window, nullptr);
    artcheck::expectArt(readBack(window), layout, visible);
}

// A point inside the element's place.
SDL_Point centreOf(const WindowLayout& layout, int element) {
    const auto& e = layout.elements[static_cast<std::size_t>(element)];
    return {(e.left + e.width / 2) / ui::twipsPerPixel, (e.top + e.height / 2) / ui::twipsPerPixel};
}

// Queues a press or release of `button` at `at` in the window, as SDL would deliver it.
void pushButton(SDL_Window* window, Uint32 type, Uint8 button, SDL_Point at) {
    SDL_Event event{};
    event.type = type;
    event.button.windowID = SDL_GetWindowID(window);
    event.button.button = button;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = at.x;
    event.button.y = at.y;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

// Queues a left click: a press and a release at the same point.
void pushClick(SDL_Window* window, SDL_Point at) {
    pushButton(window, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, at);
    pushButton(window, SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, at);
}

// What delivering every event queued wrote to stderr, with nothing on PATH, and whether the
// launcher still runs after.
// NOTE: SDL 2.26 hands a box its video driver can't show (the dummy one shows none) to zenity
// where zenity is on PATH, and takes zenity's failure to open a display for a box shown. No
// program is on PATH here, so a box fails as it does on any machine without a display.
struct Delivered {
    bool running;
    std::string stderrText;
};
Delivered deliverWithoutPath() {
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);
    testing::internal::CaptureStderr();
    const bool running = deliverPending();
    Delivered delivered{running, testing::internal::GetCapturedStderr()};
    setenv("PATH", path.c_str(), 1);
    return delivered;
}

class SdlBackend : public ::testing::Test {
  protected:
    void SetUp() override {
        // NOTE: no display for this test: with one, SDL could pop up a real message box.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        ASSERT_TRUE(start(mainF::layout));
    }
    void TearDown() override { EXPECT_EQ(finish(), 0); }

    static SDL_Window* mainWindow() { return windowOf(mainF::layout); }
};

TEST_F(SdlBackend, MainWindowIsItsPicturesOnBlackAtFblendOn) {
    expectFrame(mainWindow(), mainF::layout, artcheck::mainShown(true));
    // The two toggle pictures share a place: the frame tells them apart only if they differ.
    ASSERT_NE(picture::decodePicture(mainF::layout.elements[mainF::fblend_on].picture).pixels,
              picture::decodePicture(mainF::layout.elements[mainF::fblend_off].picture).pixels);
}

TEST_F(SdlBackend, WindowsAreMadeAsTheirLayoutsSay) {
    struct Expected {
        const WindowLayout* layout;
        const char* title;
        int x, y, width, height;  // centred on the dummy driver's 1024 x 768 screen
    };
    const Expected windows[] = {{&mainF::layout, "Form1", 361, 141, 303, 486},
                                {&aboutF::layout, "About", 376, 205, 272, 359}};
    for (const Expected& expected : windows) {
        SCOPED_TRACE(expected.title);
        if (expected.layout == &aboutF::layout) {
            pushClick(mainWindow(), centreOf(mainF::layout, mainF::btnAbout));
            ASSERT_TRUE(deliverPending());
        }
        SDL_Window* window = windowOf(*expected.layout);
        ASSERT_NE(window, nullptr);
        EXPECT_STREQ(SDL_GetWindowTitle(window), expected.title);
        int x = 0, y = 0, width = 0, height = 0;
        SDL_GetWindowPosition(window, &x, &y);
        SDL_GetWindowSize(window, &width, &height);
        EXPECT_EQ((std::vector{x, y, width, height}),
                  (std::vector{expected.x, expected.y, expected.width, expected.height}));
        const Uint32 flags = SDL_GetWindowFlags(window);
        EXPECT_NE(flags & SDL_WINDOW_SHOWN, 0u);
        EXPECT_NE(flags & SDL_WINDOW_BORDERLESS, 0u);
        EXPECT_NE(flags & SDL_WINDOW_SKIP_TASKBAR, 0u);
    }
}

TEST_F(SdlBackend, ClickOnTheToggleSwitchesItBackAndForth) {
    const SDL_Point toggle = centreOf(mainF::layout, mainF::fblend_on);
    for (const bool fblendOn : {false, true, false}) {
        pushClick(mainWindow(), toggle);
        ASSERT_TRUE(deliverPending());
        EXPECT_EQ(mainF::fblend, fblendOn ? launcher::withFBlend : launcher::withoutFBlend);
        expectFrame(mainWindow(), mainF::layout, artcheck::mainShown(fblendOn));
    }
}

// SDL 3 behind sdl2-compat reports one click twice under a window manager: the copy counted as
// a double click, a millisecond or so later. A double click of a hand is two clicks.
TEST_F(SdlBackend, AClickReportedTwiceWithinMillisecondsIsOneClick) {
    const SDL_Point toggle = centreOf(mainF::layout, mainF::fblend_on);
    // NOTE: added as they are, with their own times (SDL_PushEvent would stamp its own).
    const auto add = [&](Uint32 type, Uint32 milliseconds, Uint8 clicks) {
        SDL_Event event{};
        event.type = type;
        event.button.timestamp = milliseconds;
        event.button.windowID = SDL_GetWindowID(mainWindow());
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = clicks;
        event.button.x = toggle.x;
        event.button.y = toggle.y;
        ASSERT_EQ(SDL_PeepEvents(&event, 1, SDL_ADDEVENT, 0, 0), 1) << SDL_GetError();
    };
    const auto click = [&](Uint32 milliseconds, Uint8 clicks) {
        add(SDL_MOUSEBUTTONDOWN, milliseconds, clicks);
        add(SDL_MOUSEBUTTONUP, milliseconds, clicks);
    };
    click(5000, 1);
    add(SDL_MOUSEBUTTONDOWN, 5001, 2);
    add(SDL_MOUSEBUTTONUP, 5001, 2);
    ASSERT_TRUE(deliverPending());
    EXPECT_EQ(mainF::fblend, launcher::withoutFBlend) << "the copy dropped";
    click(5300, 1);
    click(5380, 2);
    ASSERT_TRUE(deliverPending());
    EXPECT_EQ(mainF::fblend, launcher::withoutFBlend) << "a double click switches twice";
    click(5900, 1);
    ASSERT_TRUE(deliverPending());
    EXPECT_EQ(mainF::fblend, launcher::withFBlend);
}

TEST_F(SdlBackend, OnlyALeftPressAndReleaseOnTheSameElementClicks) {
    const SDL_Point toggle = centreOf(mainF::layout, mainF::fblend_on);
    const SDL_Point play = centreOf(mainF::layout, mainF::btnPlay);
    const SDL_Point screenshot = centreOf(mainF::layout, mainF::Image1);
    const SDL_Point background = {2, 2};
    struct Case {
        const char* what;
        Uint8 button;
        SDL_Point press, release;
    };
    const Case cases[] = {
        {"right button", SDL_BUTTON_RIGHT, toggle, toggle},
        {"middle button", SDL_BUTTON_MIDDLE, toggle, toggle},
        {"pressed on the toggle, released on PLAY", SDL_BUTTON_LEFT, toggle, play},
        {"pressed on PLAY, released on the toggle", SDL_BUTTON_LEFT, play, toggle},
        {"pressed on the background, released on the toggle", SDL_BUTTON_LEFT, background, toggle},
        {"pressed on the toggle, released on the background", SDL_BUTTON_LEFT, toggle, background},
        {"a picture without a handler", SDL_BUTTON_LEFT, screenshot, screenshot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pushButton(mainWindow(), SDL_MOUSEBUTTONDOWN, c.button, c.press);
        pushButton(mainWindow(), SDL_MOUSEBUTTONUP, c.button, c.release);
        ASSERT_TRUE(deliverPending());
        EXPECT_EQ(mainF::fblend, launcher::withFBlend);
        expectFrame(mainWindow(), mainF::layout, artcheck::mainShown(true));
    }
    // A press with no release, then a whole click: one click, one switch.
    pushButton(mainWindow(), SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, play);
    pushClick(mainWindow(), toggle);
    ASSERT_TRUE(deliverPending());
    EXPECT_EQ(mainF::fblend, launcher::withoutFBlend);
}

TEST_F(SdlBackend, AboutReplacesTheMainWindowAndCloseBringsItBackAtFblendOn) {
    pushClick(mainWindow(), centreOf(mainF::layout, mainF::fblend_on));
    pushClick(mainWindow(), centreOf(mainF::layout, mainF::btnAbout));
    ASSERT_TRUE(deliverPending());
    EXPECT_EQ(mainWindow(), nullptr);
    SDL_Window* about = windowOf(aboutF::layout);
    // The credit picture is one column wider than the window: its last column is cut off.
    expectFrame(about, aboutF::layout, {true, true});

    pushClick(about, centreOf(aboutF::layout, aboutF::Image2));
    ASSERT_TRUE(deliverPending());
    EXPECT_EQ(windowOf(aboutF::layout), nullptr);
    EXPECT_EQ(mainF::fblend, launcher::withFBlend);
    expectFrame(mainWindow(), mainF::layout, artcheck::mainShown(true));
    int x = 0, y = 0;
    SDL_GetWindowPosition(mainWindow(), &x, &y);
    EXPECT_EQ((std::vector{x, y}), (std::vector{361, 141})) << "centred again by its formActivate";
}

TEST_F(SdlBackend, FailedStartIsReportedAndTheLauncherGoesOn) {
    const std::string program = rt::appPath() + "/kestal_non_fblend.exe";
    ASSERT_FALSE(std::filesystem::exists(program)) << "no game may be beside this test";
    pushClick(mainWindow(), centreOf(mainF::layout, mainF::fblend_on));
    pushClick(mainWindow(), centreOf(mainF::layout, mainF::btnPlay));
    const Delivered delivered = deliverWithoutPath();
    EXPECT_TRUE(delivered.running);
    // No box can be shown without a display, and that is said too.
    EXPECT_EQ(delivered.stderrText.rfind("kestal-launcher: The game could not be started: " + program +
                                             ": No such file or directory; the launcher looks for the game beside "
                                             "itself, so move kestal-launcher into the game's folder\n"
                                             "kestal-launcher: cannot show a message box: ",
                                         0),
              0u)
        << delivered.stderrText;
    EXPECT_EQ(mainF::fblend, launcher::withoutFBlend);
    expectFrame(mainWindow(), mainF::layout, artcheck::mainShown(false));
}

TEST_F(SdlBackend, QuitSignalThatCameBeforeTheBoxEndsTheLauncherInsteadOfTheBox) {
    // SIGTERM while the click that fails is still queued: SDL's own handler takes it.
    pushClick(mainWindow(), centreOf(mainF::layout, mainF::btnPlay));
    ASSERT_EQ(raise(SIGTERM), 0);
    const Delivered delivered = deliverWithoutPath();
    EXPECT_FALSE(delivered.running);
    EXPECT_NE(delivered.stderrText.find("The game could not be started: "), std::string::npos) << delivered.stderrText;
    EXPECT_EQ(delivered.stderrText.find("cannot show a message box"), std::string::npos)
        << "no box is tried once the launcher is to end: " << delivered.stderrText;
    EXPECT_EQ(mainWindow(), nullptr);
}

TEST_F(SdlBackend, ExitOrClosingTheWindowEndsTheLauncherAndNoHandlerRunsAfter) {
    // Each way to end, queued with a click on the toggle behind it that must not run.
    enum class Way { exitClicked, windowClosed, quitRequested, altF4 };
    for (const Way way : {Way::exitClicked, Way::windowClosed, Way::quitRequested, Way::altF4}) {
        SCOPED_TRACE(static_cast<int>(way));
        SDL_Window* window = mainWindow();
        ASSERT_NE(window, nullptr);
        SDL_Event event{};
        switch (way) {
            case Way::exitClicked:
                pushClick(window, centreOf(mainF::layout, mainF::btnExit));
                break;
            case Way::windowClosed:
                event.type = SDL_WINDOWEVENT;
                event.window.event = SDL_WINDOWEVENT_CLOSE;
                event.window.windowID = SDL_GetWindowID(window);
                break;
            case Way::quitRequested:
                event.type = SDL_QUIT;
                break;
            case Way::altF4:
                event.type = SDL_KEYDOWN;
                event.key.windowID = SDL_GetWindowID(window);
                event.key.state = SDL_PRESSED;
                event.key.keysym.sym = SDLK_F4;
                event.key.keysym.mod = KMOD_LALT;
                break;
        }
        if (event.type != 0) {
            ASSERT_EQ(SDL_PushEvent(&event), 1);
        }
        pushClick(window, centreOf(mainF::layout, mainF::fblend_on));

        EXPECT_FALSE(deliverPending());
        EXPECT_EQ(mainWindow(), nullptr);
        EXPECT_EQ(mainF::fblend, launcher::withFBlend);
        EXPECT_EQ(finish(), 0);
        ASSERT_TRUE(start(mainF::layout));
    }
}

TEST(SdlBackendStart, WithoutAnyVideoDriverNoWindowIsMadeAndTheReasonIsSaid) {
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    const int status = rt::run(mainF::layout);
    const std::string stderrText = testing::internal::GetCapturedStderr();
    unsetenv("SDL_VIDEODRIVER");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(stderrText.rfind("kestal-launcher: cannot open a window: ", 0), 0u) << stderrText;
    EXPECT_NE(stderrText.find("no-such-driver"), std::string::npos) << "SDL's reason: " << stderrText;
}

}  // namespace
