// Frames presented through SDL's default renderer: what a plain SDL program does. Linked into
// the product's own SDL backend and forms layer in place of sdl_present_surface.cpp, so that
// the benchmark compares drawing and nothing else. Each window gets SDL_CreateRenderer with
// default flags (on X11 that is OpenGL, here Mesa's software rasteriser) and one streaming
// texture that receives the composed frame.
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/error.h"
#include "platform/sdl/sdl_present.h"

namespace sdl {

struct Presentation {
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
};

namespace {

// With KESTAL_BENCH_SAY_RENDERER set, says on stderr which renderer and OpenGL driver SDL chose,
// and ends the program.
void sayRenderer(SDL_Renderer* renderer) {
    if (std::getenv("KESTAL_BENCH_SAY_RENDERER") == nullptr) return;
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    std::string driver = "none";
    using GetString = const unsigned char* (*)(unsigned);
    if (auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        getString && SDL_GL_GetCurrentContext()) {
        const unsigned char* vendor = getString(0x1F00);        // GL_VENDOR
        const unsigned char* rendererName = getString(0x1F01);  // GL_RENDERER
        const unsigned char* version = getString(0x1F02);       // GL_VERSION
        driver = std::string(vendor ? reinterpret_cast<const char*>(vendor) : "?") + ", " +
                 (rendererName ? reinterpret_cast<const char*>(rendererName) : "?") + ", OpenGL " +
                 (version ? reinterpret_cast<const char*>(version) : "?");
    }
    std::fprintf(stderr, "renderer=%s (%s)\n", info.name, driver.c_str());
    std::exit(0);
}

// Puts the texture on the screen.
bool show(Presentation* presentation) {
    return SDL_RenderClear(presentation->renderer) == 0 &&
           SDL_RenderCopy(presentation->renderer, presentation->texture, nullptr, nullptr) == 0 &&
           (SDL_RenderPresent(presentation->renderer), true);
}

}  // namespace

void presentationHints() { SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0"); }

Presentation* openPresentation(SDL_Window* window, int width, int height) {
    auto* presentation = new Presentation{};
    presentation->renderer = SDL_CreateRenderer(window, -1, 0);
    if (presentation->renderer != nullptr) {
        sayRenderer(presentation->renderer);
        presentation->texture = SDL_CreateTexture(presentation->renderer, SDL_PIXELFORMAT_ARGB8888,
                                                  SDL_TEXTUREACCESS_STREAMING, width, height);
    }
    if (presentation->texture == nullptr) {
        const rt::Error error(std::string("SDL: cannot make a renderer: ") + SDL_GetError());
        closePresentation(presentation);
        throw error;
    }
    return presentation;
}

void closePresentation(Presentation* presentation) {
    if (presentation->texture != nullptr) SDL_DestroyTexture(presentation->texture);
    if (presentation->renderer != nullptr) SDL_DestroyRenderer(presentation->renderer);
    delete presentation;
}

void presentFrame(SDL_Window*, Presentation* presentation, const picture::Frame& frame,
                  const picture::PixelRect& changed) {
    // NOTE: the texture keeps what was composed before; the locked part is written whole.
    const SDL_Rect part{changed.x, changed.y, changed.width, changed.height};
    void* pixels = nullptr;
    int pitch = 0;
    if (part.w > 0 && part.h > 0) {
        if (SDL_LockTexture(presentation->texture, &part, &pixels, &pitch) != 0)
            throw rt::Error(std::string("SDL: cannot draw the window: ") + SDL_GetError());
        picture::composeInto(frame, changed, static_cast<uint32_t*>(pixels), pitch / 4);
        SDL_UnlockTexture(presentation->texture);
    }
    if (!show(presentation)) throw rt::Error(std::string("SDL: cannot draw the window: ") + SDL_GetError());
}

bool repaint(SDL_Window*, Presentation* presentation) { return show(presentation); }

}  // namespace sdl
