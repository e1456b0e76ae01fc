// The forms run time: every service the launcher calls, and nothing more.
//
// The shared forms layer (forms.cpp) defines these on top of the backend a build links
// (backend.h); appPath and shell are the system's own, defined beside each backend. The
// launcher's code runs only inside handlers that the run time calls, one at a time, on the
// run time's single thread.
//
// A failing call throws; the launcher catches nothing, and the run time's dispatch
// reports the error (a message box and a line on stderr) and goes on with the next event.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/layout.h"

namespace rt {

// A loaded window, owned by the run time from show() to unload() or end().
struct Form;

// The system's own text for paths and arguments: UTF-8 on POSIX, UTF-16 on Windows.
using NativeString = std::filesystem::path::string_type;

// A program to start: its full path and its arguments, without the program itself.
struct Command {
    NativeString program;
    std::vector<NativeString> arguments;
};

// Loads the startup window (its formLoad), shows it, runs its formActivate, then
// delivers events until end() runs or no window is loaded after a handler returns.
// Returns the process's exit status: 0, or 1 when no window could be made at all.
int run(const ui::WindowLayout& startup);

// Loads the window if it isn't loaded (running formLoad), shows it modeless and without
// owner, and makes it active (running formActivate before its first visible frame).
void show(const ui::WindowLayout& layout);

// Destroys the window. The calling handler goes on running; the launcher does not end
// while a handler runs, even if no window is left loaded for a moment.
void unload(Form& form);

// Ends the launcher: no further handler runs, every window goes, and a started program
// is left running. In the real run times this does not return.
void end();

// The window's outer size, in twips.
ui::Twips height(const Form& form);
ui::Twips width(const Form& form);

// Moves the window; fractions of a twip are accepted and rounded to whole pixels.
void setTop(Form& form, ui::Twips top);
void setLeft(Form& form, ui::Twips left);

// Shows or hides the element at once; `element` is its index in stored order.
void setVisible(Form& form, int element, bool visible);

// The screen's size, in twips.
ui::Twips screenHeight();
ui::Twips screenWidth();

// The folder of the launcher's executable, with no trailing separator except at a root.
NativeString appPath();

// Starts the program, with the launcher's folder as its working directory and a normal
// window that takes the focus, and returns at once with its process id. The program is
// not waited for and outlives the launcher. Throws Error, naming the program and the
// system's reason, when it can't be started.
// NOTE: named for the forms run time's call it stands for; no shell or command interpreter is
// involved: the program is started directly with its arguments as they are.
long shell(const Command& command);

}  // namespace rt
