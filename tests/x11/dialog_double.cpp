/*
 * Defines x11::showDialog so that a box returns without waiting for a user, while tests inspect
 * and steer it through two globals.
 */
#include "tests/x11/dialog_double.h"

#include <cstdlib>

#include "platform/x11/x11_dialog.h"

namespace xtest {

std::vector<ShownDialog> dialogs;
void (*whileDialogUp)() = nullptr;

}  // namespace xtest

namespace x11 {

DialogOutcome showDialog(DialogHost& host, xcb_window_t parent, const std::string& title, const std::string& text,
                         std::string&) {
    xtest::dialogs.push_back({parent, title, text});
    if (xtest::whileDialogUp != nullptr) xtest::whileDialogUp();
    xcb_connection_t* const connection = host.server->connection;
    // The reply follows all earlier events, so the non-blocking loop below finds them already
    // queued.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));  // all is here
    while (const Event event{xcb_poll_for_event(connection), &std::free}) host.otherEvent(*event);
    // poll writes revents, so a copy keeps the host's own list unchanged.
    std::vector<pollfd> fds = host.fds;
    if (poll(fds.data(), fds.size(), 0) > 0)
        for (const pollfd& fd : fds)
            if (fd.revents != 0 && !host.fdReady(fd)) return DialogOutcome::ended;
    return DialogOutcome::dismissed;
}

}  // namespace x11
