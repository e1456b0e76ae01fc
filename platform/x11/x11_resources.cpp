// The resource database read from the root window and the desktop scale it says.
#include "platform/x11/x11_resources.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "platform/x11/x11_protocol.h"

namespace x11 {

std::string resourceText(xcb_connection_t* connection, xcb_window_t root) {
    return textOf(connection, askText(connection, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING));
}

namespace {

// How well one level of Xft.dpi (class Xft.Dpi) is matched by `component` after a loose or tight
// binding: 0 for no match, higher for a better one.
int levelMatch(std::string_view component, bool loose, std::string_view name, std::string_view className) {
    int kind = 0;  // "?" 0, the class 1, the name 2
    if (component == name)
        kind = 2;
    else if (component == className)
        kind = 1;
    else if (component != "?")
        return 0;
    return 1 + 2 * kind + (loose ? 0 : 1);
}

// How well the resource name `name` matches Xft.dpi, higher for a better match; -1 where it
// doesn't. NOTE: Xrm's order of precedence, level by level from the left: a level matched
// over one skipped by "*", then a name over a class over "?", then a tight binding over a
// loose one.
int nameMatch(std::string_view name) {
    struct Part {
        bool loose;
        std::string_view component;
    };
    Part parts[2]{};
    int count = 0;
    std::size_t at = 0;
    while (at < name.size()) {
        bool loose = false;
        for (; at < name.size() && (name[at] == '.' || name[at] == '*'); ++at) loose = loose || name[at] == '*';
        const std::size_t begin = at;
        for (; at < name.size() && name[at] != '.' && name[at] != '*'; ++at) {
            const char c = name[at];
            const bool componentChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                       c == '_' || c == '-' || c == '?';
            if (!componentChar) return -1;
        }
        if (at == begin || count == 2) return -1;  // a binding last, or more levels than Xft.dpi has
        parts[count++] = {loose, name.substr(begin, at - begin)};
    }
    if (count == 0 || parts[count - 1].component == "?") return -1;  // NOTE: Xrm takes "?" for no last level
    if (count == 1) {  // the first level skipped: only a loose binding does that
        if (!parts[0].loose) return -1;
        const int second = levelMatch(parts[0].component, true, "dpi", "Dpi");
        return second == 0 ? -1 : second;
    }
    if (count != 2) return -1;
    const int first = levelMatch(parts[0].component, parts[0].loose, "Xft", "Xft");
    const int second = levelMatch(parts[1].component, parts[1].loose, "dpi", "Dpi");
    return first == 0 || second == 0 ? -1 : 8 * first + second;
}

// The decimal number the text starts with, [+-]digits[.digits][e[+-]digits], as strtod reads
// one in the C locale; false where none starts it. NOTE: by hand, the same in every locale, and
// without libm (from_chars rounds through fegetround).
bool leadingNumber(std::string_view text, double& number) {
    std::size_t at = 0;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    const auto isDigit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    double mantissa = 0.0;
    int exponent = 0, digits = 0;
    for (; isDigit(at); ++at, ++digits) mantissa = mantissa * 10.0 + (text[at] - '0');
    if (at < text.size() && text[at] == '.')
        for (++at; isDigit(at); ++at, ++digits, --exponent) mantissa = mantissa * 10.0 + (text[at] - '0');
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t from = at + 1;
        const bool down = from < text.size() && text[from] == '-';
        if (from < text.size() && (text[from] == '-' || text[from] == '+')) ++from;
        int power = 0;
        if (isDigit(from))
            for (; isDigit(from); ++from) power = std::min(power * 10 + (text[from] - '0'), 10000);
        exponent += down ? -power : power;
    }
    for (; exponent > 0 && mantissa < 1e300; --exponent) mantissa *= 10.0;
    for (; exponent < 0 && mantissa > 0.0; ++exponent) mantissa /= 10.0;
    number = exponent > 0 ? HUGE_VAL : negative ? -mantissa : mantissa;
    if (negative && exponent > 0) number = -HUGE_VAL;
    return true;
}

// Whether `c` is a blank Xrm skips around names and values.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

float scaleOfResources(const std::string& resources) {
    // NOTE: the database is matched here, not by XrmGetStringDatabase: Xrm opens Xlib's locale
    // for its parser, reading the locale files, which was nearly half of the CPU to the first
    // frame. Escapes in a value are not undone: no desktop writes its DPI with them.
    std::string bestValue;
    int bestMatch = -1;
    for (std::size_t at = 0; at < resources.size(); ++at) {
        const std::size_t end = std::min(resources.find('\n', at), resources.size());
        const std::string_view line = std::string_view(resources).substr(at, end - at);
        std::size_t begin = 0;
        while (begin < line.size() && isBlank(line[begin])) ++begin;
        const std::size_t colon = line.find(':', begin);
        if (begin == line.size() || line[begin] == '!' || line[begin] == '#' || colon == std::string_view::npos) {
            at = end;
            continue;
        }
        std::size_t nameEnd = colon;
        while (nameEnd > begin && isBlank(line[nameEnd - 1])) --nameEnd;
        const int match = nameMatch(line.substr(begin, nameEnd - begin));
        // The value, to a newline that no backslash escapes.
        std::string value;
        at += colon + 1;
        while (at < resources.size() && isBlank(resources[at])) ++at;
        for (; at < resources.size() && resources[at] != '\n'; ++at) {
            if (resources[at] == '\\' && at + 1 < resources.size()) {  // a backslash-newline joins lines
                if (resources[at + 1] != '\n') value.append(resources, at, 2);
                ++at;
                continue;
            }
            value += resources[at];
        }
        if (match >= 0 && match >= bestMatch) {  // of two the same, the later
            bestMatch = match;
            bestValue = std::move(value);
        }
    }
    double dpi = 96.0;
    if (bestMatch >= 0) {
        // NOTE: a number at the value's start counts, as Xft reads it.
        if (double read = 0.0; leadingNumber(bestValue, read)) dpi = read;
    }
    // NaN fails both comparisons, infinities the range.
    if (!(dpi >= lowestDpi && dpi <= highestDpi)) return 1.0f;
    return static_cast<float>(dpi / 96.0);
}

}  // namespace x11
