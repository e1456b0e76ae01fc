// The shared forms layer (see forms.h): runtime.h on top of backend.h.
#include "platform/forms.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "platform/messages.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace {

using ui::Twips;
using ui::WindowLayout;

// Thrown by rt::end() to leave the running handler; dispatch() catches it.
struct Ended {};

constexpr const char* boxTitle = "kestal launcher";

struct State {
    std::vector<std::unique_ptr<rt::Form>> loaded;    // oldest first
    std::vector<std::unique_ptr<rt::Form>> unloaded;  // kept until no handler runs
    int depth = 0;                                    // dispatches running now, nested
    bool ended = false;                               // end() ran, or the system said quit
    bool boxUp = false;                               // a message box is shown
    bool windowMade = false;                          // since start()
    bool waitFailed = false;                          // the backend could wait for events no more
    bool noWindow = false;                            // the system refused the last window left
    rt::Form* acting = nullptr;                       // whose load, show or click runs: the screen in its twips
    std::optional<backend::Screen> screen;            // the screen as this show or dispatch reads it
};
State state;

// Makes `form` the one whose event runs, while the object lives: the screen's size is said in
// its twips, as every form has a scale of its own.
class Acting {
  public:
    explicit Acting(rt::Form& form) : previous_(std::exchange(state.acting, &form)) {}
    ~Acting() { state.acting = previous_; }
    Acting(const Acting&) = delete;
    Acting& operator=(const Acting&) = delete;

  private:
    rt::Form* previous_;
};

// The form's native window; a form that is no longer loaded has none to ask.
backend::Window* nativeWindow(const rt::Form& form) {
    if (form.window == nullptr) throw rt::Error(std::string(form.layout->name) + " is not loaded");
    return form.window;
}

// Ends the launcher as the system asked: every window goes, no handler runs.
void quit() {
    while (!state.loaded.empty()) rt::unload(*state.loaded.back());
    state.ended = true;
}

// The smallest rectangle that holds both; an empty one holds nothing.
picture::PixelRect unite(const picture::PixelRect& a, const picture::PixelRect& b) {
    if (a.width <= 0 || a.height <= 0) return b;
    if (b.width <= 0 || b.height <= 0) return a;
    const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    const int right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

// Marks the part `rect` of the form's frame, as far as it lies in the window, to be drawn anew.
void markChanged(rt::Form& form, const picture::PixelRect& rect) {
    const picture::PixelRect client = picture::clientRect(*form.layout, form.scale);
    const int left = std::max(rect.x, 0), top = std::max(rect.y, 0);
    const int right = std::min(rect.x + rect.width, client.width),
              bottom = std::min(rect.y + rect.height, client.height);
    if (right <= left || bottom <= top) return;
    form.changed = unite(form.changed, {left, top, right - left, bottom - top});
}

// Presents the form's frame with the part that changed, for the backend to compose into its
// own pixels: the one place a frame goes to the backend.
void draw(rt::Form& form) {
    const picture::PixelRect changed = std::exchange(form.changed, {});
    backend::present(nativeWindow(form), {*form.layout, form.pictures, form.scale}, changed);
}

// Draws every shown form whose frame changed, once: what a handler changes is drawn after it
// returns, not at each change.
void drawChanged() {
    for (const auto& form : state.loaded)
        if (form->shown && form->changed.width > 0) draw(*form);
}

// Tells the user about an error: a line on stderr as it is, and a message box over the newest
// window with the text made showable. A box that can't be shown is said on stderr; a quit
// asked for while it was up ends the launcher.
void report(const char* what) {
    messages::writeLine(what);
    // What the handler changed before it failed is drawn before the box covers the window.
    try {
        drawChanged();
    } catch (const std::exception& error) {
        messages::writeLine(error.what());
    }
    backend::Window* parent = state.loaded.empty() ? nullptr : state.loaded.back()->window;
    std::string reason;
    state.boxUp = true;
    for (const auto& form : state.loaded) form->pressed = -1;
    const backend::BoxOutcome outcome = backend::messageBox(parent, boxTitle, text::displayText(what), reason);
    state.boxUp = false;
    if (outcome == backend::BoxOutcome::notShown) messages::writeLine("cannot show a message box: " + reason);
    if (outcome == backend::BoxOutcome::quitAsked) quit();
}

// Once no handler runs: frees the unloaded forms, forgets the screen read meanwhile, and ends
// the launcher if no form is loaded.
void settle() {
    if (state.depth > 0) return;
    state.unloaded.clear();
    state.screen.reset();
    if (state.loaded.empty()) state.ended = true;
}

// The screen as the running show or dispatch sees it: read once, at the show's start or at the
// first call that needs it, and the same for every call until no handler runs.
const backend::Screen& screen() {
    if (!state.screen) state.screen = backend::screen();
    return *state.screen;
}

// Runs `call` as every handler and event runs: end() ends the launcher, an error is reported
// and the launcher goes on. Nothing escapes: a backend may call this from a system callback.
template <typename Call>
void dispatch(Call call) {
    ++state.depth;
    try {
        call();
        drawChanged();
    } catch (const Ended&) {
        state.ended = true;
    } catch (const std::exception& error) {
        report(error.what());
    } catch (...) {
        report("an unknown error");
    }
    --state.depth;
    settle();
}

// The element of the form under (x, y), or -1.
int elementAt(const rt::Form& form, int x, int y) {
    return picture::elementAt(*form.layout, form.pictures, x, y, form.scale);
}

// Sets the crosshair over an element that asks for it, the arrow elsewhere.
void pointAt(rt::Form& form) {
    if (form.window == nullptr || form.pointerX < 0) return;
    const int element = elementAt(form, form.pointerX, form.pointerY);
    const ui::Cursor wanted =
        element >= 0 ? form.layout->elements[static_cast<std::size_t>(element)].cursor : ui::Cursor::Default;
    if (wanted == form.cursor) return;
    form.cursor = wanted;
    backend::setCursor(form.window, wanted);
}

// Makes the layout's window, hidden, and runs its formLoad; a form whose formLoad fails is
// unloaded again and the error goes on to the caller.
rt::Form& load(const WindowLayout& layout) {
    auto made = std::make_unique<rt::Form>();
    made->layout = &layout;
    made->pictures = picture::loadPictures(layout);
    made->scale = forms::fitScale(screen().scale, layout, screen().workArea);
    const picture::PixelRect client = picture::clientRect(layout, made->scale);
    made->window = backend::createWindow(*made, {layout.caption, layout.icon, picture::pixelOf(layout.backColour),
                                                 layout.showInTaskbar, client.width, client.height, made->scale});
    state.windowMade = true;
    rt::Form& form = *state.loaded.emplace_back(std::move(made));
    if (layout.formLoad != nullptr) {
        const Acting acting(form);
        try {
            layout.formLoad(form);
        } catch (const Ended&) {
            throw;
        } catch (...) {
            rt::unload(form);
            throw;
        }
    }
    return form;
}

// The scale of the form whose event runs; 1.0 outside any (no launcher code runs there).
float actingScale() { return state.acting != nullptr ? state.acting->scale : 1.0f; }

// Shows the form where formActivate put it, with its first frame; a shown form's changes are
// drawn when the dispatch ends.
void reveal(rt::Form& form) {
    if (form.window == nullptr || form.shown) return;  // formActivate unloaded it, or it is seen already
    markChanged(form, picture::clientRect(*form.layout, form.scale));
    draw(form);
    backend::showWindow(form.window, form.x, form.y);
    form.shown = true;
}

// Moves the form's window to its pixel place, at once when it is shown.
void place(rt::Form& form) {
    if (form.shown) backend::moveWindow(nativeWindow(form), form.x, form.y);
}

// Says that no window could be made at all, and why: on stderr, and in a box where one can
// still be shown (on Windows stderr goes nowhere). A box that can't be shown is not said again.
void cannotOpen(const std::string& reason) {
    const std::string text = "cannot open a window: " + reason;
    messages::writeLine(text);
    std::string ignored;
    backend::messageBox(nullptr, boxTitle, text::displayText(text), ignored);
}

}  // namespace

