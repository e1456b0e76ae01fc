// The X11 backend's events (see x11_internal.h): X events turned into the forms layer's input,
// the message box's host, and one poll on the X connection, the quit signals and the started
// games.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/forms.h"
#include "platform/messages.h"
#include "platform/posix/posix_poll.h"
#include "platform/posix/posix_process.h"
#include "platform/x11/x11_dialog.h"
#include "platform/x11/x11_internal.h"

namespace x11 {

// True when a quit signal was read from the signal descriptor.
bool quitSignalled() {
    signalfd_siginfo info{};
    bool quit = false;
    while (read(state.signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) quit = true;
    return quit;
}

namespace {

// Answers the window manager's ping, so it doesn't take the launcher for hung.
void answerPing(const XClientMessageEvent& ping) {
    XEvent reply{};
    reply.xclient = ping;
    reply.xclient.window = state.root;
    XSendEvent(state.display, state.root, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
}

// True for the user's input to a window: the pointer, the keys, the window manager's close.
bool isInput(const XEvent& event) {
    switch (event.type) {
        case ButtonPress:
        case ButtonRelease:
        case MotionNotify:
        case EnterNotify:
        case LeaveNotify:
        case KeyPress:
            return true;
        case ClientMessage:
            return event.xclient.message_type == state.atoms[WmProtocols] &&
                   static_cast<Atom>(event.xclient.data.l[0]) != state.atoms[NetWmPing];
        default:
            return false;
    }
}

// Does what an event that is not input asks of the window: the focus, a ping's answer, and its
// end noted when another client destroyed it.
void answer(XEvent& event, backend::Window& window) {
    switch (event.type) {
        case DestroyNotify:
            // NOTE: the launcher destroys its windows after it forgets them: a live window that
            // is destroyed was destroyed by another client (XDestroyWindow, or its frame's).
            if (event.xdestroywindow.window == window.id) window.destroyed = true;
            break;
        case Expose:
            // NOTE: the server has painted the exposed part from the window's background, its
            // frame. A shown window takes the focus once it is painted, so that the focus's
            // round trip comes after the frame is on the screen. Expose means viewable: the
            // focus can be given; a window mapped under others takes it once uncovered.
            if (event.xexpose.count == 0 && window.wantsFocus) takeFocus(window);
            break;
        case MapNotify:
            endStartupNotification(window.id);
            break;
        case ClientMessage:
            if (event.xclient.message_type == state.atoms[WmProtocols] &&
                static_cast<Atom>(event.xclient.data.l[0]) == state.atoms[NetWmPing])
                answerPing(event.xclient);
            break;
        default:
            break;
    }
}

// Turns one X event into the forms layer's input. The form may be gone afterwards.
void deliver(XEvent& event) {
    backend::Window* window = windowWithId(event.xany.window);
    if (window == nullptr) return;
    if (!isInput(event)) {
        answer(event, *window);
        return;
    }
    rt::Form& form = *window->form;
    switch (event.type) {
        case ButtonPress:
        case ButtonRelease:
            state.userTime = event.xbutton.time;
            if (event.xbutton.button == Button1)
                forms::inputButton(form, event.type == ButtonPress, event.xbutton.x, event.xbutton.y);
            break;
        case MotionNotify:
            defineArrow(*window);
            forms::inputPointer(form, event.xmotion.x, event.xmotion.y);
            break;
        case EnterNotify:
            defineArrow(*window);
            forms::inputPointer(form, event.xcrossing.x, event.xcrossing.y);
            break;
        case LeaveNotify:
            // NOTE: a grab (a window manager's click to focus) sends the window a Leave while the
            // pointer stays over it; only a real leave counts.
            if (event.xcrossing.mode == NotifyNormal) forms::inputPointerLeft(form);
            break;
        case KeyPress:
            state.userTime = event.xkey.time;
            // NOTE: a window manager takes Alt+F4 itself and sends WM_DELETE_WINDOW; without one
            // the key reaches the window, which closes the same way.
            if (XLookupKeysym(&event.xkey, 0) == XK_F4 && (event.xkey.state & Mod1Mask) != 0) forms::inputClose(form);
            break;
        case ClientMessage:
            if (static_cast<Atom>(event.xclient.data.l[0]) == state.atoms[WmDeleteWindow]) forms::inputClose(form);
            break;
        default:
            break;
    }
}

// Unloads the forms whose windows another client destroyed, as if the user had closed them.
// NOTE: here, after the events, rather than at the DestroyNotify: one read while a box is up
// must wait until the box is gone, when the layer takes a close again.
void closeDestroyed() {
    std::vector<rt::Form*> closed;
    for (const backend::Window* window : state.windows)
        if (window->destroyed) closed.push_back(window->form);
    for (rt::Form* form : closed)
        if (forms::running() && !forms::boxShown()) forms::inputClose(*form);
}

// While a message box is up: the launcher's windows' events are answered, their input dropped.
void dialogOtherEvent(XEvent& event) {
    if (backend::Window* window = windowWithId(event.xany.window); window != nullptr && !isInput(event))
        answer(event, *window);
}

// While a message box is up: a quit signal closes the box.
bool dialogFdReady(const pollfd&) { return !quitSignalled(); }

}  // namespace
}  // namespace x11

namespace backend {

using namespace x11;

BoxOutcome messageBox(Window* parent, const std::string& title, const std::string& text, std::string& reason) {
    if (state.display == nullptr) {
        reason = "there is no display";
        return BoxOutcome::notShown;
    }
    x11::DialogHost host;
    host.display = state.display;
    host.otherEvent = dialogOtherEvent;
    // NOTE: the signals alone: a game that ends meanwhile is reaped once the box is closed, as
    // the box can't be told that a reaped game's descriptor is closed and gone from its poll.
    host.fds = {{state.signals, POLLIN, 0}};
    host.fdReady = dialogFdReady;
    switch (x11::showDialog(host, parent != nullptr ? parent->id : 0, title, text, reason)) {
        case x11::DialogOutcome::dismissed:
            return BoxOutcome::dismissed;
        case x11::DialogOutcome::ended:
            return BoxOutcome::quitAsked;
        case x11::DialogOutcome::notShown:
            break;
    }
    return BoxOutcome::notShown;
}

bool waitEvents() {
    // NOTE: only XPending may come between the last event delivered and the poll: it flushes
    // and finds nothing queued. XFlush itself reads what has arrived into Xlib's queue, where
    // the poll would not see it: an event would wait there for the next wake-up.
    pollEvents();
    if (!forms::running()) return true;
    // The descriptors by role: the X connection, the quit signals, then the watched games.
    enum : std::size_t { xConnection, quitSignals, firstGame };
    const posix::GameWatch games = posix::watchStartedGames();
    std::vector<pollfd> fds{{ConnectionNumber(state.display), POLLIN, 0}, {state.signals, POLLIN, 0}};
    for (const int game : games.descriptors) fds.push_back({game, POLLIN, 0});
    // A game the system gave no pidfd is reaped by waking once a second while it runs.
    if (posix::waitFor(fds, games.unwatched ? 1000 : -1) < 0) {
        messages::writeLine(std::string("POSIX: cannot wait for events: ") + std::strerror(errno));
        return false;
    }
    if ((fds[quitSignals].revents & POLLIN) != 0 && quitSignalled()) {
        forms::inputQuit();
        return true;
    }
    const bool gameEnded =
        std::any_of(fds.begin() + firstGame, fds.end(), [](const pollfd& fd) { return fd.revents != 0; });
    if (games.unwatched || gameEnded) posix::reapStartedGames();
    pollEvents();
    return true;
}

void pollEvents() {
    // XPending flushes what the handlers asked for, then reads what has arrived.
    while (forms::running() && XPending(state.display) > 0) {
        XEvent event;
        XNextEvent(state.display, &event);
        deliver(event);
    }
    closeDestroyed();
}

}  // namespace backend
