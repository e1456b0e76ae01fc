/*
 * Spawns an Xvfb child that reports its display number through a pipe; the constructor blocks
 * until that number arrives, and the destructor or kill() ends the child and reaps it.
 */
#include "tests/x11/xvfb.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

extern char** environ;

namespace xtest {

Xvfb::Xvfb(const std::string& screen, const std::vector<std::string>& extra) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("cannot make a pipe for Xvfb");
    std::vector<std::string> arguments{"Xvfb",      "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                       "-nolisten", "tcp"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    // These pointers lead into the strings of `arguments`, which must not change or grow until the
    // spawn.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addclose(&files, fds[0]);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    const int failure = posix_spawnp(&pid_, "Xvfb", &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    // With the parent's write end left open, the read below would never see end of file if Xvfb
    // exited without writing.
    close(fds[1]);
    if (failure != 0) {
        close(fds[0]);
        throw std::runtime_error("cannot start Xvfb");
    }
    // Xvfb writes the display number and a newline once it accepts connections.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        // A throwing constructor runs no destructor, so the child is ended and reaped here.
        kill();
        throw std::runtime_error("Xvfb " + screen + " did not start");
    }
    // For example, "99\n" read from the pipe gives ":99".
    name_ = ":" + number;
}

Xvfb::~Xvfb() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

void Xvfb::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    // Keeps a second kill() or the destructor from signalling a reaped pid, which the system may
    // have reused.
    pid_ = -1;
}

}  // namespace xtest
