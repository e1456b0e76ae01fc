/*
 * Places a window by halving the twips left between screen and window size.
 */
#include "launcher/model.h"

#include "platform/runtime.h"

namespace launcher {

void centreOnScreen(rt::Form& window) {
    rt::setTop(window, (rt::screenHeight() - rt::height(window)) / 2);
    rt::setLeft(window, (rt::screenWidth() - rt::width(window)) / 2);
}

}  // namespace launcher
