// Starting the game for real: the stand-in game, started by rt::shell from folders with
// hostile names, records how it was started.
//
// rt::shell starts the game in the launcher's own folder, which is where its executable is.
// To test that honestly this test program copies itself into each hostile folder beside the
// stand-in and runs that copy with --as-launcher: the copy starts the game the way PLAY does,
// reaps it, and says what it did; the test then reads the stand-in's record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/launch.h"
#include "platform/runtime.h"
#include "platform/posix/posix_process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The stand-in game's executable, from --standin=<path>.
fs::path standin;

// The name the copied test program has in a hostile folder.
constexpr const char* launcherName = "kestal-launcher";

fs::path u8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A stand-in's record or a launcher copy's report: each key's values, in order.
std::map<std::string, std::vector<std::string>> parse(const std::string& text) {
    std::map<std::string, std::vector<std::string>> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)].push_back(line.substr(equals + 1));
    }
    return values;
}

// The records the stand-in wrote into `folder`.
std::vector<fs::path> recordsIn(const fs::path& folder) {
    std::vector<fs::path> records;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".txt") records.push_back(entry.path());
    return records;
}

// Every file or folder named "pwned" under `folder`.
std::vector<fs::path> pwnedUnder(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename() == "pwned") found.push_back(entry.path());
    return found;
}

// A fresh temporary folder, removed again at the end of the test.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        std::string name = (fs::temp_directory_path() / "kestal-process-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = fs::canonical(name);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Runs `program --as-launcher <mode>` in `workingDirectory` with the stand-in's records going
// to `records`, its standard output into `output`; returns its exit status.
int runLauncherCopy(const fs::path& program, launcher::LaunchMode mode, const fs::path& workingDirectory,
                    const fs::path& records, const fs::path& output) {
    std::vector<std::string> environment{"KESTAL_STANDIN_DIR=" + records.string()};
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::strncmp(*variable, "KESTAL_STANDIN_", 15) != 0) environment.emplace_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    std::string path = program.string(), flag = "--as-launcher", modeText = std::to_string(mode);
    char* argv[] = {path.data(), flag.data(), modeText.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int failure = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) return -failure;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct HostileFolder {
    const char* name;  // UTF-8, may contain '/' for nested folders
    launcher::LaunchMode mode;
};

const HostileFolder hostileFolders[] = {
    {"with  two blanks and a trailing blank ", launcher::withFBlend},
    {"it's a quote", launcher::withoutFBlend},
    {"say \"cheese\"", launcher::withFBlend},
    {"$(touch pwned)", launcher::withoutFBlend},
    {"`touch pwned`", launcher::withFBlend},
    {"semi;colon & ampersand && touch pwned", launcher::withoutFBlend},
    {"Spiele ü 日本", launcher::withFBlend},
    {"-base", launcher::withoutFBlend},
    // Longer than any first guess of the path's size: appPath must read it whole.
    {"long aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
     "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb/ü",
     launcher::withFBlend},
};

TEST(Shell, StartsTheGameFromHostileFoldersAsItIsAndLeavesNoZombie) {
    ASSERT_TRUE(fs::is_regular_file(standin)) << "run with --standin=<the stand-in game>";
    for (const HostileFolder& hostile : hostileFolders) {
        SCOPED_TRACE(hostile.name);
        TemporaryFolder base;
        const fs::path folder = base.path() / u8(hostile.name);
        const fs::path records = base.path() / "records", elsewhere = base.path() / "elsewhere";
        for (const fs::path& made : {folder, records, elsewhere}) fs::create_directories(made);
        fs::copy_file(standin, folder / "kestal.exe");
        fs::copy_file(standin, folder / "kestal_non_fblend.exe");
        fs::copy_file("/proc/self/exe", folder / launcherName);

        const fs::path output = base.path() / "launcher.txt";
        ASSERT_EQ(runLauncherCopy(folder / launcherName, hostile.mode, elsewhere, records, output), 0)
            << readFile(output);

        const auto report = parse(readFile(output));
        const std::vector<fs::path> found = recordsIn(records);
        ASSERT_EQ(found.size(), 1u) << "exactly one game starts";
        auto record = parse(readFile(found[0]));
        const std::string program = launcher::composeCommand(folder.native(), hostile.mode).program;

        EXPECT_EQ(report.at("appPath"), std::vector<std::string>{folder.native()}) << "no trailing separator";
        EXPECT_EQ(record["program"], std::vector<std::string>{program});
        EXPECT_EQ(record["arg"], (std::vector<std::string>{"-base", "brenik"}));
        EXPECT_EQ(record["cwd"], std::vector<std::string>{folder.native()}) << "the launcher's folder, not its cwd";
        EXPECT_EQ(record["fd"], (std::vector<std::string>{"0", "1", "2"}));
        EXPECT_EQ(record["pid"], report.at("pid")) << "rt::shell returns the game's pid";
        EXPECT_EQ(record["sid"], record["pid"]) << "the game leads its own session";
        EXPECT_EQ(record["sigblk"], std::vector<std::string>{"0000000000000000"});
        EXPECT_EQ(record["sigign"], std::vector<std::string>{"0000000000000000"});
        EXPECT_EQ(pwnedUnder(base.path()), std::vector<fs::path>{});
        EXPECT_EQ(pwnedUnder(fs::current_path()), std::vector<fs::path>{});
    }
}

