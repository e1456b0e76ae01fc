// Pictures as pixels, and a window's frame composed from its layout. Shared by the backends.
#pragma once

#include <cstdint>
#include <vector>

#include "launcher/model.h"

namespace rt {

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

// Decodes an embedded BMP or JPEG; throws Error if it can't.
Image decodePicture(launcher::EmbeddedImage picture);

// Decodes the first image of an embedded .ico, transparent where its AND mask is set.
Image decodeIcon(launcher::EmbeddedImage icon);

// Twips to pixels at `scale` pixels per 15 twips, half pixels rounded away from zero.
int toPixels(launcher::Twips twips, float scale = 1.0f);

// The client area of a window, in pixels.
PixelRect clientRect(const launcher::WindowLayout& layout, float scale = 1.0f);

// Where the element's picture is drawn: its rectangle, or its picture's natural size
// from the rectangle's top-left when it isn't stretched.
PixelRect pictureRect(const launcher::PictureElement& element, const Image& picture, float scale = 1.0f);

// A loaded window's pictures and the visibility of each element.
struct FormPictures {
    std::vector<Image> pictures;           // one per element, in stored order
    std::vector<launcher::Truth> visible;  // one per element
};

// Decodes every element's picture and takes the visibility stored in the layout.
FormPictures loadPictures(const launcher::WindowLayout& layout);

// Draws the window into `frame` (resized to the client area): the background colour, then
// every visible element in stored order, each picture scaled to its place by nearest neighbour.
void composeFrame(const launcher::WindowLayout& layout, const FormPictures& form, float scale, Image& frame);

// The topmost visible element under the pixel, or -1 over the background.
int elementAt(const launcher::WindowLayout& layout, const FormPictures& form, int x, int y, float scale = 1.0f);

}  // namespace rt
