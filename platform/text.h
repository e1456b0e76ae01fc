// Text for people to read, made from bytes the system gave: names of files and folders, in
// message boxes. UTF-8 is decoded and wrapped here alone.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// A message box's text is wrapped to at most this many characters a line (average ones, where
// a font's characters differ in width).
constexpr int boxColumns = 60;

// The UTF-8 text `bytes` as code points, every ill-formed sequence replaced by U+FFFD, one for
// each maximal part of it that could begin a character (the Unicode standard's recommended
// practice), so that bytes that are no UTF-8 show as a mark instead of vanishing.
std::u32string decode(std::string_view bytes);

// The code points in UTF-8.
std::string encode(std::u32string_view text);

// The UTF-8 text `bytes` with every ill-formed sequence replaced by U+FFFD as decode() does.
// Well-formed text comes back unchanged.
std::string displayText(std::string_view bytes);

// How wide a piece of text is, in whatever unit the wrap's limit is.
using Width = std::function<int(std::u32string_view)>;

// The text in lines no wider than `limit` as `width` measures them: broken at blanks where it
// can, inside a word (a path) wider than a line where it must (one character a line at least),
// and at each of the text's own line breaks. The blanks between words stay as they are.
std::vector<std::u32string> wrap(std::u32string_view text, int limit, const Width& width);

// The text wrapped as wrap() does, in at most `most` lines (one at least). Where it takes more,
// the middle of its longest path (a word with a '/'; else of its longest word, if wider than a
// line) goes for `mark` ("…"), as much as must and its ends kept; where that is not enough,
// the middle lines go for one line of `mark`, so that the start and the end (a failure's
// reason) stay.
std::vector<std::u32string> wrapWithin(std::u32string_view text, int limit, std::size_t most, const Width& width,
                                       std::u32string_view mark);

// The UTF-8 text in lines of at most `columns` characters, as wrap() breaks it; each line break
// a '\n'.
std::string wrapText(std::string_view text, std::size_t columns);

// Where a word too long for its line is broken when its first `fits` characters fit: after the
// last path separator ('/' or '\\') among them, so that a path breaks between two names, else
// after them all. A separator first in the word is no place to break.
template <typename Char>
std::size_t breakInWord(std::basic_string_view<Char> word, std::size_t fits) {
    constexpr Char separators[] = {Char('/'), Char('\\'), Char(0)};
    const std::size_t last = word.substr(0, fits).find_last_of(separators);
    return last != std::basic_string_view<Char>::npos && last > 0 ? last + 1 : fits;
}

}  // namespace text
