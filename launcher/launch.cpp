#include "launcher/launch.h"

namespace launcher {

namespace {

#ifdef _WIN32
constexpr std::string_view fblendText = "\\kestal.exe -base brenik";
constexpr std::string_view nonFblendText = "\\kestal_non_fblend.exe -base brenik";
#else
// NOTE: the file names stay as on Windows, so a Windows build of the game that is
// registered with binfmt starts as well as a native one.
constexpr std::string_view fblendText = "/kestal.exe -base brenik";
constexpr std::string_view nonFblendText = "/kestal_non_fblend.exe -base brenik";
#endif

// Widens a plain ASCII text to the system's own character type.
rt::NativeString native(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

}  // namespace

std::string_view commandText(LaunchMode fblend) { return fblend != 0 ? fblendText : nonFblendText; }

GameCommand composeCommand(const rt::NativeString& folder, LaunchMode fblend) {
    // The program path ends at the text's first blank; blanks in the folder stay in it.
    std::string_view text = commandText(fblend);
    std::size_t blank = text.find(' ');
    GameCommand command{folder + native(text.substr(0, blank)), {}};
    while (blank != std::string_view::npos) {
        std::size_t next = text.find(' ', blank + 1);
        command.arguments.push_back(native(text.substr(blank + 1, next - blank - 1)));
        blank = next;
    }
    return command;
}

void launchGame(LaunchMode fblend) { (void)rt::shell(composeCommand(rt::appPath(), fblend)); }

}  // namespace launcher
