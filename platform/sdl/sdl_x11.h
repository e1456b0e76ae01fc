// Xlib under SDL, kept apart from the run time: Xlib's macros (None, Cursor) collide with the
// launcher's names. Xlib is looked up through SDL, so the launcher links no X library of its own
// and still starts where only Wayland is; where Xlib or an X display isn't there, these do nothing.
#pragma once

#include <memory>
#include <string>

struct SDL_Window;

namespace sdl {

// Lets pass the one harmless X error SDL 2.26 can cause (see sdl_x11.cpp). Call before SDL_Init.
void tolerateStaleX11Wakeups();

// While one lives, around SDL's message box call: SDL's X11 box, known by its title, takes the
// keyboard focus, with a window manager or without one, and closes on Space and Alt+F4 as it does
// on Return and Escape; once it is gone, the focus goes back to `owner` if it fell to nobody. It watches
// the box from an X connection and a thread of its own.
class X11BoxKeyboard {
  public:
    X11BoxKeyboard(SDL_Window* owner, const std::string& title, int quit);
    ~X11BoxKeyboard();  // once the box is gone
    X11BoxKeyboard(const X11BoxKeyboard&) = delete;
    X11BoxKeyboard& operator=(const X11BoxKeyboard&) = delete;

    struct Watch;

  private:
    std::unique_ptr<Watch> watch_;
};

}  // namespace sdl
