// The Win32 run time's helpers that need no window: text conversion, the game start and the
// reasons a program could not be started. rt::appPath and rt::shell are in win32_process.cpp too.
//
// The reasons are in English, as everything else the launcher says: our own words for the common
// codes, else Windows' English message for the code where Windows has one, else its message in the
// user's language; always with the code, which reads the same in every language.
#pragma once

#include <string>
#include <string_view>

#include "platform/runtime.h"

namespace rt::win32 {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view wide);

// Why a program could not be started, for a system error code from CreateProcessW: our own
// words for the common codes, the system's message for any other, always ending in the code.
std::string startFailureReason(unsigned long code);

// One way of starting `command` with `folder` as its working directory: the process id, or 0
// with the system's error code in `error`.
using Starter = unsigned long (*)(const Command& command, const std::wstring& folder, unsigned long& error);

// CreateProcessW, out of any job the launcher runs in where the job lets it go: a job's
// processes end with it, and the game must outlive the launcher.
unsigned long createProcess(const Command& command, const std::wstring& folder, unsigned long& error);

// ShellExecuteExW, which asks the user to let a program run as administrator where it must
// (CreateProcessW never asks), over the launcher's active window; COM is set up on the calling
// thread for the call, and left as it was.
unsigned long shellExecute(const Command& command, const std::wstring& folder, unsigned long& error);

// rt::shell in `folder`, with `create` and `elevate` in place of createProcess and
// shellExecute: `elevate` is tried when `create` says the program must run as administrator.
// Both are given the folder with its closing separator, as Windows must be given it.
long start(const Command& command, const std::wstring& folder, Starter create, Starter elevate);

// A function of a DLL in System32, loaded from there alone and looked up at run time, so that
// the launcher still starts where the function is missing: nullptr then. The caller casts it
// to its own type.
using AnyFunction = void (*)();
AnyFunction systemFunction(const wchar_t* library, const char* name);

// Why CreateProcessW can't start `program` in the working folder `folder` for the length of
// one of them, or empty when both fit. Without long paths enabled a program's path must be
// shorter than MAX_PATH (260) characters, and the folder, with the separator that ends it,
// too; a longer one is refused or, under Wine, mishandled.
std::string pathTooLong(std::wstring_view program, std::wstring_view folder);

}  // namespace rt::win32
