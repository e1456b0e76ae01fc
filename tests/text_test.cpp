// What the launcher shows of bytes that may not be UTF-8.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;

#define U_FFFD "\xEF\xBF\xBD"  // U+FFFD

struct Shown {
    const char* what;
    std::string bytes, shown;
};

const Shown cases[] = {
    {"empty", "", ""},
    {"ASCII, a NUL kept", "/home/me/games\0x"s, "/home/me/games\0x"s},
    {"two, three and four bytes", "Spiele \xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
     "Spiele \xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
    {"the edges of each length",
     "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
     "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
    {"a Latin-1 folder name", "/home/me/Spiele \xFC/x", "/home/me/Spiele " U_FFFD "/x"},
    {"a lone continuation byte", "a\x80z", "a" U_FFFD "z"},
    {"bytes that begin nothing", "\xC0\xC1\xF5\xFF", U_FFFD U_FFFD U_FFFD U_FFFD},
    {"overlong forms", "\xC0\xAF\xE0\x80\xAF\xF0\x80\x80\xAF",
     U_FFFD U_FFFD U_FFFD U_FFFD U_FFFD U_FFFD U_FFFD U_FFFD U_FFFD},
    {"a surrogate", "\xED\xA0\x80", U_FFFD U_FFFD U_FFFD},
    {"above U+10FFFF", "\xF4\x90\x80\x80", U_FFFD U_FFFD U_FFFD U_FFFD},
    {"cut short before another character", "\xE6\x97x\xF0\x9F\x98y", U_FFFD "x" U_FFFD "y"},
    {"cut short at the end", "games \xF0\x9F\x98", "games " U_FFFD},
    // The Unicode standard's own example of U+FFFD for maximal subparts.
    {"the standard's example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
     "a" U_FFFD U_FFFD U_FFFD "b" U_FFFD "c" U_FFFD U_FFFD "d"},
};

#undef U_FFFD

TEST(DisplayText, ReplacesEveryIllFormedPartByOneReplacementCharacterAndKeepsTheRest) {
    for (const Shown& text : cases) {
        SCOPED_TRACE(text.what);
        EXPECT_EQ(text::displayText(text.bytes), text.shown);
    }
}

}  // namespace

namespace {

TEST(WrapText, AtBlanksWhereItCanInsideALongWordWhereItMust) {
    struct Wrap {
        const char* text;
        std::size_t columns;
        const char* wrapped;
    };
    const Wrap wraps[] = {
        {"short", 10, "short"},
        {"one two three four", 9, "one two\nthree\nfour"},
        {"exactly10c next", 10, "exactly10c\nnext"},
        {"a /very/long/path/name b", 8, "a\n/very/\nlong/\npath/\nname b"},  // between names
        {"C:\\Games\\kestal.exe", 12, "C:\\Games\\\nkestal.exe"},
        {"/a/averylongname", 8, "/a/\naverylon\ngname"},  // a name longer than a line
        {"äöü äöü äöü", 7, "äöü äöü\näöü"},               // characters, not bytes
        {"", 10, ""},
    };
    for (const Wrap& c : wraps) EXPECT_EQ(text::wrapText(c.text, c.columns), c.wrapped) << c.text;
}

TEST(Wrap, ByTheCallersWidthAtTheTextsOwnBreaksAndWithItsBlanksKept) {
    // A font of two widths: 'm' is 3 wide, every other character 1.
    const text::Width width = [](std::u32string_view piece) {
        return static_cast<int>(piece.size() +
                                2 * static_cast<std::size_t>(std::count(piece.begin(), piece.end(), U'm')));
    };
    struct Wrap {
        std::u32string text;
        int limit;
        std::vector<std::u32string> lines;
    };
    const Wrap wraps[] = {
        {U"mm ab", 9, {U"mm ab"}},
        {U"mm abc", 9, {U"mm", U"abc"}},  // 10 wide as one line
        {U"mmmm", 7, {U"mm", U"mm"}},     // a word wider than a line, cut by width
        {U"a\nb c", 9, {U"a", U"b c"}},   // the text's own line break
        {U"with  two blanks", 40, {U"with  two blanks"}},
        {U"m m", 1, {U"m", U"m"}},  // one character a line at least, no empty line
    };
    for (const Wrap& c : wraps) EXPECT_EQ(text::wrap(c.text, c.limit, width), c.lines) << text::encode(c.text);
}

TEST(WrapWithin, ShortensThePathsMiddleOrALongWordsThenDropsTheMiddleLines) {
    const text::Width characters = [](std::u32string_view piece) { return static_cast<int>(piece.size()); };
    struct Within {
        std::u32string text;
        int limit;
        std::size_t most;
        std::u32string mark;
        std::vector<std::u32string> lines;
    };
    const Within withins[] = {
        // What fits stays whole.
        {U"one two three", 20, 1, U"…", {U"one two three"}},
        {U"at /aaaa/bbbb/cccc/dddd/eeee ok", 12, 4, U"…", {U"at", U"/aaaa/bbbb/", U"cccc/dddd/", U"eeee ok"}},
        // The path's middle goes, as little as must: its start and its end (the file) stay.
        {U"at /aaaa/bbbb/cccc/dddd/eeee ok", 12, 3, U"…", {U"at", U"/aaaa/b…ddd/", U"eeee ok"}},
        {U"at /aaaa/bbbb/cccc/dddd/eeee ok", 12, 2, U"...", {U"at /aa...eee", U"ok"}},
        // A path before a longer word without separators; a long word where there is no path.
        {U"wwwwwwwwwwwwwwwwwwww /p/q/r/s/t/u", 10, 3, U"…", {U"wwwwwwwwww", U"wwwwwwwwww", U"/p/q…s/t/u"}},
        {U"at wwwwwwwwwwwwwwwwwwww ok", 10, 2, U"…", {U"at www…www", U"ok"}},
        // Not enough: the middle lines go too.
        {U"wwwwwwwwwwwwwwwwwwww /p/q/r/s/t/u", 10, 2, U"…", {U"…", U"/…u"}},
        // Words too short to shorten, no wider than a line: the middle lines go, the first and the
        // last stay.
        {U"abcdefgh abcdefgh abcdefgh", 8, 2, U"…", {U"…", U"abcdefgh"}},
        {U"a b c d e f g h i j", 3, 3, U"…", {U"a b", U"…", U"i j"}},
        {U"a b c d e f g h i j", 3, 1, U"…", {U"…"}},
        {U"first\n\n\n\nlast", 10, 4, U"…", {U"first", U"…", U"", U"last"}},  // its words are no help
    };
    for (const Within& c : withins) {
        const auto lines = text::wrapWithin(c.text, c.limit, c.most, characters, c.mark);
        EXPECT_EQ(lines, c.lines) << text::encode(c.text) << " in " << c.most;
        EXPECT_LE(lines.size(), c.most);
    }
}

TEST(Decode, CodePointsAndBackAgain) {
    const std::string text = "a\u00e4\u65e5\U0001F600";
    EXPECT_EQ(text::decode(text), (std::u32string{U'a', U'\u00e4', U'\u65e5', U'\U0001F600'}));
    EXPECT_EQ(text::encode(text::decode(text)), text);
}

// The X11 box breaks its lines by pixels, in UTF-32, at the same places.
TEST(BreakInWord, AfterTheLastSeparatorThatFitsElseWhereTheLineEnds) {
    struct Break {
        std::u32string_view word;
        std::size_t fits, at;
    };
    const Break breaks[] = {
        {U"/home/p/日本/kestal.exe", 16, 11},  // "/home/p/日本/" | "kes"
        {U"Z:\\home\\kestal.exe", 12, 8},
        {U"/averylongname", 8, 8},  // only the leading separator: no place to break
        {U"noseparators", 5, 5},
    };
    for (const Break& b : breaks) EXPECT_EQ(text::breakInWord(b.word, b.fits), b.at) << b.fits;
}

}  // namespace
