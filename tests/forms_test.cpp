// The two windows' handlers and the forms layer's rules, driven through the real layer on the
// null backend: what a user does is played as the system's input events.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <tuple>

#include "launcher/aboutF.h"
#include "launcher/mainF.h"
#include "launcher/model.h"
#include "tests/art_check.h"
#include "tests/null_backend.h"

namespace {

using launcher::mainF::fblend;
using null::calls;
using Calls = std::vector<std::string>;

class Forms : public ::testing::Test {
  protected:
    void SetUp() override {
        null::reset();
        ASSERT_TRUE(forms::start(launcher::mainF::layout));
    }
    void TearDown() override { forms::finish(); }

    // The calls recorded by `action` alone.
    template <typename Action>
    static Calls callsOf(Action action) {
        calls.clear();
        action();
        return calls;
    }

    static bool visible(int element) {
        return null::onlyWindow().form->pictures.visible.at(static_cast<std::size_t>(element));
    }
    static const ui::WindowLayout* shownLayout() { return null::onlyWindow().form->layout; }
    // The game's path in the null backend's folder.
    static std::string game(const std::string& file) {
        std::string path = "/games/kestal";
        path += static_cast<char>(std::filesystem::path::preferred_separator);
        return path + file;
    }
    static std::string programStarted() {
        return null::started.empty() ? std::string{} : null::utf8(null::started.back().program);
    }
};

TEST_F(Forms, StartLoadsCentresAndShowsFblendOnBeforeTheWindowIsSeen) {
    forms::finish();
    null::reset();
    // Made hidden, centred and drawn at FBLEND ON, and only then shown, in its place.
    EXPECT_EQ(callsOf([] { forms::start(launcher::mainF::layout); }),
              (Calls{"init", "create mainF 303x486", "present mainF", "show mainF 361,141"}));
    EXPECT_EQ(fblend, launcher::withFBlend);
    EXPECT_EQ(visible(launcher::mainF::fblend_on), true);
    EXPECT_EQ(visible(launcher::mainF::fblend_off), false);
    // Unrounded twips: 1024 x 768 less 303 x 486, halved.
    EXPECT_EQ(null::onlyWindow().form->top, 2115.0f);
    EXPECT_EQ(null::onlyWindow().form->left, 5407.5f);
}

TEST_F(Forms, ToggleSwitchesFlagAndPictureBackAndForthAtOnePlace) {
    using namespace launcher::mainF;
    // The two pictures share one rectangle: the hidden one is never hit, so the same place
    // switches back and forth.
    null::click("fblend_on");
    EXPECT_EQ(fblend, launcher::withoutFBlend);
    EXPECT_EQ(visible(fblend_on), false);
    EXPECT_EQ(visible(fblend_off), true);
    null::click("fblend_on");
    EXPECT_EQ(fblend, launcher::withFBlend);
    EXPECT_EQ(visible(fblend_on), true);
    EXPECT_EQ(visible(fblend_off), false);
    // The click's two changes are drawn once, after its handler: a frame that is the window's
    // whole art, of which the toggle's rectangle alone is said to have changed.
    EXPECT_EQ(callsOf([] { null::click("fblend_on"); }), Calls{"present mainF"});
    const backend::Window& window = null::onlyWindow();
    EXPECT_EQ(std::tuple(window.changed.x, window.changed.y, window.changed.width, window.changed.height),
              std::tuple(8, 392, 149, 37));
    artcheck::expectArt(window.frame, launcher::mainF::layout, artcheck::mainShown(false));
}

TEST_F(Forms, PlayStartsTheBuildThatIsShown) {
    null::click("btnPlay");
    EXPECT_EQ(programStarted(), game("kestal.exe"));
    null::click("fblend_on");
    null::click("btnPlay");
    EXPECT_EQ(programStarted(), game("kestal_non_fblend.exe"));
    null::click("btnPlay");
    EXPECT_EQ(null::started.size(), 3u);  // every click starts one more
    EXPECT_EQ(fblend, launcher::withoutFBlend);
    EXPECT_EQ(shownLayout(), &launcher::mainF::layout);
}

TEST_F(Forms, FailedStartIsReportedAndChangesNothing) {
    null::click("fblend_on");
    null::shellError = "The game could not be started: /games/kestal/kestal_non_fblend.exe: No such file";
    null::click("btnPlay");
    EXPECT_EQ(null::boxes, Calls{null::shellError});
    EXPECT_TRUE(forms::running());
    EXPECT_EQ(fblend, launcher::withoutFBlend);
    EXPECT_EQ(visible(launcher::mainF::fblend_off), true);
}

TEST_F(Forms, AboutReplacesMainAndCloseBringsItBackAtFblendOn) {
    null::click("fblend_on");
    // The main window goes before the About window is made: never are both shown.
    EXPECT_EQ(callsOf([] { null::click("btnAbout"); }),
              (Calls{"destroy mainF", "create aboutF 272x359", "present aboutF", "show aboutF 376,205"}));
    EXPECT_EQ(shownLayout(), &launcher::aboutF::layout);
    EXPECT_TRUE(forms::running());

    EXPECT_EQ(callsOf([] { null::click("Image1"); }), Calls{});  // the credit picture does nothing
    EXPECT_EQ(shownLayout(), &launcher::aboutF::layout);

    null::click("Image2");
    EXPECT_EQ(shownLayout(), &launcher::mainF::layout);
    EXPECT_EQ(fblend, launcher::withFBlend);
    EXPECT_EQ(visible(launcher::mainF::fblend_on), true);
    null::click("btnPlay");
    EXPECT_EQ(programStarted(), game("kestal.exe"));
}

TEST_F(Forms, ArtAndBackgroundTakeNoClicks) {
    backend::Window& window = null::onlyWindow();
    rt::Form& form = *window.form;
    const Calls none{};
    for (const char* art : {"Image1", "Image2", "Image3"}) EXPECT_EQ(callsOf([&] { null::click(art); }), none) << art;
    for (const auto& [x, y] : {std::pair{300, 100}, {3, 300}, {162, 410}, {150, 482}}) {
        EXPECT_EQ(callsOf([&, x = x, y = y] {
                      forms::inputButton(form, true, x, y);
                      forms::inputButton(form, false, x, y);
                  }),
                  none)
            << x << "," << y;
    }
    EXPECT_TRUE(null::started.empty());
    EXPECT_EQ(fblend, launcher::withFBlend);
}

TEST_F(Forms, OnlyAPressAndReleaseOnTheSameElementClicks) {
    backend::Window& window = null::onlyWindow();
    rt::Form& form = *window.form;
    int playX = 0, playY = 0, aboutX = 0, aboutY = 0;
    null::centreOf(window, "btnPlay", playX, playY);
    null::centreOf(window, "btnAbout", aboutX, aboutY);
    forms::inputButton(form, true, playX, playY);  // pressed on PLAY, released on ABOUT
    forms::inputButton(form, false, aboutX, aboutY);
    forms::inputButton(form, false, playX, playY);  // a release with no press
    forms::inputButton(form, true, 300, 100);       // pressed on the background, released on PLAY
    forms::inputButton(form, false, playX, playY);
    forms::inputButton(form, true, playX, playY);  // pressed on PLAY, the press lost to the system
    forms::inputPressLost(form);
    forms::inputButton(form, false, playX, playY);
    EXPECT_TRUE(null::started.empty());
    EXPECT_EQ(shownLayout(), &launcher::mainF::layout);
}

TEST_F(Forms, CrosshairOverButtonsArrowElsewhereAndAfterTheToggleMoves) {
    backend::Window& window = null::onlyWindow();
    rt::Form& form = *window.form;
    int x = 0, y = 0;
    null::centreOf(window, "btnPlay", x, y);
    EXPECT_EQ(callsOf([&] { forms::inputPointer(form, x, y); }), Calls{"cursor mainF crosshair"});
    EXPECT_EQ(callsOf([&] { forms::inputPointer(form, x + 1, y); }), Calls{});  // set once, not per move
    EXPECT_EQ(callsOf([&] { forms::inputPointer(form, 150, 300); }), Calls{"cursor mainF arrow"});  // screenshot
    EXPECT_EQ(callsOf([&] { forms::inputPointer(form, 300, 100); }), Calls{});                      // background
}

TEST_F(Forms, ExitEndsTheLauncherAtOnceAndLeavesTheGameAlone) {
    null::click("btnPlay");
    EXPECT_EQ(callsOf([] { null::click("btnExit"); }), Calls{"destroy mainF"});
    EXPECT_FALSE(forms::running());
    EXPECT_EQ(null::started.size(), 1u);  // the game was started and nothing was asked of it since
    EXPECT_EQ(callsOf([] { forms::finish(); }), Calls{"terminate"});
}

TEST_F(Forms, ClosingTheWindowEndsTheLauncherWithNoHandler) {
    EXPECT_EQ(callsOf([] { forms::inputClose(*null::onlyWindow().form); }), Calls{"destroy mainF"});
    EXPECT_FALSE(forms::running());
    EXPECT_TRUE(null::started.empty());
}

TEST_F(Forms, QuitFromTheSystemEndsTheLauncher) {
    forms::inputQuit();
    EXPECT_FALSE(forms::running());
    EXPECT_TRUE(null::windows.empty());
}

// While the failure box is up, which the layer knows, the user clicks PLAY, the toggle, ABOUT
// and EXIT: none of it counts, then or later.
bool boxShownMeanwhile = false;
void clickEverythingMeanwhile() {
    boxShownMeanwhile = forms::boxShown();
    for (const char* element : {"btnPlay", "btnPlay", "fblend_on", "btnAbout", "btnExit"}) null::click(element);
    forms::inputClose(*null::onlyWindow().form);
}

TEST_F(Forms, WhileAMessageBoxIsUpTheWindowsTakeNoInput) {
    null::shellError = "The game could not be started: here: no";
    null::whileBoxUp = clickEverythingMeanwhile;
    boxShownMeanwhile = false;
    null::click("btnPlay");
    EXPECT_EQ(null::boxes.size(), 1u);
    EXPECT_TRUE(boxShownMeanwhile);
    EXPECT_FALSE(forms::boxShown()) << "once it is gone";
    EXPECT_TRUE(forms::running());
    EXPECT_EQ(shownLayout(), &launcher::mainF::layout);
    EXPECT_EQ(fblend, launcher::withFBlend);
    // Input after the box counts again.
    null::whileBoxUp = nullptr;
    null::shellError.clear();
    null::click("btnPlay");
    EXPECT_EQ(null::started.size(), 1u);
}

TEST_F(Forms, TheBoxShowsBytesThatAreNoUtf8AsMarksAndStderrKeepsThem) {
    null::shellError = "The game could not be started: /games/k\xE4stal/kestal.exe: No such file";
    testing::internal::CaptureStderr();
    null::click("btnPlay");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kestal-launcher: " + null::shellError + "\n");
    EXPECT_EQ(null::boxes, Calls{"The game could not be started: /games/k\uFFFDstal/kestal.exe: No such file"});
}

TEST_F(Forms, ABoxThatCannotBeShownIsSaidOnStderr) {
    null::shellError = "The game could not be started: here: no";
    null::boxFailure = "no fonts";
    testing::internal::CaptureStderr();
    null::click("btnPlay");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("kestal-launcher: The game could not be started: here: no\n"), std::string::npos) << said;
    EXPECT_NE(said.find("kestal-launcher: cannot show a message box: no fonts\n"), std::string::npos) << said;
    EXPECT_TRUE(forms::running());
}

