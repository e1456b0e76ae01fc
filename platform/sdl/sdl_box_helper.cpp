// The helper process of SDL's X11 message box (see sdl_box_helper.h). SDL 2.26 forks it, and
// waits for it with a waitpid that it repeats on EINTR, so a signal alone can't end the wait;
// and a helper whose launcher died would stay on the screen, holding the launcher's X connection
// (and so its windows) open. The helper learns its pid and ties itself to the launcher in a
// fork handler; the launcher's quit handler kills it through that pid.
#include "platform/sdl/sdl_box_helper.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <new>

namespace {

// What the launcher and its helper share while a box is up, in a page mapped into both.
struct Shared {
    std::atomic<pid_t> helper{0};   // the newest process forked meanwhile, once it runs
    std::atomic<bool> quit{false};  // a quit signal came
    pid_t launcher = 0;
    int quitWake = -1;  // an eventfd, written once a quit signal came
};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the page is shared between processes: its atomics must not hide a lock");

Shared* shared = nullptr;  // while a guard lives
struct sigaction previousTerm {};
struct sigaction previousInt {};

// The quit signals' handler while a box is up: notes the quit and kills the helper, if it runs yet.
void onQuitSignal(int number) {
    if (getpid() != shared->launcher) {  // a helper not yet past its exec or exit: as by default
        std::signal(number, SIG_DFL);
        raise(number);
        return;
    }
    // NOTE: with the helper's store then load in inForkedChild, one of the two sees the other.
    shared->quit = true;
    if (const pid_t helper = shared->helper; helper > 0) kill(helper, SIGKILL);
    const uint64_t one = 1;
    if (shared->quitWake >= 0 && write(shared->quitWake, &one, sizeof one) < 0) {
        // NOTE: a full counter has been written already; nothing else can be done in a handler.
    }
}

// Runs in a process forked while a box is up: it dies with the launcher, and at once if a quit
// signal came already.
void inForkedChild() {
    if (shared == nullptr) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    shared->helper = getpid();
    // NOTE: a launcher that ended before the prctl took effect left the helper another parent.
    // Killed, not exited: SDL 2.32 takes a process that exits with a low status for a zenity that
    // answered (its fallback once its own box failed), reads that answer, and crashes.
    if (shared->quit || getppid() != shared->launcher) raise(SIGKILL);
}

}  // namespace

namespace sdl {

BoxHelperGuard::BoxHelperGuard() {
    // NOTE: fork handlers can't be taken back: this one does nothing while no guard lives.
    static const bool registered = pthread_atfork(nullptr, nullptr, inForkedChild) == 0;
    if (!registered) return;
    void* page = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return;
    shared = new (page) Shared;
    shared->launcher = getpid();
    shared->quitWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &previousTerm);
    sigaction(SIGINT, &action, &previousInt);
}

BoxHelperGuard::~BoxHelperGuard() {
    if (shared == nullptr) return;
    sigaction(SIGTERM, &previousTerm, nullptr);
    sigaction(SIGINT, &previousInt, nullptr);
    if (shared->quitWake >= 0) close(shared->quitWake);
    shared->~Shared();
    munmap(shared, sizeof(Shared));
    shared = nullptr;
}

bool BoxHelperGuard::quitAsked() const { return shared != nullptr && shared->quit; }

int BoxHelperGuard::quitDescriptor() const { return shared != nullptr ? shared->quitWake : -1; }

}  // namespace sdl
