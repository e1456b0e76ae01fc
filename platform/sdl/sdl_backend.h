// What the SDL backend's tests may see of it beyond backend.h.
#pragma once

#include "platform/backend.h"

struct SDL_Window;

namespace sdl {

// The SDL window of a live backend window, or nullptr.
SDL_Window* sdlWindow(const backend::Window* window);

}  // namespace sdl
