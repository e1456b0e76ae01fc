// The About window: the credit picture and CLOSE, which leads back to the main window.
#pragma once

#include "launcher/model.h"

namespace launcher::aboutF {

extern const WindowLayout layout;

// The elements, in stored order.
// NOTE: the names are not those of mainF's pictures: here Image2 is the CLOSE button and Image1
// the credit picture.
enum Element : int { Image2, Image1 };

void Form_Activate(rt::Form& form);
void Image2_Click(rt::Form& form);

}  // namespace launcher::aboutF
