// Replacing what is not UTF-8 in a text to be shown.
#include "platform/text.h"

#include <algorithm>

namespace text {

std::string displayText(std::string_view bytes) {
    constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        // The length of the sequence that the byte at `at` begins (0: it begins none), and
        // the range its second byte must lie in: the rest exclude overlong forms, surrogates
        // and code points above U+10FFFF.
        const auto lead = static_cast<unsigned char>(bytes[at]);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }

        std::size_t wellFormed = length == 0 ? 0 : 1;  // how many of its bytes are as they should be
        while (wellFormed < length && at + wellFormed < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[at + wellFormed]);
            if (next < (wellFormed == 1 ? low : 0x80) || next > (wellFormed == 1 ? high : 0xBF)) break;
            ++wellFormed;
        }
        if (length != 0 && wellFormed == length) {
            text.append(bytes.substr(at, length));
        } else {
            text.append(replacement);
            wellFormed = std::max<std::size_t>(wellFormed, 1);
        }
        at += wellFormed;
    }
    return text;
}

}  // namespace text

namespace text {

namespace {

// The number of characters in UTF-8 text: every byte that does not continue a sequence.
std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Where `columns` characters of `text` end, in bytes.
std::size_t bytesOf(std::string_view text, std::size_t columns) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && seen++ == columns) break;
    }
    return at;
}

}  // namespace

std::string wrapText(std::string_view text, std::size_t columns) {
    std::string wrapped, line;
    const auto flush = [&] {
        if (!wrapped.empty()) wrapped += '\n';
        wrapped += line;
        line.clear();
    };
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t blank = std::min(text.find(' ', at), text.size());
        std::string_view word = text.substr(at, blank - at);
        at = blank + 1;
        if (!line.empty() && characters(line) + 1 + characters(word) > columns) flush();
        while (characters(word) > columns) {  // a word longer than a line: broken where it must be
            if (!line.empty()) flush();
            line = word.substr(0, bytesOf(word, columns));
            word.remove_prefix(line.size());
            flush();
        }
        if (!line.empty()) line += ' ';
        line += word;
    }
    flush();
    return wrapped;
}

}  // namespace text
