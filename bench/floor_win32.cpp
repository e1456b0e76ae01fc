// The floor under Wine: the least a Win32 program can do to show the launcher's screenshot. A
// 303x486 black popup window centred on the screen paints the 287x191 screenshot at (8,192) with
// one SetDIBitsToDevice straight from the embedded BMP, which already is a device-independent
// bitmap. No DPI handling: Wine here runs at 96 dpi.
//
// `floor-win32.exe /hold` instead makes one hidden window and waits: it keeps Wine's desktop
// process (explorer.exe /desktop) running between the timed runs, as a Windows desktop always is.
#include <windows.h>

#include "art/art.h"

namespace {

constexpr int windowWidth = 303, windowHeight = 486;
constexpr int pictureLeft = 8, pictureTop = 192;

// Paints the window: the class brush is black, so only the picture is left to draw.
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            const unsigned char* bmp = art::screenshot_bmp.data;
            const auto* file = reinterpret_cast<const BITMAPFILEHEADER*>(bmp);
            const auto* info = reinterpret_cast<const BITMAPINFO*>(bmp + sizeof(BITMAPFILEHEADER));
            const LONG width = info->bmiHeader.biWidth, height = info->bmiHeader.biHeight;
            SetDIBitsToDevice(dc, pictureLeft, pictureTop, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0,
                              0, static_cast<UINT>(height), bmp + file->bfOffBits, info, DIB_RGB_COLORS);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    const bool hold = commandLine != nullptr && lstrcmpA(commandLine, "/hold") == 0;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = L"floor";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, L"floor", L"floor", WS_POPUP,
                                  (GetSystemMetrics(SM_CXSCREEN) - windowWidth) / 2,
                                  (GetSystemMetrics(SM_CYSCREEN) - windowHeight) / 2, windowWidth, windowHeight,
                                  nullptr, nullptr, instance, nullptr);
    if (!hold) {
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
