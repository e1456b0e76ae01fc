// The shared forms layer: every rule of the run time that is not the system's, written once
// for all backends. It implements runtime.h (what the launcher calls) on top of backend.h
// (what a backend provides), and it is what a backend reports the system's events to.
//
// The rules, each in one place in forms.cpp:
// - a form is loaded by show() (formLoad runs once per load, formActivate once per show,
//   before the window is first seen), destroyed by unload(), freed once no handler runs;
// - a click is a left press and a release on the same visible element that has a handler;
// - the pointer is the crosshair over a visible element whose cursor asks for it, else the arrow;
// - a handler's changes are drawn once, when its dispatch ends (and before the window is first
//   seen), not at each change;
// - a handler's error is reported (a line on stderr and a message box) and the launcher goes
//   on; end() unwinds the handler to its dispatch; while a message box is up no input counts;
// - the launcher ends when end() runs, when the system asks it to quit, or when no form is
//   loaded once a handler has returned.
#pragma once

#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/layout.h"
#include "platform/picture.h"

namespace rt {

// A loaded window: its layout, its pictures and what the launcher and the user did to it.
struct Form {
    const ui::WindowLayout* layout = nullptr;
    picture::FormPictures pictures;
    backend::Window* window = nullptr;        // nullptr once unloaded
    float scale = 1.0f;                       // pixels per 15 twips, fixed when the window is made
    ui::Twips top = 0, left = 0;              // as the launcher last set them
    int x = 0, y = 0;                         // where the window is, in pixels
    bool shown = false;                       // showWindow has run
    int pressed = -1;                         // the element the left button went down on, or -1
    int pointerX = -1, pointerY = -1;         // the pointer's last place in the window; -1: elsewhere
    ui::Cursor cursor = ui::Cursor::Default;  // the one last set
    picture::PixelRect changed{};             // what to draw anew when the dispatch ends; empty: nothing
};

}  // namespace rt

namespace forms {

// --- what a backend reports: the system's events, already in the launcher's terms ---------

// The left button went down (`down`) or up at (x, y), in pixels of the form's client area.
// The form may be gone when this returns: touch neither it nor its window afterwards.
void inputButton(rt::Form& form, bool down, int x, int y);

// The press the left button made is lost to the system (another window took the pointer): the
// release that follows clicks nothing.
void inputPressLost(rt::Form& form);

// The pointer moved to (x, y) in the form's client area.
void inputPointer(rt::Form& form, int x, int y);

// The pointer left the form's window.
void inputPointerLeft(rt::Form& form);

// The user asked to close the form's window (the window manager's close, Alt+F4; on X11 also
// another client destroying it): it is unloaded, and no handler runs. The form is gone when
// this returns.
void inputClose(rt::Form& form);

// The system asks the launcher to end (SIGTERM, SIGINT, the session ending).
void inputQuit();

// The system refused the form's window after createWindow had returned (X11 says so only
// later, `why`): the form is unloaded. With another window left, `why` is reported as a failed
// handler's error is; with none, the launcher ends as a start that can make no window does,
// "cannot open a window: <why>" on stderr and exit status 1.
void inputRefused(rt::Form& form, const std::string& why);

// The form's window moved to a monitor of the desktop scale `scale` whose work area is
// `workArea`: the form is drawn anew at the scale that fits. Returns its new client size.
picture::PixelRect inputScale(rt::Form& form, float scale, const picture::PixelRect& workArea);

// --- the run as a whole: rt::run is start, waiting while running, then finish ---------------

// Opens the backend and shows the startup form. False when no window could be made at all,
// with "kestal-launcher: cannot open a window: <reason>" on stderr.
bool start(const ui::WindowLayout& startup);

// True until the launcher has ended.
bool running();

// Destroys every window left and closes the backend; returns the exit status.
int finish();

// The loaded form of the layout, or nullptr.
rt::Form* loadedForm(const ui::WindowLayout& layout);

// True while a message box is up.
bool boxShown();

// --- rules shared with backends ------------------------------------------------------------

// The scale a window is drawn at, for the desktop's `scale` taken to the nearest quarter: that
// if the window fits the work area at it, else the largest usual step below it that fits (1.25,
// 1.5, ...), and 1.0 when none does or the scale is no number above 1 (NaN, infinite, <= 1).
float fitScale(float scale, const ui::WindowLayout& layout, const picture::PixelRect& workArea);

}  // namespace forms