struct Unstartable {
    const char* what;
    const char* content;  // nullptr: no file at all
    fs::perms permissions;
    const char* reason;
};

const Unstartable unstartable[] = {
    {"missing", nullptr, fs::perms::none, "No such file or directory"},
    // Even root can't run a file that has no execute bit.
    {"not executable", "#!/bin/sh\ntouch pwned\n", static_cast<fs::perms>(0644), "Permission denied"},
    {"not a program", "\x01\x02\x03 no magic number, no interpreter line; touch pwned\n", static_cast<fs::perms>(0755),
     "Exec format error"},
};

TEST(Shell, GameThatCanNotStartIsNamedWithTheSystemsReasonAndNothingStarts) {
    for (const Unstartable& game : unstartable) {
        SCOPED_TRACE(game.what);
        TemporaryFolder base;
        const fs::path folder = base.path() / "my games", records = base.path() / "records";
        fs::create_directories(folder);
        fs::create_directories(records);
        const fs::path program = folder / "kestal.exe";
        if (game.content != nullptr) {
            std::ofstream(program, std::ios::binary) << game.content;
            fs::permissions(program, game.permissions);
        }
        setenv("KESTAL_STANDIN_DIR", records.c_str(), 1);

        try {
            rt::shell(launcher::composeCommand(folder.native(), launcher::withFBlend));
            ADD_FAILURE() << "rt::shell returned";
        } catch (const rt::Error& error) {
            EXPECT_STREQ(error.what(),
                         ("The game could not be started: " + program.native() + ": " + game.reason).c_str());
        }
        unsetenv("KESTAL_STANDIN_DIR");
        EXPECT_FALSE(posix::reapStartedGames()) << "nothing to wait for";
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child was made";
        EXPECT_EQ(recordsIn(records), std::vector<fs::path>{});
        EXPECT_EQ(pwnedUnder(base.path()), std::vector<fs::path>{});
        EXPECT_EQ(pwnedUnder(fs::current_path()), std::vector<fs::path>{});
    }
}

TEST(AppPath, IsTheFolderOfTheRunningProgram) {
    const std::string folder = rt::appPath();
    EXPECT_EQ(fs::path(folder), fs::canonical("/proc/self/exe").parent_path());
    EXPECT_NE(folder.back(), '/');
}

// The launcher's part in a copy of this program: starts the game as PLAY does, from a caller
// with an inheritable descriptor, a blocked and an ignored signal; reaps it; reports on stdout.
int actAsLauncher(launcher::LaunchMode mode) {
    const int inherited = open("/dev/null", O_RDONLY);  // without O_CLOEXEC
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    if (inherited < 3) return 10;

    long pid = 0;
    try {
        pid = rt::shell(launcher::composeCommand(rt::appPath(), mode));
    } catch (const rt::Error& error) {
        std::printf("error=%s\n", error.what());
        return 11;
    }
    std::printf("appPath=%s\npid=%ld\n", rt::appPath().c_str(), pid);

    // The stand-in ends at once; give it up to ten seconds.
    for (int tries = 0; posix::reapStartedGames(); ++tries) {
        if (tries == 1000) {
            std::printf("error=the game was not reaped\n");
            return 12;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD) {
        std::printf("error=a child is left\n");
        return 13;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--as-launcher") == 0)
        return actAsLauncher(static_cast<launcher::LaunchMode>(std::atoi(argv[2])));
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--standin=", 10) == 0) standin = argv[i] + 10;
    return RUN_ALL_TESTS();
}
