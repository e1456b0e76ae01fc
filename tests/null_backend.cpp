/*
 * Implements the backend:: interface, rt::appPath and rt::shell on plain globals, so the forms
 * layer runs with no display and a test can read back what it asked for. A test calls reset(),
 * sets the failure strings or flags it wants, then drives the layer; the functions read those
 * settings at the moment they are called. click() works the other way, turning an element's name
 * into pointer and button input for forms::, which may call back into the backend functions. The
 * globals outlive a test, so leftovers reach the next one unless reset() runs.
 */
#include "tests/null_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace null {

std::vector<std::string> calls;
std::vector<backend::Window*> windows;
backend::Screen screen;
std::string initFailure, createFailure, boxFailure;
bool quitWhileBoxUp = false, waitFails = false;
void (*whileBoxUp)() = nullptr;
rt::NativeString appPath;
std::string shellError;
std::vector<rt::Command> started;
std::vector<std::string> boxes;

namespace {

void record(const std::string& call) { calls.push_back(call); }

}  // namespace

void reset() {
    calls.clear();
    // Drops the pointers without deleting the windows; destroyWindow() still works on one that is
    // no longer listed.
    windows.clear();
    screen = {{0, 0, 1024, 768}, {0, 0, 1024, 768}, 1.0f};
    initFailure.clear();
    createFailure.clear();
    boxFailure.clear();
    quitWhileBoxUp = waitFails = false;
    whileBoxUp = nullptr;
    appPath = native("/games/kestal");
    shellError.clear();
    started.clear();
    boxes.clear();
}

backend::Window& onlyWindow() {
    EXPECT_EQ(windows.size(), 1u);
    // EXPECT_EQ lets the test run on, so the empty case must stop here before front(). With two
    // windows the test fails but goes on with the oldest.
    if (windows.empty()) throw std::logic_error("no window is alive");
    return *windows.front();
}

int indexOf(const backend::Window& window, const std::string& element) {
    const auto& elements = window.form->layout->elements;
    const auto it = std::find_if(elements.begin(), elements.end(), [&](const auto& e) { return e.name == element; });
    // Throwing instead of returning -1 lets centreOf() cast the result to an unsigned index.
    if (it == elements.end()) throw std::logic_error("no element " + element);
    return static_cast<int>(it - elements.begin());
}

void centreOf(const backend::Window& window, const std::string& element, int& x, int& y) {
    const auto& e = window.form->layout->elements[static_cast<std::size_t>(indexOf(window, element))];
    const float scale = window.form->scale;
    // Dividing by 2.0f keeps the half of an odd size: left 0 and width 15 give 7.5, not 7.
    x = picture::toPixels(e.left + e.width / 2.0f, scale);
    y = picture::toPixels(e.top + e.height / 2.0f, scale);
}

void click(const std::string& element) {
    backend::Window& window = onlyWindow();
    int x = 0, y = 0;
    centreOf(window, element, x, y);
    rt::Form& form = *window.form;
    forms::inputPointer(form, x, y);
    forms::inputButton(form, true, x, y);
    forms::inputButton(form, false, x, y);  // the form may be gone now
}

rt::NativeString native(const std::string& text) {
    // A path built from char8_t text is read as UTF-8 on every platform; plain char would use the
    // system's own encoding on Windows.
    return std::filesystem::path(std::u8string(text.begin(), text.end())).native();
}

std::string utf8(const rt::NativeString& text) {
    const std::u8string bytes = std::filesystem::path(text).u8string();
    return {bytes.begin(), bytes.end()};
}

}  // namespace null

namespace backend {

bool init(std::string& reason) {
    null::record("init");
    reason = null::initFailure;
    return reason.empty();
}

void terminate() { null::record("terminate"); }

Window* createWindow(rt::Form& form, const WindowDescription& description) {
    // Thrown before anything is recorded or allocated, so a failed creation leaves no trace in
    // calls or windows.
    if (!null::createFailure.empty()) throw rt::Error(null::createFailure);
    const int width = description.width, height = description.height;
    auto* window =
        new Window{&form, std::string(form.layout->name), width, height, 0, 0, false, ui::Cursor::Default, {}};
    null::record("create " + window->name + " " + std::to_string(width) + "x" + std::to_string(height));
    null::windows.push_back(window);
    return window;
}

void destroyWindow(Window* window) {
    // Reads the name, so it must come before the delete.
    null::record("destroy " + window->name);
    std::erase(null::windows, window);
    delete window;
}

void showWindow(Window* window, int x, int y) {
    null::record("show " + window->name + " " + std::to_string(x) + "," + std::to_string(y));
    window->x = x;
    window->y = y;
    window->shown = true;
}

void moveWindow(Window* window, int x, int y) {
    null::record("move " + window->name + " " + std::to_string(x) + "," + std::to_string(y));
    window->x = x;
    window->y = y;
}

picture::PixelRect outerSize(const Window* window) { return {0, 0, window->width, window->height}; }

Screen screen() { return null::screen; }

void present(Window* window, const picture::Frame& frame, const picture::PixelRect& changed) {
    null::record("present " + window->name);
    // As a real backend keeps its pixels: only the part said to change is composed, so a part
    // the layer forgets to name keeps its old pixels (0, never a frame's, where there were none).
    const picture::PixelRect client = picture::clientRect(frame.layout, frame.scale);
    picture::Image& kept = window->frame;
    if (kept.width != client.width || kept.height != client.height)
        kept = {
            client.width, client.height,
            std::vector<uint32_t>(static_cast<std::size_t>(client.width) * static_cast<std::size_t>(client.height))};
    // First changed pixel in the full-width buffer: at width 100, a part starting at 5,3 begins at
    // index 305. Passing kept.width as the stride makes each composed row land under the last.
    uint32_t* at = kept.pixels.data() + static_cast<std::size_t>(changed.y) * static_cast<std::size_t>(kept.width) +
                   static_cast<std::size_t>(changed.x);
    picture::composeInto(frame, changed, at, kept.width);
    window->changed = changed;
}

void setCursor(Window* window, ui::Cursor cursor) {
    null::record("cursor " + window->name + (cursor == ui::Cursor::Crosshair ? " crosshair" : " arrow"));
    window->cursor = cursor;
}

BoxOutcome messageBox(Window* parent, const std::string&, const std::string& text, std::string& reason) {
    null::record("box " + (parent != nullptr ? parent->name : std::string("-")));
    null::boxes.push_back(text);
    // Runs after the box is recorded, so the hook sees it in boxes, and before boxFailure is read,
    // so the hook can still set that. A failure wins over quitWhileBoxUp.
    if (null::whileBoxUp != nullptr) null::whileBoxUp();
    reason = null::boxFailure;
    if (!reason.empty()) return BoxOutcome::notShown;
    return null::quitWhileBoxUp ? BoxOutcome::quitAsked : BoxOutcome::dismissed;
}

bool waitEvents() {
    null::record("wait");
    return !null::waitFails;
}

void pollEvents() {}

}  // namespace backend

namespace rt {

NativeString appPath() { return null::appPath; }

long shell(const Command& command) {
    null::record("shell " + null::utf8(command.program));
    // A failed start still shows in calls but not in started.
    if (!null::shellError.empty()) throw Error(null::shellError);
    null::started.push_back(command);
    // The count stands in for a process id: 1 for the first start after reset(), 2 for the second.
    return static_cast<long>(null::started.size());
}

}  // namespace rt
