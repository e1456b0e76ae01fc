// The resource database read from the root window and the desktop scale it says.
#include "platform/x11/x11_resources.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>

#include <charconv>
#include <cstring>

namespace x11 {

std::string resourceText(Display* display, ::Window root) {
    // NOTE: read whole in one reply, so that the text is one version of the property even while
    // a desktop rewrites it; a read too short says how much is left, and is made again longer.
    long length = 1 << 16;  // in 32-bit units: 256 KiB
    for (;;) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, root, XA_RESOURCE_MANAGER, 0, length, False, XA_STRING, &type, &format, &count,
                               &after, &data) != Success)
            return "";
        const bool isText = type == XA_STRING && format == 8 && data != nullptr;
        std::string text = isText ? std::string(reinterpret_cast<const char*>(data), count) : "";
        if (data != nullptr) XFree(data);
        if (!isText || after == 0) return text;
        length = static_cast<long>((count + after) / 4 + 1);
    }
}

float scaleOfResources(const std::string& resources) {
    XrmInitialize();
    const XrmDatabase database = XrmGetStringDatabase(resources.c_str());
    if (database == nullptr) return 1.0f;
    char* type = nullptr;
    XrmValue value{};
    double dpi = 96.0;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
        // NOTE: a number at the value's start counts, as Xft reads it; from_chars, unlike
        // strtod, reads it the same in every locale.
        const char* begin = value.addr;
        const char* end = begin + std::strlen(begin);
        double read = 0.0;
        if (const auto [rest, failure] = std::from_chars(begin, end, read); failure == std::errc{}) dpi = read;
    }
    XrmDestroyDatabase(database);
    // NaN fails both comparisons, infinities the range.
    if (!(dpi >= lowestDpi && dpi <= highestDpi)) return 1.0f;
    return static_cast<float>(dpi / 96.0);
}

}  // namespace x11
