// The embedded art against the layouts: each picture's format, depth and size.
#include <gtest/gtest.h>

#include <string>

#include "launcher/aboutF.h"
#include "launcher/mainF.h"
#include "platform/picture.h"

namespace {

using ui::EmbeddedImage;
using ui::WindowLayout;

// Builds the value from the last byte down, as the lowest byte is stored first: bytes 18 00 (hex)
// give 24. The caller must have checked that the range lies inside the file.
unsigned readLE(EmbeddedImage file, std::size_t at, int bytes) {
    unsigned value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | file.data[at + static_cast<std::size_t>(i)];
    return value;
}

// "BMP 8", "BMP 24" or "JPEG baseline 3": the format as read from the file's own header.
std::string formatOf(EmbeddedImage file) {
    // The depth is in bytes 28 and 29, so the size check has to come before the read.
    if (file.size > 30 && file.data[0] == 'B' && file.data[1] == 'M')
        return "BMP " + std::to_string(readLE(file, 28, 2));
    if (file.size > 4 && file.data[0] == 0xFF && file.data[1] == 0xD8) {
        // The bound covers the furthest read in the body, the component count nine bytes past the
        // marker.
        for (std::size_t at = 2; at + 9 < file.size;) {  // walk the markers up to the frame header
            if (file.data[at] != 0xFF) return "JPEG corrupt";
            const unsigned marker = file.data[at + 1];
            if (marker == 0xC0) return "JPEG baseline " + std::to_string(file.data[at + 9]);
            // C4, C8 and CC lie in the same range but do not start a frame, so the walk steps over
            // them like other segments.
            if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
                return "JPEG not baseline";
            // The stored length includes its own two bytes but not the marker's two: a length of
            // 16 moves on by 18.
            at += 2 + (unsigned{file.data[at + 2]} << 8 | file.data[at + 3]);
        }
    }
    return "unknown";
}

struct Expected {
    const WindowLayout* window;
    const char* element;
    const char* format;
    int width, height;
};

// Element names are unique only within a window, as both have an Image1 and an Image2, so each row
// names its window too.
const Expected pictures[] = {
    {&launcher::mainF::layout, "fblend_off", "BMP 8", 149, 37},
    {&launcher::mainF::layout, "fblend_on", "BMP 8", 149, 37},
    {&launcher::mainF::layout, "btnExit", "BMP 8", 124, 37},
    {&launcher::mainF::layout, "btnAbout", "BMP 8", 124, 37},
    {&launcher::mainF::layout, "btnPlay", "BMP 8", 124, 37},
    {&launcher::mainF::layout, "Image3", "BMP 24", 229, 64},
    {&launcher::mainF::layout, "Image2", "BMP 24", 315, 147},
    {&launcher::mainF::layout, "Image1", "BMP 24", 287, 191},
    {&launcher::aboutF::layout, "Image2", "BMP 8", 149, 37},
    {&launcher::aboutF::layout, "Image1", "JPEG baseline 3", 273, 302},
};

TEST(Art, EveryPictureHasItsFormatAndSize) {
    for (const Expected& e : pictures) {
        const std::string where = std::string(e.window->name) + "." + e.element;
        const ui::PictureElement* element = nullptr;
        for (const auto& candidate : e.window->elements)
            if (candidate.name == e.element) element = &candidate;
        // Stops the whole test, since the checks below go through this pointer.
        ASSERT_NE(element, nullptr) << where;

        EXPECT_EQ(formatOf(element->picture), e.format) << where;
        const picture::Image image = picture::decodePicture(element->picture);
        EXPECT_EQ(image.width, e.width) << where;
        EXPECT_EQ(image.height, e.height) << where;
        // Layout sizes are in twips: at 15 per pixel, a 149 pixel wide picture needs a rectangle
        // 2235 wide. A stretched one may differ, so it is left out.
        if (element->stretch == false) {  // an unstretched picture fills its rectangle exactly
            EXPECT_EQ(image.width * ui::twipsPerPixel, element->width) << where;
            EXPECT_EQ(image.height * ui::twipsPerPixel, element->height) << where;
        }
    }
}

TEST(Art, IconIsOne33By32ImageAt24Bits) {
    const EmbeddedImage icon = launcher::mainF::layout.icon;
    // A 6-byte icon header, one 16-byte directory entry and a 40-byte bitmap header must all fit
    // before the fixed offsets below are read.
    ASSERT_GT(icon.size, 22u + 40u);
    EXPECT_EQ(readLE(icon, 2, 2), 1u);  // an icon, not a cursor
    EXPECT_EQ(readLE(icon, 4, 2), 1u);  // one image
    // The directory entry starts at byte 6 and holds width and height as single bytes.
    EXPECT_EQ(icon.data[6], 33);
    EXPECT_EQ(icon.data[7], 32);
    EXPECT_EQ(readLE(icon, 12, 2), 24u);
    const picture::Image image = picture::decodeIcon(icon);
    EXPECT_EQ(image.width, 33);
    EXPECT_EQ(image.height, 32);
    EXPECT_EQ(launcher::aboutF::layout.icon.data, icon.data);  // one icon for both windows
}

}  // namespace
