// The launcher's run time (platform/runtime.h) drawn through SDL's default renderer: what a plain
// SDL program does. It exists only to be measured against the real SDL backend, which draws into
// the window surface with frame-buffer acceleration off. Each window gets SDL_CreateRenderer with
// default flags (on X11 that is OpenGL, here Mesa's software rasteriser) and one streaming texture
// that receives the frame composeFrame draws; everything else behaves as the launcher expects.
#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/picture.h"
#include "platform/runtime.h"

extern char** environ;

namespace rt {

// One loaded window. The layout pointer doubles as the window's identity when show looks for an
// already loaded one, so the layout must outlive the Form. left and top are pixels and are kept
// because SDL positions both coordinates at once. pressed is the element under the last left
// press, or -1.
struct Form {
    const launcher::WindowLayout* layout = nullptr;
    FormPictures pictures;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Image frame;
    int left = 0, top = 0;
    int pressed = -1;
    bool unloaded = false;
};

namespace {

// Held by pointer so that a Form& stays valid when a click handler shows another window and the
// vector grows.
std::vector<std::unique_ptr<Form>> forms;
// Children started by shell; run reaps them once they have exited.
std::vector<pid_t> started;
SDL_Cursor* crosshair = nullptr;

// Ends the process with the message, as an unrecoverable error.
[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "sdl-renderer: %s: %s\n", what, SDL_GetError());
    std::exit(1);
}

// With KESTAL_BENCH_SAY_RENDERER set, says on stderr which renderer and OpenGL driver SDL chose,
// and ends the program.
void sayRenderer(SDL_Renderer* renderer) {
    // Only the variable's presence counts, so an empty value also ends the program here.
    if (std::getenv("KESTAL_BENCH_SAY_RENDERER") == nullptr) return;
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    std::string driver = "none";
    using GetString = const unsigned char* (*)(unsigned);
    // glGetString needs a current context; without one, or without the function, the driver stays
    // "none".
    if (auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        getString && SDL_GL_GetCurrentContext()) {
        const unsigned char* vendor = getString(0x1F00);    // GL_VENDOR
        const unsigned char* renderer_ = getString(0x1F01); // GL_RENDERER
        const unsigned char* version = getString(0x1F02);   // GL_VERSION
        driver = std::string(vendor ? reinterpret_cast<const char*>(vendor) : "?") + ", " +
                 (renderer_ ? reinterpret_cast<const char*>(renderer_) : "?") + ", OpenGL " +
                 (version ? reinterpret_cast<const char*>(version) : "?");
    }
    std::fprintf(stderr, "renderer=%s (%s)\n", info.name, driver.c_str());
    std::exit(0);
}

// Composes the frame and presents it through the renderer.
void draw(Form& form) {
    composeFrame(*form.layout, form.pictures, 1.0f, form.frame);
    // The pitch is in bytes, four per ARGB pixel, so a frame 303 pixels wide has rows of 1212
    // bytes. The null rectangle replaces the whole texture, which was made at the layout's client
    // size.
    SDL_UpdateTexture(form.texture, nullptr, form.frame.pixels.data(), form.frame.width * 4);
    SDL_RenderClear(form.renderer);
    SDL_RenderCopy(form.renderer, form.texture, nullptr, nullptr);
    SDL_RenderPresent(form.renderer);
}

// The loaded window whose SDL window has the id, or nullptr.
Form* formOf(Uint32 id) {
    for (auto& form : forms)
        if (!form->unloaded && SDL_GetWindowID(form->window) == id) return form.get();
    return nullptr;
}

// Frees the windows unloaded during the last handler.
void collect() {
    for (auto it = forms.begin(); it != forms.end();) {
        if ((*it)->unloaded) {
            // The texture belongs to the renderer and the renderer to the window, so they go in
            // that order.
            SDL_DestroyTexture((*it)->texture);
            SDL_DestroyRenderer((*it)->renderer);
            SDL_DestroyWindow((*it)->window);
            it = forms.erase(it);
        } else {
            ++it;
        }
    }
}

// Handles one event; a click runs its element's handler.
void handle(const SDL_Event& event) {
    switch (event.type) {
        // end leaves through std::exit, so control doesn't fall into the next case.
        case SDL_QUIT: end();
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED)
                if (Form* form = formOf(event.window.windowID)) draw(*form);
            break;
        case SDL_MOUSEMOTION:
            if (Form* form = formOf(event.motion.windowID)) {
                const int at = elementAt(*form->layout, form->pictures, event.motion.x, event.motion.y);
                // elementAt gives a negative index where nothing is hit, so the sign is tested
                // before the cast to size_t.
                const bool cross = at >= 0 && form->layout->elements[static_cast<size_t>(at)].cursor ==
                                                  launcher::Cursor::Crosshair;
                SDL_SetCursor(cross ? crosshair : SDL_GetDefaultCursor());
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (Form* form = formOf(event.button.windowID); form && event.button.button == SDL_BUTTON_LEFT)
                form->pressed = elementAt(*form->layout, form->pictures, event.button.x, event.button.y);
            break;
        case SDL_MOUSEBUTTONUP:
            if (Form* form = formOf(event.button.windowID); form && event.button.button == SDL_BUTTON_LEFT) {
                const int at = elementAt(*form->layout, form->pictures, event.button.x, event.button.y);
                const int pressed = form->pressed;
                // Cleared before the handler runs, so every left release uses up its press. A
                // press on element 4 released over element 3 does nothing, and neither does a
                // release in a window that had no press of its own.
                form->pressed = -1;
                if (at >= 0 && at == pressed) {
                    if (auto click = form->layout->elements[static_cast<size_t>(at)].click) {
                        try {
                            // The handler may unload this very form; the Form stays allocated
                            // until collect runs after the event. An Error, such as a game that
                            // can't be started, is reported and the loop goes on.
                            click(*form);
                        } catch (const Error& error) {
                            std::fprintf(stderr, "sdl-renderer: %s\n", error.what());
                        }
                    }
                }
            }
            break;
        default: break;
    }
}

}  // namespace

