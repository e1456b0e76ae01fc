// Starting the game for real: the stand-in game, started by rt::shell from folders with
// hostile names, records how it was started.
//
// rt::shell starts the game in the launcher's own folder, which is where its executable is.
// To test that honestly this test program copies itself into each hostile folder beside the
// stand-in and runs that copy with --as-launcher: the copy starts the game the way PLAY does,
// reaps it, and says what it did; the test then reads the stand-in's record.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "launcher/launch.h"
#include "platform/posix/posix_process.h"
#include "platform/runtime.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The stand-in game's executable, from --standin=<path>; the real launcher, from --launcher=<path>.
fs::path standin, realLauncher;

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

// The environment for a launcher copy: this one's, with the stand-in's records going to `records`,
// and, as a desktop and a shell leave them for a launcher started from `folder`, a startup
// notification's ID and PWD and OLDPWD.
std::vector<std::string> launcherEnvironment(const fs::path& records, const fs::path& folder = "/") {
    std::vector<std::string> environment{"KESTAL_STANDIN_DIR=" + records.string(), "PWD=" + folder.string(),
                                         "OLDPWD=" + folder.parent_path().string(),
                                         "DESKTOP_STARTUP_ID=kestal-test_TIME1234"};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view name(*variable, std::strcspn(*variable, "="));
        if (!name.starts_with("KESTAL_STANDIN_") && name != "PWD" && name != "OLDPWD" && name != "DESKTOP_STARTUP_ID")
            environment.emplace_back(*variable);
    }
    return environment;
}

