// centreOnScreen: vertical first, single precision, no rounding, no clamping.
#include <gtest/gtest.h>

#include "launcher/model.h"
#include "tests/null_backend.h"

namespace {

struct Case {
    const char* what;
    int screenWidth, screenHeight;      // pixels
    int32_t windowWidth, windowHeight;  // twips
    float top, left;                    // twips
};

// Each offset is half of the screen size in twips less the window's. For the second row, 304 * 15
// - 4545 = 15 gives left 7.5; for the third, 267 * 15 - 4545 = -540 gives -270.
const Case cases[] = {
    {"exact fit gives 0", 303, 486, 4545, 7290, 0.0f, 0.0f},
    {"an odd difference gives a fraction, unrounded", 304, 487, 4545, 7290, 7.5f, 7.5f},
    {"bigger than the screen hangs over both edges", 267, 467, 4545, 7290, -142.5f, -270.0f},
    {"1024 x 768 at 15 twips per pixel", 1024, 768, 4545, 7290, 2115.0f, 5407.5f},
};

ui::WindowLayout layout;

TEST(CentreOnScreen, Cases) {
    for (const Case& c : cases) {
        null::reset();
        null::screen.bounds = null::screen.workArea = {0, 0, c.screenWidth, c.screenHeight};
        // Starts from a fresh layout so that no field carries over from the case before.
        layout = ui::WindowLayout{};
        layout.name = "w";
        layout.clientWidth = c.windowWidth;
        layout.clientHeight = c.windowHeight;
        layout.formActivate = launcher::centreOnScreen;
        ASSERT_TRUE(forms::start(layout)) << c.what;
        const rt::Form& form = *null::onlyWindow().form;
        EXPECT_EQ(form.top, c.top) << c.what;
        EXPECT_EQ(form.left, c.left) << c.what;
        // Showing must be the last call recorded, already at the centred position. It lists left
        // before top, the reverse of the table, and in whole pixels.
        EXPECT_EQ(null::calls.back(), "show w " + std::to_string(picture::toPixels(c.left)) + "," +
                                          std::to_string(picture::toPixels(c.top)));
        forms::finish();
    }
}

}  // namespace
