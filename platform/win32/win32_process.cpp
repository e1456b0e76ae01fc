// The Win32 run time's game start and executable folder: rt::appPath and rt::shell.
#include "platform/win32/win32_process.h"

#include <windows.h>
// clang-format off
#include <objbase.h>   // NOTE: after windows.h, whose types they use
#include <shellapi.h>
// clang-format on

#include "platform/messages.h"
#include "platform/runtime.h"

#ifndef ERROR_ELEVATION_REQUIRED
#define ERROR_ELEVATION_REQUIRED 740  // not in mingw-w64's winerror.h
#endif

namespace rt {

namespace win32 {

std::wstring wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    std::wstring text(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), static_cast<int>(text.size()));
    return text;
}

std::string utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    std::string text(
        static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr)),
        '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), static_cast<int>(text.size()), nullptr, nullptr);
    return text;
}

namespace {

// The system's own message for the code in `language` (0: the user's), or 0 and empty.
DWORD formatMessage(DWORD code, DWORD language, wchar_t*& buffer) {
    return FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                          nullptr, code, language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
}

// The system's own message for the code, in English where Windows has it in English, else in
// the user's language, without the line break and full stop it ends in; empty when the system
// has none.
std::string systemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD length = formatMessage(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer);
    // NOTE: a Windows installed in another language often lacks the English messages.
    if (length == 0) length = formatMessage(code, 0, buffer);
    std::wstring message(buffer != nullptr ? buffer : L"", length);
    LocalFree(buffer);
    while (!message.empty() &&
           (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    return utf8(message);
}

}  // namespace

std::string startFailureReason(unsigned long code) {
    std::string reason;
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
            reason = "the file does not exist";
            break;
        case ERROR_PATH_NOT_FOUND:
            reason = "its folder does not exist";
            break;
        case ERROR_ACCESS_DENIED:
            reason = "access to it is denied";
            break;
        case ERROR_BAD_EXE_FORMAT:
            reason = "it is not a program this Windows can run";
            break;
        case ERROR_ELEVATION_REQUIRED:
            reason = "it must be run as administrator";
            break;
        default:
            reason = systemMessage(code);
            break;
    }
    if (reason.empty()) reason = "unknown system error";
    reason += " (error " + std::to_string(code) + ")";
    // Most often the launcher was extracted into a folder of its own inside the game's.
    if (code == ERROR_FILE_NOT_FOUND)
        reason += "; the launcher looks for the game beside itself, so move kestal-launcher.exe into the game's folder";
    return reason;
}