// Starts `argv` with `environment` after the file actions `prepare` adds, and waits for it:
// its exit status, 128 + the signal that ended it, or minus the reason it didn't start.
template <typename Prepare>
int runToEnd(std::vector<std::string> argv, std::vector<std::string> environment, Prepare prepare) {
    std::vector<char*> args, envp;
    for (std::string& argument : argv) args.push_back(argument.data());
    for (std::string& variable : environment) envp.push_back(variable.data());
    args.push_back(nullptr);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    prepare(actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // nothing of whoever runs the tests
    // SIGPIPE at its default, whatever this test program was given.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int failure = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) return -failure;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A chain of folders whose path is longer than PATH_MAX, made, filled and removed through
// descriptors, since no call takes its whole path.
class DeepFolder {
  public:
    explicit DeepFolder(const fs::path& base) : folders_{open(base.c_str(), O_DIRECTORY | O_CLOEXEC)} {
        while ((folders_.size() - 1) * component.size() <= PATH_MAX) {
            mkdirat(folders_.back(), component.c_str(), 0755);
            folders_.push_back(openat(folders_.back(), component.c_str(), O_DIRECTORY | O_CLOEXEC));
        }
    }
    DeepFolder(const DeepFolder&) = delete;
    DeepFolder& operator=(const DeepFolder&) = delete;
    ~DeepFolder() {
        for (const int file : opened_) close(file);
        for (const std::string& name : files_) unlinkat(folders_.back(), name.c_str(), 0);
        for (std::size_t i = folders_.size() - 1; i > 0; --i) {
            close(folders_[i]);
            unlinkat(folders_[i - 1], component.c_str(), AT_REMOVEDIR);
        }
        close(folders_[0]);
    }

    // Copies `file` into the innermost folder as `name`, executable.
    void copyIn(const fs::path& file, const std::string& name) {
        const std::string content = readFile(file);
        const int out = openat(folders_.back(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
        files_.push_back(name);
        ASSERT_EQ(write(out, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        close(out);
    }

    // A path that names the file `name` in the innermost folder, through a descriptor of
    // this process's, open while this object lives.
    fs::path reachable(const std::string& name) {
        opened_.push_back(openat(folders_.back(), name.c_str(), O_RDONLY | O_CLOEXEC));
        return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(opened_.back());
    }

  private:
    inline static const std::string component = std::string(250, 'd');
    std::vector<int> folders_;  // the base's descriptor, then each folder's
    std::vector<std::string> files_;
    std::vector<int> opened_;
};

// What the descriptor is open on ("/dev/null", "pipe:[...]"), or "closed".
std::string openOn(int descriptor) {
    std::error_code failed;
    const fs::path target = fs::read_symlink("/proc/self/fd/" + std::to_string(descriptor), failed);
    return failed ? "closed" : target.string();
}

// "ignored" or "default": what SIGPIPE does in this process.
std::string sigpipeDisposition() {
    struct sigaction action {};
    sigaction(SIGPIPE, nullptr, &action);
    return action.sa_handler == SIG_IGN ? "ignored" : action.sa_handler == SIG_DFL ? "default" : "handled";
}

// Runs `program --as-launcher <mode>` in the folder reached by `chdirs` (each relative to the
// one before), with the stand-in's records going to `records`, stdin from the file `input`,
// stdout into `output`, stderr into `errors`; returns its exit status.
int runLauncherCopy(const fs::path& program, launcher::LaunchMode mode, const std::vector<fs::path>& chdirs,
                    const fs::path& records, const fs::path& input, const fs::path& output, const fs::path& errors) {
    std::ofstream(input) << "what the user types next\n";
    return runToEnd(
        {program.string(), "--as-launcher", std::to_string(mode)},
        launcherEnvironment(records, chdirs.empty() ? fs::path("/") : chdirs.back()),
        [&](posix_spawn_file_actions_t& actions) {
            for (const fs::path& folder : chdirs) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
            posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        });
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

        const fs::path input = base.path() / "terminal.txt", output = base.path() / "launcher.txt",
                       errors = base.path() / "errors.txt";
        ASSERT_EQ(runLauncherCopy(folder / launcherName, hostile.mode, {elsewhere}, records, input, output, errors), 0)
            << readFile(output) << readFile(errors);

        const auto report = parse(readFile(output));
        const std::vector<fs::path> found = recordsIn(records);
        ASSERT_EQ(found.size(), 1u) << "exactly one game starts";
        auto record = parse(readFile(found[0]));
        const std::string program = launcher::composeCommand(folder.native(), hostile.mode).program;

        EXPECT_EQ(report.at("appPath"), std::vector<std::string>{folder.native()}) << "no trailing separator";
        EXPECT_EQ(record["program"], std::vector<std::string>{program});
        EXPECT_EQ(record["arg"], (std::vector<std::string>{"-base", "brenik"}));
        EXPECT_EQ(record["cwd"], std::vector<std::string>{folder.native()}) << "the launcher's folder, not its cwd";
        EXPECT_EQ(record["env"], std::vector<std::string>{"PWD=" + folder.native()})
            << "PWD names the game's folder; no OLDPWD, and the launcher's startup notification is its own";
        EXPECT_EQ(record["fd"], (std::vector<std::string>{"0", "1", "2"}));
        EXPECT_EQ(record["stdin"], std::vector<std::string>{"/dev/null"}) << "not the user's terminal";
        EXPECT_EQ(record["stdout"], std::vector<std::string>{output.native()}) << "the launcher's";
        EXPECT_EQ(record["stderr"], std::vector<std::string>{errors.native()}) << "the launcher's";
        EXPECT_EQ(record["pid"], report.at("pid")) << "rt::shell returns the game's pid";
        EXPECT_EQ(record["sid"], record["pid"]) << "the game leads its own session";
        EXPECT_EQ(record["sigblk"], std::vector<std::string>{"0000000000000000"});
        EXPECT_EQ(report.at("sigpipe"), std::vector<std::string>{"ignored"}) << "in the launcher";
        EXPECT_EQ(record["sigign"], std::vector<std::string>{"0000000000000000"}) << "SIGPIPE too";
        EXPECT_EQ(pwnedUnder(base.path()), std::vector<fs::path>{});
        EXPECT_EQ(pwnedUnder(fs::current_path()), std::vector<fs::path>{});
    }
}

// What a test puts where the game should be.
enum class Put { nothing, file, folder, fifo, deviceLink };

struct Unstartable {
    const char* what;
    Put put;
    const char* content;  // of a file: "" is this program without its loader
    fs::perms permissions;
    const char* reason;  // "@" stands for the interpreters' folder, in content too
};

// The interpreters the scripts of the cases below name, in a folder without blanks (a "#!"
// line ends its interpreter's name at one): a folder, a data file, and a data file with its
// execute bits set.
constexpr const char* interpreterFolder = "sh-folder";
constexpr const char* interpreterData = "sh-data";
constexpr const char* interpreterNonsense = "sh-nonsense";

const Unstartable unstartable[] = {
    // The one a launcher unpacked into a folder of its own meets: it says what to do.
    {"missing", Put::nothing, nullptr, fs::perms::none,
     "No such file or directory; the launcher looks for the game beside itself, so move kestal-launcher into the "
     "game's folder"},
    // Even root can't run a file that has no execute bit.
    {"not executable", Put::file, "#!/bin/sh\ntouch pwned\n", static_cast<fs::perms>(0644),
     "it is not executable (no execute permission for this user)"},
    {"not a program", Put::file, "\x01\x02\x03 no magic number, no interpreter line; touch pwned\n",
     static_cast<fs::perms>(0755), "Exec format error"},
    // The system says "No such file or directory" for these, of a file that exists.
    {"script without its interpreter", Put::file, "#!/nonexistent/kestal-sh -e\ntouch pwned\n",
     static_cast<fs::perms>(0755), "its interpreter /nonexistent/kestal-sh is missing"},
    {"script without its interpreter, blanks after #!", Put::file, "#! \t/nonexistent/kestal-sh\ntouch pwned\n",
     static_cast<fs::perms>(0755), "its interpreter /nonexistent/kestal-sh is missing"},
    {"script with Windows line breaks", Put::file, "#!/bin/sh\r\ntouch pwned\r\n", static_cast<fs::perms>(0755),
     "its first line names the interpreter /bin/sh with a Windows line break (CR) on the end, and no such program "
     "exists"},
    {"program without its loader", Put::file, "", static_cast<fs::perms>(0755),
     "the loader or interpreter it needs to run is missing"},
    // The system says "Permission denied" for these.
    {"a folder", Put::folder, nullptr, static_cast<fs::perms>(0755), "it is a folder, not a program"},
    {"a FIFO", Put::fifo, nullptr, static_cast<fs::perms>(0755), "it is a FIFO, not a regular file"},
    {"a link to a device", Put::deviceLink, nullptr, fs::perms::none, "it is a character device, not a regular file"},
    {"script naming a folder", Put::file, "#!@/sh-folder\ntouch pwned\n", static_cast<fs::perms>(0755),
     "its interpreter @/sh-folder is a folder, not a program"},
    {"script naming a data file", Put::file, "#!@/sh-data -e\ntouch pwned\n", static_cast<fs::perms>(0755),
     "its interpreter @/sh-data is not executable (no execute permission for this user)"},
    // The system says "Exec format error" for this one, of a file that is a script.
    {"script naming an executable data file", Put::file, "#!@/sh-nonsense\ntouch pwned\n", static_cast<fs::perms>(0755),
     "its interpreter @/sh-nonsense is not a program the system can run"},
};

// `text` with each "@" replaced by `folder`.
std::string placed(std::string text, const fs::path& folder) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + folder.native().size()))
        text.replace(at, 1, folder.native());
    return text;
}

// This program with the loader it names replaced by one that does not exist, as a game built
// for a system without its loader is: the content of the "program without its loader" case.
std::string withoutLoader() {
    std::string program = readFile("/proc/self/exe");
    for (const std::string loader : {"/lib64/ld-linux-x86-64.so.2", "/lib/ld-linux-aarch64.so.1"}) {
        if (const std::size_t at = program.find(loader); at != std::string::npos) {
            program.replace(at, loader.size(), std::string(loader.size() - 1, 'x').insert(0, "/"));
            return program;
        }
    }
    return "";
}

// Writes `content` into `file` with `permissions`.
void writeFile(const fs::path& file, const std::string& content, fs::perms permissions) {
    std::ofstream(file, std::ios::binary) << content;
    fs::permissions(file, permissions);
}

// Starts the game from `folder` as PLAY does, which must fail with `reason` for its program,
// and checks that nothing started.
void expectNotStarted(const fs::path& folder, const fs::path& records, const std::string& reason) {
    const fs::path program = folder / "kestal.exe";
    setenv("KESTAL_STANDIN_DIR", records.c_str(), 1);
    try {
        rt::shell(launcher::composeCommand(folder.native(), launcher::withFBlend));
        ADD_FAILURE() << "rt::shell returned";
    } catch (const rt::Error& error) {
        EXPECT_STREQ(error.what(), ("The game could not be started: " + program.native() + ": " + reason).c_str());
    }
    unsetenv("KESTAL_STANDIN_DIR");
    EXPECT_FALSE(posix::reapStartedGames()) << "nothing to wait for";
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child was made";
    EXPECT_EQ(recordsIn(records), std::vector<fs::path>{});
    EXPECT_EQ(pwnedUnder(folder.parent_path()), std::vector<fs::path>{});
    EXPECT_EQ(pwnedUnder(fs::current_path()), std::vector<fs::path>{});
}

TEST(Shell, GameThatCanNotStartIsNamedWithTheSystemsReasonAndNothingStarts) {
    for (const Unstartable& game : unstartable) {
        SCOPED_TRACE(game.what);
        TemporaryFolder base;
        const fs::path folder = base.path() / "my games", records = base.path() / "records",
                       interpreters = base.path() / "interpreters";
        for (const fs::path& made : {folder, records, interpreters / interpreterFolder}) fs::create_directories(made);
        writeFile(interpreters / interpreterData, "#!/bin/sh\ntouch pwned\n", static_cast<fs::perms>(0644));
        writeFile(interpreters / interpreterNonsense, "\x01\x02\x03 touch pwned\n", static_cast<fs::perms>(0755));
        const fs::path program = folder / "kestal.exe";
        switch (game.put) {
            case Put::nothing:
                break;
            case Put::file: {
                const std::string content =
                    *game.content != '\0' ? placed(game.content, interpreters) : withoutLoader();
                ASSERT_FALSE(content.empty()) << "no known loader is named in this program";
                writeFile(program, content, game.permissions);
                break;
            }
            case Put::folder:
                fs::create_directory(program);
                fs::permissions(program, game.permissions);
                break;
            case Put::fifo:
                ASSERT_EQ(mkfifo(program.c_str(), static_cast<mode_t>(game.permissions)), 0) << std::strerror(errno);
                break;
            case Put::deviceLink:
                fs::create_symlink("/dev/null", program);
                break;
        }
        expectNotStarted(folder, records, placed(game.reason, interpreters));
    }
}

// The exit status of a child process that skips its checks.
constexpr int skipped = 77;

// Runs `check` in a child process, which may change what a process has for good (its mounts,
// its user, its limits) without touching this one, and fails the test where the child's checks
// failed (it prints their failures as they happen). A child that exits with `skipped` skips the
// test, having said why.
void inChildProcess(const std::function<void()>& check) {
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
        check();
        std::fflush(nullptr);
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == skipped) GTEST_SKIP() << "skipped in the child process (above)";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the checks in the child process failed (above)";
}

// Mounts a tmpfs noexec on `at` in a mount namespace of this process's own, its mounts
// private, so that no other process on the machine sees it; empty, or why it couldn't.
std::string mountNoexec(const fs::path& at) {
    fs::create_directory(at);
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making the mounts private: ") + std::strerror(errno);
    if (mount("kestal-noexec", at.c_str(), "tmpfs", MS_NOEXEC | MS_NOSUID, "size=64m") != 0)
        return "mount -t tmpfs -o noexec: " + std::string(std::strerror(errno));
    return "";
}

TEST(Shell, GameOrInterpreterOnANoexecMountIsSaidToBeThere) {
    ASSERT_TRUE(fs::is_regular_file(standin)) << "run with --standin=<the stand-in game>";
    TemporaryFolder base;
    const fs::path mounted = base.path() / "noexec", records = base.path() / "records",
                   scripts = base.path() / "scripts";
    fs::create_directories(records);
    fs::create_directories(scripts);
    // NOTE: in a child, as the mount namespace is the whole process's: this one's executable
    // could no longer be found by its path in it when it runs in a chroot.
    inChildProcess([&] {
        if (const std::string failed = mountNoexec(mounted); !failed.empty()) {
            std::printf("no noexec file system to start from: this test may not mount one (%s)\n", failed.c_str());
            _exit(skipped);
        }
        fs::copy_file(standin, mounted / "kestal.exe");
        fs::copy_file("/bin/sh", mounted / "sh");
        writeFile(scripts / "kestal.exe", "#!" + (mounted / "sh").native() + "\ntouch pwned\n",
                  static_cast<fs::perms>(0755));
        {
            SCOPED_TRACE("the game on the mount");
            expectNotStarted(mounted, records, "it is on a file system mounted noexec, which forbids running programs");
        }
        {
            SCOPED_TRACE("the game's interpreter on the mount");
            expectNotStarted(scripts, records,
                             "its interpreter " + (mounted / "sh").native() +
                                 " is on a file system mounted noexec, which forbids running programs");
        }
    });
}

TEST(Shell, AtTheUsersLimitOnProcessesSaysWhatTheRefusalMeans) {
    inChildProcess([] {
        // NOTE: root is exempt from the limit: the child becomes nobody first.
        if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            std::printf("cannot become the user nobody to be limited: %s\n", std::strerror(errno));
            _exit(skipped);
        }
        const rlimit one{1, 1};  // this process is the one
        ASSERT_EQ(setrlimit(RLIMIT_NPROC, &one), 0) << std::strerror(errno);
        const std::string folder = rt::appPath();
        try {
            rt::shell(launcher::composeCommand(folder, launcher::withFBlend));
            ADD_FAILURE() << "rt::shell returned";
        } catch (const rt::Error& error) {
            EXPECT_STREQ(error.what(), ("The game could not be started: " + folder +
                                        "/kestal.exe: the system refuses this user another process: the limit on "
                                        "processes is reached")
                                           .c_str());
        }
    });
}