int run(const launcher::WindowLayout& startup) {
    // Set before any window exists, because SDL reads the hint when it creates an X11 window.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "sdl-renderer: %s\n", SDL_GetError());
        return 1;
    }
    crosshair = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    show(startup);
    for (SDL_Event event; SDL_WaitEvent(&event);) {
        handle(event);
        // Collecting comes before the empty test: a handler that unloads one window and shows
        // another leaves one form and the loop continues, while unloading the last one ends the
        // program.
        collect();
        if (forms.empty()) end();
        // WNOHANG makes waitpid return 0 for a child still running, which is kept; any other
        // result drops the pid from the list.
        for (auto it = started.begin(); it != started.end();)
            it = waitpid(*it, nullptr, WNOHANG) == 0 ? it + 1 : started.erase(it);
    }
    return 0;
}

// Reuses the loaded window of this layout or makes one. formLoad runs once for each window made,
// formActivate at every show. A form already marked unloaded is passed over, so unload followed by
// show gives a fresh window with newly loaded pictures.
void show(const launcher::WindowLayout& layout) {
    Form* form = nullptr;
    for (auto& loaded : forms)
        if (!loaded->unloaded && loaded->layout == &layout) form = loaded.get();
    if (form == nullptr) {
        auto made = std::make_unique<Form>();
        made->layout = &layout;
        made->pictures = loadPictures(layout);
        const PixelRect client = clientRect(layout);
        // Created hidden, so that formActivate can place it and set its pictures before anything
        // appears.
        made->window = SDL_CreateWindow(std::string(layout.caption).c_str(), 0, 0, client.width, client.height,
                                        SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR);
        if (made->window == nullptr) die("SDL_CreateWindow");
        made->renderer = SDL_CreateRenderer(made->window, -1, 0);
        if (made->renderer == nullptr) die("SDL_CreateRenderer");
        sayRenderer(made->renderer);
        made->texture = SDL_CreateTexture(made->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                          client.width, client.height);
        if (made->texture == nullptr) die("SDL_CreateTexture");
        Image icon = decodeIcon(layout.icon);
        // The surface borrows icon's pixels rather than copying them, so it is freed while icon is
        // still in scope.
        if (SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.pixels.data(), icon.width, icon.height, 32,
                                                                      icon.width * 4, SDL_PIXELFORMAT_ARGB8888)) {
            SDL_SetWindowIcon(made->window, surface);
            SDL_FreeSurface(surface);
        }
        form = made.get();
        // form was taken from the pointer before the move, which leaves made empty.
        forms.push_back(std::move(made));
        if (layout.formLoad) layout.formLoad(*form);
    }
    if (layout.formActivate) layout.formActivate(*form);
    SDL_SetWindowPosition(form->window, form->left, form->top);
    SDL_ShowWindow(form->window);
    SDL_RaiseWindow(form->window);
    // setVisible doesn't draw while the window is hidden, so this paints what formActivate chose.
    draw(*form);
}