TEST_F(Forms, EveryCentringReadsTheScreenAsItIsNow) {
    null::click("btnAbout");
    null::screen = {{0, 0, 1600, 1200}, {0, 0, 1600, 1200}, 1.0f};
    null::click("Image2");
    EXPECT_EQ(null::onlyWindow().x, 649);  // (1600 - 303) / 2, rounded
    EXPECT_EQ(null::onlyWindow().y, 357);
    null::click("btnAbout");
    EXPECT_EQ(null::onlyWindow().x, 664);
    EXPECT_EQ(null::onlyWindow().y, 421);  // (1200 - 359) / 2 = 420.5, rounded away from zero
}

TEST_F(Forms, TheScreenIsThePrimaryMonitorWithItsOrigin) {
    null::click("btnAbout");
    null::screen = {{1920, 0, 1024, 768}, {1920, 0, 1024, 768}, 1.0f};
    null::click("Image2");
    EXPECT_EQ(null::onlyWindow().x, 1920 + 361);
    EXPECT_EQ(null::onlyWindow().y, 141);
}

TEST_F(Forms, TheWindowIsDrawnAtTheScaleThatFitsTheWorkArea) {
    forms::finish();
    null::reset();
    null::screen = {{0, 0, 1366, 768}, {0, 0, 1366, 738}, 2.0f};  // 200 % on a 768-pixel screen
    ASSERT_TRUE(forms::start(launcher::mainF::layout));
    EXPECT_EQ(calls.at(1), "create mainF 455x729");  // 150 %: 200 % would be 972 high
    EXPECT_EQ(null::onlyWindow().y, 20);             // centred on the screen, in whole pixels
    EXPECT_EQ(null::onlyWindow().frame.height, 729);
}

