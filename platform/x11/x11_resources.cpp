// The resource database read from the root window and the desktop scale it says.
#include "platform/x11/x11_resources.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>

#include <charconv>
#include <cstring>

#include "platform/x11/x11_protocol.h"

namespace x11 {

std::string resourceText(Display* display, ::Window root) {
    return readBytes(display, root, XA_RESOURCE_MANAGER, XA_STRING);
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
