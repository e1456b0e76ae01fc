// The Windows program's entry point: the launcher starts with its main window.
#include <windows.h>

#include "launcher/mainF.h"
#include "platform/runtime.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return rt::run(launcher::mainF::layout); }
