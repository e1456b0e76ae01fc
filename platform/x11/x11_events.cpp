// The X11 backend's events (see x11_internal.h): X events turned into the forms layer's input,
// the X errors that come as events, the message box's host, and one poll on the X connection,
// the quit signals and the started games.
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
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

// True for a message of the window manager's protocols (WM_PROTOCOLS) that names `protocol`.
bool isProtocol(const xcb_generic_event_t& event, AtomName protocol) {
    if ((event.response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
    const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
    return message.type == state.server.atoms[WmProtocols] && message.format == 32 &&
           message.data.data32[0] == state.server.atoms[protocol];
}

// Answers the window manager's ping, so it doesn't take the launcher for hung.
void answerPing(const xcb_generic_event_t& event) {
    xcb_client_message_event_t reply = reinterpret_cast<const xcb_client_message_event_t&>(event);
    reply.response_type = XCB_CLIENT_MESSAGE;
    reply.window = state.server.screen->root;
    xcb_send_event(connection(), 0, reply.window,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&reply));
}

// True for the user's input to a window: the pointer, the keys, the window manager's close.
bool isInput(const xcb_generic_event_t& event) {
    switch (event.response_type & 0x7F) {
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
        case XCB_MOTION_NOTIFY:
        case XCB_ENTER_NOTIFY:
        case XCB_LEAVE_NOTIFY:
        case XCB_KEY_PRESS:
            return true;
        case XCB_CLIENT_MESSAGE:
            return isProtocol(event, WmDeleteWindow);
        default:
            return false;
    }
}

// Notes an X error that came as an event: one for a request that made a window says that the
// server refused that window; the others pass silently.
// NOTE: the requests whose failure matters are those that make a window; what is left comes
// late and names no request of the launcher's that matters (a property of a window that is
// gone), so a line about it would tell the user nothing.
void noteError(const xcb_generic_error_t& error) {
    ++state.errors;
    for (backend::Window* window : state.windows)
        if (error.full_sequence - window->madeFrom <= window->madeTo - window->madeFrom && window->refused.empty())
            window->refused = errorText(error);
}

// Does what an event that is not input asks of the window: the focus, a ping's answer, and its
// end noted when another client destroyed it.
void answer(const xcb_generic_event_t& event, backend::Window& window) {
    switch (event.response_type & 0x7F) {
        case XCB_DESTROY_NOTIFY:
            // NOTE: the launcher destroys its windows after it forgets them: a live window that
            // is destroyed was destroyed by another client (DestroyWindow, or its frame's).
            window.destroyed = true;
            break;
        case XCB_EXPOSE:
            // NOTE: the server has painted the exposed part from the window's background, its
            // frame. A shown window takes the focus once it is painted, so that nothing of the
            // focus comes before the frame is on the screen. Expose means viewable: the focus
            // can be given; a window mapped under others takes it once uncovered.
            if (reinterpret_cast<const xcb_expose_event_t&>(event).count == 0 && window.wantsFocus) takeFocus(window);
            break;
        case XCB_MAP_NOTIFY:
            endStartupNotification(window.id);
            break;
        case XCB_CLIENT_MESSAGE:
            if (isProtocol(event, NetWmPing)) answerPing(event);
            break;
        default:
            break;
    }
}

// Turns one X event into the forms layer's input. The form may be gone afterwards.
void deliver(const xcb_generic_event_t& event) {
    const int type = event.response_type & 0x7F;
    if (type == 0) {
        noteError(reinterpret_cast<const xcb_generic_error_t&>(event));
        return;
    }
    if (type == XCB_MAPPING_NOTIFY) {
        if (reinterpret_cast<const xcb_mapping_notify_event_t&>(event).request == XCB_MAPPING_KEYBOARD)
            state.server.keyboard.forget();
        return;
    }
    backend::Window* window = windowWithId(windowOf(event));
    if (window == nullptr) return;
    if (!isInput(event)) {
        answer(event, *window);
        return;
    }
    rt::Form& form = *window->form;
    switch (type) {
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            const auto& button = reinterpret_cast<const xcb_button_press_event_t&>(event);
            state.userTime = button.time;
            if (button.detail == XCB_BUTTON_INDEX_1)
                forms::inputButton(form, type == XCB_BUTTON_PRESS, button.event_x, button.event_y);
            break;
        }
        case XCB_MOTION_NOTIFY: {
            const auto& motion = reinterpret_cast<const xcb_motion_notify_event_t&>(event);
            defineArrow(*window);
            forms::inputPointer(form, motion.event_x, motion.event_y);
            break;
        }
        case XCB_ENTER_NOTIFY: {
            const auto& crossing = reinterpret_cast<const xcb_enter_notify_event_t&>(event);
            defineArrow(*window);
            forms::inputPointer(form, crossing.event_x, crossing.event_y);
            break;
        }
        case XCB_LEAVE_NOTIFY:
            // NOTE: a grab (a window manager's click to focus) sends the window a Leave while the
            // pointer stays over it; only a real leave counts.
            if (reinterpret_cast<const xcb_leave_notify_event_t&>(event).mode == XCB_NOTIFY_MODE_NORMAL)
                forms::inputPointerLeft(form);
            break;
        case XCB_KEY_PRESS: {
            const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
            state.userTime = key.time;
            // NOTE: a window manager takes Alt+F4 itself and sends WM_DELETE_WINDOW; without one
            // the key reaches the window, which closes the same way.
            if (isCloseKey(state.server.keyboard.firstKeysym(connection(), key.detail), key.state))
                forms::inputClose(form);
            break;
        }
        case XCB_CLIENT_MESSAGE:
            forms::inputClose(form);  // WM_DELETE_WINDOW
            break;
        default:
            break;
    }
}