// A file that the launcher takes for a Windows program where `signature` is "PE\0\0": "MZ",
// then at 0x3C the offset of the signature, 0x40, where it follows; the code is missing, so it
// runs nowhere.
std::string windowsProgram(std::string_view signature) {
    std::string program = "MZ" + std::string(0x3A, '\0') + std::string("\x40\0\0\0", 4);
    return program.append(signature).append(64, '\x90');
}

// True when this system runs Windows programs itself: binfmt_misc has an entry for "MZ" files.
bool systemRunsWindowsPrograms() {
    std::error_code failed;
    for (const auto& entry : fs::directory_iterator("/proc/sys/fs/binfmt_misc", failed)) {
        const std::string text = readFile(entry.path());
        if (text.starts_with("enabled") && text.find("magic 4d5a") != std::string::npos) return true;
    }
    return false;
}

// PATH with `folder` alone, while the object lives.
class PathOf {
  public:
    explicit PathOf(const fs::path& folder) : old_(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "") {
        setenv("PATH", folder.c_str(), 1);
    }
    PathOf(const PathOf&) = delete;
    PathOf& operator=(const PathOf&) = delete;
    ~PathOf() { setenv("PATH", old_.c_str(), 1); }

  private:
    std::string old_;
};

TEST(Shell, AWindowsGameGoesThroughTheWineOnPathAndNothingElseDoes) {
    ASSERT_TRUE(fs::is_regular_file(standin)) << "run with --standin=<the stand-in game>";
    if (systemRunsWindowsPrograms()) GTEST_SKIP() << "binfmt_misc runs Windows programs here: Wine is never asked";
    const std::string notWindows = "Exec format error";
    struct Case {
        const char* what;
        std::string game;    // the file put as kestal.exe; empty: the stand-in, a program of this system
        bool wine;           // a stand-in wine is on PATH
        const char* reason;  // why nothing started; nullptr: it started
    };
    const Case cases[] = {
        {"a Windows game", windowsProgram(std::string("PE\0\0", 4)), true, nullptr},
        {"a game of this system", "", true, nullptr},
        {"a Windows game without Wine", windowsProgram(std::string("PE\0\0", 4)), false,
         "it is a Windows program, and Wine, which runs Windows programs on Linux, is not installed (Debian: apt "
         "install "
         "wine)"},
        {"an MS-DOS program", windowsProgram("NE\0\0"), true, notWindows.c_str()},
        {"MZ, cut before the signature", windowsProgram(std::string("PE\0\0", 4)).substr(0, 0x42), true,
         notWindows.c_str()},
        {"MZ alone", "MZ", true, notWindows.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder base;
        const fs::path folder = base.path() / "game folder", records = base.path() / "records",
                       bin = base.path() / "wine's bin";
        for (const fs::path& made : {folder, records, bin}) fs::create_directories(made);
        if (c.wine) fs::copy_file(standin, bin / "wine");
        if (c.game.empty())
            fs::copy_file(standin, folder / "kestal.exe");
        else
            writeFile(folder / "kestal.exe", c.game, static_cast<fs::perms>(0755));
        const PathOf path(bin);
        if (c.reason != nullptr) {
            expectNotStarted(folder, records, c.reason);
            continue;
        }
        fs::copy_file("/proc/self/exe", folder / launcherName);
        const fs::path input = base.path() / "terminal.txt", output = base.path() / "launcher.txt",
                       errors = base.path() / "errors.txt";
        ASSERT_EQ(
            runLauncherCopy(folder / launcherName, launcher::withFBlend, {base.path()}, records, input, output, errors),
            0)
            << readFile(output) << readFile(errors);
        const std::vector<fs::path> found = recordsIn(records);
        ASSERT_EQ(found.size(), 1u) << "exactly one program starts";
        auto record = parse(readFile(found[0]));
        const std::string game = (folder / "kestal.exe").native();
        if (c.game.empty()) {
            EXPECT_EQ(record["program"], std::vector<std::string>{game}) << "started itself, not through Wine";
            continue;
        }
        EXPECT_EQ(record["program"], std::vector<std::string>{(bin / "wine").native()});
        EXPECT_EQ(record["arg"], (std::vector<std::string>{game, "-base", "brenik"}));
        EXPECT_EQ(record["cwd"], std::vector<std::string>{folder.native()});
        EXPECT_EQ(record["fd"], (std::vector<std::string>{"0", "1", "2"}));
        EXPECT_EQ(record["stdin"], std::vector<std::string>{"/dev/null"});
        EXPECT_EQ(record["sid"], record["pid"]) << "Wine leads a session of its own";
        EXPECT_EQ(record["env"], std::vector<std::string>{"PWD=" + folder.native()});
    }
}

TEST(AppPath, IsTheFolderOfTheRunningProgram) {
    const std::string folder = rt::appPath();
    EXPECT_EQ(fs::path(folder), fs::canonical("/proc/self/exe").parent_path());
    EXPECT_NE(folder.back(), '/');
}

TEST(Shell, LauncherInAFolderBeyondPathMaxSaysTheGameCouldNotBeStarted) {
    TemporaryFolder base;
    const fs::path records = base.path() / "records";
    fs::create_directories(records);
    DeepFolder deep(base.path());
    deep.copyIn("/proc/self/exe", launcherName);
    deep.copyIn(standin, "kestal.exe");

    const fs::path input = base.path() / "terminal.txt", output = base.path() / "launcher.txt",
                   errors = base.path() / "errors.txt";
    // NOTE: started there through a descriptor, from a shorter working directory: GoogleTest
    // reads the working directory as this program starts and gives up beyond PATH_MAX.
    EXPECT_EQ(runLauncherCopy(deep.reachable(launcherName), launcher::withFBlend, {base.path()}, records, input, output,
                              errors),
              11)
        << readFile(output) << readFile(errors);
    EXPECT_EQ(
        parse(readFile(output))["error"],
        std::vector<std::string>{"The game could not be started: the launcher's own folder is unknown: /proc/self/exe: "
                                 "File name too long"});
    EXPECT_EQ(recordsIn(records), std::vector<fs::path>{});
}

// How a test gives the launcher one of descriptors 0-2.
enum class Given { file, closed, brokenPipe };

struct StartedWith {
    const char* what;
    Given descriptors[3];
};

const StartedWith startedWith[] = {
    {"stdin closed", {Given::closed, Given::file, Given::file}},
    {"stdout closed", {Given::file, Given::closed, Given::file}},
    {"stderr closed", {Given::file, Given::file, Given::closed}},
    {"stdout and stderr closed", {Given::file, Given::closed, Given::closed}},
    {"all closed", {Given::closed, Given::closed, Given::closed}},
    {"stderr a broken pipe", {Given::file, Given::file, Given::brokenPipe}},
    {"stdin closed, stderr a broken pipe", {Given::closed, Given::file, Given::brokenPipe}},
};

TEST(PrepareProcess, PutsClosedStandardDescriptorsOnDevNullAndSurvivesABrokenStderr) {
    for (const StartedWith& start : startedWith) {
        SCOPED_TRACE(start.what);
        TemporaryFolder base;
        const fs::path given = base.path() / "given.txt", report = base.path() / "report.txt";
        std::ofstream(given) << "given\n";
        int pipeEnds[2];
        ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
        close(pipeEnds[0]);  // nobody reads: a write gets EPIPE, and SIGPIPE unless ignored

        const int status =
            runToEnd({"/proc/self/exe", "--as-prepared-launcher", report.string()}, launcherEnvironment(base.path()),
                     [&](posix_spawn_file_actions_t& actions) {
                         for (int descriptor = 0; descriptor <= 2; ++descriptor) {
                             switch (start.descriptors[descriptor]) {
                                 case Given::file:
                                     posix_spawn_file_actions_addopen(&actions, descriptor, given.c_str(), O_RDWR, 0);
                                     break;
                                 case Given::closed:
                                     posix_spawn_file_actions_addclose(&actions, descriptor);
                                     break;
                                 case Given::brokenPipe:
                                     posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], descriptor);
                                     break;
                             }
                         }
                     });
        close(pipeEnds[1]);
        ASSERT_EQ(status, 0) << "128 + 13 is SIGPIPE";

        auto facts = parse(readFile(report));
        EXPECT_EQ(facts["next"], std::vector<std::string>{"3"}) << "the first descriptor opened after the start";
        for (int descriptor = 0; descriptor <= 2; ++descriptor) {
            SCOPED_TRACE(descriptor);
            const std::vector<std::string> on = facts["fd" + std::to_string(descriptor)];
            ASSERT_EQ(on.size(), 1u);
            switch (start.descriptors[descriptor]) {
                case Given::file:
                    EXPECT_EQ(on[0], given.native()) << "left as it was";
                    break;
                case Given::closed:
                    EXPECT_EQ(on[0], "/dev/null");
                    break;
                case Given::brokenPipe:
                    EXPECT_EQ(on[0].rfind("pipe:", 0), 0u) << on[0];
                    break;
            }
        }
        const bool brokenStderr = start.descriptors[2] == Given::brokenPipe;
        EXPECT_EQ(facts["stderr"], std::vector<std::string>{brokenStderr ? std::strerror(EPIPE) : "written"});
        EXPECT_EQ(facts["sigpipe"], std::vector<std::string>{"ignored"});
    }
}

