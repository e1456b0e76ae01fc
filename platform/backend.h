// The backend contract: what a backend (platform/sdl/, platform/win32/, platform/x11/, the
// tests' null backend) provides to the shared forms layer, and what it may call back.
//
// One backend is compiled into each build; it defines every function of namespace backend
// below. Events go one way: the backend turns what the system says into the calls of
// forms.h's input vocabulary (forms::inputButton, inputPressLost, inputPointer,
// inputPointerLeft, inputClose, inputQuit, inputRefused, inputScale), and
// never calls the launcher's handlers itself. Every rule (what is a click, which cursor, when
// the launcher ends, how an error is reported) is the shared layer's.
//
// Where the backends differ, by design:
// - Scale: SDL draws at 1.0 (what SDL 2 calls a pixel); Win32 draws at the window's monitor
//   DPI / 96 and X11 at Xft.dpi / 96, each narrowed by forms::fitScale so that a window fits
//   the work area. The layer composes frames at the scale a window was made with.
// - end(): the layer unwinds the running handler to its dispatch on every backend; no
//   backend leaves the process from inside end(). Win32 runs the dispatch inside its window
//   procedure, so it must never let an exception cross user32: the layer catches everything.
// - The message box: Win32's MessageBoxW repaints the windows through their window procedure
//   and disables its owner; X11's dialog runs its own loop that drops their input, while the
//   server repaints them from their pixmaps; SDL's box blocks in a helper process (nothing is repainted meanwhile) and
//   the input queued meanwhile is dropped after it. In every case the layer ignores input while a box is up.
// - A start that fails: the layer says so on stderr and asks for a box with no parent after
//   terminate(); only Win32 shows it (a GUI program's stderr goes nowhere), SDL and X11
//   decline, as their users have stderr and the display may be what failed.
// - A window the system refuses: Win32 and SDL say so when it is made, and createWindow throws;
//   X11 waits for no answer when it makes a window, and reports the server's refusal when it
//   comes, through inputRefused.
// - Errors of the system (a failed call) are thrown as rt::Error with the backend's prefix
//   ("Win32: failed to ...", "SDL: ...", "X11: ..."); the layer reports them in one place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/layout.h"
#include "platform/picture.h"

namespace backend {

// A native window; each backend defines it. The layer holds one per loaded form.
struct Window;

// What a new window is to be, as the layer describes it to the backend.
struct WindowDescription {
    std::string_view caption;  // its text for the system (never drawn: the window has no title bar)
    ui::EmbeddedImage icon;    // an .ico file's bytes
    uint32_t background;       // 0xFFRRGGBB: its client area before the first frame
    bool inTaskbar;            // false: no taskbar button
    int width, height;         // its client area, in pixels
    float scale;               // pixels per 15 twips that it is drawn at
};

// The screen the launcher centres on: the primary monitor, read afresh at every call.
struct Screen {
    picture::PixelRect bounds;    // the monitor, in pixels, its origin included
    picture::PixelRect workArea;  // the part not taken by panels and taskbars (the bounds where unknown)
    float scale;                  // the desktop's scale factor: 1.0 at 96 dpi
};

// Connects to the system (opens the display). False, with the system's reason in `reason`,
// when there is no screen to show windows on; nothing else is called then.
bool init(std::string& reason);

// Disconnects; called once after the last window is destroyed, also after a failed start.
void terminate();

// Makes a hidden, borderless window for the form as `description` says, not resizable by the
// user. Throws rt::Error when it can't. Events for it name `form`.
Window* createWindow(rt::Form& form, const WindowDescription& description);

// Destroys the window at once; no event names its form afterwards.
void destroyWindow(Window* window);

// Makes the window visible at (x, y) in pixels, in front and with the focus, its contents the
// last frame presented. A window is shown once; later moves go through moveWindow.
void showWindow(Window* window, int x, int y);

// Moves a shown window's top-left corner to (x, y) in pixels.
void moveWindow(Window* window, int x, int y);

// The window's outer size in pixels: its client area and any frame the system adds.
picture::PixelRect outerSize(const Window* window);

// The primary monitor as it is now.
Screen screen();

// Makes `frame` the window's contents; only its part `changed` differs from the frame presented
// before (all of it at a window's first present and after a change of scale). The backend
// composes that part with picture::composeInto into pixels of its own (the X server's pixmap,
// a DIB section, SDL's window surface), keeps them until destroyWindow, and repaints from them
// whenever the system asks, without calling the layer. A window not yet shown shows them when
// it is. Throws rt::Error when it can't.
void present(Window* window, const picture::Frame& frame, const picture::PixelRect& changed);

// The pointer's shape over the window from now on.
void setCursor(Window* window, ui::Cursor cursor);

// What became of a message box.
enum class BoxOutcome : uint8_t {
    dismissed,  // the user closed it
    quitAsked,  // the system asked the launcher to end while it was up (a quit signal); it is closed
    notShown,   // no box could be shown; the reason says why
};

// Shows `text` in a modal message box over `parent` (nullptr: over the screen) and returns
// what became of it once it is gone. While it is up the backend keeps the windows painted (all
// but SDL, see above) and delivers no input, nor calls the layer at all; the layer acts on the
// outcome.
BoxOutcome messageBox(Window* parent, const std::string& title, const std::string& text, std::string& reason);

// Waits until the system has something to say and delivers all of it through the forms::
// input calls. False when waiting failed for good, with the reason on stderr: the launcher
// then ends with status 1.
bool waitEvents();

// Delivers what the system has already said, without waiting (the backends' tests use it).
void pollEvents();

}  // namespace backend
