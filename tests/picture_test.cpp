// Reading pictures, composing a frame and hitting an element: the art read in place as a
// general decoder reads it, malformed files refused, stacking order, visibility, stretching, scale.
#include "platform/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "launcher/aboutF.h"
#include "launcher/mainF.h"
#include "platform/error.h"
#include "tests/art_check.h"
#include "tests/reference_decoder.h"

namespace {

using ui::Cursor;

// Writes `value` into `file` at `at`, little-endian, in `bytes` bytes.
void put(std::vector<unsigned char>& file, std::size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        file[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

// Palette entry `i` of the 8-bit fixtures, as 0xRRGGBB.
uint32_t paletteColour(uint32_t i) { return (i * 37 % 256) << 16 | (255 - i * 11 % 256) << 8 | (i * 5 % 256); }

// A BMP of `width` x `height` pixels: 24-bit, each pixel `pixel(x, y)` as 0xRRGGBB, or 8-bit with
// `colours` palette entries (paletteColour), each pixel the index `pixel(x, y)`. Rows bottom-up
// unless `topDown`; a palette of 0 colours is written with 256 entries, as a BMP says it.
std::vector<unsigned char> bmpFile(int width, int height, int bits, const std::function<uint32_t(int, int)>& pixel,
                                   int colours = 0, bool topDown = false) {
    const int entries = bits == 8 ? (colours == 0 ? 256 : colours) : 0;
    const int stride = (width * bits / 8 + 3) / 4 * 4;
    const int offset = 54 + 4 * entries;
    std::vector<unsigned char> file(static_cast<std::size_t>(offset + stride * height), 0);
    file[0] = 'B';
    file[1] = 'M';
    put(file, 2, static_cast<uint32_t>(file.size()), 4);
    put(file, 10, static_cast<uint32_t>(offset), 4);
    put(file, 14, 40, 4);
    put(file, 18, static_cast<uint32_t>(width), 4);
    put(file, 22, static_cast<uint32_t>(topDown ? -height : height), 4);
    put(file, 26, 1, 2);
    put(file, 28, static_cast<uint32_t>(bits), 2);
    put(file, 46, static_cast<uint32_t>(colours), 4);
    for (int i = 0; i < entries; ++i)
        put(file, static_cast<std::size_t>(54 + 4 * i), paletteColour(static_cast<uint32_t>(i)), 4);
    for (int y = 0; y < height; ++y) {
        const int row = topDown ? y : height - 1 - y;
        for (int x = 0; x < width; ++x)
            put(file, static_cast<std::size_t>(offset + row * stride + x * bits / 8), pixel(x, y), bits / 8);
    }
    return file;
}

std::vector<unsigned char> solidBmp(int width, int height, uint32_t rgb) {
    return bmpFile(width, height, 24, [rgb](int, int) { return rgb; });
}

// A pixel for every place that differs from its neighbours', so that a row or column read from
// the wrong place shows.
uint32_t gradient(int x, int y) {
    return static_cast<uint32_t>((x * 53) % 256 << 16 | (y * 71) % 256 << 8 | (x + y) * 29 % 256);
}

ui::EmbeddedImage embedded(const std::vector<unsigned char>& file) { return {file.data(), file.size()}; }

// How many pixels of the view differ from the decoded image; -1 if their sizes differ.
int differences(const picture::View& view, const picture::Image& decoded) {
    if (view.width != decoded.width || view.height != decoded.height) return -1;
    int differ = 0;
    for (int y = 0; y < view.height; ++y)
        for (int x = 0; x < view.width; ++x)
            differ += picture::pixelAt(view, x, y) != decoded.pixels[static_cast<std::size_t>(y * view.width + x)];
    return differ;
}

const ui::WindowLayout* const windows[] = {&launcher::mainF::layout, &launcher::aboutF::layout};

// The rounding of twips to pixels, done by hand, against what lround gives.
TEST(RoundHalfAway, AsLroundRoundsAndInfinitiesAndNanAsTheyAre) {
    const double values[] = {0.0, 0.5, -0.5, 1.5, 2.5, -2.5, 0.49999997f, -0.49999997f, 1e15 + 0.5, 7290 * 1.25 / 15};
    for (const double v : values) EXPECT_EQ(picture::roundHalfAway(v), static_cast<double>(std::llround(v))) << v;
    EXPECT_EQ(picture::roundHalfAway(1e300), 1e300);
    EXPECT_EQ(picture::roundHalfAway(HUGE_VAL), HUGE_VAL);
    EXPECT_TRUE(std::isnan(picture::roundHalfAway(std::nan(""))));
}

TEST(ViewPicture, EveryArtPictureReadsAsAGeneralDecoderReadsIt) {
    for (const ui::WindowLayout* window : windows) {
        for (const ui::PictureElement& element : window->elements) {
            const std::string where = std::string(window->name) + "." + std::string(element.name);
            const picture::View view = picture::viewPicture(element.picture);
            EXPECT_EQ(differences(view, artcheck::referenceDecode(element.picture)), 0) << where;
            const unsigned char* file = element.picture.data;
            if (file[0] == 'B')  // a BMP is read where it is, in the executable's bytes
                EXPECT_TRUE(view.top >= file && view.top < file + element.picture.size) << where;
            else  // a JPEG is decoded once, and its pixels kept
                EXPECT_EQ(picture::viewPicture(element.picture).top, view.top) << where;
        }
    }
}

// The frame of `layout` as the launcher drew it when it decoded every picture first: the
// background, then each visible element's decoded picture scaled to its place by nearest neighbour.
picture::Image composedFromDecoded(const ui::WindowLayout& layout, float scale) {
    const picture::PixelRect client = picture::clientRect(layout, scale);
    picture::Image frame{client.width, client.height,
                         std::vector<uint32_t>(static_cast<std::size_t>(client.width * client.height),
                                               picture::pixelOf(layout.backColour))};
    for (const ui::PictureElement& element : layout.elements) {
        if (!element.visible) continue;
        const picture::Image picture = artcheck::referenceDecode(element.picture);
        const picture::PixelRect to = picture::pictureRect(element, picture::viewPicture(element.picture), scale);
        for (int y = std::max(0, to.y); y < std::min(frame.height, to.y + to.height); ++y) {
            const int sy = (y - to.y) * picture.height / to.height;
            for (int x = std::max(0, to.x); x < std::min(frame.width, to.x + to.width); ++x) {
                const int sx = (x - to.x) * picture.width / to.width;
                frame.pixels[static_cast<std::size_t>(y * frame.width + x)] =
                    picture.pixels[static_cast<std::size_t>(sy * picture.width + sx)];
            }
        }
    }
    return frame;
}

TEST(ComposeFrame, EveryArtPictureAndWindowAtEveryScaleAsWhenDecodedFirst) {
    for (const ui::WindowLayout* window : windows) {
        // The window whole: its pictures over each other and the background in the gaps between them.
        for (const float scale : {1.0f, 1.5f, 2.0f}) {
            picture::Image frame;
            picture::composeFrame(*window, picture::loadPictures(*window), scale, frame);
            EXPECT_TRUE(frame.pixels == composedFromDecoded(*window, scale).pixels) << window->name << " at " << scale;
        }
        for (const ui::PictureElement& element : window->elements) {
            ui::WindowLayout alone = *window;  // the element alone, where its window has it
            alone.elements = {element};
            alone.elements[0].visible = true;
            for (const float scale : {1.0f, 1.5f, 2.0f}) {
                picture::Image frame;
                picture::composeFrame(alone, picture::loadPictures(alone), scale, frame);
                const picture::Image expected = composedFromDecoded(alone, scale);
                EXPECT_EQ(frame.width, expected.width);
                EXPECT_TRUE(frame.pixels == expected.pixels) << window->name << "." << element.name << " at " << scale;
            }
        }
    }
}

// A backend composes only the part that changed, into pixels of its own that keep the rest: each
// part must come out as that part of the whole frame, also where it starts inside a picture
// scaled up (whose rows are copies of the one above) or ends one pixel into it.
TEST(ComposeInto, APartIsThatPartOfTheWholeFrameAtEveryScale) {
    const ui::WindowLayout& layout = launcher::mainF::layout;
    const picture::FormPictures pictures = picture::loadPictures(layout);
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        picture::Image whole;
        picture::composeFrame(layout, pictures, scale, whole);
        const int w = whole.width, h = whole.height;
        const picture::PixelRect parts[] = {
            {0, 0, w, h},         {0, 0, 1, 1},       {w - 1, h - 1, 1, 1},
            {0, 1, w, 1},         {5, 3, 17, 2},      {w / 3, h / 5, w / 2, h / 2},
            {0, h / 2 + 1, w, 7}, {w - 40, 0, 40, h},
        };
        for (const picture::PixelRect& part : parts) {
            // Pixels around the part stay as they were: the stride is wider than the part.
            const int stride = part.width + 3;
            std::vector<uint32_t> out(static_cast<std::size_t>(stride * part.height), 0x12345678u);
            picture::composeInto({layout, pictures, scale}, part, out.data(), stride);
            int wrong = 0;
            for (int y = 0; y < part.height; ++y)
                for (int x = 0; x < stride; ++x) {
                    const uint32_t got = out[static_cast<std::size_t>(y * stride + x)];
                    const uint32_t want = x < part.width
                                              ? whole.pixels[static_cast<std::size_t>((part.y + y) * w + part.x + x)]
                                              : 0x12345678u;
                    wrong += got != want;
                }
            EXPECT_EQ(wrong, 0) << "part " << part.x << "," << part.y << " " << part.width << "x" << part.height
                                << " at " << scale;
        }
    }
}

// A backend composes and sends only each row's extent: every pixel outside it must be of the
// background colour, in every window at every scale, in each of the parts a frame is sent in.
TEST(DifferingExtents, HoldEveryPixelNotOfTheBackgroundAndEndAtSuchPixels) {
    for (const ui::WindowLayout* layout : {&launcher::mainF::layout, &launcher::aboutF::layout}) {
        picture::FormPictures pictures = picture::loadPictures(*layout);
        if (layout == &launcher::mainF::layout) pictures.visible = artcheck::mainShown(true);
        const uint32_t background = picture::pixelOf(layout->backColour);
        for (const float scale : {1.0f, 1.5f, 2.0f}) {
            picture::Image whole;
            picture::composeFrame(*layout, pictures, scale, whole);
            const int w = whole.width, h = whole.height;
            for (const picture::PixelRect& part : {picture::PixelRect{0, 0, w, h}, {w / 3, h / 5, w / 2, h / 2}}) {
                std::vector<picture::Extent> rows;
                picture::differingExtents({*layout, pictures, scale}, part, rows);
                ASSERT_EQ(rows.size(), static_cast<std::size_t>(part.height));
                int outside = 0, loose = 0;
                for (int y = 0; y < part.height; ++y) {
                    const picture::Extent row = rows[static_cast<std::size_t>(y)];
                    const auto at = [&](int x) { return whole.pixels[static_cast<std::size_t>((part.y + y) * w + x)]; };
                    for (int x = part.x; x < part.x + part.width; ++x)
                        outside += (x < row.from || x >= row.to) && at(x) != background;
                    // An end within the part is a pixel that differs: the extent is no wider than it must be.
                    if (row.from < row.to)
                        loose += (row.from > part.x && at(row.from) == background) ||
                                 (row.to < part.x + part.width && at(row.to - 1) == background);
                }
                EXPECT_EQ(outside, 0) << layout->name << " at " << scale << ", part at " << part.x << "," << part.y;
                EXPECT_EQ(loose, 0) << layout->name << " at " << scale << ", part at " << part.x << "," << part.y;
            }
        }
    }
}

TEST(ViewPicture, BmpVariantsReadAsAGeneralDecoderReadsThem) {
    std::vector<unsigned char> paddingCut = bmpFile(3, 2, 24, gradient);
    paddingCut.resize(paddingCut.size() - 3);  // the last row's three bytes of padding
    const auto index = [](int x, int y) { return static_cast<uint32_t>((x + 2 * y) % 7); };
    const auto anyIndex = [](int x, int y) { return static_cast<uint32_t>((x * 31 + y * 17) % 256); };
    const struct {
        const char* what;
        std::vector<unsigned char> file;
    } cases[] = {
        {"24-bit, rows padded", bmpFile(3, 2, 24, gradient)},
        {"24-bit, rows unpadded", bmpFile(4, 3, 24, gradient)},
        {"24-bit, top-down", bmpFile(5, 3, 24, gradient, 0, true)},
        {"24-bit, without the last row's padding", paddingCut},
        {"24-bit, one pixel", bmpFile(1, 1, 24, gradient)},
        {"8-bit, 7 colours", bmpFile(5, 3, 8, index, 7)},
        {"8-bit, top-down", bmpFile(6, 2, 8, index, 7, true)},
        {"8-bit, a palette of 0 colours: 256", bmpFile(9, 4, 8, anyIndex, 0)},
    };
    for (const auto& c : cases) {
        const picture::Image decoded = artcheck::referenceDecode(embedded(c.file));
        ASSERT_GT(decoded.width, 0) << c.what;
        EXPECT_EQ(differences(picture::viewPicture(embedded(c.file)), decoded), 0) << c.what;
    }

    // An index past the palette is opaque black (a general decoder reads whatever lies there).
    const std::vector<unsigned char> pastPalette = bmpFile(
        2, 1, 8, [](int x, int) { return x == 0 ? 1u : 9u; }, 4);
    const picture::View view = picture::viewPicture(embedded(pastPalette));
    EXPECT_EQ(picture::pixelAt(view, 0, 0), 0xFF000000u | paletteColour(1));
    EXPECT_EQ(picture::pixelAt(view, 1, 0), 0xFF000000u);
}

TEST(ViewPicture, MalformedBmpIsAnError) {
    // 3 x 2 pixels: 54 bytes of header, then rows of 12 bytes (9 of pixels), 78 bytes in all; the
    // 8-bit one has 4 colours after its header, and rows of 4 bytes (3 of pixels), also 78 bytes.
    const std::vector<unsigned char> rgb = bmpFile(3, 2, 24, gradient), indexed = bmpFile(3, 2, 8, gradient, 4);
    const struct {
        const char* what;
        const std::vector<unsigned char>& base;
        std::size_t at;  // 0: nothing written
        uint32_t value;
        int bytes;
        std::size_t size;  // 0: as it is
    } cases[] = {
        {"the last row cut short", rgb, 0, 0, 0, 74},
        {"rows cut off", rgb, 0, 0, 0, 60},
        {"the header cut short", rgb, 0, 0, 0, 40},
        {"the pixels' offset past the end", rgb, 10, 1000, 4, 0},
        {"the pixels' offset so late their rows pass the end", rgb, 10, 58, 4, 0},
        {"the pixels' offset inside the header", rgb, 10, 40, 4, 0},
        {"the pixels' offset inside the palette", indexed, 10, 54 + 4 * 3, 4, 0},
        {"a palette of 257 colours", indexed, 46, 257, 4, 0},
        {"32 bits a pixel", rgb, 28, 32, 2, 0},
        {"16 bits a pixel", rgb, 28, 16, 2, 0},
        {"4 bits a pixel", indexed, 28, 4, 2, 0},
        {"1 bit a pixel", indexed, 28, 1, 2, 0},
        {"run-length compressed", indexed, 30, 1, 4, 0},
        {"bit fields", rgb, 30, 3, 4, 0},
        {"two planes", rgb, 26, 2, 2, 0},
        {"an OS/2 header", rgb, 14, 12, 4, 0},
        {"a header larger than the file", rgb, 14, 1000, 4, 0},
        {"no width", rgb, 18, 0, 4, 0},
        {"a negative width", rgb, 18, static_cast<uint32_t>(-3), 4, 0},
        {"too wide", rgb, 18, 40000, 4, 0},
        {"no height", rgb, 22, 0, 4, 0},
        {"the most negative height", rgb, 22, 0x80000000u, 4, 0},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> file = c.base;
        if (c.at != 0) put(file, c.at, c.value, c.bytes);
        if (c.size != 0) file.resize(c.size);
        EXPECT_THROW(picture::viewPicture(embedded(file)), rt::Error) << c.what;
    }
    static const unsigned char text[] = "neither a BMP nor a JPEG";
    EXPECT_THROW(picture::viewPicture({text, sizeof text}), rt::Error);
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
        {"red", embedded(red), 0, 0, 60, 60, Cursor::Default, false, true, nullptr},
        {"blue", embedded(blue), 45, 45, 120, 120, Cursor::Default, true, true, nullptr},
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
