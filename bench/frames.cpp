// Writes the frames the probe waits for, as binary PPM files into the folder given:
//   main.ppm     the main window as it first appears (FBLEND ON showing)
//   about.ppm    the About window
//   picture.ppm  the screenshot alone, the one picture the floor programs draw
// They come from the launcher's own layouts through composeFrame, the code every backend draws with.
#include <cstdio>
#include <string>

#include "art/art.h"
#include "launcher/aboutF.h"
#include "launcher/mainF.h"
#include "platform/picture.h"

namespace {

// Writes the image as a P6 file; false if it can't.
bool writePPM(const std::string& path, const picture::Image& image) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::fprintf(file, "P6\n%d %d\n255\n", image.width, image.height);
    for (uint32_t pixel : image.pixels) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16), static_cast<unsigned char>(pixel >> 8),
                                      static_cast<unsigned char>(pixel)};
        std::fwrite(rgb, 1, 3, file);
    }
    return std::fclose(file) == 0;
}

// The window's frame as the launcher draws it once its formActivate has run.
picture::Image frameOf(const ui::WindowLayout& layout, bool mainWindow) {
    picture::FormPictures pictures = picture::loadPictures(layout);
    if (mainWindow) {
        pictures.visible[launcher::mainF::fblend_off] = false;
        pictures.visible[launcher::mainF::fblend_on] = true;
    }
    picture::Image frame;
    picture::composeFrame(layout, pictures, 1.0f, frame);
    return frame;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: frames FOLDER\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    const bool written = writePPM(folder + "/main.ppm", frameOf(launcher::mainF::layout, true)) &&
                         writePPM(folder + "/about.ppm", frameOf(launcher::aboutF::layout, false)) &&
                         writePPM(folder + "/picture.ppm", picture::decodePicture(art::screenshot_bmp));
    if (!written) std::perror("frames");
    return written ? 0 : 1;
}
