#include "launcher/aboutF.h"

#include "art/art.h"
#include "launcher/mainF.h"
#include "platform/runtime.h"

namespace launcher::aboutF {

const WindowLayout layout{
    .name = "aboutF",
    .caption = "About",
    .backColour = 0x00000000,
    .icon = art::kestal_ico,
    .clientWidth = 4080,
    .clientHeight = 5385,
    .showInTaskbar = false,
    // clang-format off
    .elements =
        {
            // name    picture          left top   width height cursor             stretch visible click
            {"Image2", art::close_bmp,  840, 4680, 2235, 555,  Cursor::Crosshair, false, true, Image2_Click},
            // One pixel column wider than the window: its right-most column is cut off.
            {"Image1", art::credit_jpg, 0,   0,    4095, 4530, Cursor::Default,   false, true, nullptr},
        },
    // clang-format on
    .formLoad = nullptr,
    .formActivate = Form_Activate,
};

void Form_Activate(rt::Form& form) { centreOnScreen(form); }

// CLOSE: back to a freshly loaded main window, which stands at FBLEND ON again.
void Image2_Click(rt::Form& form) {
    rt::unload(form);
    rt::show(mainF::layout);
}

}  // namespace launcher::aboutF

namespace launcher::mainF {

// ABOUT: the About window takes the main window's place.
void btnAbout_Click(rt::Form& form) {
    rt::unload(form);
    rt::show(aboutF::layout);
}

}  // namespace launcher::mainF
