// Starting the game on POSIX, and reaping it. rt::appPath and rt::shell are defined in
// posix_process.cpp; the event loop calls reapStartedGames while a started game still runs.
#pragma once

namespace posix {

// Collects the exit status of every started game that has ended, without waiting, so none
// stays a zombie. True while any started game still runs.
bool reapStartedGames();

}  // namespace posix