// This process's environment without any display, and SDL (for the SDL build) held to X11.
std::vector<std::string> environmentWithoutDisplay() {
    std::vector<std::string> environment{"SDL_VIDEODRIVER=x11"};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view text = *variable;
        if (!text.starts_with("DISPLAY=") && !text.starts_with("WAYLAND_DISPLAY=") &&
            !text.starts_with("SDL_VIDEODRIVER="))
            environment.emplace_back(text);
    }
    return environment;
}

// The real launcher, with no display to open: it says so on a stderr whose reader is gone
// and still ends with status 1, not by SIGPIPE; with stderr closed it ends the same way.
TEST(Launcher, WithoutADisplayEndsWithStatusOneWhateverItsStderrIs) {
    ASSERT_TRUE(fs::is_regular_file(realLauncher)) << "run with --launcher=<the launcher>";
    const std::vector<std::string> environment = environmentWithoutDisplay();
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "stderr closed" : "stderr a broken pipe");
        int pipeEnds[2];
        ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
        close(pipeEnds[0]);
        const int status = runToEnd({realLauncher.string()}, environment, [&](posix_spawn_file_actions_t& actions) {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            if (closed)
                posix_spawn_file_actions_addclose(&actions, 2);
            else
                posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
        });
        close(pipeEnds[1]);
        EXPECT_EQ(status, 1) << "128 + 13 is SIGPIPE";
    }
}