namespace forms {

void inputButton(rt::Form& form, bool down, int x, int y) {
    if (state.boxUp || state.ended) return;  // a box is modal: its owner takes no clicks
    const int element = elementAt(form, x, y);
    if (down) {
        form.pressed = element;
        return;
    }
    if (std::exchange(form.pressed, -1) != element || element < 0) return;
    const ui::Handler click = form.layout->elements[static_cast<std::size_t>(element)].click;
    if (click == nullptr) return;
    dispatch([&] {
        const Acting acting(form);
        click(form);
        pointAt(form);  // what is under the pointer may have changed
    });
}

void inputPressLost(rt::Form& form) { form.pressed = -1; }

void inputPointer(rt::Form& form, int x, int y) {
    form.pointerX = x;
    form.pointerY = y;
    dispatch([&] { pointAt(form); });
}

void inputPointerLeft(rt::Form& form) { form.pointerX = form.pointerY = -1; }

void inputClose(rt::Form& form) {
    if (state.boxUp) return;
    dispatch([&] { rt::unload(form); });
}

void inputQuit() { dispatch(quit); }

void inputRefused(rt::Form& form, const std::string& why) {
    dispatch([&] {
        rt::unload(form);
        if (!state.loaded.empty()) throw rt::Error(why);
        messages::writeLine("cannot open a window: " + why);
        state.noWindow = true;
    });
}

picture::PixelRect inputScale(rt::Form& form, float scale, const picture::PixelRect& workArea) {
    form.scale = fitScale(scale, *form.layout, workArea);
    dispatch([&] { markChanged(form, picture::clientRect(*form.layout, form.scale)); });
    return picture::clientRect(*form.layout, form.scale);
}

bool start(const WindowLayout& startup) {
    state = State{};
    std::string reason;
    if (!backend::init(reason)) {
        cannotOpen(reason);
        return false;
    }
    ++state.depth;
    try {
        rt::show(startup);
        drawChanged();
    } catch (const Ended&) {
        state.ended = true;
    } catch (const std::exception& error) {
        if (!state.windowMade) {
            --state.depth;
            finish();
            cannotOpen(error.what());
            return false;
        }
        report(error.what());
    }
    --state.depth;
    settle();
    return true;
}

bool running() { return !state.ended; }

int finish() {
    for (const auto& form : state.loaded)
        if (form->window != nullptr) backend::destroyWindow(form->window);
    const int status = state.waitFailed || state.noWindow ? 1 : 0;
    state = State{};
    backend::terminate();
    return status;
}

rt::Form* loadedForm(const WindowLayout& layout) {
    for (const auto& form : state.loaded)
        if (form->layout == &layout) return form.get();
    return nullptr;
}

bool boxShown() { return state.boxUp; }

float fitScale(float scale, const WindowLayout& layout, const picture::PixelRect& workArea) {
    // NOTE: the steps a desktop offers; a window that fits at none of them is drawn at 1.0
    // and hangs over the screen's edges, as the layouts' own arithmetic says.
    constexpr float steps[] = {3.0f, 2.5f, 2.25f, 2.0f, 1.75f, 1.5f, 1.25f};
    // NOTE: compared in floating point, as picture::toPixels rounds, before any conversion to
    // int: no scale, however absurd, makes a size wrap round and "fit".
    const auto fits = [&](float candidate) {
        const auto pixels = [&](int32_t twips) {
            return picture::roundHalfAway(static_cast<float>(twips) * candidate /
                                          static_cast<float>(ui::twipsPerPixel));
        };
        return pixels(layout.clientWidth) <= workArea.width && pixels(layout.clientHeight) <= workArea.height;
    };
    // Nearest neighbour draws a fraction's strokes unevenly (at 1.04 one column in 25 is
    // doubled): the desktop's scale goes to the nearest quarter, so that 97 or 100 dpi draw at 1.0.
    const auto snapped = static_cast<float>(picture::roundHalfAway(static_cast<double>(scale) * 4.0) / 4.0);
    if (!std::isfinite(snapped) || snapped <= 1.0f) return 1.0f;  // NaN, infinities, nothing
    if (fits(snapped)) return snapped;
    for (const float step : steps)
        if (step < snapped && fits(step)) return step;
    return 1.0f;
}

}  // namespace forms

