// The Windows program's entry point: the launcher starts with its main window.
#include <windows.h>

#include "launcher/mainF.h"
#include "platform/runtime.h"

namespace {

// Limits the DLLs the process loads later to System32, so that a DLL put into the game's
// folder beside the launcher is never loaded in place of a system one.
void limitDllSearch() {
    // NOTE: SetDefaultDllDirectories exists from Windows 8 on, and on Windows 7 only with update
    // KB2533623, so it is looked up rather than imported: an import would stop the launcher from
    // starting where it is missing.
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI *)(DWORD);
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    FARPROC proc = kernel32 ? GetProcAddress(kernel32, "SetDefaultDllDirectories") : nullptr;
    if (proc) {
        // NOTE: the cast goes through void (*)(), which GCC's -Wcast-function-type lets pass.
        auto setDefaultDllDirectories =
            reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void (*)()>(proc));
        setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    limitDllSearch();
    return rt::run(launcher::mainF::layout);
}
