// The launcher with its windows drawn through SDL's default renderer; see renderer_runtime.cpp.
#include "launcher/mainF.h"
#include "platform/runtime.h"

int main() { return rt::run(launcher::mainF::layout); }
