// Text for people to read, made from bytes the system gave: names of files and folders.
#pragma once

#include <string>
#include <string_view>

namespace rt {

// The UTF-8 text `bytes` with every ill-formed sequence replaced by U+FFFD, one for each
// maximal part of it that could begin a character (the Unicode standard's recommended
// practice), so that bytes that are no UTF-8 show as a mark instead of vanishing from a
// message box. Well-formed text comes back unchanged.
std::string displayText(std::string_view bytes);

}  // namespace rt

namespace rt {

// The UTF-8 text broken into lines of at most `columns` characters: at blanks where it can, in
// a word (a path) longer than a line where it must (see breakInWord); each line break a '\n'.
std::string wrapText(std::string_view text, std::size_t columns);

// Where a word too long for its line is broken when its first `fits` code units fit: after the
// last path separator ('/' or '\\') among them, so that a path breaks between two names, else
// after them all. A separator first in the word is no place to break.
template <typename Char>
std::size_t breakInWord(std::basic_string_view<Char> word, std::size_t fits) {
    constexpr Char separators[] = {Char('/'), Char('\\'), Char(0)};
    const std::size_t last = word.substr(0, fits).find_last_of(separators);
    return last != std::basic_string_view<Char>::npos && last > 0 ? last + 1 : fits;
}

}  // namespace rt
