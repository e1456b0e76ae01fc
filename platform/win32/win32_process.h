// The Win32 run time's helpers that need no window: text conversion and the reasons a
// program could not be started. rt::appPath and rt::shell are in win32_process.cpp too.
#pragma once

#include <string>
#include <string_view>

namespace rt::win32 {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view wide);

// Why a program could not be started, for a system error code from CreateProcessW: our own
// words for the common codes, the system's message for any other, always ending in the code.
std::string startFailureReason(unsigned long code);

// Why CreateProcessW can't start `program` in the working folder `folder` for the length of
// one of them, or empty when both fit. Without long paths enabled a program's path must be
// shorter than MAX_PATH (260) characters, and the folder, with the separator that ends it,
// too; a longer one is refused or, under Wine, mishandled.
std::string pathTooLong(std::wstring_view program, std::wstring_view folder);

}  // namespace rt::win32
