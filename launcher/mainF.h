// The main window: banners, screenshot, the FBLEND toggle, PLAY, ABOUT and EXIT.
#pragma once

#include "launcher/launch.h"
#include "launcher/model.h"

namespace launcher::mainF {

extern const WindowLayout layout;

// The elements, in stored order: the indices that handlers pass to rt::setVisible.
// NOTE: the pictures keep the names they have in both windows; here Image3 is the title banner,
// Image2 the subtitle banner and Image1 the game's screenshot (in aboutF, Image2 is CLOSE).
enum Element : int { fblend_off, fblend_on, btnExit, btnAbout, btnPlay, Image3, Image2, Image1 };

// Which build PLAY starts; set to withFBlend on every load of the window.
extern LaunchMode fblend;

void Form_Load(rt::Form& form);
void Form_Activate(rt::Form& form);
void fblend_on_Click(rt::Form& form);
void fblend_off_Click(rt::Form& form);
void btnPlay_Click(rt::Form& form);
void btnExit_Click(rt::Form& form);
void btnAbout_Click(rt::Form& form);  // in aboutF.cpp, with the switch back

}  // namespace launcher::mainF