// --- the rules every backend shares, on a window of test handlers -------------------------

int handlerCalls = 0;
rt::Form* formSeen = nullptr;

void loadFails(rt::Form&) { throw rt::Error("the load failed"); }
void badElement(rt::Form& form) { rt::setVisible(form, 7, true); }
void unloadTwice(rt::Form& form) {
    rt::unload(form);
    rt::unload(form);
    ++handlerCalls;
}
void endThenGoOn(rt::Form&) {
    rt::end();
    ++handlerCalls;  // never reached
}
void hideAllThenFail(rt::Form& form) {
    rt::setVisible(form, 0, false);
    rt::setVisible(form, 1, false);
    throw rt::Error("the click failed");
}
void remember(rt::Form& form) {
    formSeen = &form;
    ++handlerCalls;
}

ui::WindowLayout testLayout(ui::Handler load, ui::Handler click) {
    ui::WindowLayout layout = launcher::aboutF::layout;
    layout.name = "test";
    layout.formLoad = load;
    layout.formActivate = nullptr;
    layout.elements[0].click = click;  // the CLOSE picture
    return layout;
}

class Rules : public ::testing::Test {
  protected:
    void SetUp() override {
        null::reset();
        handlerCalls = 0;
        formSeen = nullptr;
    }
    void TearDown() override { forms::finish(); }

