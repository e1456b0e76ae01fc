// The backend on SDL2 (see platform/backend.h): SDL windows, SDL's event queue turned into the
// forms layer's input, SDL's message box. Frames go to the screen through sdl_present.h.
#include "platform/sdl/sdl_backend.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/forms.h"
#include "platform/messages.h"
#include "platform/posix/posix_process.h"
#include "platform/runtime.h"
#include "platform/sdl/sdl_box_helper.h"
#include "platform/sdl/sdl_present.h"
#include "platform/sdl/sdl_x11.h"
#include "platform/text.h"

struct backend::Window {
    SDL_Window* sdl = nullptr;
    rt::Form* form = nullptr;
    sdl::Presentation* presentation = nullptr;
};

namespace {

// Everything the backend holds between calls.
struct State {
    std::vector<backend::Window*> windows;  // the live ones
    SDL_Cursor* arrow = nullptr;
    SDL_Cursor* crosshair = nullptr;
    bool repaintFailed = false;                       // said once on stderr, never again
    bool running = false;                             // between init and terminate
    SDL_MouseButtonEvent lastPress{}, lastRelease{};  // the left button's last, as SDL reported them
};
State state;

// An error of this backend, with SDL's reason.
rt::Error sdlError(const std::string& what) { return rt::Error("SDL: " + what + ": " + SDL_GetError()); }

// The live window with this SDL id, or nullptr.
backend::Window* windowWithId(Uint32 windowID) {
    for (backend::Window* window : state.windows)
        if (SDL_GetWindowID(window->sdl) == windowID) return window;
    return nullptr;
}

// Leaves SDL only the video drivers that show windows on a screen, unless the user chose one.
// HACK(SDL 2.26): it falls back to its offscreen driver when no display opens, and the launcher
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

// Which display SDL was to open, for a reason that names it.
std::string displayName() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0'))
        return "no display is set (DISPLAY and WAYLAND_DISPLAY are empty)";
    std::string name;
    if (x11 != nullptr && *x11 != '\0') name += "the X display \"" + std::string(x11) + "\"";
    if (wayland != nullptr && *wayland != '\0')
        name += (name.empty() ? "" : " or ") + std::string("the Wayland display \"") + wayland + "\"";
    return name + " could not be opened";
}

// Gives the window the icon; a window without one still works, so a failure is let pass.
void setIcon(SDL_Window* window, ui::EmbeddedImage file) {
    picture::Image icon = picture::decodeIcon(file);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.pixels.data(), icon.width, icon.height, 32,
                                                              icon.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) return;
    SDL_SetWindowIcon(window, surface);  // SDL keeps its own copy
    SDL_FreeSurface(surface);
}

// A window's own event: it needs painting again, the pointer left it, or it is to close.
void windowEvent(backend::Window& window, Uint8 event) {
    switch (event) {
        case SDL_WINDOWEVENT_EXPOSED:
            if (!sdl::repaint(window.sdl, window.presentation) && !state.repaintFailed) {
                state.repaintFailed = true;
                messages::writeLine(std::string("SDL: cannot repaint the window: ") + SDL_GetError());
            }
            break;
        case SDL_WINDOWEVENT_LEAVE:
            forms::inputPointerLeft(*window.form);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            forms::inputClose(*window.form);
            break;
        default:
            break;
    }
}

// HACK(SDL 3.4 behind sdl2-compat): under a window manager XInput2 reports each press and
// release of a button twice, the copy a millisecond or so later, in the same place and counted
// as a double click (a bare SDL program shows it under openbox). No hand double-clicks within
// 10 ms.
bool repeatsTheLast(const SDL_MouseButtonEvent& button) {
    constexpr Uint32 copyWithin = 10;  // milliseconds
    SDL_MouseButtonEvent& last = button.state == SDL_PRESSED ? state.lastPress : state.lastRelease;
    const bool copy = button.clicks >= 2 && button.timestamp - last.timestamp < copyWithin &&
                      button.windowID == last.windowID && button.x == last.x && button.y == last.y;
    last = button;
    return copy;
}

