// The reasons a failed game start gives, from the system's error code.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/win32/win32_process.h"

namespace {

using rt::win32::startFailureReason;

struct Case {
    unsigned long code;
    const char* reason;
};

// The codes a start commonly fails with get our own words.
const Case ownWords[] = {
    // The one a launcher extracted into a folder of its own meets: it says what to do.
    {2,
     "the file does not exist (error 2); the launcher looks for the game beside itself, so move kestal-launcher.exe "
     "into the game's folder"},
    {3, "its folder does not exist (error 3)"},
    {5, "access to it is denied (error 5)"},
    {193, "it is not a program this Windows can run (error 193)"},
    {740, "it must be run as administrator (error 740)"},
};

TEST(StartFailureReason, CommonCodesInOwnWords) {
    for (const Case& c : ownWords) EXPECT_EQ(startFailureReason(c.code), c.reason) << c.code;
}

// Another code takes the system's message, in English as the rest, cut to one clause like our own.
TEST(StartFailureReason, OtherCodesTakeTheSystemsEnglishMessage) {
    for (const DWORD code :
         {DWORD{ERROR_NOT_ENOUGH_MEMORY}, DWORD{ERROR_SHARING_VIOLATION}, DWORD{ERROR_INVALID_PARAMETER}}) {
        wchar_t message[512] = {};
        ASSERT_NE(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                 MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), message, 512, nullptr),
                  0u)
            << "the system has no message for " << code;
        const std::string reason = startFailureReason(code);
        const std::string suffix = " (error " + std::to_string(code) + ")";
        ASSERT_GT(reason.size(), suffix.size()) << code;
        EXPECT_EQ(reason.substr(reason.size() - suffix.size()), suffix) << reason;
        const std::string text = reason.substr(0, reason.size() - suffix.size());
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << reason;
        EXPECT_NE(text.back(), '.') << reason;
        EXPECT_NE(text.back(), ' ') << reason;
        EXPECT_EQ(rt::win32::wide(text + ".").substr(0, 4), std::wstring(message).substr(0, 4)) << reason;
    }
}

TEST(StartFailureReason, CodeWithoutMessageStillSaysWhichCode) {
    EXPECT_EQ(startFailureReason(0x2000BEEF), "unknown system error (error 536919791)");
}

struct Lengths {
    std::size_t program, folder;
    bool closed;         // the folder ends in a separator
    const char* reason;  // "" when both fit
};

// The limits, at their edges; the path of a length comes as 'a's after "C:\".
const Lengths lengths[] = {
    {259, 248, false, ""},
    {260, 248, false,
     "the path is 260 characters long; Windows can start programs only from paths shorter than 260 characters"},
    {600, 589, false,
     "the path is 600 characters long; Windows can start programs only from paths shorter than 260 characters"},
    {20, 3, true, ""},  // a drive root
    {20, 258, false, ""},
    {20, 259, true, ""},
    {20, 259, false, "is 259 characters long; Windows can start programs only in folders shorter than 259 characters"},
    {20, 260, true, "is 259 characters long; Windows can start programs only in folders shorter than 259 characters"},
};

// A path of `length` characters: "C:\aaa...", ending in a separator if `closed`.
std::wstring pathOf(std::size_t length, bool closed) {
    std::wstring path = L"C:\\" + std::wstring(length - 3, L'a');
    if (closed) path.back() = L'\\';
    return path;
}

TEST(PathTooLong, RefusesProgramsAndFoldersBeyondWhatWindowsStartsAndSaysHowLong) {
    for (const Lengths& c : lengths) {
        SCOPED_TRACE(std::to_string(c.program) + ", " + std::to_string(c.folder) + (c.closed ? "\\" : ""));
        const std::wstring folder = pathOf(c.folder, c.closed);
        const std::string reason = rt::win32::pathTooLong(pathOf(c.program, false), folder);
        if (std::string_view(c.reason).starts_with("is "))
            EXPECT_EQ(reason, "its folder " + rt::win32::utf8(folder) + " " + c.reason);
        else
            EXPECT_EQ(reason, c.reason);
    }
}

// Names with letters outside ASCII go into and out of messages unchanged.
TEST(Text, Utf8AndUtf16RoundTrip) {
    for (const char* text : {"", "C:\\Spiele ü 日本\\kestal.exe", "%PATH% & ^ ' \"", "\xF0\x9F\x8E\xAE"}) {
        EXPECT_EQ(rt::win32::utf8(rt::win32::wide(text)), text);
    }
    EXPECT_EQ(rt::win32::wide("\xC3\xBC\xE6\x97\xA5"), L"\u00FC\u65E5");
    EXPECT_EQ(rt::win32::wide("\xF0\x9F\x8E\xAE").size(), 2u);  // a surrogate pair
}

}  // namespace
