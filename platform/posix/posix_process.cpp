// rt::appPath and rt::shell on POSIX: the launcher's folder from /proc, the game started
// with posix_spawn (never through a shell), and its pid kept for reaping.
#include "platform/posix/posix_process.h"

#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/runtime.h"

extern char** environ;

namespace {

// The games started and not reaped yet.
std::vector<pid_t> started;
// Their pidfds (-1 where pidfd_open failed), closed when the game is reaped.
std::map<pid_t, int> pidfds;

// The error shown when the program can't be started for the system's reason `code`.
rt::Error cannotStart(const rt::NativeString& program, int code) {
    return rt::Error("The game could not be started: " + program + ": " + std::strerror(code));
}

// posix_spawn's file actions, released when the start is done.
struct FileActions {
    posix_spawn_file_actions_t actions;
    int failure = posix_spawn_file_actions_init(&actions);
    ~FileActions() {
        if (failure == 0) posix_spawn_file_actions_destroy(&actions);
    }
};

// posix_spawn's attributes, released when the start is done.
struct Attributes {
    posix_spawnattr_t attributes;
    int failure = posix_spawnattr_init(&attributes);
    ~Attributes() {
        if (failure == 0) posix_spawnattr_destroy(&attributes);
    }
};

}  // namespace

namespace posix {

bool reapStartedGames() {
    std::erase_if(started, [](pid_t pid) {
        const pid_t result = waitpid(pid, nullptr, WNOHANG);
        const bool gone = result == pid || (result < 0 && errno != EINTR);  // ended, or not ours to wait for
        if (gone) {
            if (const auto found = pidfds.find(pid); found != pidfds.end()) {
                if (found->second >= 0) close(found->second);
                pidfds.erase(found);
            }
        }
        return gone;
    });
    return !started.empty();
}

std::vector<int> startedGameDescriptors() {
    std::vector<int> descriptors;
    for (const pid_t pid : started) {
        const auto found = pidfds.find(pid);
        descriptors.push_back(found != pidfds.end() ? found->second : -1);
    }
    return descriptors;
}

}  // namespace posix

namespace rt {

NativeString appPath() {
    // NOTE: readlink truncates silently and adds no NUL, so a result that fills the buffer
    // may be cut: grow the buffer and read again.
    std::string path(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) throw Error(std::string("POSIX: cannot read /proc/self/exe: ") + std::strerror(errno));
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);  // the root keeps its separator
}

long shell(const Command& command) {
    const NativeString folder = appPath();

    // NOTE: posix_spawn takes argv as char* const[]; it does not write into the strings.
    std::vector<char*> argv{const_cast<char*>(command.program.c_str())};
    for (const NativeString& argument : command.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    FileActions files;
    Attributes attributes;
    sigset_t noSignals, allSignals;
    sigemptyset(&noSignals);
    // NOTE: every bit set, not sigfillset: glibc leaves its two internal signals (32, 33) out
    // of sigfillset, its spawn helper then sets them to SIG_IGN, and an ignored signal stays
    // ignored across exec. A signal the kernel has no default for (SIGKILL) is skipped.
    std::memset(&allSignals, 0xff, sizeof allSignals);
    const short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    int failure = files.failure != 0 ? files.failure : attributes.failure;
    if (failure == 0) failure = posix_spawn_file_actions_addchdir_np(&files.actions, folder.c_str());
    if (failure == 0) failure = posix_spawn_file_actions_addclosefrom_np(&files.actions, 3);
    if (failure == 0) failure = posix_spawnattr_setsigmask(&attributes.attributes, &noSignals);
    if (failure == 0) failure = posix_spawnattr_setsigdefault(&attributes.attributes, &allSignals);
    if (failure == 0) failure = posix_spawnattr_setflags(&attributes.attributes, flags);
    if (failure != 0) throw cannotStart(command.program, failure);

    // NOTE: glibc reports a failed exec as posix_spawn's result (ENOENT, EACCES, ENOEXEC) and
    // makes no child; it does not exit 127 from a child as older systems did.
    pid_t pid = 0;
    failure = posix_spawn(&pid, command.program.c_str(), &files.actions, &attributes.attributes, argv.data(), environ);
    if (failure != 0) throw cannotStart(command.program, failure);
    started.push_back(pid);
    pidfds[pid] = pidfd_open(pid, 0);  // close-on-exec always; -1 on kernels before 5.3
    return static_cast<long>(pid);
}

}  // namespace rt
