// The launcher on SDL2: it starts with the main window.
#include "launcher/mainF.h"
#include "platform/posix/posix_process.h"
#include "platform/runtime.h"

int main() {
    if (!posix::prepareProcess()) return 1;
    return rt::run(launcher::mainF::layout);
}
