// The game start through the real Win32 calls: the stand-in game (tests/standin) is started
// from folders with hostile names, and what it recorded is checked.
//
// This program also plays the launcher in those folders: copied in as kestal-launcher.exe and
// run there with --probe, it starts both builds from its own folder the way PLAY does
// (rt::appPath, launcher::composeCommand, rt::shell) and writes what happened to probe.txt
// beside itself, then, with KESTAL_STANDIN_STAY set, stays until the stand-ins' stop file exists.
// It is started from another folder, so the game's working directory can't simply be inherited.
#include <gtest/gtest.h>
#include <windows.h>
// objbase.h needs windows.h first
#include <objbase.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launcher/launch.h"
#include "platform/runtime.h"
#include "platform/win32/win32_process.h"

#ifndef ERROR_ELEVATION_REQUIRED
#define ERROR_ELEVATION_REQUIRED 740  // not in mingw-w64's winerror.h
#endif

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
    const fs::path here = self().parent_path();
    std::ofstream(here / L"probe.tmp", std::ios::binary) << out.str();
    fs::rename(here / L"probe.tmp", here / L"probe.txt");  // whole, for a reader that does not wait
    if (_wgetenv(L"KESTAL_STANDIN_STAY") != nullptr)
        while (!fs::exists(fs::path(_wgetenv(L"KESTAL_STANDIN_DIR")) / L"stop")) Sleep(50);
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
// stand-in renamed it into place: a record counts once it names its program (or has `key`).
Record waitForRecord(const fs::path& file, const char* key = "program") {
    for (int i = 0; i < 1200; ++i) {
        if (fs::exists(file)) {
            Record record = readRecord(file);
            if (record.contains(key)) return record;
        }
        Sleep(50);
    }
    return {};
}

