#include "launcher/mainF.h"

#include "art/art.h"
#include "platform/runtime.h"

namespace launcher::mainF {

constexpr Colour black = 0x00000000;
constexpr Colour green = 0x0000FF00;

const WindowLayout layout{
    .name = "mainF",
    .caption = "Form1",
    .backColour = black,
    .foreColour = green,
    .borderStyle = BorderStyle::None,
    .icon = art::kestal_ico,
    .clientWidth = 4545,
    .clientHeight = 7290,
    .showInTaskbar = False,
    .startPosition = StartPosition::PlatformDefault,
    // clang-format off
    .elements =
        {
            // name        picture              left  top   width height cursor             stretch visible click
            {"fblend_off", art::fblend_off_bmp, 120,  5880, 2235, 555,  Cursor::Crosshair, False, True, fblend_off_Click},
            {"fblend_on",  art::fblend_on_bmp,  120,  5880, 2235, 555,  Cursor::Crosshair, False, True, fblend_on_Click},
            {"btnExit",    art::exit_bmp,       2520, 6600, 1860, 555,  Cursor::Crosshair, False, True, btnExit_Click},
            {"btnAbout",   art::about_bmp,      120,  6600, 1860, 555,  Cursor::Crosshair, False, True, btnAbout_Click},
            {"btnPlay",    art::play_bmp,       2520, 5880, 1860, 555,  Cursor::Crosshair, False, True, btnPlay_Click},
            {"Image3",     art::title_bmp,      120,  0,    4335, 975,  Cursor::Default,   True,  True, nullptr},
            {"Image2",     art::subtitle_bmp,   120,  960,  4335, 1935, Cursor::Default,   True,  True, nullptr},
            {"Image1",     art::screenshot_bmp, 120,  2880, 4305, 2865, Cursor::Default,   False, True, nullptr},
        },
    // clang-format on
    .formLoad = Form_Load,
    .formActivate = Form_Activate,
};

LaunchMode fblend = withFBlend;

void Form_Load(rt::Form&) { fblend = withFBlend; }

void Form_Activate(rt::Form& form) {
    centreOnScreen(form);
    rt::setVisible(form, fblend_off, False);
    rt::setVisible(form, fblend_on, True);
}

// FBlend is switched off.
void fblend_on_Click(rt::Form& form) {
    fblend = withoutFBlend;
    rt::setVisible(form, fblend_on, False);
    rt::setVisible(form, fblend_off, True);
}

// FBlend is switched on.
void fblend_off_Click(rt::Form& form) {
    fblend = withFBlend;
    rt::setVisible(form, fblend_on, True);
    rt::setVisible(form, fblend_off, False);
}

void btnPlay_Click(rt::Form&) { launchGame(fblend); }

void btnExit_Click(rt::Form&) { rt::end(); }

}  // namespace launcher::mainF
