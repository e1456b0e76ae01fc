// The X resource database as the X11 backend reads it: the RESOURCE_MANAGER property read
// whole from a private Xvfb, and the desktop scale matched in its text as Xlib's resource
// manager matches it, with values no desktop sets ignored.
// NOTE: the project's headers come first: Xlib defines True, False and None as macros.
// clang-format off
#include <gtest/gtest.h>  // NOTE: before Xlib too, for the same macros
// clang-format on

#include "platform/x11/x11_resources.h"

#include "tests/x11/xvfb.h"

// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

#include <string>

namespace {

// A desktop's database of `size` bytes or a little more: many lines of other programs'
// resources, then `last`.
std::string largeDatabase(std::size_t size, const std::string& last) {
    std::string text;
    for (int line = 0; text.size() + last.size() < size; ++line)
        text += "XTerm.vt100.color" + std::to_string(line) + ":\t#" + std::to_string(100000 + line % 900000) + "\n";
    return text + last;
}

const std::string databaseOf398KB = largeDatabase(398 * 1000, "Xft.dpi:\t192\n");

TEST(X11Resources, TheDesktopScaleIsXftDpiMatchedAsXrmMatchesItAndOnlyWhereItIsADesktopsDpi) {
    struct Case {
        std::string resources;
        float scale;
    };
    const Case cases[] = {
        {"", 1.0f},
        {"Xft.dpi:\t96\n", 1.0f},
        {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5f},
        {databaseOf398KB, 2.0f},
        // Names Xrm matches besides the exact one; blanks it skips.
        {"Xft*dpi: 144\n", 1.5f},
        {"*dpi: 120\n", 1.25f},
        {"  \tXft.dpi: 192\n", 2.0f},
        {"Xft.dpi:   \t192", 2.0f},
        {"*Dpi: 120\n", 1.25f},
        // The more specific entry wins, whatever the order; of two the same, the later.
        {"Xft.dpi: 192\n*dpi: 120\n", 2.0f},
        {"*dpi: 120\nXft.dpi: 192\n", 2.0f},
        {"Xft.dpi: 120\nXft.dpi: 144\n", 1.5f},
        // Xrm's order, level by level: a level matched over one skipped, a name over a class
        // over "?", a tight binding over a loose one.
        {"Xft*dpi: 144\n*dpi: 120\n", 1.5f},
        {"Xft*dpi: 144\n*Xft.dpi: 120\n", 1.5f},
        {"?.dpi: 120\nXft.Dpi: 144\n", 1.5f},
        {"Xft.?: 120\nXft.Dpi: 144\n", 1.5f},
        {"Xft.dpi: 120\nXft.Dpi: 144\n", 1.25f},
        {".Xft.dpi: 144\n", 1.5f},
        {"Xft**dpi: 144\n", 1.5f},
        // Blanks before the colon; a value continued past a backslash-newline, a comment not.
        {"Xft.dpi :\t144\n", 1.5f},
        {"Xft.dpi: 1\\\n44\n", 1.5f},
        {"Xft.dpi:144\n! c\\\nXft.dpi: 192\n", 2.0f},
        // Not Xft.dpi.
        {"! Xft.dpi: 192\n", 1.0f},
        {"XTerm.dpi: 192\n", 1.0f},
        {"Xft.dpix: 192\n", 1.0f},
        {"dpi: 192\n", 1.0f},
        {"*?: 192\n", 1.0f},
        {"a.Xft.dpi: 192\n", 1.0f},
        {"Xft.dpi.: 192\n", 1.0f},
        {"Xft.d pi: 192\n", 1.0f},
        {"Xft.\\\ndpi: 192\n", 1.0f},
        {": 192\n", 1.0f},
        {"Xft.dpi 192\n", 1.0f},
        // A number at the start counts, as Xft reads it.
        {"Xft.dpi: 144 dpi\n", 1.5f},
        {"Xft.dpi: 120.0\n", 1.25f},
        // The range a desktop's DPI lies in, and beyond it.
        {"Xft.dpi: 48\n", 0.5f},
        {"Xft.dpi: 960\n", 10.0f},
        {"Xft.dpi: 47.9\n", 1.0f},
        {"Xft.dpi: 960.5\n", 1.0f},
        {"Xft.dpi: inf\n", 1.0f},
        {"Xft.dpi: -inf\n", 1.0f},
        {"Xft.dpi: 1e20\n", 1.0f},
        {"Xft.dpi: 1e400\n", 1.0f},
        {"Xft.dpi: 7e8\n", 1.0f},
        {"Xft.dpi: 6.9e8\n", 1.0f},
        {"Xft.dpi: -96\n", 1.0f},
        {"Xft.dpi: 0\n", 1.0f},
        {"Xft.dpi: nan\n", 1.0f},
        {"Xft.dpi: garbage\n", 1.0f},
        {"Xft.dpi:\n", 1.0f},
        {"Xft.dpi: 0x60\n", 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources.size() < 100 ? c.resources : "a database of " + std::to_string(c.resources.size()));
        EXPECT_EQ(x11::scaleOfResources(c.resources), c.scale);
    }
}

TEST(X11Resources, ThePropertyIsReadWholeHoweverLong) {
    const xtest::Xvfb server("640x480x24");
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    xcb_connection_t* launcher = xcb_connect(server.name().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(launcher), 0);
    const Window root = DefaultRootWindow(display);
    // NOTE: the first read of the property takes 256 KiB; the sizes lie around its edge and
    // the 4-byte units a property is read in.
    const std::string texts[] = {"",
                                 "Xft.dpi: 192\n",
                                 largeDatabase(256 * 1024 - 1, "Xft.dpi: 192"),
                                 largeDatabase(256 * 1024, "Xft.dpi: 192\n"),
                                 largeDatabase(256 * 1024 + 1, "Xft.dpi: 192\n"),
                                 databaseOf398KB,
                                 largeDatabase(3 * 1024 * 1024 + 3, "Xft.dpi: 192\n")};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size());
        if (text.empty())
            XDeleteProperty(display, root, XA_RESOURCE_MANAGER);
        else
            XChangeProperty(display, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        XSync(display, False);
        const std::string read = x11::resourceText(launcher, static_cast<xcb_window_t>(root));
        EXPECT_EQ(read.size(), text.size());
        EXPECT_TRUE(read == text);
    }
    // A property of another type is no resource text.
    const std::string utf8 = "Xft.dpi: 192\n";
    XChangeProperty(display, root, XA_RESOURCE_MANAGER, XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    XSync(display, False);
    EXPECT_EQ(x11::resourceText(launcher, static_cast<xcb_window_t>(root)), "");
    xcb_disconnect(launcher);
    XCloseDisplay(display);
}

}  // namespace
