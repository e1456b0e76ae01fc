// Frames presented through the window surface: no renderer, no OpenGL.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/sdl/sdl_present.h"

namespace sdl {

// The window surface last composed into: a new one (SDL's first, or its next after a change of
// the window) has nothing of the frame yet.
struct Presentation {
    SDL_Surface* surface = nullptr;
};

namespace {

[[noreturn]] void cannotDraw() { throw rt::Error(std::string("SDL: cannot draw the window: ") + SDL_GetError()); }

// Composes the part of the frame into the surface: straight into its pixels where they are
// 32-bit RGB as a frame's are, else through a copy that SDL converts.
void composeOnto(SDL_Surface* target, const picture::Frame& frame, const picture::PixelRect& part) {
    const Uint32 format = target->format->format;
    if (format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888) {
        if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) cannotDraw();
        const std::ptrdiff_t stride = target->pitch / 4;
        picture::composeInto(frame, part, static_cast<uint32_t*>(target->pixels) + part.y * stride + part.x, stride);
        if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
        return;
    }
    std::vector<uint32_t> pixels(static_cast<std::size_t>(part.width) * static_cast<std::size_t>(part.height));
    picture::composeInto(frame, part, pixels.data(), part.width);
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), part.width, part.height, 32, part.width * 4,
                                                             SDL_PIXELFORMAT_ARGB8888);
    if (source == nullptr) cannotDraw();
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_Rect at{part.x, part.y, part.width, part.height};
    const int copied = SDL_BlitSurface(source, nullptr, target, &at);
    SDL_FreeSurface(source);
    if (copied != 0) cannotDraw();
}

}  // namespace

void presentationHints() {
    // NOTE: in code, before the first window surface: SDL would otherwise draw the surface
    // through a renderer and load OpenGL for ten still pictures.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

Presentation* openPresentation(SDL_Window*, int, int) { return new Presentation{}; }

void closePresentation(Presentation* presentation) { delete presentation; }

void presentFrame(SDL_Window* window, Presentation* presentation, const picture::Frame& frame,
                  const picture::PixelRect& changed) {
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (target == nullptr) cannotDraw();
    // NOTE: the surface's pixels are SDL's own; they stay until the window goes.
    const picture::PixelRect part =
        target == presentation->surface ? changed : picture::clientRect(frame.layout, frame.scale);
    presentation->surface = target;
    if (part.width <= 0 || part.height <= 0) return;
    composeOnto(target, frame, part);
    const SDL_Rect rect{part.x, part.y, part.width, part.height};
    if (SDL_UpdateWindowSurfaceRects(window, &rect, 1) != 0) cannotDraw();
}

bool repaint(SDL_Window* window, Presentation*) { return SDL_UpdateWindowSurface(window) == 0; }

}  // namespace sdl
