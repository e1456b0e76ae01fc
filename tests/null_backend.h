// A backend with no system under it, for driving the real forms layer in unit tests: it
// records what the layer asks of it, and the tests play the system's part through the
// forms:: input calls. rt::appPath and rt::shell are recorded too.
#pragma once

#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/forms.h"
#include "platform/runtime.h"

struct backend::Window {
    rt::Form* form;
    std::string name;
    int width, height;
    int x = 0, y = 0;
    bool shown = false;
    ui::Cursor cursor = ui::Cursor::Default;
    picture::Image frame;          // its pixels as the presents composed them
    picture::PixelRect changed{};  // the part of it that the last present said changed
};

namespace null {

// What the layer asked for, one line per call, e.g. "show mainF 361,141".
extern std::vector<std::string> calls;
// The windows alive now, oldest first.
extern std::vector<backend::Window*> windows;

// What the "system" says.
extern backend::Screen screen;
extern std::string initFailure;    // when not empty, init() fails with it
extern std::string createFailure;  // when not empty, createWindow() throws it
extern std::string boxFailure;     // when not empty, messageBox() fails with it
extern bool quitWhileBoxUp;        // when set, the system asks to quit while each box is up
extern bool waitFails;             // when set, waitEvents() fails
extern void (*whileBoxUp)();       // when set, runs while a message box is up
extern rt::NativeString appPath;
extern std::string shellError;  // when not empty, shell() throws it
extern std::vector<rt::Command> started;
extern std::vector<std::string> boxes;  // the texts of the message boxes shown

// Starts afresh: nothing recorded, a 1024 x 768 screen at scale 1, folder "/games/kestal".
void reset();

// The one live window; fails the test unless exactly one is.
backend::Window& onlyWindow();

// The element's index in the window's layout.
int indexOf(const backend::Window& window, const std::string& element);

// A pixel inside the element's rectangle (its centre), in the window's pixels.
void centreOf(const backend::Window& window, const std::string& element, int& x, int& y);

// The user presses and releases the left button on the element's centre.
void click(const std::string& element);

// UTF-8 to the system's own text and back.
rt::NativeString native(const std::string& utf8);
std::string utf8(const rt::NativeString& text);

}  // namespace null