// Turns one SDL event into the forms layer's input.
void deliver(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:  // SIGINT or SIGTERM, or the last window closed
            forms::inputQuit();
            break;
        case SDL_WINDOWEVENT:
            if (backend::Window* window = windowWithId(event.window.windowID)) windowEvent(*window, event.window.event);
            break;
        case SDL_MOUSEMOTION:
            if (backend::Window* window = windowWithId(event.motion.windowID))
                forms::inputPointer(*window->form, event.motion.x, event.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (backend::Window* window = windowWithId(event.button.windowID);
                window != nullptr && event.button.button == SDL_BUTTON_LEFT && !repeatsTheLast(event.button))
                forms::inputButton(*window->form, event.type == SDL_MOUSEBUTTONDOWN, event.button.x, event.button.y);
            break;
        case SDL_KEYDOWN:
            // NOTE: a window manager takes Alt+F4 itself and sends a close request; without one
            // the key reaches the window, which closes the same way.
            if (event.key.keysym.sym == SDLK_F4 && (event.key.keysym.mod & KMOD_ALT) != 0)
                if (backend::Window* window = windowWithId(event.key.windowID)) forms::inputClose(*window->form);
            break;
        default:
            break;
    }
}

}  // namespace

namespace sdl {

// The SDL window of a live backend window, for the backend's tests.
SDL_Window* sdlWindow(const backend::Window* window) { return window != nullptr ? window->sdl : nullptr; }

}  // namespace sdl

namespace backend {

bool init(std::string& reason) {
    state = State{};
    sdl::presentationHints();
    // NOTE: SDL turns the screen saver off while its video runs; a launcher has no reason to.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // NOTE: a click that brings the launcher back from another program is a click too, as on
    // Windows; SDL would drop it.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    chooseVideoDrivers();
    sdl::tolerateStaleX11Wakeups();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        reason = displayName() + " (SDL: " + SDL_GetError() + ")";
        SDL_Quit();
        return false;
    }
    // The frames are 32-bit: a display of fewer bits per pixel is refused here, once.
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && SDL_BITSPERPIXEL(mode.format) < 24) {
        reason = std::string("the display's pixel format is ") + SDL_GetPixelFormatName(mode.format) +
                 "; the launcher needs 24 or 32 bits per pixel";
        SDL_Quit();
        return false;
    }
    state.running = true;
    state.arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    state.crosshair = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    return true;
}

void terminate() {
    if (state.arrow != nullptr) SDL_FreeCursor(state.arrow);
    if (state.crosshair != nullptr) SDL_FreeCursor(state.crosshair);
    state = State{};
    SDL_Quit();
}

Window* createWindow(rt::Form& form, const WindowDescription& description) {
    const int width = description.width, height = description.height;
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS;
    if (!description.inTaskbar) flags |= SDL_WINDOW_SKIP_TASKBAR;
    SDL_Window* made = SDL_CreateWindow(std::string(description.caption).c_str(), SDL_WINDOWPOS_UNDEFINED,
                                        SDL_WINDOWPOS_UNDEFINED, width, height, flags);
    if (made == nullptr) throw sdlError("cannot create a window");
    auto* window = new Window{made, &form, nullptr};
    try {
        window->presentation = sdl::openPresentation(made, width, height);
    } catch (...) {
        SDL_DestroyWindow(made);
        delete window;
        throw;
    }
    setIcon(made, description.icon);
    state.windows.push_back(window);
    return window;
}

void destroyWindow(Window* window) {
    std::erase(state.windows, window);
    sdl::closePresentation(window->presentation);
    SDL_DestroyWindow(window->sdl);
    delete window;
}

