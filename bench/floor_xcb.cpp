// The floor on XCB alone: the least an XCB program must do to show the launcher's window, and so
// the fewest round trips. It connects (the set-up's answer is the first wait), asks for the one
// atom it needs while it makes the window and its GC (the second), names the window's Motif
// hints, maps it, and on each Expose (the third) puts the whole frame. The frame is the
// launcher's own, composed ahead of time by bench/frames.cpp in the server's pixel layout and
// put straight from the file's mapping, as bench/floor_xlib.cpp puts it.
//
//   floor-xcb FRAME
//
// NOTE: the C library and libxcb only, no C++ run time: the floor maps no object it doesn't need.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// One frame file: a 32-bit width, a 32-bit height, then 0x00RRGGBB pixels.
struct Frame {
    uint32_t width = 0, height = 0;
    const uint8_t* pixels = nullptr;
};

// Maps the frame file; false if it can't be read whole.
bool mapFrame(const char* path, Frame& frame) {
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (file < 0 || fstat(file, &status) != 0 || status.st_size < 8) return false;
    void* map = mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE, file, 0);
    close(file);
    if (map == MAP_FAILED) return false;
    const uint32_t* header = static_cast<const uint32_t*>(map);
    frame.width = header[0], frame.height = header[1];
    frame.pixels = static_cast<const uint8_t*>(map) + 8;
    return 8 + uint64_t{frame.width} * frame.height * 4 <= static_cast<uint64_t>(status.st_size);
}

// Whether the server takes 32-bit pixels of depth 24 in this machine's byte order, as the file has them.
bool takesFramePixels(const xcb_setup_t* setup) {
    const uint16_t probe = 1;
    const bool littleEndian = *reinterpret_cast<const uint8_t*>(&probe) == 1;
    if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != littleEndian) return false;
    const xcb_format_t* format = xcb_setup_pixmap_formats(setup);
    for (int i = 0; i < xcb_setup_pixmap_formats_length(setup); ++i)
        if (format[i].depth == 24) return format[i].bits_per_pixel == 32;
    return false;
}

// Puts the whole frame into the window, in as few PutImage requests as the server's longest
// request allows.
// NOTE: without BIG-REQUESTS, whose Enable would be a round trip of its own, a request holds at
// most the set-up's maximum_request_length 4-byte units (256 KiB): the frame goes in bands of
// rows that fit.
void put(xcb_connection_t* connection, const Frame& frame, xcb_window_t window, xcb_gcontext_t gc) {
    const uint32_t longest = uint32_t{xcb_get_setup(connection)->maximum_request_length} * 4;
    const uint32_t rowBytes = frame.width * 4;
    uint32_t rows = (longest - sizeof(xcb_put_image_request_t)) / rowBytes;
    if (rows == 0) rows = 1;
    for (uint32_t y = 0; y < frame.height; y += rows) {
        const uint32_t height = frame.height - y < rows ? frame.height - y : rows;
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, static_cast<uint16_t>(frame.width),
                      static_cast<uint16_t>(height), 0, static_cast<int16_t>(y), 0, 24, height * rowBytes,
                      frame.pixels + size_t{y} * rowBytes);
    }
    xcb_flush(connection);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: floor-xcb FRAME\n", stderr);
        return 2;
    }
    Frame frame;
    if (!mapFrame(argv[1], frame)) {
        std::fputs("floor-xcb: cannot read the frame\n", stderr);
        return 1;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fputs("floor-xcb: cannot open the display\n", stderr);
        return 1;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;
    if (screen == nullptr || screen->root_depth != 24 || !takesFramePixels(setup)) {
        std::fputs("floor-xcb: the screen is not 24-bit with 32-bit pixels in this machine's order\n", stderr);
        return 1;
    }

    // The one question, asked while the window and its GC are made.
    static const char hintsName[] = "_MOTIF_WM_HINTS";
    const xcb_intern_atom_cookie_t hintsAsked = xcb_intern_atom(connection, 0, sizeof hintsName - 1, hintsName);
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root,
                      static_cast<int16_t>((screen->width_in_pixels - frame.width) / 2),
                      static_cast<int16_t>((screen->height_in_pixels - frame.height) / 2),
                      static_cast<uint16_t>(frame.width), static_cast<uint16_t>(frame.height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, window, 0, nullptr);
    xcb_intern_atom_reply_t* hints = xcb_intern_atom_reply(connection, hintsAsked, nullptr);
    if (hints == nullptr) {
        std::fputs("floor-xcb: cannot intern an atom\n", stderr);
        return 1;
    }
    // No decorations, as the launcher asks of a window manager.
    const uint32_t motif[5] = {2, 0, 0, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, hints->atom, hints->atom, 32, 5, motif);
    xcb_map_window(connection, window);
    xcb_flush(connection);
    for (;;) {
        xcb_generic_event_t* event = xcb_wait_for_event(connection);
        if (event == nullptr) return 1;  // the connection is gone
        if ((event->response_type & 0x7F) == XCB_EXPOSE && reinterpret_cast<xcb_expose_event_t*>(event)->count == 0)
            put(connection, frame, window, gc);
        std::free(event);
    }
}
