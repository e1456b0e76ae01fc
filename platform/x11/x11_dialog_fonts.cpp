// The message box's fonts (see x11_dialog_fonts.h).
#include "platform/x11/x11_dialog_fonts.h"

#include <algorithm>
#include <cctype>

namespace x11 {

namespace {

// The core fonts tried, in order, each loaded only when the text has characters the ones
// before lack: the 13-pixel fixed font of ISO 10646 (Latin, Greek, Cyrillic, symbols, U+FFFD)
// in its normal or its narrower width, its Japanese sibling of the same height (kana, kanji,
// hangul), then "fixed", the one font every X server has (built in as ISO 8859-1 where no font
// path is set).
constexpr const char* fontNames[] = {
    "-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso10646-1",
    "-misc-fixed-medium-r-semicondensed--13-*-*-*-*-*-iso10646-1",
    "-misc-fixed-medium-r-normal-ja-13-*-*-*-*-*-iso10646-1",
    "fixed",
};

// A font property's atom name in upper case, empty where the font has none.
std::string fontProperty(Display* display, XFontStruct* font, const char* name) {
    unsigned long value = 0;
    if (!XGetFontProperty(font, XInternAtom(display, name, False), &value)) return {};
    char* text = XGetAtomName(display, static_cast<Atom>(value));
    if (text == nullptr) return {};
    std::string out(text);
    XFree(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// True when the font has a glyph for `c`; a missing glyph's metrics are all zero.
bool hasGlyph(const XFontStruct& font, bool wide, bool unicode, char32_t c) {
    if (c > 0xFFFF || (!unicode && c > 0x7F) || (!wide && c > 0xFF)) return false;
    const unsigned row = c >> 8, column = c & 0xFF;
    if (row < font.min_byte1 || row > font.max_byte1) return false;
    if (column < font.min_char_or_byte2 || column > font.max_char_or_byte2) return false;
    if (font.per_char == nullptr) return true;
    const unsigned columns = font.max_char_or_byte2 - font.min_char_or_byte2 + 1;
    const XCharStruct& glyph = font.per_char[(row - font.min_byte1) * columns + column - font.min_char_or_byte2];
    return glyph.width != 0 || glyph.ascent != 0 || glyph.descent != 0 || glyph.lbearing != 0 || glyph.rbearing != 0;
}

// The run's characters as glyphs of a two-byte font.
std::vector<XChar2b> wideGlyphs(std::u32string_view run) {
    std::vector<XChar2b> glyphs;
    for (const char32_t c : run) glyphs.push_back({static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c)});
    return glyphs;
}

// The run's characters as glyphs of a one-byte font.
std::string narrowGlyphs(std::u32string_view run) {
    std::string glyphs;
    for (const char32_t c : run) glyphs += static_cast<char>(c);
    return glyphs;
}

// The run's width in the font.
int runWidth(XFontStruct* font, bool wide, std::u32string_view run) {
    if (wide) {
        const auto glyphs = wideGlyphs(run);
        return XTextWidth16(font, glyphs.data(), static_cast<int>(glyphs.size()));
    }
    const auto glyphs = narrowGlyphs(run);
    return XTextWidth(font, glyphs.data(), static_cast<int>(glyphs.size()));
}

}  // namespace

Fonts::~Fonts() {
    for (const Face& face : faces_) XFreeFont(display_, face.font);
}

bool Fonts::open(std::u32string_view text, std::string& reason) {
    for (const char* name : fontNames) {
        const bool needed =
            faces_.empty() || std::any_of(text.begin(), text.end(), [&](char32_t c) { return faceFor(c) < 0; });
        if (!needed) break;
        XFontStruct* font = XLoadQueryFont(display_, name);
        if (font == nullptr) continue;
        const std::string registry = fontProperty(display_, font, "CHARSET_REGISTRY");
        const std::string encoding = fontProperty(display_, font, "CHARSET_ENCODING");
        const bool wide = font->max_byte1 > 0;
        const bool unicode = registry == "ISO10646" || (!wide && registry == "ISO8859" && encoding == "1");
        faces_.push_back({font, wide, unicode});
        ascent_ = std::max(ascent_, font->ascent);
        descent_ = std::max(descent_, font->descent);
    }
    if (faces_.empty()) reason = "X11: the X server has no font for the message box, not even \"fixed\"";
    return !faces_.empty();
}

std::u32string Fonts::showable(std::u32string_view text) const {
    const char32_t stand = faceFor(U'\uFFFD') >= 0 ? U'\uFFFD' : U'?';
    std::u32string out(text);
    for (char32_t& c : out) {
        if (c != U'\n' && faceFor(c) < 0) c = stand;
    }
    return out;
}

int Fonts::width(std::u32string_view text) const {
    int width = 0;
    forEachRun(text, [&](const Face& face, std::u32string_view run) { width += runWidth(face.font, face.wide, run); });
    return width;
}

void Fonts::draw(Drawable drawable, GC gc, int x, int y, std::u32string_view text) const {
    forEachRun(text, [&](const Face& face, std::u32string_view run) {
        XSetFont(display_, gc, face.font->fid);
        if (face.wide) {
            const auto glyphs = wideGlyphs(run);
            XDrawString16(display_, drawable, gc, x, y, glyphs.data(), static_cast<int>(glyphs.size()));
        } else {
            const auto glyphs = narrowGlyphs(run);
            XDrawString(display_, drawable, gc, x, y, glyphs.data(), static_cast<int>(glyphs.size()));
        }
        x += runWidth(face.font, face.wide, run);
    });
}

int Fonts::faceFor(char32_t c) const {
    for (std::size_t i = 0; i < faces_.size(); ++i) {
        if (hasGlyph(*faces_[i].font, faces_[i].wide, faces_[i].unicode, c)) return static_cast<int>(i);
    }
    return -1;
}

template <class Run>
void Fonts::forEachRun(std::u32string_view text, Run run) const {
    for (std::size_t start = 0; start < text.size();) {
        const int face = std::max(0, faceFor(text[start]));
        std::size_t end = start + 1;
        while (end < text.size() && std::max(0, faceFor(text[end])) == face) ++end;
        run(faces_[static_cast<std::size_t>(face)], text.substr(start, end - start));
        start = end;
    }
}

}  // namespace x11
