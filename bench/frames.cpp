// Writes the frames the probe waits for and the floor shows, into the folder given:
//   main<S>.ppm      the main window as it first appears (FBLEND ON showing), at scale 1, 1.5 and 2
//                    (S is "", "@144" and "@192": the Xft.dpi that gives it)
//   main-off.ppm     the main window after one click on the toggle (FBLEND OFF showing)
//   about.ppm        the About window
//   picture.ppm      the screenshot alone, the one picture the Win32 floor draws
//   main<S>.frame, main-off.frame  the same frames as bench/floor_xlib.cpp puts them: a 32-bit
//                    width and height, then 0x00RRGGBB pixels, in this machine's byte order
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

// Writes the image as the floor's frame file; false if it can't.
bool writeFrame(const std::string& path, const picture::Image& image) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const uint32_t size[2] = {static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height)};
    std::fwrite(size, sizeof size[0], 2, file);
    std::fwrite(image.pixels.data(), sizeof image.pixels[0], image.pixels.size(), file);
    return std::fclose(file) == 0;
}

// The window's frame at the scale as the launcher draws it once its formActivate has run, with
// the toggle showing FBLEND ON, or OFF after a click on it.
picture::Image frameOf(const ui::WindowLayout& layout, bool mainWindow, float scale, bool fblendOn = true) {
    picture::FormPictures pictures = picture::loadPictures(layout);
    if (mainWindow) {
        pictures.visible[launcher::mainF::fblend_off] = !fblendOn;
        pictures.visible[launcher::mainF::fblend_on] = fblendOn;
    }
    picture::Image frame;
    picture::composeFrame(layout, pictures, scale, frame);
    return frame;
}

// Writes the frame both ways under the name; false if it can't.
bool writeBoth(const std::string& name, const picture::Image& frame) {
    return writePPM(name + ".ppm", frame) && writeFrame(name + ".frame", frame);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: frames FOLDER\n", stderr);
        return 2;
    }
    const std::string folder = argv[1] + std::string("/");
    const ui::WindowLayout& main = launcher::mainF::layout;
    const bool written = writeBoth(folder + "main", frameOf(main, true, 1.0f)) &&
                         writeBoth(folder + "main@144", frameOf(main, true, 1.5f)) &&
                         writeBoth(folder + "main@192", frameOf(main, true, 2.0f)) &&
                         writeBoth(folder + "main-off", frameOf(main, true, 1.0f, false)) &&
                         writePPM(folder + "about.ppm", frameOf(launcher::aboutF::layout, false, 1.0f)) &&
                         writePPM(folder + "picture.ppm", picture::decodePicture(art::screenshot_bmp));
    if (!written) std::perror("frames");
    return written ? 0 : 1;
}
