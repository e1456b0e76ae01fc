// The launcher's own words on stderr, in one voice.
#pragma once

#include <cstdio>
#include <string_view>

namespace messages {

// How the line for a game that could not be started begins; the path and the reason follow.
inline constexpr std::string_view gameNotStarted = "The game could not be started: ";

// Writes "kestal-launcher: <text>" and a newline to stderr in one write.
// NOTE: glibc formats for an unbuffered stream into a buffer of its own and writes it at once;
// the flush is for Windows' C run time, which buffers a stderr that is a pipe or a file.
inline void writeLine(std::string_view text) {
    std::fprintf(stderr, "kestal-launcher: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

}  // namespace messages
