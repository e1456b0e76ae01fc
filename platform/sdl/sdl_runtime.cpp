// The forms run time on SDL2, drawn through the window surface (no renderer, no OpenGL).
//
// Each loaded form is one SDL window, made hidden so that its formActivate places it before
// it is first seen. The event loop turns SDL's events into the few the launcher knows: a
// redraw, the cursor over an element, a click on an element, a closed window. Handlers run
// one at a time from the loop, which sleeps in SDL_WaitEvent.
#include "platform/sdl/sdl_runtime.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/picture.h"
#include "platform/runtime.h"
#include "platform/sdl/posix_process.h"
#include "platform/sdl/x11_errors.h"

struct rt::Form {
    const launcher::WindowLayout* layout = nullptr;
    FormPictures pictures;         // the pictures, and which elements are visible
    SDL_Window* window = nullptr;  // nullptr once unloaded
    int left = 0, top = 0;         // where the window is, in pixels
    int pressed = -1;              // the element the left button went down on, or -1
    rt::Image frame;               // the composed frame, kept so that a redraw allocates nothing
};

namespace {

using launcher::Twips;
using launcher::WindowLayout;

// Thrown by rt::end() to leave the running handler; the dispatch catches it.
struct Ended {};

// SDL could not make a window; `reason` is SDL's own text.
struct NoWindow : rt::Error {
    explicit NoWindow(const std::string& why) : rt::Error("SDL: cannot create a window: " + why), reason(why) {}
    std::string reason;
};

struct State {
    std::vector<std::unique_ptr<rt::Form>> loaded;
    std::vector<std::unique_ptr<rt::Form>> unloaded;  // kept until the running handler returns
    SDL_Cursor* arrow = nullptr;
    SDL_Cursor* crosshair = nullptr;
    SDL_Cursor* current = nullptr;  // the one last set
    bool windowMade = false;        // since start()
    bool ended = false;             // end() has run
};
State state;

// An error of this backend, with SDL's reason.
rt::Error sdlError(const std::string& what) { return rt::Error("SDL: " + what + ": " + SDL_GetError()); }

// The loaded form whose window has this SDL id, or nullptr.
rt::Form* formOf(Uint32 windowID) {
    for (const auto& form : state.loaded)
        if (SDL_GetWindowID(form->window) == windowID) return form.get();
    return nullptr;
}

// The loaded form of the layout, or nullptr.
rt::Form* formOf(const WindowLayout& layout) {
    for (const auto& form : state.loaded)
        if (form->layout == &layout) return form.get();
    return nullptr;
}

// The form's window; a form that is no longer loaded has none to ask.
SDL_Window* nativeWindow(const rt::Form& form) {
    if (form.window == nullptr) throw rt::Error("SDL: the window " + std::string(form.layout->name) + " is not loaded");
    return form.window;
}

// True while the launcher runs: end() has not run and a window is loaded.
bool running() { return !state.ended && !state.loaded.empty(); }

// Tells the user about an error, on stderr and in a message box over the launcher's window.
void report(const char* what) {
    std::fprintf(stderr, "kestal-launcher: %s\n", what);
    SDL_Window* parent = state.loaded.empty() ? nullptr : state.loaded.front()->window;
    // NOTE: on X11 SDL shows the box from a forked helper and waits for it, which is why
    // started games are reaped by pid and SIGCHLD keeps its default action.
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "kestal launcher", what, parent);
}

// Runs `call` as every handler runs: end() ends the launcher, an error is reported and the
// launcher goes on, and the forms unloaded meanwhile are freed once it returns. The first
// window's failure is left to start(), which has no window to report it in.
template <typename Call>
void dispatch(Call call) {
    try {
        call();
    } catch (const Ended&) {
        state.ended = true;
    } catch (const std::exception& error) {
        if (!state.windowMade && dynamic_cast<const NoWindow*>(&error) != nullptr) throw;
        report(error.what());
    }
    state.unloaded.clear();
}

