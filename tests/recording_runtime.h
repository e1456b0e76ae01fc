// A run time that records what the launcher asks of it, for driving the handlers in tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime.h"

namespace rt {

struct Form {
    const launcher::WindowLayout* layout;
    std::vector<launcher::Truth> visible;
    launcher::Twips top = 0, left = 0;
};

}  // namespace rt

namespace recording {

// What the launcher asked for, one line per call, e.g. "setTop mainF 141.0".
extern std::vector<std::string> calls;
// The loaded windows, oldest first.
extern std::vector<std::unique_ptr<rt::Form>> loaded;
extern bool ended;

// What the run time reports to the launcher.
extern launcher::Twips screenWidth, screenHeight;
extern rt::NativeString appPath;
extern std::string shellError;  // when not empty, shell() throws it
extern std::vector<rt::Command> started;

// UTF-8 to the system's own text and back.
rt::NativeString native(const std::string& utf8);
std::string utf8(const rt::NativeString& text);

// Starts afresh: no window, nothing recorded, a 1024 x 768 screen, folder "/games/kestal".
void reset();

// The one loaded window; fails the test unless exactly one is loaded.
rt::Form& onlyWindow();

// Delivers a click on the element as the real run times do: only to a visible element
// with a handler, and only while the launcher runs.
void click(const std::string& element);

}  // namespace recording
