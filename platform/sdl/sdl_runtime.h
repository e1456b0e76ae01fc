// The SDL run time's steps, beside the rt:: services it defines.
//
// rt::run is sdl::start, then sdl::deliverNext until it returns false, then sdl::finish.
// The steps are declared here so that a test can drive the backend's own event path one
// step at a time under SDL's dummy video driver: it queues events with SDL_PushEvent,
// calls sdl::deliverPending, and reads the window's pixels back through sdl::windowOf.
#pragma once

#include "launcher/model.h"

struct SDL_Window;

namespace sdl {

// Opens SDL's video and shows the startup window as rt::run does. False, with the reason
// on stderr and SDL closed again, when no window can be made.
bool start(const launcher::WindowLayout& startup);

// Waits for the next event and delivers it, waking about once a second to reap started
// games while any runs. False once the launcher has ended.
bool deliverNext();

// Delivers every event already queued, without waiting. False once the launcher has ended.
bool deliverPending();

// Destroys every window and closes SDL; returns the launcher's exit status.
int finish();

// The native window of the layout's loaded form, or nullptr when it isn't loaded.
SDL_Window* windowOf(const launcher::WindowLayout& layout);

}  // namespace sdl
