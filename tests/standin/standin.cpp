// A stand-in for the game: records how it was started, then ends or stays until told to stop.
//
// KESTAL_STANDIN_DIR   folder for the records: one file <pid>.txt per start, written whole
//                      (to a temporary name, then renamed). Unset: the record goes to stdout.
// KESTAL_STANDIN_STAY  when set, the stand-in keeps running until <dir>/stop exists.
//
// The record has one "key=value" line per fact: program, arg (one per argument), cwd,
// start_ns (CLOCK_MONOTONIC at the top of main), and on POSIX pid, sid, pgid, ppid, fd (one
// per open descriptor), stdin, stdout and stderr (what descriptors 0-2 are open on, from
// /proc/self/fd), sigblk and sigign (from /proc/self/status), and env (NAME=value) for each of
// PWD, OLDPWD and DESKTOP_STARTUP_ID that is set; on Windows cmdline (the raw command line)
// instead.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

long long monotonicNanoseconds() {
#ifdef _WIN32
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<long long>(static_cast<double>(now.QuadPart) * 1e9 / static_cast<double>(frequency.QuadPart));
#else
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
#endif
}

std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

#ifdef _WIN32
std::string utf8(const wchar_t* text) { return utf8(std::filesystem::path(text)); }
#else
// The value of a "Key:\tvalue" line of /proc/self/status.
std::string status(const std::string& key) {
    std::ifstream file("/proc/self/status");
    for (std::string line; std::getline(file, line);)
        if (line.rfind(key + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", key.size() + 1));
    return "";
}

// What the descriptor is open on ("/dev/null", "pipe:[...]"), or "closed".
std::string openOn(int descriptor) {
    std::error_code failed;
    const std::filesystem::path target =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), failed);
    return failed ? "closed" : target.string();
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const long long started = monotonicNanoseconds();
    std::ostringstream record;
    record << "start_ns=" << started << "\n";
    (void)argc;
#ifdef _WIN32
    (void)argv;
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    record << "cmdline=" << utf8(GetCommandLineW()) << "\n";
    wchar_t module[32768];
    GetModuleFileNameW(nullptr, module, 32768);
    record << "program=" << utf8(module) << "\n";
    for (int i = 1; i < count; ++i) record << "arg=" << utf8(args[i]) << "\n";
    LocalFree(args);
    const unsigned long pid = GetCurrentProcessId();
    record << "pid=" << pid << "\n";
#else
    record << "program=" << argv[0] << "\n";
    for (int i = 1; argv[i] != nullptr; ++i) record << "arg=" << argv[i] << "\n";
    const long pid = getpid();
    record << "pid=" << pid << "\nsid=" << getsid(0) << "\npgid=" << getpgid(0) << "\nppid=" << getppid() << "\n";
    if (DIR* fds = opendir("/proc/self/fd")) {
        const int own = dirfd(fds);
        while (dirent* entry = readdir(fds))
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own) record << "fd=" << entry->d_name << "\n";
        closedir(fds);
    }
    record << "stdin=" << openOn(0) << "\nstdout=" << openOn(1) << "\nstderr=" << openOn(2) << "\n";
    record << "sigblk=" << status("SigBlk") << "\nsigign=" << status("SigIgn") << "\n";
    for (const char* name : {"PWD", "OLDPWD", "DESKTOP_STARTUP_ID"})
        if (const char* value = std::getenv(name)) record << "env=" << name << "=" << value << "\n";
#endif
    record << "cwd=" << utf8(std::filesystem::current_path()) << "\n";

#ifdef _WIN32
    const wchar_t* dir = _wgetenv(L"KESTAL_STANDIN_DIR");  // not getenv: the folder may be non-ASCII
#else
    const char* dir = std::getenv("KESTAL_STANDIN_DIR");
#endif
    if (dir == nullptr) {
        std::fputs(record.str().c_str(), stdout);
        return 0;
    }
    const std::filesystem::path folder(dir);
    const std::filesystem::path temporary = folder / (std::to_string(pid) + ".tmp");
    std::ofstream(temporary, std::ios::binary) << record.str();
    std::filesystem::rename(temporary, folder / (std::to_string(pid) + ".txt"));

    if (std::getenv("KESTAL_STANDIN_STAY") != nullptr)
        while (!std::filesystem::exists(folder / "stop")) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
}
