// How the SDL backend puts a frame on the screen, apart from the rest of it so that the
// benchmarks can swap in SDL's renderer and compare drawing alone. The product presents
// through the window surface (sdl_present_surface.cpp).
#pragma once

#include "platform/picture.h"

struct SDL_Window;

namespace sdl {

// What a window needs to be presented to; each presenter defines it.
struct Presentation;

// Sets SDL's hints the presenter depends on; called before SDL_Init.
void presentationHints();

// Prepares the new window for presenting; throws rt::Error when it can't.
Presentation* openPresentation(SDL_Window* window, int width, int height);

// Releases what openPresentation made; the window is destroyed right after.
void closePresentation(Presentation* presentation);

// Composes the part `changed` of `frame` into the window's pixels and shows it; throws
// rt::Error when it can't.
void presentFrame(SDL_Window* window, Presentation* presentation, const picture::Frame& frame,
                  const picture::PixelRect& changed);

// Shows the last frame again, where the system lost it; false when it can't.
bool repaint(SDL_Window* window, Presentation* presentation);

}  // namespace sdl
