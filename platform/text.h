// Text for people to read, made from bytes the system gave: names of files and folders.
#pragma once

#include <string>
#include <string_view>

namespace text {

// The UTF-8 text `bytes` with every ill-formed sequence replaced by U+FFFD, one for each
// maximal part of it that could begin a character (the Unicode standard's recommended
// practice), so that bytes that are no UTF-8 show as a mark instead of vanishing from a
// message box. Well-formed text comes back unchanged.
std::string displayText(std::string_view bytes);

}  // namespace text

namespace text {

// The UTF-8 text broken into lines of at most `columns` characters: at blanks where it can, in
// the middle of a word (a path) longer than a line where it must; each line break a '\n'.
std::string wrapText(std::string_view text, std::size_t columns);

}  // namespace text
