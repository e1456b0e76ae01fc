// platform/x11/x11_dialog.h — use exactly this
#pragma once
#include <X11/Xlib.h>
#include <poll.h>

#include <string>
#include <vector>
namespace x11 {
struct DialogHost {
    Display* display = nullptr;
    void (*otherEvent)(XEvent& event) = nullptr;  // every event not the dialog's: repaint Expose, drop input
    std::vector<pollfd> fds;                      // the backend's signal/game descriptors
    bool (*fdReady)(const pollfd& fd) = nullptr;  // false: close the box now, the launcher is ending
};
bool showDialog(DialogHost& host, Window parent, const std::string& title, const std::string& text,
                std::string& reason);
}  // namespace x11