void showWindow(Window* window, int x, int y) {
    // HACK(SDL 2.26): a move on X11 is synchronous, seven round trips; a hidden window is
    // moved once, here, just before it is mapped.
    SDL_SetWindowPosition(window->sdl, x, y);
    SDL_ShowWindow(window->sdl);
    sdl::repaint(window->sdl, window->presentation);
    SDL_RaiseWindow(window->sdl);
}

void moveWindow(Window* window, int x, int y) { SDL_SetWindowPosition(window->sdl, x, y); }

picture::PixelRect outerSize(const Window* window) {
    int width = 0, height = 0, top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowSize(window->sdl, &width, &height);
    // NOTE: not every video driver knows the frame (the dummy one doesn't); unknown is none.
    if (SDL_GetWindowBordersSize(window->sdl, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    return {0, 0, width + left + right, height + top + bottom};
}

Screen screen() {
    SDL_Rect bounds{}, usable{};
    if (SDL_GetDisplayBounds(0, &bounds) != 0) throw sdlError("cannot read the screen's size");
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = bounds;
    return {{bounds.x, bounds.y, bounds.w, bounds.h}, {usable.x, usable.y, usable.w, usable.h}, 1.0f};
}

void present(Window* window, const picture::Frame& frame, const picture::PixelRect& changed) {
    sdl::presentFrame(window->sdl, window->presentation, frame, changed);
}

void setCursor(Window*, ui::Cursor cursor) {
    SDL_Cursor* wanted = cursor == ui::Cursor::Crosshair ? state.crosshair : state.arrow;
    if (wanted != nullptr) SDL_SetCursor(wanted);
}

BoxOutcome messageBox(Window* parent, const std::string& title, const std::string& text, std::string& reason) {
    if (!state.running) {  // a failed start is said on stderr alone
        reason = "SDL is not running";
        return BoxOutcome::notShown;
    }
    // HACK(SDL 2.26): its X11 box adds the parent window's position twice and lands partly off
    // the screen; without a parent it is centred on the screen, where the launcher is too.
    // NOTE: SDL's box does not wrap its text: a long path would take it off the screen.
    const std::string lines = text::wrapText(text, text::boxColumns);
    bool shown = false, quit = false;
    {
        sdl::BoxHelperGuard helper;
        // A quit signal that came while the handler ran, to SDL's own handler, is not kept
        // waiting behind the box; any later one is the guard's.
        SDL_PumpEvents();
        quit = SDL_HasEvent(SDL_QUIT) == SDL_TRUE;
        if (!quit) {
            const sdl::X11BoxKeyboard keyboard(parent != nullptr ? parent->sdl : nullptr, title,
                                               helper.quitDescriptor());
            shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), lines.c_str(), nullptr) == 0;
            if (!shown) reason = SDL_GetError();
        }
        quit = quit || helper.quitAsked();
    }
    if (quit) return BoxOutcome::quitAsked;
    // NOTE: SDL's box runs in a helper process, so what the user did to the launcher's windows
    // meanwhile waits in the queue; it is dropped, as a box's owner takes no input.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
    return shown ? BoxOutcome::dismissed : BoxOutcome::notShown;
}

bool waitEvents() {
    // NOTE: started games are reaped here by pid rather than by ignoring SIGCHLD: SDL's X11
    // message box waits for its own helper process, which an ignored SIGCHLD would break.
    const bool gamesRun = posix::reapStartedGames();
    SDL_Event event;
    const int got = gamesRun ? SDL_WaitEventTimeout(&event, 1000) : SDL_WaitEvent(&event);
    if (got != 0) {
        deliver(event);
        pollEvents();
    } else if (!gamesRun) {  // without a timeout, no event means SDL failed: end rather than spin
        messages::writeLine(std::string("SDL: cannot wait for events: ") + SDL_GetError());
        return false;
    }
    return true;
}

void pollEvents() {
    SDL_Event event;
    while (forms::running() && SDL_PollEvent(&event) != 0) deliver(event);
}

}  // namespace backend
