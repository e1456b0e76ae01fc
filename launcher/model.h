// The window model: a window and each of its pictures described as data.
//
// Positions and sizes are twips, drawn for 15 twips per pixel (96 dpi).
// Colours are 0x00BBGGRR. Truth values are 16-bit: -1 true, 0 false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rt {
struct Form;
}

namespace launcher {

using Twips = float;      // a window coordinate or size, single precision
using Colour = uint32_t;  // 0x00BBGGRR
using Truth = int16_t;    // -1 true, 0 false

constexpr Truth True = -1;
constexpr Truth False = 0;
constexpr int twipsPerPixel = 15;

// An event handler; it receives the window it belongs to.
using Handler = void (*)(rt::Form&);

// A picture stored inside the executable: a BMP or JPEG file's bytes.
struct EmbeddedImage {
    const unsigned char* data;
    std::size_t size;
};

enum class BorderStyle : uint8_t { None = 0 };
enum class StartPosition : uint8_t { PlatformDefault = 3 };
enum class Cursor : uint8_t { Default = 0, Crosshair = 2 };

struct PictureElement {
    std::string_view name;
    EmbeddedImage picture;
    int16_t left, top, width, height;
    Cursor cursor;
    Truth stretch;
    Truth visible;  // when the window is loaded
    Handler click;  // nullptr: the element ignores clicks
};

struct WindowLayout {
    std::string_view name;
    std::string_view caption;
    Colour backColour;
    Colour foreColour;
    BorderStyle borderStyle;
    EmbeddedImage icon;
    int32_t clientWidth, clientHeight;
    Truth showInTaskbar;
    StartPosition startPosition;
    std::vector<PictureElement> elements;  // in stored order; later ones are drawn on top
    Handler formLoad;                      // nullptr: nothing to do
    Handler formActivate;                  // nullptr: nothing to do
};

// Centres the window on the screen, vertically first, without rounding or clamping.
void centreOnScreen(rt::Form& window);

}  // namespace launcher
