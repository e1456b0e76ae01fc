// The launcher's process on POSIX: its start-up, starting the game, and reaping it.
// rt::appPath and rt::shell are defined in posix_process.cpp; main calls prepareProcess
// first; the event loop calls reapStartedGames while a started game still runs, or once one
// of startedGameDescriptors is readable.
#pragma once

#include <vector>

namespace posix {

// Makes the process safe however it was started. Each of descriptors 0-2 that is closed is
// opened on /dev/null, so that no descriptor opened later (the display connection, a file)
// becomes stdin, stdout or stderr and takes their reads and writes. SIGPIPE is ignored, so
// that writing to a stderr whose reader is gone fails instead of ending the launcher.
// Call it first in main, before anything opens a descriptor. False, after a line on stderr,
// when /dev/null can't be opened: the launcher then ends with status 1.
bool prepareProcess();

// Collects the exit status of every started game that has ended, without waiting, so none
// stays a zombie. True while any started game still runs.
bool reapStartedGames();

// One descriptor per started game not reaped yet, readable once that game has ended (a
// pidfd), so an event loop can sleep in poll until then; -1 for a game the system gave none
// (a kernel without pidfd_open), which the caller reaps by waking now and then instead.
std::vector<int> startedGameDescriptors();

}  // namespace posix