namespace rt {

int run(const WindowLayout& startup) {
    if (!forms::start(startup)) return 1;
    while (forms::running()) {
        if (!backend::waitEvents()) {
            state.waitFailed = true;
            break;
        }
    }
    return forms::finish();
}

void show(const WindowLayout& layout) {
    state.screen = backend::screen();  // every call of this show sees the screen as it is now
    Form* form = forms::loadedForm(layout);
    if (form == nullptr) form = &load(layout);
    const Acting acting(*form);
    if (layout.formActivate != nullptr) {
        try {
            layout.formActivate(*form);
        } catch (const Ended&) {
            throw;
        } catch (...) {
            reveal(*form);  // the form is loaded: it is seen even though its formActivate failed
            throw;
        }
    }
    reveal(*form);
    pointAt(*form);
}

void unload(Form& form) {
    const auto found = std::find_if(state.loaded.begin(), state.loaded.end(),
                                    [&](const auto& loaded) { return loaded.get() == &form; });
    if (found == state.loaded.end()) return;  // unloaded already: nothing to do
    backend::destroyWindow(form.window);
    form.window = nullptr;
    form.pressed = -1;
    state.unloaded.push_back(std::move(*found));
    state.loaded.erase(found);
}

void end() {
    while (!state.loaded.empty()) unload(*state.loaded.back());
    throw Ended{};
}

Twips height(const Form& form) {
    return static_cast<Twips>(backend::outerSize(nativeWindow(form)).height * ui::twipsPerPixel) / form.scale;
}

Twips width(const Form& form) {
    return static_cast<Twips>(backend::outerSize(nativeWindow(form)).width * ui::twipsPerPixel) / form.scale;
}

void setTop(Form& form, Twips top) {
    nativeWindow(form);
    form.top = top;
    form.y = screen().bounds.y + picture::toPixels(top, form.scale);
    place(form);
}

void setLeft(Form& form, Twips left) {
    nativeWindow(form);
    form.left = left;
    form.x = screen().bounds.x + picture::toPixels(left, form.scale);
    place(form);
}

void setVisible(Form& form, int element, bool visible) {
    if (element < 0 || static_cast<std::size_t>(element) >= form.layout->elements.size())
        throw Error(std::string(form.layout->name) + " has no element " + std::to_string(element));
    nativeWindow(form);
    const auto at = static_cast<std::size_t>(element);
    if (form.pictures.visible[at] == visible) return;
    form.pictures.visible[at] = visible;
    markChanged(form, picture::pictureRect(form.layout->elements[at], form.pictures.pictures[at], form.scale));
}

// NOTE: in the twips of the form whose event runs, as its height and width are.
Twips screenHeight() { return static_cast<Twips>(screen().bounds.height * ui::twipsPerPixel) / actingScale(); }
Twips screenWidth() { return static_cast<Twips>(screen().bounds.width * ui::twipsPerPixel) / actingScale(); }

}  // namespace rt