// Sets the crosshair over an element that asks for it, the arrow elsewhere.
void pointAt(const rt::Form& form, int x, int y) {
    const int element = rt::elementAt(*form.layout, form.pictures, x, y);
    const bool crosshair =
        element >= 0 && form.layout->elements[static_cast<std::size_t>(element)].cursor == launcher::Cursor::Crosshair;
    SDL_Cursor* wanted = crosshair ? state.crosshair : state.arrow;
    // NOTE: SDL_SetCursor redefines the cursor of every window even when it is unchanged.
    if (wanted != nullptr && wanted != state.current) {
        SDL_SetCursor(wanted);
        state.current = wanted;
    }
}

// Sets the cursor again after what is under the pointer may have changed.
void refreshCursor() {
    SDL_Window* focus = SDL_GetMouseFocus();
    const rt::Form* form = focus != nullptr ? formOf(SDL_GetWindowID(focus)) : nullptr;
    if (form == nullptr) return;
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    pointAt(*form, x, y);
}

// Composes the form's frame and puts it on the screen; a window not shown yet is drawn by show().
void draw(rt::Form& form) {
    if (form.window == nullptr || (SDL_GetWindowFlags(form.window) & SDL_WINDOW_SHOWN) == 0) return;
    rt::Image& frame = form.frame;
    rt::composeFrame(*form.layout, form.pictures, 1.0f, frame);
    SDL_Surface* target = SDL_GetWindowSurface(form.window);
    if (target == nullptr) throw sdlError("cannot draw the window");
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(frame.pixels.data(), frame.width, frame.height, 32,
                                                             frame.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (source == nullptr) throw sdlError("cannot draw the window");
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    const int copied = SDL_BlitSurface(source, nullptr, target, nullptr);
    SDL_FreeSurface(source);
    if (copied != 0 || SDL_UpdateWindowSurface(form.window) != 0) throw sdlError("cannot draw the window");
}

// Shows the window where formActivate put it, draws it and brings it to the front with the focus.
void reveal(rt::Form& form) {
    if (form.window == nullptr) return;
    SDL_SetWindowPosition(form.window, form.left, form.top);
    SDL_ShowWindow(form.window);
    draw(form);
    SDL_RaiseWindow(form.window);
}

// Gives the window the icon; a window without one still works, so a failure is let pass.
void setIcon(SDL_Window* window, rt::Image& icon) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.pixels.data(), icon.width, icon.height, 32,
                                                              icon.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) return;
    SDL_SetWindowIcon(window, surface);  // SDL keeps its own copy
    SDL_FreeSurface(surface);
}

// Makes the layout's window, hidden, and runs its formLoad.
rt::Form& load(const WindowLayout& layout) {
    auto form = std::make_unique<rt::Form>();
    form->layout = &layout;
    form->pictures = rt::loadPictures(layout);
    rt::Image icon = rt::decodeIcon(layout.icon);

    const rt::PixelRect client = rt::clientRect(layout);
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (layout.borderStyle == launcher::BorderStyle::None) flags |= SDL_WINDOW_BORDERLESS;
    if (layout.showInTaskbar == launcher::False) flags |= SDL_WINDOW_SKIP_TASKBAR;
    form->window = SDL_CreateWindow(std::string(layout.caption).c_str(), SDL_WINDOWPOS_UNDEFINED,
                                    SDL_WINDOWPOS_UNDEFINED, client.width, client.height, flags);
    if (form->window == nullptr) throw NoWindow(SDL_GetError());
    state.windowMade = true;
    setIcon(form->window, icon);
    SDL_GetWindowPosition(form->window, &form->left, &form->top);

    rt::Form& loaded = *state.loaded.emplace_back(std::move(form));
    if (layout.formLoad != nullptr) {
        try {
            layout.formLoad(loaded);
        } catch (const Ended&) {
            throw;
        } catch (...) {
            rt::unload(loaded);  // a form whose formLoad failed is not loaded
            throw;
        }
    }
    return loaded;
}

