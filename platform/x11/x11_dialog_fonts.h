// The message box's fonts: the X server's core fonts of ISO 10646 (or "fixed" where there are
// none), loaded only while a box is shown.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace x11 {

// The dialog's fonts: core fonts, each character drawn with the first that has its glyph, so
// that a character no font has shows as U+FFFD or '?', never as another character's glyph.
// Each font's QueryFont reply holds its glyphs' metrics: text is measured here, not asked about.
class Fonts {
  public:
    explicit Fonts(xcb_connection_t* connection) : connection_(connection) {}
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // Asks for the fonts any text needs first, to be read by open: a caller's other questions
    // asked before open share their round trip.
    void ask();
    // Loads the fonts `text` needs, the first ones asked for before where ask was called; false
    // when not one loads.
    bool open(std::u32string_view text, std::string& reason);
    int ascent() const { return ascent_; }
    int height() const { return ascent_ + descent_; }

    // The text with each character no font has replaced by U+FFFD, or by '?' where that lacks too.
    std::u32string showable(std::u32string_view text) const;
    // The text's width in pixels, drawn on one line.
    int width(std::u32string_view text) const;
    // Draws the text on one line, its baseline's left end at (x, y).
    void draw(xcb_drawable_t drawable, xcb_gcontext_t gc, int x, int y, std::u32string_view text) const;

  private:
    struct Face {
        std::size_t rank;  // in fontNames: of two fonts with a glyph, the lower rank's draws it
        xcb_font_t font;
        std::unique_ptr<xcb_query_font_reply_t, decltype(&std::free)> info;  // its metrics and properties
        bool wide;     // two bytes a glyph, the first the row of ISO 10646
        bool unicode;  // its glyphs are ISO 10646's (or ISO 8859-1's, its first 256); else ASCII only
    };
    // A font asked for, its answer not yet read.
    struct Asked {
        std::size_t rank;  // in fontNames
        xcb_font_t font;
        xcb_void_cookie_t opened;
        xcb_query_font_cookie_t queried;
    };

    // Asks for the fonts of these ranks in fontNames, and for the atoms that tell their charsets.
    void askRanks(std::initializer_list<std::size_t> ranks);
    // Reads the fonts asked for into faces_, in rank order.
    void take();
    // True when some character of `text` is in none of the fonts loaded.
    bool lacks(std::u32string_view text) const;
    // The first font with a glyph for `c`, or -1.
    int faceFor(char32_t c) const;
    // Calls `run` with each longest stretch of `text` drawn with one font.
    template <class Run>
    void forEachRun(std::u32string_view text, Run run) const;

    xcb_connection_t* connection_;
    std::vector<Asked> asked_;
    std::vector<xcb_intern_atom_cookie_t> atomsAsked_;
    std::vector<xcb_atom_t> atoms_;  // the charsets' property names and values, in charsetAtoms' order
    std::vector<Face> faces_;        // loaded, by rank
    int ascent_ = 0, descent_ = 0;
};

}  // namespace x11
