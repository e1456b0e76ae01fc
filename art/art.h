// The pictures and the icon, embedded in the executable by art/embed.cmake.
#pragma once

#include "launcher/model.h"

namespace art {

extern const launcher::EmbeddedImage fblend_on_bmp;
extern const launcher::EmbeddedImage fblend_off_bmp;
extern const launcher::EmbeddedImage play_bmp;
extern const launcher::EmbeddedImage about_bmp;
extern const launcher::EmbeddedImage exit_bmp;
extern const launcher::EmbeddedImage close_bmp;
extern const launcher::EmbeddedImage title_bmp;
extern const launcher::EmbeddedImage subtitle_bmp;
extern const launcher::EmbeddedImage screenshot_bmp;
extern const launcher::EmbeddedImage credit_jpg;
extern const launcher::EmbeddedImage kestal_ico;

}  // namespace art
