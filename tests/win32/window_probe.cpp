// Tells the end-to-end test what Windows itself says about the launcher's windows, which
// X11 can't show: which window is in the foreground (the active one) and each visible
// top-level window of the given title with its rectangle.
//
//   window_probe <out-file>   writes "foreground=<title>" then "window=<title> x y w h" lines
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) return 1;
    std::fprintf(out, "foreground=%s\n", title(GetForegroundWindow()).c_str());
    EnumWindows(listWindow, reinterpret_cast<LPARAM>(out));
    std::fclose(out);
    return 0;
}
