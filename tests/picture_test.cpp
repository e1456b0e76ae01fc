// Composing a frame and hitting an element: stacking order, visibility, stretching, scale.
#include "platform/picture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ui::Cursor;

// A 24-bit BMP of `width` x `height` pixels, all of one colour 0xRRGGBB.
std::vector<unsigned char> solidBmp(int width, int height, uint32_t rgb) {
    const int stride = (width * 3 + 3) / 4 * 4;
    const int size = 54 + stride * height;
    std::vector<unsigned char> file(static_cast<std::size_t>(size), 0);
    const auto put = [&](int at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[static_cast<std::size_t>(at + i)] = static_cast<unsigned char>(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, static_cast<uint32_t>(size), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(width), 4);
    put(22, static_cast<uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) put(54 + y * stride + x * 3, rgb, 3);
    return file;
}

const std::vector<unsigned char> red = solidBmp(4, 4, 0xFF0000), blue = solidBmp(4, 4, 0x0000FF);

// Two 4 x 4 pictures on a 6 x 6 window, overlapping in one row and one column: red first,
// blue later in stored order, blue stretched to twice its size.
ui::WindowLayout twoPictures() {
    ui::WindowLayout layout{};
    layout.name = "w";
    layout.backColour = 0x00000000;
    layout.clientWidth = 6 * 15;
    layout.clientHeight = 6 * 15;
    layout.elements = {
        {"red", {red.data(), red.size()}, 0, 0, 60, 60, Cursor::Default, false, true, nullptr},
        {"blue", {blue.data(), blue.size()}, 45, 45, 120, 120, Cursor::Default, true, true, nullptr},
    };
    return layout;
}

constexpr uint32_t redPixel = 0xFFFF0000, bluePixel = 0xFF0000FF, blackPixel = 0xFF000000;

TEST(ComposeFrame, LaterElementsOnTopHiddenOnesNeitherDrawnNorHit) {
    const ui::WindowLayout layout = twoPictures();
    picture::FormPictures pictures = picture::loadPictures(layout);
    picture::Image frame;
    struct Case {
        bool redShown, blueShown;
        uint32_t atOverlap, atRedOnly, atBlueOnly;  // pixels (3,3), (0,0), (5,5)
        int hitAtOverlap;
    };
    const Case cases[] = {
        {true, true, bluePixel, redPixel, bluePixel, 1},
        {true, false, redPixel, redPixel, blackPixel, 0},
        {false, true, bluePixel, blackPixel, bluePixel, 1},
        {false, false, blackPixel, blackPixel, blackPixel, -1},
    };
    for (const Case& c : cases) {
        pictures.visible = {c.redShown ? true : false, c.blueShown ? true : false};
        picture::composeFrame(layout, pictures, 1.0f, frame);
        ASSERT_EQ(frame.width, 6);
        EXPECT_EQ(frame.pixels[3 * 6 + 3], c.atOverlap) << c.redShown << c.blueShown;
        EXPECT_EQ(frame.pixels[0], c.atRedOnly) << c.redShown << c.blueShown;
        EXPECT_EQ(frame.pixels[5 * 6 + 5], c.atBlueOnly) << c.redShown << c.blueShown;
        EXPECT_EQ(picture::elementAt(layout, pictures, 3, 3), c.hitAtOverlap) << c.redShown << c.blueShown;
    }
}

TEST(ComposeFrame, AtTwiceTheScaleEveryPictureDoublesCrisply) {
    const ui::WindowLayout layout = twoPictures();
    const picture::FormPictures pictures = picture::loadPictures(layout);
    picture::Image frame;
    picture::composeFrame(layout, pictures, 2.0f, frame);
    ASSERT_EQ(frame.width, 12);
    ASSERT_EQ(frame.height, 12);
    EXPECT_EQ(frame.pixels[5 * 12 + 5], redPixel);  // red covers 0..7 at 2x, blue starts at 6
    EXPECT_EQ(frame.pixels[6 * 12 + 6], bluePixel);
    EXPECT_EQ(frame.pixels[11 * 12 + 11], bluePixel);  // blue, stretched, to the window's edge
    EXPECT_EQ(picture::elementAt(layout, pictures, 5, 5, 2.0f), 0);
    EXPECT_EQ(picture::elementAt(layout, pictures, 6, 6, 2.0f), 1);
}

}  // namespace
