// The game start through the real Win32 calls: the stand-in game (tests/standin) is started
// from folders with hostile names, and what it recorded is checked.
//
// This program also plays the launcher in those folders: copied in as kestal-launcher.exe and
// run there with --probe, it starts both builds from its own folder the way PLAY does
// (rt::appPath, launcher::composeCommand, rt::shell) and writes what happened to probe.txt
// beside itself. It is started from another folder, so the game's working directory can't
// simply be inherited.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "launcher/launch.h"
#include "platform/runtime.h"
#include "platform/win32/win32_process.h"

namespace {

namespace fs = std::filesystem;
using rt::win32::startFailureReason;
using rt::win32::utf8;

// Lines of "key=value"; a key may repeat.
using Record = std::multimap<std::string, std::string>;

// This program's own path.
fs::path self() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

// The --probe run: starts both builds from this program's folder, as PLAY would.
int probe() {
    std::ostringstream out;
    const rt::NativeString folder = rt::appPath();
    out << "app=" << utf8(folder) << "\n";
    for (const auto& [key, mode] :
         {std::pair{"fblend", launcher::withFBlend}, {"nonfblend", launcher::withoutFBlend}}) {
        std::string started;  // the pid, or the error; written whole, since rt::shell may throw
        try {
            started = std::to_string(rt::shell(launcher::composeCommand(folder, mode)));
        } catch (const rt::Error& error) {
            started = std::string("error ") + error.what();
        }
        out << key << "=" << started << "\n";
    }
    std::ofstream(self().parent_path() / L"probe.txt", std::ios::binary) << out.str();
    return 0;
}

Record readRecord(const fs::path& file) {
    Record record;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) record.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return record;
}

std::string value(const Record& record, const std::string& key) {
    const auto found = record.find(key);
    return found == record.end() ? "<none>" : found->second;
}

std::vector<std::string> values(const Record& record, const std::string& key) {
    std::vector<std::string> all;
    for (auto [it, last] = record.equal_range(key); it != last; ++it) all.push_back(it->second);
    return all;
}

// Waits for the stand-in's record in the file and reads it; empty if it doesn't come (a guard
// against hanging, no deadline under test).
// NOTE: under Wine the file can be seen, and be empty to a reader, for a moment after the
// stand-in renamed it into place: a record counts once it names its program.
Record waitForRecord(const fs::path& file) {
    for (int i = 0; i < 1200; ++i) {
        if (fs::exists(file)) {
            Record record = readRecord(file);
            if (record.contains("program")) return record;
        }
        Sleep(50);
    }
    return {};
}