// The window's outer size in pixels: its client area and any frame the window manager adds.
SDL_Point outerSize(const rt::Form& form) {
    SDL_Window* window = nativeWindow(form);
    int width = 0, height = 0, top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowSize(window, &width, &height);
    // NOTE: not every video driver knows the frame (the dummy one doesn't); unknown is none.
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    return {width + left + right, height + top + bottom};
}

// The primary display's bounds, in pixels.
SDL_Rect screenBounds() {
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(0, &bounds) != 0) throw sdlError("cannot read the screen's size");
    return bounds;
}

// A left press remembers its element; the release on that same element clicks it.
void button(rt::Form& form, const SDL_MouseButtonEvent& event) {
    const int element = rt::elementAt(*form.layout, form.pictures, event.x, event.y);
    if (event.type == SDL_MOUSEBUTTONDOWN) {
        form.pressed = element;
        return;
    }
    if (std::exchange(form.pressed, -1) != element || element < 0) return;
    const launcher::Handler click = form.layout->elements[static_cast<std::size_t>(element)].click;
    if (click == nullptr) return;
    click(form);
    refreshCursor();
}

// A window's own event: it needs drawing, the pointer entered it, or it is to close.
void windowEvent(rt::Form& form, Uint8 event) {
    switch (event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            draw(form);
            break;
        case SDL_WINDOWEVENT_ENTER:
            refreshCursor();
            break;
        case SDL_WINDOWEVENT_CLOSE:
            rt::unload(form);
            break;
        default:
            break;
    }
}

// Turns one SDL event into the launcher's: a redraw, a cursor, a click or a close.
void deliver(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:  // the last window closed, or SIGINT / SIGTERM
            while (!state.loaded.empty()) rt::unload(*state.loaded.back());
            break;
        case SDL_WINDOWEVENT:
            if (rt::Form* form = formOf(event.window.windowID)) windowEvent(*form, event.window.event);
            break;
        case SDL_MOUSEMOTION:
            if (const rt::Form* form = formOf(event.motion.windowID)) pointAt(*form, event.motion.x, event.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (rt::Form* form = formOf(event.button.windowID);
                form != nullptr && event.button.button == SDL_BUTTON_LEFT)
                button(*form, event.button);
            break;
        case SDL_KEYDOWN:
            // NOTE: a window manager takes Alt+F4 itself and sends a close request; without one
            // the key reaches the window, which closes the same way.
            if (event.key.keysym.sym == SDLK_F4 && (event.key.keysym.mod & KMOD_ALT) != 0)
                if (rt::Form* form = formOf(event.key.windowID)) rt::unload(*form);
            break;
        default:
            break;
    }
}

// Leaves SDL only the video drivers that show windows on a screen, unless the user chose one.
// NOTE: SDL 2.26 falls back to its offscreen driver when no display opens, and the launcher
// would then run on with windows nobody can see.
void chooseVideoDrivers() {
    if (const char* chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER); chosen != nullptr && *chosen != '\0') return;
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string driver = SDL_GetVideoDriver(i);
        if (driver == "offscreen" || driver == "dummy" || driver == "evdev") continue;
        drivers += (drivers.empty() ? "" : ",") + driver;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

// Says that no window could be made at all, and why.
bool cannotOpen(const std::string& reason) {
    std::fprintf(stderr, "kestal-launcher: cannot open a window: %s\n", reason.c_str());
    return false;
}

}  // namespace

namespace sdl {

bool start(const WindowLayout& startup) {
    state = State{};
    // NOTE: in code, before the first window surface: SDL would otherwise draw the surface
    // through a renderer and load OpenGL for ten still pictures.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // NOTE: SDL turns the screen saver off while its video runs; a launcher has no reason to.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    chooseVideoDrivers();
    x11::tolerateStaleWakeups();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        const std::string reason = SDL_GetError();
        SDL_Quit();
        return cannotOpen(reason);
    }
    state.arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    state.crosshair = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    try {
        dispatch([&] { rt::show(startup); });
    } catch (const NoWindow& error) {
        finish();
        return cannotOpen(error.reason);
    }
    return true;
}

