// The windows' vocabulary: a window and each of its pictures described as data, which the
// forms run time turns into a live window.
//
// Positions and sizes are twips, drawn for 15 twips per pixel (96 dpi).
// Colours are 0x00BBGGRR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rt {
struct Form;
}

namespace ui {

using Twips = float;      // a window coordinate or size, single precision
using Colour = uint32_t;  // 0x00BBGGRR

constexpr int twipsPerPixel = 15;

// An event handler; it receives the window it belongs to.
using Handler = void (*)(rt::Form&);

// A picture stored inside the executable: a BMP or JPEG file's bytes.
struct EmbeddedImage {
    const unsigned char* data;
    std::size_t size;
};

// The pointer's shape over an element.
enum class Cursor : uint8_t { Default = 0, Crosshair = 2 };

struct PictureElement {
    std::string_view name;
    EmbeddedImage picture;
    int16_t left, top, width, height;
    Cursor cursor;
    bool stretch;   // scaled to fill the rectangle; else drawn at its natural size from its top-left
    bool visible;   // when the window is loaded
    Handler click;  // nullptr: the element ignores clicks
};

// A window without a frame or title bar, placed by its formActivate.
struct WindowLayout {
    std::string_view name;
    std::string_view caption;
    Colour backColour;
    EmbeddedImage icon;
    int32_t clientWidth, clientHeight;
    bool showInTaskbar;
    std::vector<PictureElement> elements;  // in stored order; later ones are drawn on top
    Handler formLoad;                      // nullptr: nothing to do
    Handler formActivate;                  // nullptr: nothing to do
};

}  // namespace ui
