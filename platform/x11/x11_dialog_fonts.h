// The message box's fonts: the X server's core fonts of ISO 10646 (or "fixed" where there are
// none), loaded only while a box is shown.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <string_view>
#include <vector>

namespace x11 {

// The dialog's fonts: core fonts, each character drawn with the first that has its glyph, so
// that a character no font has shows as U+FFFD or '?', never as another character's glyph.
// NOTE: not Xlib's font sets: for a charset of the locale they find no font for, Xutf8DrawString
// draws the converted bytes with another charset's font (kanji as "FIK\" on a server with only
// "fixed"), and which charset a character goes to is Xlib's own business.
class Fonts {
  public:
    explicit Fonts(Display* display) : display_(display) {}
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // Loads the fonts `text` needs; false when not one loads.
    bool open(std::u32string_view text, std::string& reason);
    int ascent() const { return ascent_; }
    int height() const { return ascent_ + descent_; }

    // The text with each character no font has replaced by U+FFFD, or by '?' where that lacks too.
    std::u32string showable(std::u32string_view text) const;
    // The text's width in pixels, drawn on one line.
    int width(std::u32string_view text) const;
    // Draws the text on one line, its baseline's left end at (x, y).
    void draw(Drawable drawable, GC gc, int x, int y, std::u32string_view text) const;

  private:
    struct Face {
        XFontStruct* font;
        bool wide;     // two bytes a glyph, the first the row of ISO 10646
        bool unicode;  // its glyphs are ISO 10646's (or ISO 8859-1's, its first 256); else ASCII only
    };

    // The first font with a glyph for `c`, or -1.
    int faceFor(char32_t c) const;
    // Calls `run` with each longest stretch of `text` drawn with one font.
    template <class Run>
    void forEachRun(std::u32string_view text, Run run) const;

    Display* display_;
    std::vector<Face> faces_;
    int ascent_ = 0, descent_ = 0;
};

}  // namespace x11
