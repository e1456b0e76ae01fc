// The floor on Linux: the least a program can do to show the launcher's window. It maps a
// borderless black window of the frame's size centred on the screen and, on each Expose, puts
// the whole frame with one XPutImage. The frame is the launcher's own, composed ahead of time
// by bench/frames.cpp in the server's pixel layout, and put straight from the file's mapping:
// nothing is decoded, converted or copied at run time.
//
//   floor-xlib FRAME [OTHER]
//
// With OTHER, each button press in the window swaps the two frames and puts the whole new one:
// the bare repaint-on-click program a toggle is measured against.
// NOTE: the C library and Xlib only, no C++ run time: the floor maps no object it doesn't need.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace {

// One frame file mapped as an image: a 32-bit width, a 32-bit height, then 0x00RRGGBB pixels.
XImage* mapFrame(Display* display, const char* path) {
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (file < 0 || fstat(file, &status) != 0 || status.st_size < 8) return nullptr;
    void* map = mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE, file, 0);
    close(file);
    if (map == MAP_FAILED) return nullptr;
    const uint32_t* header = static_cast<const uint32_t*>(map);
    const uint32_t width = header[0], height = header[1];
    if (8 + uint64_t{width} * height * 4 > static_cast<uint64_t>(status.st_size)) return nullptr;
    const int screen = DefaultScreen(display);
    // NOTE: Xlib only reads an image's pixels, and the image is never destroyed.
    return XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0, static_cast<char*>(map) + 8, width,
                        height, 32, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: floor-xlib FRAME [OTHER]\n", stderr);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("floor-xlib: cannot open the display\n", stderr);
        return 1;
    }
    XImage* frames[2] = {mapFrame(display, argv[1]), argc == 3 ? mapFrame(display, argv[2]) : nullptr};
    if (frames[0] == nullptr || (argc == 3 && frames[1] == nullptr)) {
        std::fputs("floor-xlib: cannot read the frames\n", stderr);
        return 1;
    }
    const int screen = DefaultScreen(display);
    const int width = frames[0]->width, height = frames[0]->height;

    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, screen);
    attributes.event_mask = ExposureMask | (argc == 3 ? ButtonPressMask : 0);
    const Window window = XCreateWindow(
        display, RootWindow(display, screen), (DisplayWidth(display, screen) - width) / 2,
        (DisplayHeight(display, screen) - height) / 2, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
        CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    // No decorations, as the launcher asks of a window manager.
    const long motif[5] = {2, 0, 0, 0, 0};
    const Atom hints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, window, hints, hints, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(motif),
                    5);
    XMapWindow(display, window);
    const GC gc = DefaultGC(display, screen);
    int shown = 0;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ButtonPress && frames[1] != nullptr) {
            shown = 1 - shown;
        } else if (event.type != Expose || event.xexpose.count != 0) {
            continue;
        }
        XPutImage(display, window, gc, frames[shown], 0, 0, 0, 0, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
        XFlush(display);
    }
}
