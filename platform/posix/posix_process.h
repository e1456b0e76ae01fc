// Starting the game on POSIX, and reaping it. rt::appPath and rt::shell are defined in
// posix_process.cpp; the event loop calls reapStartedGames while a started game still runs,
// or once one of startedGameDescriptors is readable.
#pragma once

#include <vector>

namespace posix {

// Collects the exit status of every started game that has ended, without waiting, so none
// stays a zombie. True while any started game still runs.
bool reapStartedGames();

// One descriptor per started game not reaped yet, readable once that game has ended (a
// pidfd), so an event loop can sleep in poll until then; -1 for a game the system gave none
// (a kernel without pidfd_open), which the caller reaps by waking now and then instead.
std::vector<int> startedGameDescriptors();

}  // namespace posix
