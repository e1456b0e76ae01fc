// Frames presented through the window surface: no renderer, no OpenGL.
#include <SDL.h>

#include <string>

#include "platform/error.h"
#include "platform/sdl/sdl_present.h"

namespace sdl {

struct Presentation {};

void presentationHints() {
    // NOTE: in code, before the first window surface: SDL would otherwise draw the surface
    // through a renderer and load OpenGL for ten still pictures.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

Presentation* openPresentation(SDL_Window*, int, int) { return new Presentation{}; }

void closePresentation(Presentation* presentation) { delete presentation; }

void presentFrame(SDL_Window* window, Presentation*, const picture::Image& frame) {
    SDL_Surface* target = SDL_GetWindowSurface(window);
    // NOTE: the surface's pixels are SDL's own copy; it stays until the window goes.
    SDL_Surface* source = target == nullptr ? nullptr
                                            : SDL_CreateRGBSurfaceWithFormatFrom(
                                                  const_cast<uint32_t*>(frame.pixels.data()), frame.width, frame.height,
                                                  32, frame.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (source == nullptr) throw rt::Error(std::string("SDL: cannot draw the window: ") + SDL_GetError());
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    const int copied = SDL_BlitSurface(source, nullptr, target, nullptr);
    SDL_FreeSurface(source);
    if (copied != 0 || SDL_UpdateWindowSurface(window) != 0)
        throw rt::Error(std::string("SDL: cannot draw the window: ") + SDL_GetError());
}

bool repaint(SDL_Window* window, Presentation*) { return SDL_UpdateWindowSurface(window) == 0; }

}  // namespace sdl
