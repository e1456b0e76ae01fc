// Decoding, replacing what is not UTF-8, and wrapping (see text.h).
#include "platform/text.h"

#include <algorithm>

namespace text {

namespace {

constexpr char32_t replacement = U'\uFFFD';

// One character of UTF-8 at `at`: its code point and its length in bytes; an ill-formed part is
// U+FFFD over the longest start of a sequence it holds (one byte at least).
std::pair<char32_t, std::size_t> decodeAt(std::string_view bytes, std::size_t at) {
    // The length of the sequence that the byte at `at` begins (0: it begins none), and the range
    // its second byte must lie in: the rest exclude overlong forms, surrogates and code points
    // above U+10FFFF.
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    char32_t codePoint = 0;
    if (lead < 0x80) {
        return {lead, 1};
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    std::size_t wellFormed = length == 0 ? 0 : 1;  // how many of its bytes are as they should be
    while (wellFormed < length && at + wellFormed < bytes.size()) {
        const auto next = static_cast<unsigned char>(bytes[at + wellFormed]);
        if (next < (wellFormed == 1 ? low : 0x80) || next > (wellFormed == 1 ? high : 0xBF)) break;
        codePoint = (codePoint << 6) | (next & 0x3Fu);
        ++wellFormed;
    }
    if (length != 0 && wellFormed == length) return {codePoint, length};
    return {replacement, std::max<std::size_t>(wellFormed, 1)};
}

}  // namespace

std::u32string decode(std::string_view bytes) {
    std::u32string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto [codePoint, length] = decodeAt(bytes, at);
        text += codePoint;
        at += length;
    }
    return text;
}

std::string encode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto put = [&](char32_t bits) { out += static_cast<char>(bits); };
    for (const char32_t c : text) {
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | (c >> 6)), put(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            put(0xE0 | (c >> 12)), put(0x80 | ((c >> 6) & 0x3F)), put(0x80 | (c & 0x3F));
        } else {
            put(0xF0 | (c >> 18)), put(0x80 | ((c >> 12) & 0x3F)), put(0x80 | ((c >> 6) & 0x3F)),
                put(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string displayText(std::string_view bytes) { return encode(decode(bytes)); }

std::vector<std::u32string> wrap(std::u32string_view text, int limit, const Width& width) {
    // The longest start of `word` no wider than the limit, one character at least.
    const auto fitting = [&](std::u32string_view word) {
        std::size_t fits = 1;
        while (fits < word.size() && width(word.substr(0, fits + 1)) <= limit) ++fits;
        return fits;
    };
    std::vector<std::u32string> lines;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(U'\n', start), text.size());
        std::u32string line;
        for (std::size_t at = start; at <= end;) {
            const std::size_t wordEnd = std::min(text.find(U' ', at), end);
            std::u32string_view word = text.substr(at, wordEnd - at);
            at = wordEnd + 1;
            if (!line.empty() && width(line + U' ' + std::u32string(word)) > limit) {
                lines.push_back(std::move(line));
                line.clear();
            }
            while (word.size() > 1 && width(word) > limit) {  // a word wider than a line: broken where it must be
                if (!line.empty()) lines.push_back(std::move(line));
                const std::size_t cut = breakInWord(word, fitting(word));  // between two names of a path
                lines.emplace_back(word.substr(0, cut));
                word.remove_prefix(cut);
                line.clear();
            }
            if (!line.empty()) line += U' ';
            line += word;
        }
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string wrapText(std::string_view text, std::size_t columns) {
    const auto characters = [](std::u32string_view piece) { return static_cast<int>(piece.size()); };
    std::string wrapped;
    for (const std::u32string& line : wrap(decode(text), static_cast<int>(columns), characters))
        wrapped += encode(line) + '\n';
    wrapped.pop_back();  // wrap() gives one line at least
    return wrapped;
}

}  // namespace text