// Unloads the forms whose windows another client destroyed, as if the user had closed them,
// and those whose windows the server refused, saying why (once).
// NOTE: here, after the events, rather than at the DestroyNotify or the error: one read while
// a box is up must wait until the box is gone, when the layer takes a close again.
void closeLost() {
    if (!forms::running() || forms::boxShown()) return;
    std::vector<std::pair<rt::Form*, std::string>> lost;
    for (backend::Window* window : state.windows)
        if (window->destroyed || !window->refused.empty())
            lost.emplace_back(window->form, std::exchange(window->refused, {}));
    for (const auto& [form, refused] : lost) {
        if (!forms::running()) return;
        if (refused.empty())
            forms::inputClose(*form);
        else
            forms::inputRefused(*form, "X11: cannot create a window: " + refused);
    }
}

// While a message box is up: the launcher's windows' events are answered, their input dropped,
// and errors noted.
void dialogOtherEvent(const xcb_generic_event_t& event) {
    if ((event.response_type & 0x7F) == 0) {
        noteError(reinterpret_cast<const xcb_generic_error_t&>(event));
    } else if (backend::Window* window = windowWithId(windowOf(event)); window != nullptr && !isInput(event)) {
        answer(event, *window);
    }
}

// While a message box is up: a quit signal closes the box.
bool dialogFdReady(const pollfd&) { return !quitSignalled(); }

}  // namespace
}  // namespace x11

namespace backend {

using namespace x11;

BoxOutcome messageBox(Window* parent, const std::string& title, const std::string& text, std::string& reason) {
    if (connection() == nullptr) {
        reason = "there is no display";
        return BoxOutcome::notShown;
    }
    x11::DialogHost host;
    host.server = &state.server;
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
    // NOTE: pollEvents leaves nothing unread: XCB's queue is empty, and what had arrived is
    // read, so that the poll sees whatever comes next.
    pollEvents();
    if (!forms::running()) return true;
    // The descriptors by role: the X connection, the quit signals, then the watched games.
    enum : std::size_t { xConnection, quitSignals, firstGame };
    const posix::GameWatch games = posix::watchStartedGames();
    std::vector<pollfd> fds{{xcb_get_file_descriptor(connection()), POLLIN, 0}, {state.signals, POLLIN, 0}};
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
    // NOTE: what the handlers asked for is sent before each read: a flush that must wait for
    // the server to take it reads what has arrived meanwhile into XCB's queue, which the next
    // xcb_poll_for_event hands over.
    xcb_connection_t* const c = connection();
    while (forms::running()) {
        xcb_flush(c);
        const Event event{xcb_poll_for_event(c), &std::free};
        if (event == nullptr) break;
        deliver(*event);
    }
    endIfGone(c);
    closeLost();
}

}  // namespace backend
