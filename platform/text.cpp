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

std::vector<std::u32string> wrapWithin(std::u32string_view text, int limit, std::size_t most, const Width& width,
                                       std::u32string_view mark) {
    most = std::max<std::size_t>(most, 1);
    // The text in pieces, each a word or the blanks and line breaks between two.
    const auto isBreak = [](char32_t c) { return c == U' ' || c == U'\n'; };
    std::vector<std::u32string> pieces;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = at;
        while (end < text.size() && isBreak(text[end]) == isBreak(text[at])) ++end;
        pieces.emplace_back(text.substr(at, end - at));
        at = end;
    }
    const auto joined = [&] {
        std::u32string out;
        for (const auto& piece : pieces) out += piece;
        return out;
    };
    std::vector<std::u32string> lines = wrap(joined(), limit, width);
    if (lines.size() <= most) return lines;

    // The word to shorten: the longest path (a word with a '/'), else the longest word if it is
    // wider than a line.
    std::size_t chosen = pieces.size();
    const auto rank = [&](std::size_t i) {
        return std::pair(pieces[i].find(U'/') != std::u32string::npos, pieces[i].size());
    };
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (!isBreak(pieces[i].front()) && (chosen == pieces.size() || rank(i) > rank(chosen))) chosen = i;
    if (chosen < pieces.size() && (rank(chosen).first || width(pieces[chosen]) > limit) &&
        pieces[chosen].size() > mark.size() + 2) {
        const std::u32string word = pieces[chosen];
        // The word with `kept` of its characters kept around the mark, the end's half the larger.
        const auto shortened = [&](std::size_t kept) {
            return word.substr(0, kept / 2) + std::u32string(mark) + word.substr(word.size() - (kept - kept / 2));
        };
        // The most characters kept with which the text fits; 2 when none does.
        std::size_t low = 2, high = word.size() - mark.size() - 1;
        while (low < high) {
            const std::size_t kept = (low + high + 1) / 2;
            pieces[chosen] = shortened(kept);
            if (wrap(joined(), limit, width).size() <= most)
                low = kept;
            else
                high = kept - 1;
        }
        pieces[chosen] = shortened(low);
        const std::vector<std::u32string> fewer = wrap(joined(), limit, width);
        if (fewer.size() <= most) return fewer;
        if (fewer.size() < lines.size()) lines = fewer;  // else it stays whole: it saved no line
    }
    // Still too long: the lines of the middle go.
    const std::size_t head = (most - 1) / 2, tail = most - 1 - head;
    std::vector<std::u32string> kept(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(head));
    kept.emplace_back(mark);
    kept.insert(kept.end(), lines.end() - static_cast<std::ptrdiff_t>(tail), lines.end());
    return kept;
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