TEST(Launcher, WithNoDisplayToOpenSaysWhichOneItTried) {
    ASSERT_TRUE(fs::is_regular_file(realLauncher)) << "run with --launcher=<the launcher>";
    const std::vector<std::string> environment = environmentWithoutDisplay();
    const fs::path said = fs::temp_directory_path() / ("kestal-no-display-" + std::to_string(getpid()));
    struct Case {
        const char* display;  // nullptr: DISPLAY unset
        const char* named;    // what the reason must name
    };
    for (const Case& c : {Case{":987", "\":987\""}, Case{nullptr, "DISPLAY"}}) {
        SCOPED_TRACE(c.display != nullptr ? c.display : "unset");
        std::vector<std::string> with = environment;
        if (c.display != nullptr) with.push_back(std::string("DISPLAY=") + c.display);
        const int status = runToEnd({realLauncher.string()}, with, [&](posix_spawn_file_actions_t& actions) {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        });
        const std::string text = readFile(said);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(text.rfind("kestal-launcher: cannot open a window: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.named), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
    fs::remove(said);
}

// The start-up part in a copy of this program: prepares the process as the launcher's main
// does, then writes to the file `reportPath` what descriptors 0-2 are open on, which
// descriptor the next open gets, and what became of a line written to stderr.
int actAsPreparedLauncher(const char* reportPath) {
    if (!posix::prepareProcess()) return 9;
    const int report = open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::string text = "next=" + std::to_string(report) + "\n";
    for (int descriptor = 0; descriptor <= 2; ++descriptor)
        text += "fd" + std::to_string(descriptor) + "=" + openOn(descriptor) + "\n";
    text += "sigpipe=" + sigpipeDisposition() + "\n";
    std::fprintf(stderr, "kestal-launcher: a line for a stderr that may be gone\n");
    std::fflush(stderr);
    const bool written = write(2, "and one more\n", 13) == 13;
    text += std::string("stderr=") + (written ? "written" : std::strerror(errno)) + "\n";
    if (write(report, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 8;
    close(report);
    return 0;
}

// The launcher's part in a copy of this program: starts as the launcher does, then starts the
// game as PLAY does, from a caller with an inheritable descriptor, a blocked and an ignored
// signal; reaps it; reports on stdout.
int actAsLauncher(launcher::LaunchMode mode) {
    if (!posix::prepareProcess()) return 9;
    std::printf("sigpipe=%s\n", sigpipeDisposition().c_str());
    const int inherited = open("/dev/null", O_RDONLY);  // without O_CLOEXEC
    signal(SIGHUP, SIG_IGN);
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
    if (argc == 3 && std::strcmp(argv[1], "--as-prepared-launcher") == 0) return actAsPreparedLauncher(argv[2]);
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--standin=", 10) == 0) standin = argv[i] + 10;
        if (std::strncmp(argv[i], "--launcher=", 11) == 0) realLauncher = argv[i] + 11;
    }
    return RUN_ALL_TESTS();
}
