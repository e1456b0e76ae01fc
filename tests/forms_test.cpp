// The two windows' handlers driven through the recording run time.
#include <gtest/gtest.h>

#include "launcher/aboutF.h"
#include "launcher/mainF.h"
#include "tests/recording_runtime.h"

namespace {

using launcher::mainF::fblend;
using recording::calls;
using Calls = std::vector<std::string>;

class Forms : public ::testing::Test {
  protected:
    void SetUp() override {
        recording::reset();
        EXPECT_EQ(rt::run(launcher::mainF::layout), 0);
    }

    // The calls recorded by `action` alone.
    template <typename Action>
    Calls callsOf(Action action) {
        calls.clear();
        action();
        return calls;
    }

    // The program of the last start, and the one the flag's build has in the run time's folder.
    static rt::NativeString programStarted() {
        EXPECT_FALSE(recording::started.empty());
        return recording::started.empty() ? rt::NativeString{} : recording::started.back().program;
    }
    static rt::NativeString build(launcher::LaunchMode mode) {
        return launcher::composeCommand(recording::appPath, mode).program;
    }

    launcher::Truth visible(int element) {
        return recording::onlyWindow().visible.at(static_cast<std::size_t>(element));
    }
};

TEST_F(Forms, StartLoadsCentresAndShowsFblendOn) {
    recording::reset();
    EXPECT_EQ(callsOf([] { rt::run(launcher::mainF::layout); }),
              (Calls{"show mainF", "load mainF", "activate mainF", "setTop mainF 2115.0", "setLeft mainF 5407.5",
                     "hide fblend_off", "show fblend_on"}));
    EXPECT_EQ(fblend, launcher::withFBlend);
    EXPECT_EQ(recording::onlyWindow().top, 2115.0f);
}

TEST_F(Forms, ToggleSwitchesFlagAndPicture) {
    using namespace launcher::mainF;
    EXPECT_EQ(callsOf([] { recording::click("fblend_on"); }), (Calls{"hide fblend_on", "show fblend_off"}));
    EXPECT_EQ(fblend, launcher::withoutFBlend);
    EXPECT_EQ(visible(fblend_on), launcher::False);
    EXPECT_EQ(visible(fblend_off), launcher::True);

    EXPECT_EQ(callsOf([] { recording::click("fblend_off"); }), (Calls{"show fblend_on", "hide fblend_off"}));
    EXPECT_EQ(fblend, launcher::withFBlend);
    EXPECT_EQ(visible(fblend_on), launcher::True);
    EXPECT_EQ(visible(fblend_off), launcher::False);
}

TEST_F(Forms, HiddenToggleHalfIgnoresClicks) {
    EXPECT_EQ(callsOf([] { recording::click("fblend_off"); }), Calls{});
    EXPECT_EQ(fblend, launcher::withFBlend);
}

TEST_F(Forms, PlayStartsTheBuildThatIsShown) {
    recording::click("btnPlay");
    EXPECT_EQ(programStarted(), build(launcher::withFBlend));
    recording::click("fblend_on");
    recording::click("btnPlay");
    EXPECT_EQ(programStarted(), build(launcher::withoutFBlend));
    recording::click("btnPlay");
    EXPECT_EQ(recording::started.size(), 3u);  // every click starts one more
    EXPECT_EQ(fblend, launcher::withoutFBlend);
    EXPECT_EQ(recording::onlyWindow().layout, &launcher::mainF::layout);
}

TEST_F(Forms, FailedStartChangesNothing) {
    recording::click("fblend_on");
    recording::shellError = "the game could not be started";
    EXPECT_THROW(recording::click("btnPlay"), rt::Error);
    EXPECT_EQ(fblend, launcher::withoutFBlend);
    EXPECT_EQ(visible(launcher::mainF::fblend_off), launcher::True);
}

TEST_F(Forms, AboutReplacesMainAndCloseBringsItBackAtFblendOn) {
    recording::click("fblend_on");
    EXPECT_EQ(callsOf([] { recording::click("btnAbout"); }),
              (Calls{"unload mainF", "show aboutF", "load aboutF", "activate aboutF", "setTop aboutF 3067.5",
                     "setLeft aboutF 5640.0"}));
    EXPECT_EQ(recording::onlyWindow().layout, &launcher::aboutF::layout);
    EXPECT_FALSE(recording::ended);

    recording::click("Image1");  // the credit picture does nothing
    EXPECT_EQ(callsOf([] { recording::click("Image2"); }),
              (Calls{"unload aboutF", "show mainF", "load mainF", "activate mainF", "setTop mainF 2115.0",
                     "setLeft mainF 5407.5", "hide fblend_off", "show fblend_on"}));
    EXPECT_EQ(fblend, launcher::withFBlend);
    recording::click("btnPlay");
    EXPECT_EQ(programStarted(), build(launcher::withFBlend));
}

TEST_F(Forms, ArtAndBackgroundHaveNoHandlers) {
    for (const char* art : {"Image1", "Image2", "Image3"}) {
        EXPECT_EQ(callsOf([&] { recording::click(art); }), Calls{}) << art;
    }
}

TEST_F(Forms, ExitEndsTheLauncher) {
    recording::click("btnPlay");
    EXPECT_EQ(callsOf([] { recording::click("btnExit"); }), Calls{"end"});
    EXPECT_TRUE(recording::ended);
}

}  // namespace
