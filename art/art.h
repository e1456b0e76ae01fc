// The pictures and the icon, embedded in the executable by art/embed.cmake.
#pragma once

#include "platform/layout.h"

namespace art {

extern const ui::EmbeddedImage fblend_on_bmp;
extern const ui::EmbeddedImage fblend_off_bmp;
extern const ui::EmbeddedImage play_bmp;
extern const ui::EmbeddedImage about_bmp;
extern const ui::EmbeddedImage exit_bmp;
extern const ui::EmbeddedImage close_bmp;
extern const ui::EmbeddedImage title_bmp;
extern const ui::EmbeddedImage subtitle_bmp;
extern const ui::EmbeddedImage screenshot_bmp;
extern const ui::EmbeddedImage credit_jpg;
extern const ui::EmbeddedImage kestal_ico;

}  // namespace art
