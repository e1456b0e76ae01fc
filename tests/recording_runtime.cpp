/*
 * Stands in for the windowing run time in tests: the rt functions open no window and start no
 * process, but append a text line to a shared call log and update in-memory state. A test calls
 * reset, starts the program through run or show, then drives handlers with click and compares the
 * log and the state. Handlers call back into the same rt functions, so nested calls appear in the
 * log in the order they happen.
 */
#include "tests/recording_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace recording {

// Entries are a verb and mostly an operand, such as "load" plus the layout name; tests compare
// this text, so its wording matters.
std::vector<std::string> calls;
std::vector<std::unique_ptr<rt::Form>> loaded;
bool ended = false;
launcher::Twips screenWidth = 0, screenHeight = 0;
rt::NativeString appPath;
// While this is non-empty, rt::shell throws an Error carrying it as the message.
std::string shellError;
std::vector<rt::Command> started;

namespace {

void record(const std::string& call) { calls.push_back(call); }

std::string name(const rt::Form& form) { return std::string(form.layout->name); }

std::string twips(launcher::Twips value) {
    char text[32];
    // One fixed decimal keeps log text predictable: 11520 is written as "11520.0".
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
    return text;
}

// Runs a handler the way the run time's dispatch does: not after end().
void dispatch(launcher::Handler handler, rt::Form& form) {
    if (handler != nullptr && !ended) handler(form);
}

}  // namespace

rt::NativeString native(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end())).native();
}

std::string utf8(const rt::NativeString& text) {
    const std::u8string bytes = std::filesystem::path(text).u8string();
    return {bytes.begin(), bytes.end()};
}

void reset() {
    calls.clear();
    loaded.clear();
    ended = false;
    // Gives a screen of 15360 by 11520 twips, so centring arithmetic has known inputs.
    screenWidth = 1024 * 15;
    screenHeight = 768 * 15;
    appPath = native("/games/kestal");
    shellError.clear();
    started.clear();
}

rt::Form& onlyWindow() {
    EXPECT_EQ(loaded.size(), 1u);
    // EXPECT_EQ marks the test failed but carries on, so an empty list must be stopped here before
    // front() is called on it.
    if (loaded.empty()) throw std::logic_error("no window is loaded");
    return *loaded.front();
}

void click(const std::string& element) {
    rt::Form& form = onlyWindow();
    const auto& elements = form.layout->elements;
    auto it = std::find_if(elements.begin(), elements.end(), [&](const auto& e) { return e.name == element; });
    ASSERT_NE(it, elements.end()) << element;
    const auto index = static_cast<std::size_t>(it - elements.begin());
    // Visibility is read from the form, not the layout, because setVisible changes only the form's
    // copy. A click on a hidden element does nothing and logs nothing.
    if (form.visible[index] != launcher::False) dispatch(it->click, form);
}

}  // namespace recording

namespace rt {

using recording::record;

int run(const launcher::WindowLayout& startup) {
    // There is no event loop: control returns once the load and activate handlers finish, and the
    // test supplies later events.
    show(startup);
    return 0;
}

void show(const launcher::WindowLayout& layout) {
    record("show " + std::string(layout.name));
    // Windows are matched by the layout's address, so showing a loaded layout again skips the load
    // handler and only activates it.
    auto found = std::find_if(recording::loaded.begin(), recording::loaded.end(),
                              [&](const auto& form) { return form->layout == &layout; });
    if (found == recording::loaded.end()) {
        std::vector<launcher::Truth> visible;
        for (const auto& element : layout.elements) visible.push_back(element.visible);
        // The form is listed before its load handler runs, so code called from that handler can
        // already find it.
        recording::loaded.push_back(std::make_unique<Form>(Form{&layout, visible}));
        found = recording::loaded.end() - 1;
        record("load " + std::string(layout.name));
        recording::dispatch(layout.formLoad, **found);
    }
    record("activate " + std::string(layout.name));
    recording::dispatch(layout.formActivate, **found);
}

void unload(Form& form) {
    record("unload " + recording::name(form));
    // The handler that called us still holds the form: keep it alive until the test ends.
    static std::vector<std::unique_ptr<Form>> unloaded;
    auto it = std::find_if(recording::loaded.begin(), recording::loaded.end(),
                           [&](const auto& f) { return f.get() == &form; });
    if (it == recording::loaded.end()) throw Error("unload of a window that is not loaded");
    unloaded.push_back(std::move(*it));
    recording::loaded.erase(it);
}

void end() {
    record("end");
    recording::ended = true;
}

launcher::Twips height(const Form& form) { return static_cast<launcher::Twips>(form.layout->clientHeight); }
launcher::Twips width(const Form& form) { return static_cast<launcher::Twips>(form.layout->clientWidth); }

void setTop(Form& form, launcher::Twips top) {
    record("setTop " + recording::name(form) + " " + recording::twips(top));
    form.top = top;
}

void setLeft(Form& form, launcher::Twips left) {
    record("setLeft " + recording::name(form) + " " + recording::twips(left));
    form.left = left;
}

void setVisible(Form& form, int element, launcher::Truth visible) {
    const auto index = static_cast<std::size_t>(element);
    // The checked at() throws on a bad index before anything is logged or changed.
    record((visible != launcher::False ? "show " : "hide ") + std::string(form.layout->elements.at(index).name));
    form.visible.at(index) = visible;
}

launcher::Twips screenHeight() { return recording::screenHeight; }
launcher::Twips screenWidth() { return recording::screenWidth; }

NativeString appPath() { return recording::appPath; }

long shell(const Command& command) {
    record("shell " + recording::utf8(command.program));
    // The attempt is logged before this throw, but a failed command never reaches started.
    if (!recording::shellError.empty()) throw Error(recording::shellError);
    recording::started.push_back(command);
    // The result is the command's position since reset, so the first successful start returns 1.
    return static_cast<long>(recording::started.size());
}

}  // namespace rt
