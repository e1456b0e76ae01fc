// Checking a window's pixels, read back from a backend, against its layout's own art.
#pragma once

#include <vector>

#include "launcher/model.h"
#include "platform/picture.h"

namespace artcheck {

constexpr uint32_t black = 0xFF000000;

// Checks every pixel of `frame` (0xFFRRGGBB, at scale 1): black where no visible element is,
// else the picture of the last visible element in stored order whose place covers it, as
// stb_image decodes it, a stretched picture's nearest-neighbour sampling allowed either
// neighbour of the exact source. `visible` says which elements are shown.
void expectArt(const picture::Image& frame, const ui::WindowLayout& layout, const std::vector<bool>& visible);

// The main window's elements shown, with the toggle at FBLEND ON or OFF.
std::vector<bool> mainShown(bool fblendOn);

}  // namespace artcheck
