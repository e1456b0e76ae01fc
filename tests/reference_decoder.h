// The pictures as a general decoder sees them (stb_image, BMP and JPEG), to check the
// launcher's own reading of its art against.
#pragma once

#include "platform/layout.h"
#include "platform/picture.h"

namespace artcheck {

// The BMP or JPEG as 0xAARRGGBB pixels; an empty image when the decoder refuses it.
picture::Image referenceDecode(ui::EmbeddedImage file);

}  // namespace artcheck
