// The failure message box on XCB alone: a modal dialog window of its own with the text and an
// OK button, run by its own event loop. Its fonts are loaded only while a box is shown.
#pragma once
#include <poll.h>
#include <xcb/xcb.h>

#include <string>
#include <vector>

#include "platform/x11/x11_protocol.h"

namespace x11 {

// What the dialog's own event loop needs from the backend while the box is up.
struct DialogHost {
    Server* server = nullptr;  // the backend's connection, and what it knows of the server
    // Every X event that is not the dialog's own (the launcher's windows, errors): the backend
    // answers it and drops input. May be null.
    void (*otherEvent)(const xcb_generic_event_t& event) = nullptr;
    // Descriptors to wait on beside the X connection (the backend's signal and game descriptors).
    std::vector<pollfd> fds;
    // Called with each of `fds` that became readable; false closes the box at once because the
    // launcher is ending. May be null.
    bool (*fdReady)(const pollfd& fd) = nullptr;
};

// What became of a dialog.
enum class DialogOutcome {
    dismissed,  // the user closed it (or waiting failed: the line on stderr says so)
    ended,      // fdReady said to end
    notShown,   // no dialog could be shown (no font at all); the reason says why
};

// Shows `text` in a modal dialog transient for `parent` (0: centred on the screen) and returns
// once it is gone.
DialogOutcome showDialog(DialogHost& host, xcb_window_t parent, const std::string& title, const std::string& text,
                         std::string& reason);

}  // namespace x11
