/*
 * Decodes embedded art through stb_image and repacks its RGBA bytes into one integer per pixel.
 */
#include "tests/reference_decoder.h"

#define STBI_ONLY_BMP
#define STBI_ONLY_JPEG
#include "platform/stb_image_static.h"

namespace artcheck {

picture::Image referenceDecode(ui::EmbeddedImage file) {
    int width = 0, height = 0, channels = 0;
    // The final 4 forces four channels, so a JPEG, having no alpha, gets 255.
    unsigned char* rgba = stbi_load_from_memory(file.data, static_cast<int>(file.size), &width, &height, &channels, 4);
    if (rgba == nullptr) return {};
    picture::Image image{width, height,
                         std::vector<uint32_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const unsigned char* p = rgba + 4 * i;
        // Bytes FF 00 00 80 (R, G, B, A) become 0x80FF0000.
        image.pixels[i] = (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    stbi_image_free(rgba);
    return image;
}

}  // namespace artcheck