namespace {

// The arguments as the command line gives them after the program: each one as it is.
std::wstring argumentsOf(const Command& command) {
    std::wstring line;
    for (const NativeString& argument : command.arguments) line += (line.empty() ? L"" : L" ") + argument;
    return line;
}

// Why the start of `program` in the working folder `folder` failed with `code`, said as the
// user should read it.
std::string failureReason(const NativeString& program, const std::wstring& folder, DWORD code, bool elevating) {
    if (elevating && code == ERROR_CANCELLED) return "the start was cancelled";  // the user said no
    // The one code that is about the working folder, not the program: it names the folder.
    if (code == ERROR_DIRECTORY)
        return "Windows can't start it in the folder " + utf8(folder) + " (error " + std::to_string(code) + ")";
    // NOTE: CreateProcessW fails on a folder with ERROR_ACCESS_DENIED, under Wine with
    // ERROR_INVALID_HANDLE: neither says what is wrong.
    const DWORD attributes = GetFileAttributesW(program.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return "it is a folder, not a program (error " + std::to_string(code) + ")";
    return startFailureReason(code);
}

}  // namespace

unsigned long createProcess(const Command& command, const std::wstring& folder, unsigned long& error) {
    // NOTE: CreateProcessW writes into the command line, so it gets a buffer of its own. The
    // line is the whole argv, program included, even with the application name given.
    const std::wstring arguments = argumentsOf(command);
    std::wstring line = L"\"" + command.program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    const auto create = [&](DWORD flags) {
        return CreateProcessW(command.program.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                              folder.c_str(), &startup, &process) != FALSE;
    };
    // NOTE: a process in a job puts its children into the job too, unless they break away, and
    // a job's processes may all end with it (a launcher of launchers, a remote desktop's program).
    // A job that forbids breaking away refuses the start with ERROR_ACCESS_DENIED: the game then
    // starts inside it.
    bool started = create(CREATE_BREAKAWAY_FROM_JOB);
    if (!started && GetLastError() == ERROR_ACCESS_DENIED) started = create(0);
    if (!started) {
        error = GetLastError();
        return 0;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return process.dwProcessId;
}

namespace {

// COM on the calling thread for as long as it lives, as ShellExecuteExW's documentation asks:
// the shell may hand the start to extensions, some of which need a single-threaded apartment.
// ole32 is loaded from System32 on this path alone, as shell32 is, so that the launcher's start
// loads neither.
class ShellApartment {
  public:
    ShellApartment() {
        using CoInitializeExFunction = HRESULT(WINAPI*)(void*, DWORD);
        const auto coInitializeEx =
            reinterpret_cast<CoInitializeExFunction>(systemFunction(L"ole32.dll", "CoInitializeEx"));
        uninitialize = reinterpret_cast<CoUninitializeFunction>(systemFunction(L"ole32.dll", "CoUninitialize"));
        // S_FALSE (the thread has that apartment already) is balanced too; RPC_E_CHANGED_MODE (it
        // has another) is not, and the shell runs in the apartment the thread has.
        initialized = coInitializeEx != nullptr && uninitialize != nullptr &&
                      SUCCEEDED(coInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    }
    ~ShellApartment() {
        if (initialized) uninitialize();
    }
    ShellApartment(const ShellApartment&) = delete;
    ShellApartment& operator=(const ShellApartment&) = delete;

  private:
    using CoUninitializeFunction = void(WINAPI*)();
    CoUninitializeFunction uninitialize = nullptr;
    bool initialized = false;
};

}  // namespace

unsigned long shellExecute(const Command& command, const std::wstring& folder, unsigned long& error) {
    using ShellExecuteExFunction = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);
    const auto shellExecuteEx =
        reinterpret_cast<ShellExecuteExFunction>(systemFunction(L"shell32.dll", "ShellExecuteExW"));
    if (shellExecuteEx == nullptr) {
        error = GetLastError();
        return 0;
    }
    const std::wstring arguments = argumentsOf(command);
    // No verb: the program's own way to open, which for a program is to run it, asking for
    // elevation where its manifest or compatibility setting says so; the full path, so no other
    // place is searched. NOTE: no error box of the shell's: the launcher shows its own.
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    execute.hwnd = GetActiveWindow();  // the prompt's owner: the launcher's window
    execute.lpFile = command.program.c_str();
    execute.lpParameters = arguments.c_str();
    execute.lpDirectory = folder.c_str();
    execute.nShow = SW_SHOWNORMAL;
    const ShellApartment apartment;
    if (!shellExecuteEx(&execute)) {
        error = GetLastError();
        return 0;
    }
    if (execute.hProcess == nullptr) return 0;  // started, but no process to name
    const DWORD id = GetProcessId(execute.hProcess);
    CloseHandle(execute.hProcess);
    return id;
}

long start(const Command& command, const std::wstring& folder, Starter create, Starter elevate) {
    // Refused here, before Windows mishandles it.
    if (const std::string tooLong = pathTooLong(command.program, folder); !tooLong.empty())
        throw Error(std::string(messages::gameNotStarted) + utf8(command.program) + ": " + tooLong);
    // NOTE: the working folder goes to Windows with its closing separator. Without it Windows
    // reads its last name as a file's: a blank or dot that ends it is dropped, and "con", "nul"
    // or "aux.txt" is a device; the start then fails with ERROR_DIRECTORY.
    const std::wstring closed = folder.ends_with(L'\\') ? folder : folder + L'\\';
    unsigned long error = 0;
    bool elevating = false;
    unsigned long id = create(command, closed, error);
    if (id == 0 && error == ERROR_ELEVATION_REQUIRED) {
        elevating = true;
        error = 0;
        id = elevate(command, closed, error);
    }
    if (id == 0 && error != 0)
        throw Error(std::string(messages::gameNotStarted) + utf8(command.program) + ": " +
                    failureReason(command.program, closed, error, elevating));
    return static_cast<long>(id);
}

AnyFunction systemFunction(const wchar_t* library, const char* name) {
    HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // NOTE: a Windows 7 without update KB2533623 refuses the flag; the full path is as safe.
    if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
        wchar_t system[MAX_PATH];
        const UINT length = GetSystemDirectoryW(system, MAX_PATH);
        if (length > 0 && length < MAX_PATH)
            module = LoadLibraryW((std::wstring(system, length) + L"\\" + library).c_str());
    }
    if (module == nullptr) return nullptr;
    // NOTE: the cast through void (*)() is the one GCC accepts between unrelated function types.
    return reinterpret_cast<AnyFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

std::string pathTooLong(std::wstring_view program, std::wstring_view folder) {
    const std::string limit = std::to_string(MAX_PATH);
    if (program.size() >= MAX_PATH)
        return "the path is " + std::to_string(program.size()) +
               " characters long; Windows can start programs only from paths shorter than " + limit + " characters";
    // NOTE: a folder without its closing separator gets one, which counts towards the limit;
    // its length is told without it.
    const std::size_t closed = folder.size() + (folder.ends_with(L'\\') ? 0 : 1);
    if (closed >= MAX_PATH)
        return "its folder " + utf8(folder) + " is " + std::to_string(closed - 1) +
               " characters long; Windows can start programs only in folders shorter than " +
               std::to_string(MAX_PATH - 1) + " characters";
    return {};
}

}  // namespace win32

NativeString appPath() {
    // NOTE: GetModuleFileNameW cuts a path that does not fit without saying so, apart from
    // filling the buffer to the last character: grow the buffer until the path fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // The folder is asked for only to start the game, so this is why that failed.
        if (length == 0)
            throw Error(std::string(messages::gameNotStarted) + "the launcher's own folder is unknown (error " +
                        std::to_string(GetLastError()) + ")");
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    path.resize(path.find_last_of(L"\\/"));
    if (!path.empty() && path.back() == L':') path += L'\\';  // a drive root keeps its separator: "C:\"
    return path;
}

long shell(const Command& command) {
    return win32::start(command, appPath(), win32::createProcess, win32::shellExecute);
}

}  // namespace rt