    // The calls recorded by `action` alone.
    template <typename Action>
    static Calls callsOf(Action action) {
        calls.clear();
        action();
        return calls;
    }

    // Starts on a window whose CLOSE picture runs `click`, and clicks it.
    void startAndClick(ui::Handler click) {
        layout = testLayout(nullptr, click);
        ASSERT_TRUE(forms::start(layout));
        null::click("Image2");
    }
    ui::WindowLayout layout;
};

TEST_F(Rules, UnloadingAFormThatIsUnloadedAlreadyDoesNothing) {
    startAndClick(unloadTwice);
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_TRUE(null::boxes.empty());
    EXPECT_FALSE(forms::running());  // no window is left once the handler returned
}

TEST_F(Rules, AFormWhoseLoadFailsIsNotShownAndTheErrorIsReported) {
    layout = testLayout(loadFails, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(forms::start(layout));  // the window was made, so the failure is reported in a box
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kestal-launcher: the load failed\n");
    EXPECT_EQ(null::boxes, Calls{"the load failed"});
    EXPECT_EQ(calls.at(1), "create test 272x359");
    EXPECT_EQ(calls.at(2), "destroy test");  // never shown
    EXPECT_FALSE(forms::running());
}

TEST_F(Rules, ABadElementIsTheRunTimesOwnError) {
    startAndClick(badElement);
    EXPECT_EQ(null::boxes, Calls{"test has no element 7"});
    EXPECT_TRUE(forms::running());
}

TEST_F(Rules, EndLeavesTheHandlerAtOnceAndNothingRunsAfter) {
    startAndClick(endThenGoOn);
    EXPECT_EQ(handlerCalls, 0);
    EXPECT_FALSE(forms::running());
    EXPECT_TRUE(null::windows.empty());
    EXPECT_TRUE(null::boxes.empty());
}

TEST_F(Rules, TheFormOutlivesItsUnloadUntilTheHandlerReturns) {
    startAndClick([](rt::Form& form) {
        rt::unload(form);
        remember(form);                             // the form is still there to use
        EXPECT_THROW(rt::height(form), rt::Error);  // but it has no window to ask
    });
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_FALSE(forms::running());
}

// X11 learns only later that the server refused a window it had made.
TEST_F(Rules, AWindowTheSystemRefusesLaterIsUnloadedAndReportedOrEndsTheLauncherWithNoWindowLeft) {
    layout = testLayout(nullptr, nullptr);
    ASSERT_TRUE(forms::start(layout));
    rt::show(launcher::mainF::layout);
    testing::internal::CaptureStderr();
    EXPECT_EQ(
        callsOf([&] { forms::inputRefused(*forms::loadedForm(layout), "X11: cannot create a window: BadAlloc"); }),
        (Calls{"destroy test", "box mainF"}))
        << "reported over the window left, as a failed handler's error";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kestal-launcher: X11: cannot create a window: BadAlloc\n");
    EXPECT_TRUE(forms::running());

    testing::internal::CaptureStderr();
    EXPECT_EQ(callsOf([] {
                  forms::inputRefused(*forms::loadedForm(launcher::mainF::layout),
                                      "X11: cannot create a window: BadMatch");
              }),
              Calls{"destroy mainF"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kestal-launcher: cannot open a window: X11: cannot create a window: BadMatch\n");
    EXPECT_FALSE(forms::running());
    EXPECT_EQ(forms::finish(), 1) << "as a start that can make no window";
}

void placeAtTheOrigin(rt::Form& form) {
    rt::setTop(form, 0);
    rt::setLeft(form, 0);
}

TEST_F(Rules, APlaceSetBeforeAnyScreenReadIsFromTheScreensOrigin) {
    null::screen = {{1920, 100, 1024, 768}, {1920, 100, 1024, 768}, 1.0f};
    layout = testLayout(nullptr, nullptr);
    layout.formActivate = placeAtTheOrigin;
    ASSERT_TRUE(forms::start(layout));
    EXPECT_EQ(calls.back(), "show test 1920,100");
}

TEST_F(Rules, APointerThatLeftTheWindowGetsNoCursorWhenTheWindowChangesUnderItsLastPlace) {
    layout = testLayout(nullptr, nullptr);
    ASSERT_TRUE(forms::start(layout));
    backend::Window& window = null::onlyWindow();
    rt::Form& form = *window.form;
    int x = 0, y = 0;
    null::centreOf(window, "Image2", x, y);  // CLOSE, over the credit picture
    forms::inputPointer(form, x, y);
    ASSERT_EQ(window.cursor, ui::Cursor::Crosshair);
    forms::inputPointerLeft(form);
    // CLOSE hidden and the window shown again: the credit picture, which wants the arrow, is at
    // the pointer's last place; but the pointer is elsewhere, so no cursor is set for it (nor
    // is anything drawn outside a dispatch).
    EXPECT_EQ(callsOf([&] {
                  rt::setVisible(form, 0, false);
                  rt::show(layout);
              }),
              Calls{});
}

// A second window, shown by the first one's click while the first stays.
ui::WindowLayout secondLayout;
void showSecondThenCentre(rt::Form& form) {
    rt::show(secondLayout);
    launcher::centreOnScreen(form);
}

TEST_F(Rules, TheScreenIsMeasuredInTheScaleOfTheFormPlacedNotTheNewestOne) {
    null::screen.scale = 2.0f;  // the first window made at 2, the second at 1
    layout = testLayout(nullptr, showSecondThenCentre);
    secondLayout = testLayout(nullptr, nullptr);
    secondLayout.name = "second";
    ASSERT_TRUE(forms::start(layout));
    null::screen.scale = 1.0f;
    null::click("Image2");
    const auto first = std::find_if(null::windows.begin(), null::windows.end(),
                                    [](const backend::Window* window) { return window->name == "test"; });
    ASSERT_NE(first, null::windows.end());
    // 544 x 718 on 1024 x 768: centred, whatever the scale of the window made after it.
    EXPECT_EQ((*first)->x, (1024 - 544) / 2);
    EXPECT_EQ((*first)->y, (768 - 718) / 2);
}

TEST_F(Rules, WhatAFailedHandlerChangedIsDrawnOnceBeforeItsBox) {
    layout = testLayout(nullptr, hideAllThenFail);
    ASSERT_TRUE(forms::start(layout));
    testing::internal::CaptureStderr();
    EXPECT_EQ(callsOf([] { null::click("Image2"); }), (Calls{"cursor test crosshair", "present test", "box test"}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kestal-launcher: the click failed\n");
    const picture::Image& frame = null::onlyWindow().frame;
    EXPECT_TRUE(
        std::all_of(frame.pixels.begin(), frame.pixels.end(), [](uint32_t pixel) { return pixel == artcheck::black; }));
}

TEST_F(Rules, NoWindowAtAllIsACleanFailedStart) {
    null::createFailure = "SDL: cannot create a window: no";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(forms::start(launcher::mainF::layout));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kestal-launcher: cannot open a window: SDL: cannot create a window: no\n");
    EXPECT_EQ(null::boxes, Calls{"cannot open a window: SDL: cannot create a window: no"});
    null::reset();
    null::initFailure = "the display has 8 bits per pixel; the launcher needs 24 or 32";
    null::boxFailure = "no display";  // and that the box can't be shown is not said again
    testing::internal::CaptureStderr();
    EXPECT_FALSE(forms::start(launcher::mainF::layout));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kestal-launcher: cannot open a window: " + null::initFailure + "\n");
    EXPECT_EQ(calls, (Calls{"init", "box -"})) << "the box has no parent: there is no window";
}

TEST_F(Forms, TheBoxOfAnErrorIsOverTheWindowAndAQuitMeanwhileEndsTheLauncher) {
    null::shellError = "The game could not be started: here: no";
    null::click("btnPlay");  // the pointer is over PLAY from here on
    EXPECT_EQ(callsOf([] { null::click("btnPlay"); }), (Calls{"shell " + game("kestal.exe"), "box mainF"}));
    EXPECT_TRUE(forms::running());
    null::quitWhileBoxUp = true;  // SIGTERM while the box is up
    EXPECT_EQ(callsOf([] { null::click("btnPlay"); }),
              (Calls{"shell " + game("kestal.exe"), "box mainF", "destroy mainF"}));
    EXPECT_FALSE(forms::running());
}

TEST_F(Forms, ADesktopScaleThatIsNoNumberMeanwhileKeepsBothWindowsAtOne) {
    for (const float absurd : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(absurd);
        null::screen.scale = absurd;  // the desktop says it while the launcher runs
        EXPECT_EQ(callsOf([] { null::click("btnAbout"); }),
                  (Calls{"cursor mainF crosshair", "destroy mainF", "create aboutF 272x359", "present aboutF",
                         "show aboutF 376,205"}));
        EXPECT_EQ(callsOf([] { null::click("Image2"); }),
                  (Calls{"cursor aboutF crosshair", "destroy aboutF", "create mainF 303x486", "present mainF",
                         "show mainF 361,141"}));
        EXPECT_TRUE(forms::running());
    }
}

TEST_F(Forms, AScaleChangeDrawsTheWindowAnewAtTheScaleThatFitsAndPlacesItByThatScale) {
    rt::Form& form = *null::onlyWindow().form;
    picture::PixelRect client{};
    EXPECT_EQ(callsOf([&] { client = forms::inputScale(form, 2.0f, {0, 0, 1920, 1080}); }), Calls{"present mainF"});
    EXPECT_EQ(std::pair(client.width, client.height), std::pair(606, 972));
    EXPECT_EQ(null::onlyWindow().frame.width, 606);
    client = forms::inputScale(form, 2.0f, {0, 0, 1366, 738});  // 200 % is 972 high: 150 %
    EXPECT_EQ(std::pair(client.width, client.height), std::pair(455, 729));
    EXPECT_EQ(null::onlyWindow().frame.height, 729);
    client = forms::inputScale(form, std::numeric_limits<float>::infinity(), {0, 0, 1920, 1080});
    EXPECT_EQ(std::pair(client.width, client.height), std::pair(303, 486)) << "no scale: drawn at 1.0";
    EXPECT_EQ(null::onlyWindow().frame.height, 486);
    client = forms::inputScale(form, 2.0f, {0, 0, 1366, 738});
    EXPECT_EQ(callsOf([&] { rt::setTop(form, 1500); }), Calls{"move mainF 361,150"});  // 100 px at 150 %
}

TEST(Run, AWaitThatFailsEndsTheLauncherWithStatus1) {
    null::reset();
    null::waitFails = true;
    EXPECT_EQ(rt::run(launcher::mainF::layout), 1);
    EXPECT_EQ(null::calls.back(), "terminate");
    EXPECT_TRUE(null::windows.empty());
}

TEST(FitScale, TheDesktopsScaleOrTheLargestStepBelowItThatFits) {
    struct Case {
        float desktop;
        int width, height;  // the work area
        float drawn;
    };
    const Case cases[] = {
        {1.0f, 1024, 768, 1.0f},
        {1.0f, 200, 200, 1.0f},  // at 100 % the layout stands, fitting or not
        {2.0f, 1920, 1080, 2.0f},
        {2.0f, 1366, 738, 1.5f},  // 972 high at 200 %; 729 at 150 %
        {1.5f, 1024, 700, 1.25f},
        {2.75f, 3840, 2160, 2.75f},  // a quarter between the steps, if it fits
        {3.0f, 1280, 1024, 2.0f},
        {1.25f, 640, 480, 1.0f},  // none fits: 1.0
        // A fraction goes to the nearest quarter: 97 and 100 dpi draw at 1.0, 128 dpi at 1.25.
        {97.0f / 96, 1920, 1080, 1.0f},
        {100.0f / 96, 1920, 1080, 1.0f},
        {1.33f, 1920, 1080, 1.25f},
        {1.2f, 1920, 1080, 1.25f},
        {1.6f, 1920, 1080, 1.5f},
        {2.1f, 1366, 738, 1.5f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(forms::fitScale(c.desktop, launcher::mainF::layout, {0, 0, c.width, c.height}), c.drawn)
            << c.desktop << " on " << c.width << "x" << c.height;
}

TEST(FitScale, NoScaleMakesTheSizeArithmeticOverflowOrCountsAsOne) {
    // A backend may pass the system's value unchecked. A scale that is no number above 1 is 1.0;
    // one too large for the screen is the largest step that fits, however far an int of its
    // size would wrap (4.5e6: 2.2e9 pixels high; 1e20: beyond what lround can return).
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float desktop;
        float onSmall, onLarge;  // drawn on 1024 x 768 and on 7680 x 4320
    };
    const Case cases[] = {
        {inf, 1.0f, 1.0f},   {-inf, 1.0f, 1.0f},   {nan, 1.0f, 1.0f},    {-1.0f, 1.0f, 1.0f},   {0.0f, 1.0f, 1.0f},
        {1e20f, 1.5f, 3.0f}, {4.5e6f, 1.5f, 3.0f}, {682.0f, 1.5f, 3.0f}, {3.4e38f, 1.5f, 3.0f}, {7e8f / 96, 1.5f, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop);
        EXPECT_EQ(forms::fitScale(c.desktop, launcher::mainF::layout, {0, 0, 1024, 768}), c.onSmall);
        EXPECT_EQ(forms::fitScale(c.desktop, launcher::mainF::layout, {0, 0, 7680, 4320}), c.onLarge);
    }
    // A screen of no size, or of a negative one, fits nothing.
    EXPECT_EQ(forms::fitScale(2.0f, launcher::mainF::layout, {0, 0, 0, 0}), 1.0f);
    EXPECT_EQ(forms::fitScale(2.0f, launcher::mainF::layout, {0, 0, -1920, -1080}), 1.0f);
}

}  // namespace
