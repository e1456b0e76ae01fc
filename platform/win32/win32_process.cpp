// The Win32 run time's game start and executable folder: rt::appPath and rt::shell.
#include "platform/win32/win32_process.h"

#include <windows.h>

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

// The system's own message for the code, in the user's language, without the line break
// and full stop it ends in; empty when the system has none.
std::string systemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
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
    // NOTE: CreateProcessW writes into the command line, so it gets a buffer of its own. The
    // line is the whole argv, program included, even with the application name given.
    std::wstring line = L"\"" + command.program + L"\"";
    for (const NativeString& argument : command.arguments) line += L" " + argument;
    const NativeString folder = appPath();
    // Refused here, before Windows mishandles it.
    if (const std::string tooLong = win32::pathTooLong(command.program, folder); !tooLong.empty())
        throw Error(std::string(messages::gameNotStarted) + win32::utf8(command.program) + ": " + tooLong);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(command.program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &process)) {
        const DWORD code = GetLastError();
        throw Error(std::string(messages::gameNotStarted) + win32::utf8(command.program) + ": " +
                    win32::startFailureReason(code));
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<long>(process.dwProcessId);
}

}  // namespace rt
