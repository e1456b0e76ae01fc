// A stand-in for the message box dialog (platform/x11/x11_dialog.h) in the backend's tests: it
// shows nothing, records what it was asked to show, and plays its part of the host contract.
// Each box runs `whileDialogUp`, then hands every event waiting to the host, then polls the
// host's descriptors once: a ready one that the host refuses closes the box.
#pragma once

#include <string>
#include <vector>

namespace xtest {

struct ShownDialog {
    unsigned long parent;
    std::string title, text;
};

extern std::vector<ShownDialog> dialogs;  // every box asked for, oldest first
extern void (*whileDialogUp)();           // when set, runs while each box is up

}  // namespace xtest