// Runs the program with --probe, in `folder` as its working directory, to its end.
void runProbe(const fs::path& program, const fs::path& folder) {
    std::wstring line = L"\"" + program.native() + L"\" --probe";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                               &startup, &process))
        << utf8(program.native()) << ": error " << GetLastError();
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0) << "the probe did not end";
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    EXPECT_EQ(status, 0u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// A folder under `base` whose path is exactly `length` characters long (at least 200 more than the base's).
fs::path folderOfLength(const fs::path& base, std::size_t length) {
    std::wstring path = base.native();
    while (length - path.size() > 201) path += L"\\" + std::wstring(100, L'x');
    return path + L"\\" + std::wstring(length - path.size() - 1, L'y');
}

class GameStart : public ::testing::Test {
  protected:
    void SetUp() override {
        std::wstring temp(MAX_PATH + 1, L'\0');
        temp.resize(GetTempPathW(static_cast<DWORD>(temp.size()), temp.data()));
        scratch = fs::path(temp) / L"kestal win32 tests";
        records = scratch / L"records";
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
        fs::create_directories(records);
        // NOTE: the stand-in reads it with getenv, in the ANSI code page: keep it ASCII.
        ASSERT_TRUE(SetEnvironmentVariableW(L"KESTAL_STANDIN_DIR", records.c_str()));
    }

    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }

    // Puts the stand-in in as both builds and this program as the launcher, runs it there
    // from another folder, and checks what both started games recorded.
    void checkStartsFrom(const fs::path& folder) {
        const fs::path standin = self().parent_path() / L"standin.exe";
        fs::create_directories(folder);
        for (const wchar_t* game : {L"kestal.exe", L"kestal_non_fblend.exe"})
            fs::copy_file(standin, folder / game, fs::copy_options::overwrite_existing);
        fs::copy_file(self(), folder / L"kestal-launcher.exe", fs::copy_options::overwrite_existing);
        fs::remove_all(records);
        fs::create_directories(records);

        runProbe(folder / L"kestal-launcher.exe", scratch);
        const Record probed = readRecord(folder / L"probe.txt");
        const std::string app = value(probed, "app");
        EXPECT_EQ(app, utf8(folder.native()));

        for (const auto& [key, game] : {std::pair{"fblend", "kestal.exe"}, {"nonfblend", "kestal_non_fblend.exe"}}) {
            SCOPED_TRACE(game);
            const std::string pid = value(probed, key);
            ASSERT_EQ(pid.find_first_not_of("0123456789"), std::string::npos) << pid;
            const fs::path file = records / (pid + ".txt");
            const Record started = waitForRecord(file);
            ASSERT_FALSE(started.empty()) << "the game did not start";
            // Exactly the launcher's folder, a separator, the file: quoted; then the arguments.
            EXPECT_EQ(value(started, "cmdline"), "\"" + app + "\\" + game + "\" -base brenik");
            EXPECT_EQ(values(started, "arg"), (std::vector<std::string>{"-base", "brenik"}));
            EXPECT_EQ(value(started, "cwd"), app);
            EXPECT_EQ(value(started, "program"), utf8((folder / game).native()));
        }
    }

    fs::path scratch;  // everything a test makes, in the temporary folder
    fs::path records;  // where the stand-in writes <pid>.txt
};

const char8_t* const hostileFolders[] = {
    u8"with blanks",
    u8"Tom & Jerry",
    u8"%PATH%",
    u8"caret^game",
    u8"it's",
    u8"Spiele ü 日本",
    u8"all at once & %PATH% ^ 'x' Spiele ü 日本",
};

TEST_F(GameStart, FromFoldersWithHostileNames) {
    for (const char8_t* name : hostileFolders) {
        const fs::path folder = scratch / fs::path(name);
        SCOPED_TRACE(utf8(folder.native()));
        checkStartsFrom(folder);
    }
}

// At a drive root the folder keeps its separator and the command's own one doubles it:
// "K:\" + "\kestal.exe" is "K:\\kestal.exe".
//
// The drive: KESTAL_TEST_ROOT_DRIVE ("K:") names one that stands for an empty folder, as
// run.sh makes under Wine (a link in the prefix's dosdevices; Wine's DefineDosDeviceW does
// not reach its file system). Unset, a free letter is mapped here the way `subst` does.
TEST_F(GameStart, FromADriveRoot) {
    wchar_t drive[] = L"?:";
    bool mapped = false;
    const fs::path target = scratch / L"drive root";
    if (const wchar_t* given = _wgetenv(L"KESTAL_TEST_ROOT_DRIVE"); given != nullptr && given[0] != L'\0') {
        drive[0] = given[0];
    } else {
        const DWORD used = GetLogicalDrives();
        for (wchar_t letter = L'K'; letter <= L'Y' && drive[0] == L'?'; ++letter)
            if ((used & (1u << (letter - L'A'))) == 0) drive[0] = letter;
        ASSERT_NE(drive[0], L'?') << "no drive letter is free";
        fs::create_directories(target);
        ASSERT_TRUE(DefineDosDeviceW(0, drive, target.c_str())) << "error " << GetLastError();
        mapped = true;
    }
    const fs::path root = std::wstring(drive) + L"\\";
    if (mapped && !fs::is_directory(root)) {
        DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive, target.c_str());
        GTEST_SKIP() << "the mapped drive is not reachable (Wine); set KESTAL_TEST_ROOT_DRIVE as run.sh does";
    }
    ASSERT_TRUE(fs::is_directory(root)) << utf8(root.native()) << " is no drive";
    checkStartsFrom(root);
    if (mapped) DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive, target.c_str());
}

