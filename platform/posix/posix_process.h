// The launcher's process on POSIX: its start-up, starting the game, and reaping it.
// rt::appPath and rt::shell are defined in posix_process.cpp; main calls prepareProcess
// first; the event loop calls reapStartedGames once a descriptor of watchStartedGames is
// readable, or now and then while a game it can't watch runs.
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

// The started games not reaped yet, as an event loop watches them.
struct GameWatch {
    std::vector<int> descriptors;  // the pidfds of those the system gave one, readable once it ended
    bool unwatched = false;        // a game has none (a kernel without pidfd_open, no descriptor left)
};

// How to watch the started games: poll the descriptors, and while `unwatched`, wake now and
// then to reap the others. No game adds a slot to poll's list that it can't watch: poll
// refuses a list longer than the open-file limit.
GameWatch watchStartedGames();

}  // namespace posix