bool deliverNext() {
    if (!running()) return false;
    SDL_Event event;
    // NOTE: started games are reaped here by pid rather than by ignoring SIGCHLD (see report()).
    const bool gamesRun = posix::reapStartedGames();
    const int got = gamesRun ? SDL_WaitEventTimeout(&event, 1000) : SDL_WaitEvent(&event);
    if (got != 0) {
        dispatch([&] { deliver(event); });
    } else if (!gamesRun) {  // without a timeout, no event means SDL failed: end rather than spin
        std::fprintf(stderr, "kestal-launcher: SDL: cannot wait for events: %s\n", SDL_GetError());
        state.ended = true;
    }
    return running();
}

bool deliverPending() {
    SDL_Event event;
    while (running() && SDL_PollEvent(&event) != 0) dispatch([&] { deliver(event); });
    return running();
}

int finish() {
    for (const auto& form : state.loaded) SDL_DestroyWindow(form->window);
    if (state.arrow != nullptr) SDL_FreeCursor(state.arrow);
    if (state.crosshair != nullptr) SDL_FreeCursor(state.crosshair);
    state = State{};
    SDL_Quit();
    return 0;
}

SDL_Window* windowOf(const WindowLayout& layout) {
    const rt::Form* form = formOf(layout);
    return form != nullptr ? form->window : nullptr;
}

}  // namespace sdl

namespace rt {

int run(const WindowLayout& startup) {
    if (!sdl::start(startup)) return 1;
    while (sdl::deliverNext()) {
    }
    return sdl::finish();
}

void show(const WindowLayout& layout) {
    Form* form = formOf(layout);
    if (form == nullptr) form = &load(layout);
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
}

void unload(Form& form) {
    const auto found = std::find_if(state.loaded.begin(), state.loaded.end(),
                                    [&](const auto& loaded) { return loaded.get() == &form; });
    if (found == state.loaded.end()) return;  // unloaded already
    SDL_DestroyWindow(form.window);
    form.window = nullptr;
    form.pressed = -1;
    form.pictures.pictures = {};  // the handler may still run, but never draws this form again
    form.frame = {};
    // The running handler may still use the form: it is freed once the handler returns.
    state.unloaded.push_back(std::move(*found));
    state.loaded.erase(found);
}

void end() {
    while (!state.loaded.empty()) unload(*state.loaded.back());
    // NOTE: end() does not return into the handler: unwinding to the dispatch stops it.
    throw Ended{};
}

Twips height(const Form& form) { return static_cast<Twips>(outerSize(form).y * launcher::twipsPerPixel); }
Twips width(const Form& form) { return static_cast<Twips>(outerSize(form).x * launcher::twipsPerPixel); }

void setTop(Form& form, Twips top) {
    SDL_Window* window = nativeWindow(form);
    form.top = toPixels(top);
    // NOTE: SDL 2.26's X11 move is synchronous (seven round trips); a hidden window moves once, in reveal().
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0) SDL_SetWindowPosition(window, form.left, form.top);
}

void setLeft(Form& form, Twips left) {
    SDL_Window* window = nativeWindow(form);
    form.left = toPixels(left);
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0) SDL_SetWindowPosition(window, form.left, form.top);
}

void setVisible(Form& form, int element, launcher::Truth visible) {
    if (element < 0 || static_cast<std::size_t>(element) >= form.pictures.visible.size())
        throw Error("SDL: " + std::string(form.layout->name) + " has no element " + std::to_string(element));
    form.pictures.visible[static_cast<std::size_t>(element)] = visible;
    draw(form);
    refreshCursor();
}

Twips screenHeight() { return static_cast<Twips>(screenBounds().h * launcher::twipsPerPixel); }
Twips screenWidth() { return static_cast<Twips>(screenBounds().w * launcher::twipsPerPixel); }

}  // namespace rt
