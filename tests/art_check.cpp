/*
 * Compares a rendered frame with the layout's own pictures, pixel by pixel. Each element's picture
 * is decoded once and paired with its place in pixels, then every frame pixel is matched to the
 * topmost visible element covering it, or to the background. Mismatches are counted per element
 * instead of reported one by one, so a bad picture gives one failure with a total. The visibility
 * list runs parallel to the layout's elements, and mainShown builds it for the main window.
 */
#include "tests/art_check.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "launcher/mainF.h"
#include "tests/reference_decoder.h"

namespace artcheck {

namespace {

// Where an element's picture belongs at scale 1: its rectangle, or its picture's own size from
// the rectangle's top-left unless it is stretched.
picture::PixelRect placeOf(const ui::PictureElement& element, const picture::Image& picture) {
    const bool stretched = element.stretch != false;
    return {element.left / ui::twipsPerPixel, element.top / ui::twipsPerPixel,
            stretched ? element.width / ui::twipsPerPixel : picture.width,
            stretched ? element.height / ui::twipsPerPixel : picture.height};
}

// Right and bottom edges are exclusive, so places that touch share no pixel.
bool contains(const picture::PixelRect& r, int x, int y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// The picture's pixel at (x, y) of its place, allowing a stretched picture's nearest-neighbour
// sampling to land on either neighbour of the exact source position.
bool pictureHas(const picture::Image& picture, const picture::PixelRect& place, int x, int y, uint32_t pixel) {
    // Integer division rounds down: a 100 pixel wide picture stretched to 200 maps offset 51 to
    // source column 25, and the slack then also accepts 24 and 26.
    const int sx = (x - place.x) * picture.width / place.width, sy = (y - place.y) * picture.height / place.height;
    const int slack = place.width == picture.width && place.height == picture.height ? 0 : 1;
    for (int py = std::max(0, sy - slack); py <= std::min(picture.height - 1, sy + slack); ++py)
        for (int px = std::max(0, sx - slack); px <= std::min(picture.width - 1, sx + slack); ++px)
            if (picture.pixels[static_cast<std::size_t>(py * picture.width + px)] == pixel) return true;
    return false;
}

}  // namespace

// The list needs an entry for every element, as it is indexed without a check. A size mismatch
// returns from here before any pixel is read, but the calling test runs on.
void expectArt(const picture::Image& frame, const ui::WindowLayout& layout, const std::vector<bool>& visible) {
    const picture::PixelRect client = picture::clientRect(layout);
    ASSERT_EQ(frame.width, client.width);
    ASSERT_EQ(frame.height, client.height);
    std::vector<picture::Image> pictures;
    std::vector<picture::PixelRect> places;
    for (const auto& element : layout.elements) {
        pictures.push_back(referenceDecode(element.picture));
        places.push_back(placeOf(element, pictures.back()));
    }
    std::vector<int> wrong(layout.elements.size() + 1);  // per element, and the background last
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            int owner = -1;
            // There is no early exit, because a later element covers an earlier one and the last
            // match must win.
            for (std::size_t i = 0; i < places.size(); ++i)
                if (visible[i] && contains(places[i], x, y)) owner = static_cast<int>(i);
            const uint32_t pixel = frame.pixels[static_cast<std::size_t>(y * frame.width + x)];
            if (owner < 0 && pixel != black) ++wrong.back();
            // With no owner this wraps to a huge index, so it may be used only behind the owner
            // check.
            const auto o = static_cast<std::size_t>(owner);
            if (owner >= 0 && !pictureHas(pictures[o], places[o], x, y, pixel)) ++wrong[o];
        }
    }
    for (std::size_t i = 0; i < layout.elements.size(); ++i)
        EXPECT_EQ(wrong[i], 0) << "pixels not from " << layout.elements[i].name << "'s picture";
    EXPECT_EQ(wrong.back(), 0) << "background pixels not black";
}

std::vector<bool> mainShown(bool fblendOn) {
    namespace mainF = launcher::mainF;
    std::vector<bool> shown(mainF::layout.elements.size(), true);
    shown[mainF::fblend_on] = fblendOn;
    shown[mainF::fblend_off] = !fblendOn;
    return shown;
}

}  // namespace artcheck
