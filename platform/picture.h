// Pictures as pixels, and a window's frame composed from its layout. Shared by the backends.
#pragma once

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

// 0x00BBGGRR, a layout's colour, as the pixel 0xFFRRGGBB.
uint32_t pixelOf(ui::Colour colour);

// Decodes an embedded BMP or JPEG; throws rt::Error if it can't.
Image decodePicture(ui::EmbeddedImage picture);

// Decodes the first image of an embedded .ico, transparent where its AND mask is set.
Image decodeIcon(ui::EmbeddedImage icon);

// Twips to pixels at `scale` pixels per 15 twips, half pixels rounded away from zero.
int toPixels(ui::Twips twips, float scale = 1.0f);

// The client area of a window, in pixels.
PixelRect clientRect(const ui::WindowLayout& layout, float scale = 1.0f);

// Where the element's picture is drawn: its rectangle, or its picture's natural size
// from the rectangle's top-left when it isn't stretched.
PixelRect pictureRect(const ui::PictureElement& element, const Image& picture, float scale = 1.0f);

// A loaded window's pictures and the visibility of each element.
struct FormPictures {
    std::vector<Image> pictures;  // one per element, in stored order
    std::vector<bool> visible;    // one per element
};

// Decodes every element's picture and takes the visibility stored in the layout.
FormPictures loadPictures(const ui::WindowLayout& layout);

// Draws the window into `frame` (resized to the client area): the background colour, then
// every visible element in stored order, each picture scaled to its place by nearest neighbour.
void composeFrame(const ui::WindowLayout& layout, const FormPictures& form, float scale, Image& frame);

// The topmost visible element under the pixel, or -1 over the background.
int elementAt(const ui::WindowLayout& layout, const FormPictures& form, int x, int y, float scale = 1.0f);

}  // namespace picture
