// The launcher on X11: it starts with the main window.
#include "launcher/mainF.h"
#include "platform/runtime.h"

int main() { return rt::run(launcher::mainF::layout); }
