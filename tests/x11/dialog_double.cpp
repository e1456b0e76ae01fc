/*
 * Takes the place of the real showDialog, so that the backend's tests can look through
 * xtest::dialogs afterwards and act in the middle of a box through whileDialogUp.
 */
#include "tests/x11/dialog_double.h"

#include "platform/x11/x11_dialog.h"

namespace xtest {

std::vector<ShownDialog> dialogs;
void (*whileDialogUp)() = nullptr;

}  // namespace xtest

namespace x11 {

DialogOutcome showDialog(DialogHost& host, Window parent, const std::string& title, const std::string& text,
                         std::string&) {
    xtest::dialogs.push_back({parent, title, text});
    if (xtest::whileDialogUp != nullptr) xtest::whileDialogUp();
    // The round trip fetches what whileDialogUp caused, so that XPending counts it within this
    // same box.
    XSync(host.display, False);
    while (XPending(host.display) > 0) {
        XEvent event;
        XNextEvent(host.display, &event);
        host.otherEvent(event);
    }
    std::vector<pollfd> fds = host.fds;
    if (poll(fds.data(), fds.size(), 0) > 0)
        for (const pollfd& fd : fds)
            if (fd.revents != 0 && !host.fdReady(fd)) return DialogOutcome::ended;
    return DialogOutcome::dismissed;
}

}  // namespace x11
