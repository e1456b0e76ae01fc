/*
 * Describes the main window as a table of pictures and supplies the handlers for loading,
 * activation, the toggle, PLAY and EXIT. Loading resets the launch flag, and activation centres
 * the window and shows the matching toggle picture. Each toggle click then changes the flag and
 * swaps the two pictures, which share one spot, so flag and picture must change together. PLAY
 * reads the flag at the moment of the click.
 */
#include "launcher/mainF.h"

#include "art/art.h"
#include "platform/runtime.h"

namespace launcher::mainF {

constexpr Colour black = 0x00000000;

// The rows must keep the order of enum Element, whose values index them: fblend_on is 1, the
// second row.
const WindowLayout layout{
    .name = "mainF",
    .caption = "Form1",
    .backColour = black,
    .icon = art::kestal_ico,
    .clientWidth = 4545,
    .clientHeight = 7290,
    .showInTaskbar = false,
    // clang-format off
    .elements =
        {
            // name        picture              left  top   width height cursor             stretch visible click
            {"fblend_off", art::fblend_off_bmp, 120,  5880, 2235, 555,  Cursor::Crosshair, false, true, fblend_off_Click},
            {"fblend_on",  art::fblend_on_bmp,  120,  5880, 2235, 555,  Cursor::Crosshair, false, true, fblend_on_Click},
            {"btnExit",    art::exit_bmp,       2520, 6600, 1860, 555,  Cursor::Crosshair, false, true, btnExit_Click},
            {"btnAbout",   art::about_bmp,      120,  6600, 1860, 555,  Cursor::Crosshair, false, true, btnAbout_Click},
            {"btnPlay",    art::play_bmp,       2520, 5880, 1860, 555,  Cursor::Crosshair, false, true, btnPlay_Click},
            {"Image3",     art::title_bmp,      120,  0,    4335, 975,  Cursor::Default,   true,  true, nullptr},
            {"Image2",     art::subtitle_bmp,   120,  960,  4335, 1935, Cursor::Default,   true,  true, nullptr},
            {"Image1",     art::screenshot_bmp, 120,  2880, 4305, 2865, Cursor::Default,   false, true, nullptr},
        },
    // clang-format on
    .formLoad = Form_Load,
    .formActivate = Form_Activate,
};

LaunchMode fblend = withFBlend;

void Form_Load(rt::Form&) { fblend = withFBlend; }

void Form_Activate(rt::Form& form) {
    centreOnScreen(form);
    // Both toggle pictures start visible in the table, so one has to be hidden here.
    rt::setVisible(form, fblend_off, false);
    rt::setVisible(form, fblend_on, true);
}

// FBlend is switched off.
void fblend_on_Click(rt::Form& form) {
    // The handler is named after the picture clicked, so clicking "on" selects the build without
    // FBlend.
    fblend = withoutFBlend;
    rt::setVisible(form, fblend_on, false);
    rt::setVisible(form, fblend_off, true);
}

// FBlend is switched on.
void fblend_off_Click(rt::Form& form) {
    fblend = withFBlend;
    rt::setVisible(form, fblend_on, true);
    rt::setVisible(form, fblend_off, false);
}

void btnPlay_Click(rt::Form&) { launchGame(fblend); }

void btnExit_Click(rt::Form&) { rt::end(); }

}  // namespace launcher::mainF