void unload(Form& form) {
    // Only hides and marks the window, since the calling handler may still hold the reference;
    // collect destroys it later.
    SDL_HideWindow(form.window);
    form.unloaded = true;
}

void end() {
    SDL_Quit();
    std::exit(0);
}

launcher::Twips height(const Form& form) {
    // Derived from the whole-pixel client size, so it matches the window as made: 359 pixels at 15
    // twips each give 5385.
    return static_cast<launcher::Twips>(clientRect(*form.layout).height * launcher::twipsPerPixel);
}
launcher::Twips width(const Form& form) {
    return static_cast<launcher::Twips>(clientRect(*form.layout).width * launcher::twipsPerPixel);
}

void setTop(Form& form, launcher::Twips top) {
    form.top = toPixels(top);
    // Passes the remembered left along, so setting one coordinate leaves the other alone.
    SDL_SetWindowPosition(form.window, form.left, form.top);
}
void setLeft(Form& form, launcher::Twips left) {
    form.left = toPixels(left);
    SDL_SetWindowPosition(form.window, form.left, form.top);
}

void setVisible(Form& form, int element, launcher::Truth visible) {
    // element must be a valid index into the layout's elements. On a shown window each call
    // composes and presents a full frame.
    form.pictures.visible[static_cast<size_t>(element)] = visible;
    if (SDL_GetWindowFlags(form.window) & SDL_WINDOW_SHOWN) draw(form);
}

launcher::Twips screenHeight() {
    SDL_Rect bounds{};
    // These are the full bounds of display 0, panels included; bounds starts zeroed, so a failed
    // call yields 0.
    SDL_GetDisplayBounds(0, &bounds);
    return static_cast<launcher::Twips>(bounds.h * launcher::twipsPerPixel);
}
launcher::Twips screenWidth() {
    SDL_Rect bounds{};
    SDL_GetDisplayBounds(0, &bounds);
    return static_cast<launcher::Twips>(bounds.w * launcher::twipsPerPixel);
}

NativeString appPath() {
    char* base = SDL_GetBasePath();
    // Trailing slashes are cut because the command text starts with its own: "/opt/game/" becomes
    // "/opt/game", then "/opt/game/kestal.exe". A lone "/" is kept.
    NativeString path = base ? base : ".";
    SDL_free(base);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

long shell(const Command& command) {
    // argv points into command's own strings, which outlive the spawn call, and needs the closing
    // null pointer.
    std::vector<char*> argv{const_cast<char*>(command.program.c_str())};
    for (const NativeString& argument : command.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns its error code instead of setting errno, and takes argv[0] as a path
    // without searching PATH.
    if (const int error = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ))
        throw Error("the game could not be started: " + command.program + ": " + std::strerror(error));
    started.push_back(pid);
    return pid;
}

}  // namespace rt
