// The command PLAY starts: which program, with which arguments.
#include "launcher/launch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/null_backend.h"

namespace {

using null::native;
using null::utf8;

// One row: the folder and expected program are UTF-8 text, converted to and from the system's
// string type by native and utf8; fblend 0 picks kestal_non_fblend.exe, any other value
// kestal.exe.
struct Case {
    const char* folder;
    launcher::LaunchMode fblend;
    const char* program;
};

#ifdef _WIN32
// The expected paths are spelled out per platform because the joining separator is the system's
// own.
const Case cases[] = {
    {"C:\\Games\\kestal", -1, "C:\\Games\\kestal\\kestal.exe"},
    {"C:\\Games\\kestal", 0, "C:\\Games\\kestal\\kestal_non_fblend.exe"},
    {"C:\\Games\\kestal", 1, "C:\\Games\\kestal\\kestal.exe"},  // any non-zero flag
    {"C:\\", -1, "C:\\\\kestal.exe"},                           // the separator doubles
    {"C:\\Program Files\\my game", 0, "C:\\Program Files\\my game\\kestal_non_fblend.exe"},
};
#else
// The last folder holds spaces and "-base": it must come through unquoted and unsplit, as part of
// the program path alone.
const Case cases[] = {
    {"/games/kestal", -1, "/games/kestal/kestal.exe"},
    {"/games/kestal", 0, "/games/kestal/kestal_non_fblend.exe"},
    {"/games/kestal", 1, "/games/kestal/kestal.exe"},     // any non-zero flag
    {"/games/kestal/", -1, "/games/kestal//kestal.exe"},  // the separator doubles
    {"/home/me/my games -base x", 0, "/home/me/my games -base x/kestal_non_fblend.exe"},
};
#endif

TEST(ComposeCommand, ProgramIsFolderAndFileArgumentsAreFixed) {
    for (const Case& c : cases) {
        const launcher::GameCommand command = launcher::composeCommand(native(c.folder), c.fblend);
        EXPECT_EQ(utf8(command.program), c.program) << c.folder << " " << c.fblend;
        // Stops the test here on a wrong count, so the indexing below stays in range.
        ASSERT_EQ(command.arguments.size(), 2u);
        EXPECT_EQ(utf8(command.arguments[0]), "-base");
        EXPECT_EQ(utf8(command.arguments[1]), "brenik");
    }
}

// launchGame takes only the flag; the folder has to come from null::appPath.
TEST(LaunchGame, StartsFromTheRunTimesFolder) {
    null::reset();
    null::appPath = native("/opt/kestal");
    launcher::launchGame(launcher::withoutFBlend);
    ASSERT_EQ(null::started.size(), 1u);
    std::string expected = "/opt/kestal";
    // The separator is a wchar_t on Windows, hence the cast; there the expected path mixes both
    // slashes, "/opt/kestal\kestal_non_fblend.exe".
    expected += static_cast<char>(std::filesystem::path::preferred_separator);
    expected += "kestal_non_fblend.exe";
    EXPECT_EQ(utf8(null::started[0].program), expected);
    EXPECT_EQ(null::started[0].arguments, (std::vector<rt::NativeString>{native("-base"), native("brenik")}));
}

}  // namespace
