// Starting the game: which build PLAY starts and with what.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/runtime.h"

namespace launcher {

// The main window's launch-mode flag; only zero against non-zero matters.
using LaunchMode = int16_t;
constexpr LaunchMode withFBlend = -1;
constexpr LaunchMode withoutFBlend = 0;

using GameCommand = rt::Command;

// The command text for the flag: separator, file name, then the fixed arguments.
std::string_view commandText(LaunchMode fblend);

// The launcher's folder joined to the flag's command text, nothing in between.
GameCommand composeCommand(const rt::NativeString& folder, LaunchMode fblend);

// Starts the selected build from the launcher's folder; the process id is dropped.
void launchGame(LaunchMode fblend);

}  // namespace launcher
