// The launcher's side of the window model: the run time's vocabulary (platform/layout.h) under
// the launcher's names, and the one placement routine both windows run.
#pragma once

#include "platform/layout.h"

namespace launcher {

using ui::Colour;
using ui::Cursor;
using ui::Handler;
using ui::PictureElement;
using ui::Twips;
using ui::WindowLayout;

// Centres the window on the screen, vertically first, without rounding or clamping.
void centreOnScreen(rt::Form& window);

}  // namespace launcher
