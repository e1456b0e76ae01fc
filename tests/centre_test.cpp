// centreOnScreen: vertical first, single precision, no rounding, no clamping.
#include <gtest/gtest.h>

#include "launcher/model.h"
#include "tests/recording_runtime.h"

namespace {

struct Case {
    const char* what;
    float screenWidth, screenHeight;
    int32_t windowWidth, windowHeight;
    const char* top;
    const char* left;
};

const Case cases[] = {
    {"exact fit gives 0", 4545, 7290, 4545, 7290, "0.0", "0.0"},
    {"odd difference gives a half twip", 4546, 7291, 4545, 7290, "0.5", "0.5"},
    {"bigger than the screen hangs over both edges", 4000, 7000, 4545, 7290, "-145.0", "-272.5"},
    {"1024 x 768 at 15 twips per pixel", 15360, 11520, 4545, 7290, "2115.0", "5407.5"},
};

TEST(CentreOnScreen, Cases) {
    for (const Case& c : cases) {
        recording::reset();
        recording::screenWidth = c.screenWidth;
        recording::screenHeight = c.screenHeight;
        launcher::WindowLayout layout{};
        layout.name = "w";
        layout.clientWidth = c.windowWidth;
        layout.clientHeight = c.windowHeight;
        rt::Form form{&layout, {}};
        launcher::centreOnScreen(form);
        EXPECT_EQ(recording::calls,
                  (std::vector<std::string>{std::string("setTop w ") + c.top, std::string("setLeft w ") + c.left}))
            << c.what;
    }
}

}  // namespace
