#include "platform/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/error.h"

#define STBI_ONLY_BMP
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-declarations"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace picture {

namespace {

using ui::PictureElement;
using ui::WindowLayout;

// Reads a little-endian integer of `bytes` bytes at `at`; 0 past the end.
uint32_t readLE(ui::EmbeddedImage file, std::size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        std::size_t index = at + static_cast<std::size_t>(i);
        value = (value << 8) | (index < file.size ? file.data[index] : 0u);
    }
    return value;
}

}  // namespace

uint32_t pixelOf(ui::Colour colour) {
    return 0xFF000000u | ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
}

Image decodePicture(ui::EmbeddedImage picture) {
    int width = 0, height = 0, channels = 0;
    unsigned char* rgba =
        stbi_load_from_memory(picture.data, static_cast<int>(picture.size), &width, &height, &channels, 4);
    if (rgba == nullptr) throw rt::Error(std::string("a picture could not be decoded: ") + stbi_failure_reason());
    Image image{width, height,
                std::vector<uint32_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const unsigned char* p = rgba + 4 * i;
        image.pixels[i] = (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    stbi_image_free(rgba);
    return image;
}

Image decodeIcon(ui::EmbeddedImage icon) {
    // ICONDIR (6 bytes), then ICONDIRENTRY (16 bytes) whose last field is the image's offset.
    if (readLE(icon, 2, 2) != 1 || readLE(icon, 4, 2) < 1) throw rt::Error("the icon is not an .ico file");
    const std::size_t at = readLE(icon, 18, 4);
    const int width = static_cast<int>(readLE(icon, at + 4, 4));
    const int height = static_cast<int>(readLE(icon, at + 8, 4)) / 2;  // colour rows, then mask rows
    const uint32_t bits = readLE(icon, at + 14, 2);
    const std::size_t colourStride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    const std::size_t maskStride = (static_cast<std::size_t>(width) + 31) / 32 * 4;
    const std::size_t colours = at + readLE(icon, at, 4);
    const std::size_t mask = colours + colourStride * static_cast<std::size_t>(height);
    if (bits != 24 || width <= 0 || height <= 0 || mask + maskStride * static_cast<std::size_t>(height) > icon.size)
        throw rt::Error("the icon is not a 24-bit .ico image");

    Image image{width, height, std::vector<uint32_t>(static_cast<std::size_t>(width * height))};
    for (int y = 0; y < height; ++y) {
        const std::size_t row = static_cast<std::size_t>(height - 1 - y);  // stored bottom-up
        for (int x = 0; x < width; ++x) {
            const std::size_t ux = static_cast<std::size_t>(x);
            const uint32_t bgr = readLE(icon, colours + row * colourStride + ux * 3, 3);
            const bool transparent = (icon.data[mask + row * maskStride + ux / 8] >> (7 - ux % 8)) & 1;
            image.pixels[static_cast<std::size_t>(y * width + x)] = (transparent ? 0u : 0xFF000000u) | bgr;
        }
    }
    return image;
}

int toPixels(ui::Twips twips, float scale) {
    return static_cast<int>(std::lround(twips * scale / static_cast<float>(ui::twipsPerPixel)));
}

PixelRect clientRect(const WindowLayout& layout, float scale) {
    return {0, 0, toPixels(static_cast<float>(layout.clientWidth), scale),
            toPixels(static_cast<float>(layout.clientHeight), scale)};
}

PixelRect pictureRect(const PictureElement& element, const Image& picture, float scale) {
    PixelRect rect{toPixels(element.left, scale), toPixels(element.top, scale), toPixels(element.width, scale),
                   toPixels(element.height, scale)};
    if (!element.stretch) {
        rect.width = toPixels(static_cast<float>(picture.width * ui::twipsPerPixel), scale);
        rect.height = toPixels(static_cast<float>(picture.height * ui::twipsPerPixel), scale);
    }
    return rect;
}

FormPictures loadPictures(const WindowLayout& layout) {
    FormPictures form;
    for (const PictureElement& element : layout.elements) {
        form.pictures.push_back(decodePicture(element.picture));
        form.visible.push_back(element.visible);
    }
    return form;
}

void composeFrame(const WindowLayout& layout, const FormPictures& form, float scale, Image& frame) {
    const PixelRect client = clientRect(layout, scale);
    frame.width = client.width;
    frame.height = client.height;
    frame.pixels.assign(static_cast<std::size_t>(client.width * client.height), pixelOf(layout.backColour));

    for (std::size_t i = 0; i < layout.elements.size(); ++i) {
        if (!form.visible[i]) continue;
        const Image& picture = form.pictures[i];
        const PixelRect to = pictureRect(layout.elements[i], picture, scale);
        for (int y = std::max(0, to.y); y < std::min(frame.height, to.y + to.height); ++y) {
            const int sy = (y - to.y) * picture.height / to.height;
            for (int x = std::max(0, to.x); x < std::min(frame.width, to.x + to.width); ++x) {
                const int sx = (x - to.x) * picture.width / to.width;
                frame.pixels[static_cast<std::size_t>(y * frame.width + x)] =
                    picture.pixels[static_cast<std::size_t>(sy * picture.width + sx)];
            }
        }
    }
}

int elementAt(const WindowLayout& layout, const FormPictures& form, int x, int y, float scale) {
    for (std::size_t i = layout.elements.size(); i-- > 0;) {
        if (!form.visible[i]) continue;
        const PixelRect r = pictureRect(layout.elements[i], form.pictures[i], scale);
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace picture
