// The floor on Linux: the least a program can do to show the launcher's screenshot. It maps a
// borderless 303x486 black window centred on the screen and, on each Expose, puts the 287x191
// screenshot at (8,192) with one XPutImage. The picture is the same embedded BMP the launcher
// carries, read by hand (24-bit, bottom-up rows) instead of through a decoder.
// NOTE: art.h comes first: Xlib defines True, False and None as macros.
#include "art/art.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int windowWidth = 303, windowHeight = 486;
constexpr int pictureLeft = 8, pictureTop = 192;

// A little-endian integer from the file.
long readLE(const unsigned char* at, int bytes) {
    long value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value * 256 + at[i];
    return value;
}

}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("floor-xlib: cannot open the display\n", stderr);
        return 1;
    }
    const int screen = DefaultScreen(display);

    const unsigned char* bmp = art::screenshot_bmp.data;
    const long bits = readLE(bmp + 10, 4), width = readLE(bmp + 18, 4), height = readLE(bmp + 22, 4);
    const long stride = (width * 3 + 3) / 4 * 4;
    std::vector<uint32_t> pixels(static_cast<size_t>(width * height));
    for (long y = 0; y < height; ++y) {
        const unsigned char* row = bmp + bits + (height - 1 - y) * stride;
        for (long x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y * width + x)] =
                uint32_t{row[3 * x + 2]} << 16 | uint32_t{row[3 * x + 1]} << 8 | row[3 * x];
    }
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 32, 0);

    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, screen);
    attributes.event_mask = ExposureMask;
    const Window window = XCreateWindow(
        display, RootWindow(display, screen), (DisplayWidth(display, screen) - windowWidth) / 2,
        (DisplayHeight(display, screen) - windowHeight) / 2, windowWidth, windowHeight, 0, CopyFromParent,
        InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    // No decorations, as the launcher asks of a window manager.
    const long motif[5] = {2, 0, 0, 0, 0};
    const Atom hints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, window, hints, hints, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(motif),
                    5);
    XMapWindow(display, window);
    const GC gc = DefaultGC(display, screen);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == Expose && event.xexpose.count == 0) {
            XPutImage(display, window, gc, image, 0, 0, pictureLeft, pictureTop, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
            XFlush(display);
        }
    }
}
