// The SDL backend under the forms layer, headless under SDL's dummy video driver: the window's
// pixels read back and compared with the layout's own art, and clicks queued as SDL mouse
// events that the backend's event path delivers.
#include "platform/sdl/sdl_backend.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/aboutF.h"
#include "launcher/mainF.h"
#include "platform/forms.h"
#include "platform/picture.h"
#include "platform/runtime.h"

namespace {

using launcher::WindowLayout;
namespace mainF = launcher::mainF;
namespace aboutF = launcher::aboutF;

constexpr uint32_t black = 0xFF000000;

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
    return form != nullptr ? sdl::windowOf(form->window) : nullptr;
}

// The window's pixels as 0xFFRRGGBB, whatever the surface's format.
rt::Image readBack(SDL_Window* window) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    rt::Image image;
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

// Where an element's picture belongs, in pixels: from its twips, and at the picture's own
// size unless it is stretched to its rectangle.
rt::PixelRect placeOf(const launcher::PictureElement& element, const rt::Image& picture) {
    const bool stretched = element.stretch != launcher::False;
    return {element.left / launcher::twipsPerPixel, element.top / launcher::twipsPerPixel,
            stretched ? element.width / launcher::twipsPerPixel : picture.width,
            stretched ? element.height / launcher::twipsPerPixel : picture.height};
}

bool contains(const rt::PixelRect& r, int x, int y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// The picture's pixel at (x, y) of its place, allowing a stretched picture's nearest-neighbour
// sampling to land on either neighbour of the exact source position.
bool pictureHas(const rt::Image& picture, const rt::PixelRect& place, int x, int y, uint32_t pixel) {
    const int sx = (x - place.x) * picture.width / place.width, sy = (y - place.y) * picture.height / place.height;
    const int slack = place.width == picture.width && place.height == picture.height ? 0 : 1;
    for (int py = std::max(0, sy - slack); py <= std::min(picture.height - 1, sy + slack); ++py)
        for (int px = std::max(0, sx - slack); px <= std::min(picture.width - 1, sx + slack); ++px)
            if (picture.pixels[static_cast<std::size_t>(py * picture.width + px)] == pixel) return true;
    return false;
}

// Checks every pixel of the frame: black where no visible element is, else the picture of the
// last visible element in stored order whose place covers it. `visible` names the elements shown.
void expectFrame(SDL_Window* window, const WindowLayout& layout, const std::vector<bool>& visible) {
    ASSERT_NE(window, nullptr);
    const rt::Image frame = readBack(window);
    const rt::PixelRect client = rt::clientRect(layout);
    ASSERT_EQ(frame.width, client.width);
    ASSERT_EQ(frame.height, client.height);

    std::vector<rt::Image> pictures;
    std::vector<rt::PixelRect> places;
    for (const auto& element : layout.elements) {
        pictures.push_back(rt::decodePicture(element.picture));
        places.push_back(placeOf(element, pictures.back()));
    }
    std::vector<int> wrong(layout.elements.size() + 1);  // per element, and the background last
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            int owner = -1;
            for (std::size_t i = 0; i < places.size(); ++i)
                if (visible[i] && contains(places[i], x, y)) owner = static_cast<int>(i);
            const uint32_t pixel = frame.pixels[static_cast<std::size_t>(y * frame.width + x)];
            if (owner < 0 && pixel != black) ++wrong.back();
            const auto o = static_cast<std::size_t>(owner);
            if (owner >= 0 && !pictureHas(pictures[o], places[o], x, y, pixel)) ++wrong[o];
        }
    }
    for (std::size_t i = 0; i < layout.elements.size(); ++i)
        EXPECT_EQ(wrong[i], 0) << "pixels not from " << layout.elements[i].name << "'s picture";
    EXPECT_EQ(wrong.back(), 0) << "background pixels not black";
}

// A point inside the element's place.
SDL_Point centreOf(const WindowLayout& layout, int element) {
    const auto& e = layout.elements[static_cast<std::size_t>(element)];
    return {(e.left + e.width / 2) / launcher::twipsPerPixel, (e.top + e.height / 2) / launcher::twipsPerPixel};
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

// The main window's elements shown, with the toggle at FBLEND ON or OFF.
std::vector<bool> mainShown(bool fblendOn) {
    std::vector<bool> shown(mainF::layout.elements.size(), true);
    shown[mainF::fblend_on] = fblendOn;
    shown[mainF::fblend_off] = !fblendOn;
    return shown;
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
    expectFrame(mainWindow(), mainF::layout, mainShown(true));
    // The two toggle pictures share a place: the frame tells them apart only if they differ.
    ASSERT_NE(rt::decodePicture(mainF::layout.elements[mainF::fblend_on].picture).pixels,
              rt::decodePicture(mainF::layout.elements[mainF::fblend_off].picture).pixels);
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
        expectFrame(mainWindow(), mainF::layout, mainShown(fblendOn));
    }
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
        expectFrame(mainWindow(), mainF::layout, mainShown(true));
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
    expectFrame(mainWindow(), mainF::layout, mainShown(true));
    int x = 0, y = 0;
    SDL_GetWindowPosition(mainWindow(), &x, &y);
    EXPECT_EQ((std::vector{x, y}), (std::vector{361, 141})) << "centred again by its formActivate";
}

TEST_F(SdlBackend, FailedStartIsReportedAndTheLauncherGoesOn) {
    const std::string program = rt::appPath() + "/kestal_non_fblend.exe";
    ASSERT_FALSE(std::filesystem::exists(program)) << "no game may be beside this test";
    pushClick(mainWindow(), centreOf(mainF::layout, mainF::fblend_on));
    pushClick(mainWindow(), centreOf(mainF::layout, mainF::btnPlay));
    testing::internal::CaptureStderr();
    const bool running = deliverPending();
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(running);
    // No box can be shown without a display, and that is said too.
    EXPECT_EQ(stderrText.rfind("kestal-launcher: The game could not be started: " + program +
                                   ": No such file or directory\n"
                                   "kestal-launcher: cannot show a message box: ",
                               0),
              0u)
        << stderrText;
    EXPECT_EQ(mainF::fblend, launcher::withoutFBlend);
    expectFrame(mainWindow(), mainF::layout, mainShown(false));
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
