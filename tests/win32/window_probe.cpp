// Tells the end-to-end test what Windows itself says about the launcher's windows, which
// X11 can't show, and makes the user's return from another program happen there:
//
//   window_probe <out-file>
//       writes "foreground=<title>" (the active window) then "window=<title> x y w h" for each
//       visible top-level window
//   window_probe return <title> <out-file>
//       another program (this one, with a window of its own) comes to the front, then the window
//       of that title is brought back as the user brings it back: Windows deactivates and
//       reactivates it (WM_ACTIVATEAPP, WM_NCACTIVATE, WM_ACTIVATE, WM_KILLFOCUS/WM_SETFOCUS).
//       Writes "away=<foreground title>" then "back=<foreground title>".
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

// The text as UTF-16.
std::wstring wide(const char* text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring chars(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, chars.data(), size);
    return chars;
}

std::string title(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return utf8(text);
}

BOOL CALLBACK listWindow(HWND window, LPARAM out) {
    if (!IsWindowVisible(window)) return TRUE;
    RECT rect{};
    GetWindowRect(window, &rect);
    std::fprintf(reinterpret_cast<FILE*>(out), "window=%s %ld %ld %ld %ld\n", title(window).c_str(), rect.left,
                 rect.top, rect.right - rect.left, rect.bottom - rect.top);
    return TRUE;
}

// Handles this thread's messages for about `milliseconds`, so that activation completes.
void pump(DWORD milliseconds) {
    const DWORD start = GetTickCount();
    MSG message;
    while (GetTickCount() - start < milliseconds) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

// Takes the foreground with a window of this program, then gives it back to `target`.
int comeBack(const std::wstring& target, FILE* out) {
    HWND launcher = FindWindowW(nullptr, target.c_str());
    if (launcher == nullptr) {
        std::fprintf(out, "error=no window titled %s\n", utf8(target.c_str()).c_str());
        return 1;
    }
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"window_probe other program";
    RegisterClassW(&windowClass);
    HWND other =
        CreateWindowExW(0, windowClass.lpszClassName, L"window_probe other program", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                        0, 0, 160, 90, nullptr, nullptr, windowClass.hInstance, nullptr);
    SetForegroundWindow(other);
    pump(300);
    std::fprintf(out, "away=%s\n", title(GetForegroundWindow()).c_str());
    SetForegroundWindow(launcher);
    pump(300);
    std::fprintf(out, "back=%s\n", title(GetForegroundWindow()).c_str());
    DestroyWindow(other);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "return") {
        FILE* out = std::fopen(argv[3], "wb");
        if (out == nullptr) return 1;
        const int status = comeBack(wide(argv[2]), out);
        std::fclose(out);
        return status;
    }
    if (argc != 2) return 2;
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) return 1;
    std::fprintf(out, "foreground=%s\n", title(GetForegroundWindow()).c_str());
    EnumWindows(listWindow, reinterpret_cast<LPARAM>(out));
    std::fclose(out);
    return 0;
}
