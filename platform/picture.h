// Pictures as pixels, and a window's frame composed from its layout. Shared by the backends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/layout.h"

namespace picture {

// Pixels as 0xAARRGGBB, rows top to bottom, no padding.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// A rectangle in pixels.
struct PixelRect {
    int x, y, width, height;
};

// A picture's pixels where they already are, never copied: an embedded BMP's own rows, or the
// rows its JPEG was decoded into once. Each row is `width` pixels of 3 bytes (blue, green, red)
// or of 1-byte indices into `palette`.
struct View {
    enum class Format : uint8_t { Bgr24, Indexed8 };
    int width = 0;
    int height = 0;
    Format format = Format::Bgr24;
    const unsigned char* top = nullptr;   // the top row's first byte
    std::ptrdiff_t stride = 0;            // from a row to the one below it: negative in a bottom-up BMP
    std::array<uint32_t, 256> palette{};  // Indexed8: 0xFFRRGGBB per index, opaque black past the file's
    const unsigned char* row(int y) const { return top + y * stride; }
};

// 0x00BBGGRR, a layout's colour, as the pixel 0xFFRRGGBB.
uint32_t pixelOf(ui::Colour colour);

// The embedded picture's pixels: an uncompressed 8-bit (palette) or 24-bit BMP is read in place,
// its header checked once here; a JPEG is decoded the first time it is asked for and kept for the
// rest of the process, found again by its bytes' address (so those bytes must live as long as the
// process, as the executable's own do). Throws rt::Error for a file that is neither, or whose
// fields or rows are out of bounds.
View viewPicture(ui::EmbeddedImage picture);

// The view's pixel at (x, y) as 0xFFRRGGBB.
uint32_t pixelAt(const View& view, int x, int y);

// The embedded picture's pixels as an Image, for tools that want them apart from a frame; throws
// as viewPicture does.
Image decodePicture(ui::EmbeddedImage picture);

// Decodes the first image of an embedded .ico, transparent where its AND mask is set.
Image decodeIcon(ui::EmbeddedImage icon);

// The whole number nearest to `value`, halves away from zero, as lround rounds; infinities and
// NaN as they are. NOTE: by hand, so that the launcher needs no libm at all.
double roundHalfAway(double value);

// Twips to pixels at `scale` pixels per 15 twips, half pixels rounded away from zero.
int toPixels(ui::Twips twips, float scale = 1.0f);

// The client area of a window, in pixels.
PixelRect clientRect(const ui::WindowLayout& layout, float scale = 1.0f);

// Where the element's picture is drawn: its rectangle, or its picture's natural size
// from the rectangle's top-left when it isn't stretched.
PixelRect pictureRect(const ui::PictureElement& element, const View& picture, float scale = 1.0f);

// A loaded window's pictures and the visibility of each element.
struct FormPictures {
    std::vector<View> pictures;  // one per element, in stored order; the pixels are borrowed
    std::vector<bool> visible;   // one per element
};

// Views every element's picture and takes the visibility stored in the layout.
FormPictures loadPictures(const ui::WindowLayout& layout);

// A window's frame as what it shows: its layout's pictures at a scale. It is composed part by
// part where its pixels are wanted (a backend's own buffer), and held whole nowhere else.
struct Frame {
    const ui::WindowLayout& layout;
    const FormPictures& pictures;
    float scale;
};

// Draws the part `part` of the frame into `out`, its pixel (part.x, part.y) at out[0] and rows
// `stride` pixels apart: the background colour, then every visible element in stored order,
// each picture scaled to its place by nearest neighbour. `part` lies inside the client area.
void composeInto(const Frame& frame, const PixelRect& part, uint32_t* out, std::ptrdiff_t stride);

// The columns [from, to) of a frame's row between which it may differ from its background
// colour: every pixel of the row outside them is of that colour. from == to: all of it is.
struct Extent {
    int from, to;
    bool operator==(const Extent&) const = default;
};

// The extent of each row of `part` of the frame, from its top, into `rows`: found from where the
// visible pictures lie and from their own rows, each picture's read once for the process, not
// from the frame, so that a backend composes and sends what differs and nothing else. The
// columns are the frame's, within the part.
void differingExtents(const Frame& frame, const PixelRect& part, std::vector<Extent>& rows);

// The whole frame as an Image of the client area's size, for tools and tests.
void composeFrame(const ui::WindowLayout& layout, const FormPictures& form, float scale, Image& frame);

// The topmost visible element under the pixel, or -1 over the background.
int elementAt(const ui::WindowLayout& layout, const FormPictures& form, int x, int y, float scale = 1.0f);

}  // namespace picture
