// The launcher's process on POSIX: its start-up; rt::appPath and rt::shell, the launcher's
// folder from /proc, the game started with posix_spawn (never through a shell), a Windows
// build of the game through Wine, and its pid and pidfd kept for reaping.
#include "platform/posix/posix_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messages.h"
#include "platform/runtime.h"

extern char** environ;

namespace {

// A game started and not reaped yet.
struct StartedGame {
    pid_t pid;
    int pidfd;  // readable once it has ended; -1 where pidfd_open failed. Closed when it is reaped.
};
std::vector<StartedGame> started;

// The interpreter the program's "#!" line names, as the kernel reads it (a CR on its end
// kept); empty when the program has no such line or can't be read.
std::string interpreterOf(const rt::NativeString& program) {
    // NOTE: the kernel reads at most this much of a "#!" line. O_NONBLOCK: a FIFO put there
    // meanwhile must not hang the launcher.
    char head[256];
    ssize_t length = -1;
    if (const int file = open(program.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); file >= 0) {
        length = read(file, head, sizeof head);
        close(file);
    }
    std::string_view line(head, length > 0 ? static_cast<std::size_t>(length) : 0);
    if (!line.starts_with("#!")) return "";
    line.remove_prefix(std::min(line.find_first_not_of(" \t", 2), line.size()));
    return std::string(line.substr(0, line.find_first_of(" \t\n")));
}

// Why the program, which exists, could not be found to start (ENOENT): the interpreter its
// "#!" line names is missing, or the loader its format needs.
std::string missingStarter(const rt::NativeString& program) {
    const std::string interpreter = interpreterOf(program);
    // NOTE: a line ending in CR LF names the interpreter with the CR on its end.
    if (interpreter.ends_with('\r') && interpreter.size() > 1)
        return "its first line names the interpreter " + interpreter.substr(0, interpreter.size() - 1) +
               " with a Windows line break (CR) on the end, and no such program exists";
    if (!interpreter.empty()) return "its interpreter " + interpreter + " is missing";
    return "the loader or interpreter it needs to run is missing";
}

// What kind of file other than a regular one or a folder the mode `mode` says.
std::string fileKind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

// Why the system refuses to run `file` (EACCES), said of it as `it` ("it", "its interpreter
// /bin/x"); empty when none of the usual reasons holds.
std::string refusal(const std::string& file, const std::string& it) {
    struct stat status;
    if (stat(file.c_str(), &status) != 0) return "";
    if (S_ISDIR(status.st_mode)) return it + " is a folder, not a program";
    if (!S_ISREG(status.st_mode)) return it + " is " + fileKind(status.st_mode) + ", not a regular file";
    struct statvfs mount;
    if (statvfs(file.c_str(), &mount) == 0 && (mount.f_flag & ST_NOEXEC) != 0)
        return it + " is on a file system mounted noexec, which forbids running programs";
    if (faccessat(AT_FDCWD, file.c_str(), X_OK, AT_EACCESS) != 0)
        return it + " is not executable (no execute permission for this user)";
    return "";
}

// Why the program could not be started for `code` (EACCES or ENOEXEC): what is wrong with it,
// or with the interpreter its "#!" line names; empty when neither explains it.
// NOTE: asked only once the start has failed, so nothing here decides what is started.
std::string refusedStarter(const rt::NativeString& program, int code) {
    if (code == EACCES)
        if (std::string reason = refusal(program, "it"); !reason.empty()) return reason;
    // NOTE: a relative name is looked up from the game's working directory, not this one's.
    const std::string interpreter = interpreterOf(program);
    if (!interpreter.starts_with('/')) return "";
    if (code == EACCES) return refusal(interpreter, "its interpreter " + interpreter);
    struct stat status;
    if (code == ENOEXEC && stat(interpreter.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        return "its interpreter " + interpreter + " is not a program the system can run";
    return "";
}

// What to do about a game that is not there; most often the launcher was unpacked into a folder
// of its own inside the game's.
constexpr std::string_view missingGameHint =
    "; the launcher looks for the game beside itself, so move kestal-launcher into the game's folder";

// The error shown when the program can't be started for the system's reason `code`.
rt::Error cannotStart(const rt::NativeString& program, int code) {
    struct stat file;
    std::string reason = std::strerror(code);
    if (code == ENOENT)
        reason = stat(program.c_str(), &file) == 0 ? missingStarter(program) : reason + std::string(missingGameHint);
    if (code == EACCES || code == ENOEXEC)
        if (std::string refused = refusedStarter(program, code); !refused.empty()) reason = refused;
    // NOTE: fork's EAGAIN: the user's limit on processes (RLIMIT_NPROC), or the system's.
    if (code == EAGAIN) reason = "the system refuses this user another process: the limit on processes is reached";
    return rt::Error(std::string(messages::gameNotStarted) + program + ": " + reason);
}

// True when `program` is a Windows program: an MZ header whose e_lfanew, at 0x3C, leads to
// the signature "PE\0\0".
bool isWindowsProgram(const rt::NativeString& program) {
    const int file = open(program.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return false;
    unsigned char header[64], signature[4];
    bool windows = false;
    if (pread(file, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) && header[0] == 'M' &&
        header[1] == 'Z') {
        uint32_t at = 0;  // little-endian
        for (int i = 3; i >= 0; --i) at = at << 8 | header[0x3C + i];
        windows = pread(file, signature, sizeof signature, static_cast<off_t>(at)) ==
                      static_cast<ssize_t>(sizeof signature) &&
                  std::memcmp(signature, "PE\0\0", sizeof signature) == 0;
    }
    close(file);
    return windows;
}

// The first executable file named wine in the folders of PATH, or empty.
// NOTE: relative folders of PATH (an empty entry is the working folder) are passed over: they
// name whatever folder the launcher happens to be started in. Without PATH, the C library's
// default path is searched, as execvp does.
std::string wineOnPath() {
    const char* path = std::getenv("PATH");
    const std::string_view folders = path != nullptr ? path : "/bin:/usr/bin";
    for (std::size_t at = 0; at <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', at), folders.size());
        const std::string_view folder = folders.substr(at, end - at);
        at = end + 1;
        if (!folder.starts_with('/')) continue;
        std::string wine(folder);
        wine += wine.ends_with('/') ? "wine" : "/wine";
        struct stat file;
        if (stat(wine.c_str(), &file) == 0 && S_ISREG(file.st_mode) && access(wine.c_str(), X_OK) == 0) return wine;
    }
    return "";
}

// The game's environment: the launcher's, with PWD its working folder, the launcher's folder
// (the PWD a shell left names where the launcher was started), no OLDPWD, and no
// DESKTOP_STARTUP_ID (the desktop's startup notification is the launcher's, ended by its window).
std::vector<std::string> gameEnvironment(const rt::NativeString& folder) {
    std::vector<std::string> environment{"PWD=" + folder};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view entry = *variable;
        const std::string_view name = entry.substr(0, entry.find('='));
        if (name != "PWD" && name != "OLDPWD" && name != "DESKTOP_STARTUP_ID") environment.emplace_back(entry);
    }
    return environment;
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

// Marks every descriptor above stderr close-on-exec, so that the game inherits none of them:
// the launcher opens its own close-on-exec, but a parent may leave others open.
// NOTE: close_range with CLOSE_RANGE_CLOEXEC (Linux 5.11) marks them all in one call; before it,
// each one /proc/self/fd lists, or, where no descriptor is left to read it, each one up to the
// limit on open files. Not posix_spawn_file_actions_addclosefrom_np, which came with glibc 2.34
// (the Linux archive runs on 2.31), nor a close of each in the child, which posix_spawn refuses
// for a descriptor above the limit on open files (a parent may lower the limit after opening it).
void inheritNothing() {
#ifdef __NR_close_range
    constexpr unsigned closeRangeCloexec = 1u << 2;  // CLOSE_RANGE_CLOEXEC, which older headers lack
    if (syscall(__NR_close_range, 3u, ~0u, closeRangeCloexec) == 0) return;
#endif
    std::vector<int> open;
    if (DIR* listed = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(listed))
            if (const int descriptor = std::atoi(entry->d_name); descriptor > 2) open.push_back(descriptor);
        closedir(listed);
    } else {
        rlimit limit{};
        const rlim_t most = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
        for (rlim_t descriptor = 3; descriptor < most && descriptor <= INT_MAX; ++descriptor)
            open.push_back(static_cast<int>(descriptor));
    }
    for (const int descriptor : open) {
        const int flags = fcntl(descriptor, F_GETFD);  // -1: closed by now (the listing's own)
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
    }
}

// Starts `argv` (its program first) as a game is started: in `folder`, in a session of its own,
// with stdin on /dev/null, stdout and stderr the launcher's and no other descriptor, every
// signal at its default and none blocked, in `environment`. Its pid in `pid`; the system's
// reason when it didn't start, else 0.
int spawn(const std::vector<std::string>& argv, const rt::NativeString& folder,
          const std::vector<std::string>& environment, pid_t& pid) {
    // NOTE: posix_spawn takes argv and envp as char* const[]; it does not write into the strings.
    std::vector<char*> args, envp;
    for (const std::string& argument : argv) args.push_back(const_cast<char*>(argument.c_str()));
    for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);

    inheritNothing();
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
    // The game's stdout and stderr are its log; the user's terminal is not its input.
    if (failure == 0) failure = posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0);
    if (failure == 0) failure = posix_spawnattr_setsigmask(&attributes.attributes, &noSignals);
    if (failure == 0) failure = posix_spawnattr_setsigdefault(&attributes.attributes, &allSignals);
    if (failure == 0) failure = posix_spawnattr_setflags(&attributes.attributes, flags);
    // NOTE: glibc reports a failed exec as posix_spawn's result (ENOENT, EACCES, ENOEXEC) and
    // makes no child; it does not exit 127 from a child as older systems did.
    if (failure == 0)
        failure = posix_spawn(&pid, args[0], &files.actions, &attributes.attributes, args.data(), envp.data());
    return failure;
}

// The pidfd of the started process `pid`: readable once it has ended, close-on-exec always; -1
// on kernels before 5.3 and when no descriptor is left (EMFILE).
// NOTE: the system call itself: <sys/pidfd.h> came with glibc 2.36, and some of its releases
// declare pidfd_open without extern "C" (2.36 before Debian 12's update, 2.43).
int pidfdOf(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

}  // namespace

namespace posix {

bool prepareProcess() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        // NOTE: open takes the lowest free descriptor, and the ones below are open by now.
        if (open("/dev/null", O_RDWR) != descriptor) {
            messages::writeLine(std::string("cannot open /dev/null: ") + std::strerror(errno));
            return false;
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
#ifdef M_MMAP_THRESHOLD
    // NOTE: the pictures and frames (100 KiB to 2 MiB each) come and go with every window. glibc
    // maps such blocks and gives them back when freed, until the first free raises its threshold
    // and later ones stay on the heap, which keeps its peak: a fixed threshold keeps them mapped.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    return true;
}

bool reapStartedGames() {
    std::erase_if(started, [](const StartedGame& game) {
        const pid_t result = waitpid(game.pid, nullptr, WNOHANG);
        const bool gone = result == game.pid || (result < 0 && errno != EINTR);  // ended, or not ours to wait for
        if (gone && game.pidfd >= 0) close(game.pidfd);
        return gone;
    });
    return !started.empty();
}

GameWatch watchStartedGames() {
    GameWatch watch;
    for (const StartedGame& game : started) {
        if (game.pidfd >= 0)
            watch.descriptors.push_back(game.pidfd);
        else
            watch.unwatched = true;
    }
    return watch;
}

}  // namespace posix

namespace rt {

NativeString appPath() {
    // NOTE: readlink truncates silently and adds no NUL, so a result that fills the buffer
    // may be cut: grow the buffer and read again.
    std::string path(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        // The folder is asked for only to start the game, so this is why that failed.
        if (length < 0)
            throw Error(std::string(messages::gameNotStarted) +
                        "the launcher's own folder is unknown: /proc/self/exe: " + std::strerror(errno));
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
    const std::vector<std::string> environment = gameEnvironment(folder);
    std::vector<std::string> argv{command.program};
    argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
    pid_t pid = 0;
    int failure = spawn(argv, folder, environment, pid);
    // A Windows build of the game, which this system doesn't run itself (no binfmt_misc entry
    // for it), goes to the Wine on PATH, given the game's full path and its arguments.
    if (failure == ENOEXEC && isWindowsProgram(command.program)) {
        const std::string wine = wineOnPath();
        const std::string game = std::string(messages::gameNotStarted) + command.program + ": it is a Windows program";
        if (wine.empty())
            throw Error(game +
                        ", and Wine, which runs Windows programs on Linux, is not installed (Debian: apt "
                        "install wine)");
        argv.insert(argv.begin(), wine);
        failure = spawn(argv, folder, environment, pid);
        if (failure != 0)
            throw Error(game + ", and Wine, which runs it, could not be started: " + std::strerror(failure));
    }
    if (failure != 0) throw cannotStart(command.program, failure);
    started.push_back({pid, pidfdOf(pid)});
    return static_cast<long>(pid);
}

}  // namespace rt
