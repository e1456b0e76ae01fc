// The launcher's own words on stderr, in one voice.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace messages {

// How the line for a game that could not be started begins; the path and the reason follow.
inline constexpr std::string_view gameNotStarted = "The game could not be started: ";

// Writes "kestal-launcher: <text>" and a newline to stderr in one write.
// NOTE: flushed, as Windows' C run time buffers a stderr that is a pipe or a file.
inline void writeLine(std::string_view text) {
    std::string line = "kestal-launcher: ";
    line.append(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace messages
