// The message box's fonts (see x11_dialog_fonts.h).
#include "platform/x11/x11_dialog_fonts.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/x11/x11_protocol.h"

namespace x11 {

namespace {

// The core fonts tried, in order: the 13-pixel fixed font of ISO 10646 (Latin, Greek, Cyrillic,
// symbols, U+FFFD) in its normal or its narrower width, its Japanese sibling of the same height
// (kana, kanji, hangul), then "fixed", the one font every X server has (built in as ISO 8859-1
// where no font path is set). The first and "fixed" are asked for with every box; the other
// two, together, only for a text with characters those two lack.
// NOTE: each font of ISO 10646 says the metrics of all its 65536 places: a QueryFont reply of
// 768 KiB, so that those two are not asked for without need.
constexpr const char* fontNames[] = {
    "-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso10646-1",
    "-misc-fixed-medium-r-semicondensed--13-*-*-*-*-*-iso10646-1",
    "-misc-fixed-medium-r-normal-ja-13-*-*-*-*-*-iso10646-1",
    "fixed",
};
constexpr std::size_t firstFont = 0, moreFonts[] = {1, 2}, fixedFont = 3;

// The font properties that tell a font's charset, and the values they are compared with.
// NOTE: in both cases, as a font's properties may spell them either way.
enum CharsetAtom : std::size_t { Registry, Encoding, Iso10646, Iso10646Lower, Iso8859, Iso8859Lower, One };
constexpr const char* charsetAtoms[] = {"CHARSET_REGISTRY", "CHARSET_ENCODING", "ISO10646", "iso10646",
                                        "ISO8859",          "iso8859",          "1"};

// The value of the font's property `name`, or XCB_NONE where it has none.
xcb_atom_t propertyOf(const xcb_query_font_reply_t& font, xcb_atom_t name) {
    const xcb_fontprop_t* properties = xcb_query_font_properties(&font);
    for (int i = 0; i < xcb_query_font_properties_length(&font); ++i)
        if (properties[i].name == name) return properties[i].value;
    return XCB_NONE;
}

// The metrics of the font's glyph for `c`, or nullptr where it has no place for it.
const xcb_charinfo_t* glyphOf(const xcb_query_font_reply_t& font, char32_t c) {
    const unsigned row = c >> 8, column = c & 0xFF;
    if (c > 0xFFFF || row < font.min_byte1 || row > font.max_byte1) return nullptr;
    if (column < font.min_char_or_byte2 || column > font.max_char_or_byte2) return nullptr;
    // NOTE: a font that lists no glyphs' metrics has them all as its largest.
    if (font.char_infos_len == 0) return &font.max_bounds;
    const unsigned columns = font.max_char_or_byte2 - font.min_char_or_byte2 + 1u;
    const unsigned at = (row - font.min_byte1) * columns + column - font.min_char_or_byte2;
    return at < font.char_infos_len ? xcb_query_font_char_infos(&font) + at : nullptr;
}

// True when the font has a glyph for `c`; a missing glyph's metrics are all zero.
bool hasGlyph(const xcb_query_font_reply_t& font, bool wide, bool unicode, char32_t c) {
    if ((!unicode && c > 0x7F) || (!wide && c > 0xFF)) return false;
    const xcb_charinfo_t* glyph = glyphOf(font, c);
    return glyph != nullptr && (glyph->character_width != 0 || glyph->ascent != 0 || glyph->descent != 0 ||
                                glyph->left_side_bearing != 0 || glyph->right_side_bearing != 0);
}

// The run's width in the font.
int runWidth(const xcb_query_font_reply_t& font, std::u32string_view run) {
    int width = 0;
    for (const char32_t c : run)
        if (const xcb_charinfo_t* glyph = glyphOf(font, c)) width += glyph->character_width;
    return width;
}

}  // namespace

Fonts::~Fonts() {
    for (const Asked& asked : asked_) {
        xcb_discard_reply(connection_, asked.opened.sequence);
        xcb_discard_reply(connection_, asked.queried.sequence);
    }
    for (const xcb_intern_atom_cookie_t& atom : atomsAsked_) xcb_discard_reply(connection_, atom.sequence);
    for (const Face& face : faces_) xcb_close_font(connection_, face.font);
}

void Fonts::askRanks(std::initializer_list<std::size_t> ranks) {
    if (atoms_.empty() && atomsAsked_.empty())
        atomsAsked_ = askAtoms(connection_, charsetAtoms, std::size(charsetAtoms));
    for (const std::size_t rank : ranks) {
        const char* name = fontNames[rank];
        const xcb_font_t font = xcb_generate_id(connection_);
        // NOTE: checked: a font the server lacks is an error read here, not one in the events.
        const xcb_void_cookie_t opened =
            xcb_open_font_checked(connection_, font, static_cast<uint16_t>(std::strlen(name)), name);
        asked_.push_back({rank, font, opened, xcb_query_font(connection_, font)});
    }
}

void Fonts::ask() { askRanks({firstFont, fixedFont}); }

void Fonts::take() {
    if (!atomsAsked_.empty()) {
        atoms_.resize(std::size(charsetAtoms));
        atomsOf(connection_, atomsAsked_, atoms_.data());
        atomsAsked_.clear();
    }
    for (const Asked& asked : asked_) {
        auto info = replyTo(xcb_query_font_reply, connection_, asked.queried);
        std::free(xcb_request_check(connection_, asked.opened));  // known by now: its QueryFont has come back
        if (info == nullptr) continue;
        const xcb_atom_t registry = propertyOf(*info, atoms_[Registry]);
        const xcb_atom_t encoding = propertyOf(*info, atoms_[Encoding]);
        const bool wide = info->max_byte1 > 0;
        const bool unicode =
            registry == atoms_[Iso10646] || registry == atoms_[Iso10646Lower] ||
            (!wide && (registry == atoms_[Iso8859] || registry == atoms_[Iso8859Lower]) && encoding == atoms_[One]);
        ascent_ = std::max(ascent_, static_cast<int>(info->font_ascent));
        descent_ = std::max(descent_, static_cast<int>(info->font_descent));
        const auto at = std::find_if(faces_.begin(), faces_.end(), [&](const Face& f) { return f.rank > asked.rank; });
        faces_.insert(at, Face{asked.rank, asked.font, std::move(info), wide, unicode});
    }
    asked_.clear();
}

bool Fonts::lacks(std::u32string_view text) const {
    return std::any_of(text.begin(), text.end(), [&](char32_t c) { return faceFor(c) < 0; });
}

bool Fonts::open(std::u32string_view text, std::string& reason) {
    if (asked_.empty() && faces_.empty()) ask();
    take();
    if (lacks(text)) {
        askRanks({moreFonts[0], moreFonts[1]});
        take();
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
    forEachRun(text, [&](const Face& face, std::u32string_view run) { width += runWidth(*face.info, run); });
    return width;
}

void Fonts::draw(xcb_drawable_t drawable, xcb_gcontext_t gc, int x, int y, std::u32string_view text) const {
    forEachRun(text, [&](const Face& face, std::u32string_view run) {
        xcb_change_gc(connection_, gc, XCB_GC_FONT, &face.font);
        // NOTE: PolyText's items: each a length (at most 254), a horizontal shift, the glyphs.
        constexpr std::size_t most = 254;
        std::vector<uint8_t> items;
        for (std::size_t at = 0; at < run.size(); at += most) {
            const std::u32string_view part = run.substr(at, most);
            items.push_back(static_cast<uint8_t>(part.size()));
            items.push_back(0);
            for (const char32_t c : part) {
                if (face.wide) items.push_back(static_cast<uint8_t>(c >> 8));
                items.push_back(static_cast<uint8_t>(c));
            }
        }
        const auto length = static_cast<uint32_t>(items.size());
        if (face.wide)
            xcb_poly_text_16(connection_, drawable, gc, static_cast<int16_t>(x), static_cast<int16_t>(y), length,
                             items.data());
        else
            xcb_poly_text_8(connection_, drawable, gc, static_cast<int16_t>(x), static_cast<int16_t>(y), length,
                            items.data());
        x += runWidth(*face.info, run);
    });
}

int Fonts::faceFor(char32_t c) const {
    for (std::size_t i = 0; i < faces_.size(); ++i) {
        if (hasGlyph(*faces_[i].info, faces_[i].wide, faces_[i].unicode, c)) return static_cast<int>(i);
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