// Starts the program with --probe, in `folder` as its working directory, inside `job` if one is
// given: its process, or nullptr.
HANDLE startProbe(const fs::path& program, const fs::path& folder, HANDLE job = nullptr) {
    std::wstring line = L"\"" + program.native() + L"\" --probe";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, job != nullptr ? CREATE_SUSPENDED : 0,
                        nullptr, folder.c_str(), &startup, &process)) {
        ADD_FAILURE() << utf8(program.native()) << ": error " << GetLastError();
        return nullptr;
    }
    if (job != nullptr) {
        EXPECT_TRUE(AssignProcessToJobObject(job, process.hProcess)) << "error " << GetLastError();
        ResumeThread(process.hThread);
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

// Runs the program with --probe, in `folder` as its working directory, to its end.
void runProbe(const fs::path& program, const fs::path& folder) {
    HANDLE process = startProbe(program, folder);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0) << "the probe did not end";
    DWORD status = 1;
    GetExitCodeProcess(process, &status);
    EXPECT_EQ(status, 0u);
    CloseHandle(process);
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
        removeAll(scratch);
        fs::create_directories(records);
        // NOTE: the stand-in reads it with getenv, in the ANSI code page: keep it ASCII.
        ASSERT_TRUE(SetEnvironmentVariableW(L"KESTAL_STANDIN_DIR", records.c_str()));
    }

    void TearDown() override {
        SetEnvironmentVariableW(L"KESTAL_STANDIN_STAY", nullptr);
        std::ofstream(records / L"stop").flush();  // a stand-in a failed test left running ends
        removeAll(scratch);
    }

    // The path as Windows takes it without reading its names otherwise ("\\?\"): a folder whose
    // name ends in a blank, or is "con", is made and removed through it.
    static std::wstring whole(const fs::path& path) { return L"\\\\?\\" + path.native(); }

    // Removes the folder and everything in it, as far as it can.
    // NOTE: std::filesystem takes no "\\?\" path here (MinGW's libstdc++).
    static void removeAll(const fs::path& folder) {
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileW((whole(folder) + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..") continue;
                if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                    removeAll(folder / name);
                else
                    DeleteFileW(whole(folder / name).c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(whole(folder).c_str());
    }

    // Puts the stand-in in as both builds and this program as the launcher.
    void install(const fs::path& folder) {
        const fs::path standin = self().parent_path() / L"standin.exe";
        // NOTE: the last folder is made through "\\?\", which takes a name ending in a blank, or
        // "con", as it is.
        fs::create_directories(folder.parent_path());
        if (!fs::is_directory(folder) && !CreateDirectoryW(whole(folder).c_str(), nullptr)) {
            ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << utf8(folder.native());
        }
        for (const wchar_t* game : {L"kestal.exe", L"kestal_non_fblend.exe"})
            fs::copy_file(standin, folder / game, fs::copy_options::overwrite_existing);
        fs::copy_file(self(), folder / L"kestal-launcher.exe", fs::copy_options::overwrite_existing);
    }

    // Puts the stand-in in as both builds and this program as the launcher, runs it there
    // from another folder, and checks what both started games recorded.
    void checkStartsFrom(const fs::path& folder) {
        install(folder);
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

// Folders whose last name Windows reads otherwise where the path ends there: a blank at its end
// is dropped, and a device's name is the device.
const char8_t* const lastNamesWindowsReadsOtherwise[] = {u8"space ", u8"con", u8"nul", u8"aux.txt"};

TEST_F(GameStart, FromFoldersWhoseLastNameWindowsReadsOtherwise) {
    for (const char8_t* name : lastNamesWindowsReadsOtherwise) {
        const fs::path folder = scratch / L"pt" / fs::path(name);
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
    const fs::path folders = scratch / L"folders of the games' names";
    fs::create_directories(noGames);
    fs::create_directories(notPrograms);
    for (const wchar_t* game : {L"kestal.exe", L"kestal_non_fblend.exe"}) {
        std::ofstream(notPrograms / game) << "This is a text file, not a program.\n";
        fs::create_directories(folders / game);
    }

    struct Case {
        const char* what;
        fs::path folder;
        std::string reason;  // its beginning: what follows "The game could not be started: <path>: "
    };
    const Case cases[] = {
        {"missing game", noGames, startFailureReason(ERROR_FILE_NOT_FOUND)},
        {"missing folder", scratch / L"no such folder", startFailureReason(ERROR_PATH_NOT_FOUND)},
        {"not a program", notPrograms, startFailureReason(ERROR_BAD_EXE_FORMAT)},
        {"a folder", folders, "it is a folder, not a program (error "},
    };
    for (const Case& c : cases) {
        for (const launcher::LaunchMode mode : {launcher::withFBlend, launcher::withoutFBlend}) {
            SCOPED_TRACE(std::string(c.what) + (mode != 0 ? ", FBlend" : ", no FBlend"));
            const rt::Command command = launcher::composeCommand(c.folder.native(), mode);
            try {
                (void)rt::shell(command);
                ADD_FAILURE() << "it started";
            } catch (const rt::Error& error) {
                const std::string expected =
                    "The game could not be started: " + utf8(command.program) + ": " + c.reason;
                EXPECT_TRUE(std::string(error.what()).starts_with(expected)) << error.what();
            }
        }
    }
    EXPECT_TRUE(fs::is_empty(records));
}

// A working folder Windows can't start a program in is named in the reason, not only the
// program: here the folder is gone, and the program is there.
TEST_F(GameStart, AFolderWindowsCantStartInIsNamed) {
    const fs::path folder = scratch / L"with the game";
    install(folder);
    const rt::Command command = launcher::composeCommand(folder.native(), launcher::withFBlend);
    for (const fs::path& working : {scratch / L"gone", scratch / L"gone" / L"con"}) {
        SCOPED_TRACE(utf8(working.native()));
        try {
            (void)rt::win32::start(command, working.native(), rt::win32::createProcess, rt::win32::shellExecute);
            ADD_FAILURE() << "it started";
        } catch (const rt::Error& error) {
            EXPECT_EQ(std::string(error.what()), "The game could not be started: " + utf8(command.program) +
                                                     ": Windows can't start it in the folder " +
                                                     utf8(working.native()) + "\\ (error 267)");
        }
    }
    EXPECT_TRUE(fs::is_empty(records));
}

// A started game outlives the launcher whatever job the launcher runs in, as programs started by
// another program, a scheduled task or a remote desktop run: it leaves a job that ends its
// processes with it where the job lets it go, else it starts inside the job as ever.
TEST_F(GameStart, LeavesAJobThatEndsItsProcessesWhereTheJobLetsIt) {
    struct Case {
        const char* what;
        DWORD limits;
        bool staysInJob;
    };
    const Case cases[] = {
        {"a job that lets them go", JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK, false},
        {"a job that keeps them", JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE, true},
    };
    const fs::path folder = scratch / L"in a job & %PATH%";
    install(folder);
    ASSERT_TRUE(SetEnvironmentVariableW(L"KESTAL_STANDIN_STAY", L"1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(records);
        fs::create_directories(records);
        fs::remove(folder / L"probe.txt");
        HANDLE job = CreateJobObjectW(nullptr, nullptr);
        ASSERT_NE(job, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = c.limits;
        ASSERT_TRUE(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits));
        HANDLE probe = startProbe(folder / L"kestal-launcher.exe", scratch, job);
        ASSERT_NE(probe, nullptr);
        const Record probed = waitForRecord(folder / L"probe.txt", "nonfblend");
        std::vector<HANDLE> games;
        for (const char* key : {"fblend", "nonfblend"}) {
            const std::string pid = value(probed, key);
            ASSERT_EQ(pid.find_first_not_of("0123456789"), std::string::npos) << pid;
            ASSERT_FALSE(waitForRecord(records / (pid + ".txt")).empty()) << "the game did not start";
            HANDLE game = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, std::stoul(pid));
            ASSERT_NE(game, nullptr) << "error " << GetLastError();
            games.push_back(game);
            BOOL inJob = FALSE;
            ASSERT_TRUE(IsProcessInJob(game, job, &inJob)) << GetLastError();
            EXPECT_EQ(inJob != FALSE, c.staysInJob) << key;
        }
        // The job's last handle goes, and with it every process in the job, the launcher first.
        CloseHandle(job);
        EXPECT_EQ(WaitForSingleObject(probe, 60000), WAIT_OBJECT_0) << "the job did not end the launcher";
        for (HANDLE game : games)
            EXPECT_EQ(WaitForSingleObject(game, c.staysInJob ? 60000 : 0), c.staysInJob ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        std::ofstream(records / L"stop").flush();
        for (HANDLE game : games) {
            EXPECT_EQ(WaitForSingleObject(game, 60000), WAIT_OBJECT_0);
            CloseHandle(game);
        }
        CloseHandle(probe);
    }
}

// A program that must run as administrator is started through the shell, which Wine, having no
// elevation, never asks for: here CreateProcessW's answer is forced, and the shell really starts
// the stand-in with the same program, arguments and folder.
TEST_F(GameStart, ThroughTheShellWhenItMustRunAsAdministrator) {
    const auto mustElevate = [](const rt::Command&, const std::wstring&, unsigned long& error) -> unsigned long {
        error = ERROR_ELEVATION_REQUIRED;
        return 0;
    };
    std::vector<fs::path> folders;
    for (const char8_t* name : hostileFolders) {
        // HACK(Wine 8.0): its ShellExecuteExW expands environment variables in the path and the
        // folder although SEE_MASK_DOENVSUBST does not ask for it.
        if (std::u8string_view(name).find(u8'%') == std::u8string_view::npos)
            folders.push_back(scratch / fs::path(name));
    }
    for (const char8_t* name : lastNamesWindowsReadsOtherwise) folders.push_back(scratch / L"pt" / fs::path(name));
    for (const fs::path& folder : folders) {
        SCOPED_TRACE(utf8(folder.native()));
        install(folder);
        const rt::Command command = launcher::composeCommand(folder.native(), launcher::withFBlend);
        const long pid = rt::win32::start(command, folder.native(), mustElevate, rt::win32::shellExecute);
        ASSERT_GT(pid, 0);
        const Record started = waitForRecord(records / (std::to_string(pid) + ".txt"));
        ASSERT_FALSE(started.empty()) << "the game did not start";
        EXPECT_EQ(values(started, "arg"), (std::vector<std::string>{"-base", "brenik"}));
        EXPECT_EQ(value(started, "cwd"), utf8(folder.native()));
        EXPECT_EQ(value(started, "program"), utf8(command.program));
    }
}

// The shell's start sets COM up on the calling thread for its own time alone: a thread with none,
// or in either apartment, has COM as before, and the game starts from each.
TEST_F(GameStart, ThroughTheShellLeavesTheThreadsComAsItWas) {
    const fs::path folder = scratch / L"through the shell";
    install(folder);
    const rt::Command command = launcher::composeCommand(folder.native(), launcher::withFBlend);
    struct Case {
        const char* what;
        bool initialised;
        DWORD model;
    };
    const Case cases[] = {
        {"no COM", false, COINIT_MULTITHREADED},
        {"a single-threaded apartment", true, COINIT_APARTMENTTHREADED},
        {"the multithreaded apartment", true, COINIT_MULTITHREADED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HRESULT before = S_OK, after = S_OK;
        unsigned long pid = 0, error = 0;
        std::thread([&] {
            if (c.initialised) before = CoInitializeEx(nullptr, c.model);
            pid = rt::win32::shellExecute(command, folder.native() + L"\\", error);
            // The same apartment again is S_FALSE; none, S_OK; another, RPC_E_CHANGED_MODE.
            after = CoInitializeEx(nullptr, c.model);
            if (SUCCEEDED(after)) CoUninitialize();
            if (c.initialised && SUCCEEDED(before)) CoUninitialize();
        }).join();
        ASSERT_EQ(before, S_OK);
        EXPECT_EQ(after, c.initialised ? S_FALSE : S_OK);
        ASSERT_NE(pid, 0u) << "error " << error;
        EXPECT_FALSE(waitForRecord(records / (std::to_string(pid) + ".txt")).empty()) << "the game did not start";
    }
}

// What a stand-in for one way of starting was asked, and what it answers.
struct Seam {
    int calls = 0;
    rt::Command command;
    std::wstring folder;
    unsigned long id = 0, error = 0;
};
Seam created, elevated;

unsigned long answer(Seam& seam, const rt::Command& command, const std::wstring& folder, unsigned long& error) {
    ++seam.calls;
    seam.command = command;
    seam.folder = folder;
    error = seam.error;
    return seam.id;
}

unsigned long createStandIn(const rt::Command& command, const std::wstring& folder, unsigned long& error) {
    return answer(created, command, folder, error);
}

unsigned long elevateStandIn(const rt::Command& command, const std::wstring& folder, unsigned long& error) {
    return answer(elevated, command, folder, error);
}

// Only a program that must run as administrator goes to the shell, with what CreateProcessW
// had; then only the shell's answer counts, and a refused prompt is no error of codes.
TEST(ElevatedStart, TakenOnlyWhenTheProgramMustRunAsAdministrator) {
    struct Case {
        const char* what;
        unsigned long createError, elevateId, elevateError;
        bool elevates;
        std::string outcome;  // the process id, or the reason
    };
    const Case cases[] = {
        {"started elevated", ERROR_ELEVATION_REQUIRED, 4242, 0, true, "4242"},
        {"the prompt refused", ERROR_ELEVATION_REQUIRED, 0, ERROR_CANCELLED, true, "the start was cancelled"},
        {"the shell fails too", ERROR_ELEVATION_REQUIRED, 0, ERROR_FILE_NOT_FOUND, true,
         startFailureReason(ERROR_FILE_NOT_FOUND)},
        {"access denied", ERROR_ACCESS_DENIED, 0, 0, false, startFailureReason(ERROR_ACCESS_DENIED)},
        {"cancelled, with no prompt", ERROR_CANCELLED, 0, 0, false, startFailureReason(ERROR_CANCELLED)},
    };
    const std::wstring folder = L"C:\\Games\\Tom & Jerry %PATH%";
    const rt::Command command = launcher::composeCommand(folder, launcher::withoutFBlend);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        created = Seam{};
        created.error = c.createError;
        elevated = Seam{};
        elevated.id = c.elevateId;
        elevated.error = c.elevateError;
        std::string outcome;
        try {
            outcome = std::to_string(rt::win32::start(command, folder, createStandIn, elevateStandIn));
        } catch (const rt::Error& error) {
            outcome = error.what();
        }
        const bool started = c.outcome.find_first_not_of("0123456789") == std::string::npos;
        EXPECT_EQ(outcome,
                  started ? c.outcome : "The game could not be started: " + utf8(command.program) + ": " + c.outcome);
        EXPECT_EQ(created.calls, 1);
        EXPECT_EQ(elevated.calls, c.elevates ? 1 : 0);
        for (const Seam* seam : {&created, &elevated}) {
            if (seam->calls == 0) continue;
            EXPECT_EQ(seam->command.program, command.program);
            EXPECT_EQ(seam->command.arguments, command.arguments);
            EXPECT_EQ(seam->folder, folder + L"\\");  // as Windows must be given it
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--probe") return probe();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