// Paths Windows can't start the game from are refused before CreateProcessW, which Wine
// mishandles with them (a crash), naming the path and the limit; the launcher goes on.
TEST_F(GameStart, FromFoldersTooLongForWindowsIsRefusedNamingThePathAndTheLimit) {
    const fs::path standin = self().parent_path() / L"standin.exe";
    for (const std::size_t length : {261u, 600u}) {
        const fs::path folder = folderOfLength(scratch, length);
        SCOPED_TRACE(length);
        fs::create_directories(folder);
        for (const wchar_t* game : {L"kestal.exe", L"kestal_non_fblend.exe"})
            fs::copy_file(standin, folder / game, fs::copy_options::overwrite_existing);
        for (const launcher::LaunchMode mode : {launcher::withFBlend, launcher::withoutFBlend}) {
            const rt::Command command = launcher::composeCommand(folder.native(), mode);
            ASSERT_TRUE(fs::exists(command.program));
            try {
                (void)rt::shell(command);
                ADD_FAILURE() << "it started";
            } catch (const rt::Error& error) {
                EXPECT_EQ(std::string(error.what()), "The game could not be started: " + utf8(command.program) +
                                                         ": the path is " + std::to_string(command.program.size()) +
                                                         " characters long; Windows can start programs only from "
                                                         "paths shorter than 260 characters");
            }
        }
    }
    EXPECT_TRUE(fs::is_empty(records));

    // A launcher in a folder of 248 characters: the first game's path is 259 characters long
    // and starts; the second's is 270.
    const fs::path folder = folderOfLength(scratch, 248);
    fs::create_directories(folder);
    for (const wchar_t* game : {L"kestal.exe", L"kestal_non_fblend.exe"})
        fs::copy_file(standin, folder / game, fs::copy_options::overwrite_existing);
    fs::copy_file(self(), folder / L"k.exe", fs::copy_options::overwrite_existing);
    runProbe(folder / L"k.exe", scratch);
    const Record probed = readRecord(folder / L"probe.txt");
    const std::string pid = value(probed, "fblend");
    ASSERT_EQ(pid.find_first_not_of("0123456789"), std::string::npos) << pid;
    const fs::path file = records / (pid + ".txt");
    const Record started = waitForRecord(file);
    ASSERT_FALSE(started.empty()) << "the game did not start";
    EXPECT_EQ(value(started, "cwd"), utf8(folder.native()));
    EXPECT_EQ(value(probed, "nonfblend"),
              "error The game could not be started: " + utf8((folder / L"kestal_non_fblend.exe").native()) +
                  ": the path is 270 characters long; Windows can start programs only "
                  "from paths shorter than 260 characters");

    // And this launcher goes on starting games.
    checkStartsFrom(scratch / L"short");
}

TEST_F(GameStart, FailureNamesTheProgramAndTheReasonAndStartsNothing) {
    const fs::path noGames = scratch / L"no games here";
    const fs::path notPrograms = scratch / L"not programs";
    fs::create_directories(noGames);
    fs::create_directories(notPrograms);
    for (const wchar_t* game : {L"kestal.exe", L"kestal_non_fblend.exe"})
        std::ofstream(notPrograms / game) << "This is a text file, not a program.\n";

    struct Case {
        const char* what;
        fs::path folder;
        unsigned long code;
    };
    const Case cases[] = {
        {"missing game", noGames, ERROR_FILE_NOT_FOUND},
        {"missing folder", scratch / L"no such folder", ERROR_PATH_NOT_FOUND},
        {"not a program", notPrograms, ERROR_BAD_EXE_FORMAT},
    };
    for (const Case& c : cases) {
        for (const launcher::LaunchMode mode : {launcher::withFBlend, launcher::withoutFBlend}) {
            SCOPED_TRACE(std::string(c.what) + (mode != 0 ? ", FBlend" : ", no FBlend"));
            const rt::Command command = launcher::composeCommand(c.folder.native(), mode);
            try {
                (void)rt::shell(command);
                ADD_FAILURE() << "it started";
            } catch (const rt::Error& error) {
                EXPECT_EQ(std::string(error.what()), "The game could not be started: " + utf8(command.program) + ": " +
                                                         startFailureReason(c.code));
            }
        }
    }
    EXPECT_TRUE(fs::is_empty(records));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--probe") return probe();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
