// What the Win32 backend's files share: the native window, and the monitors' DPI and work
// areas (win32_monitor.cpp).
#pragma once

#include <windows.h>

#include "platform/backend.h"
#include "platform/picture.h"

struct backend::Window {
    HWND hwnd = nullptr;
    rt::Form* form = nullptr;
    HBITMAP bitmap = nullptr;  // the frame last presented, which WM_PAINT copies
    void* bits = nullptr;      // the DIB section's pixels
    int width = 0, height = 0;
    ui::Cursor cursor = ui::Cursor::Default;
    POINT place{};           // where the layer put it, or a display change kept it
    bool tracking = false;   // TrackMouseEvent asked for WM_MOUSELEAVE
    bool releasing = false;  // the capture is given up for a release, not taken away
};

namespace win32 {

constexpr UINT defaultDpi = 96;  // the DPI the layouts are drawn for: 15 twips per pixel

// The system DPI, which Windows 8.1 and early Windows 10 give every window.
UINT systemDpi();

// The monitor's own DPI where the system says it (GetDpiForMonitor, Windows 8.1 on), else the
// system DPI.
UINT monitorDpi(HMONITOR monitor);

// The window's DPI: GetDpiForWindow where the system has it (Windows 10 1607 on), else its
// monitor's.
UINT dpiOf(HWND window);

// The monitor's work area.
picture::PixelRect workAreaOf(HMONITOR monitor);

// The monitor a window at `rect` goes to when its DPI becomes `dpi`: of those it touches, the
// one of that DPI it covers most, else the one it covers most. WM_GETDPISCALEDSIZE names no
// monitor, and WM_DPICHANGED's rectangle is made from our answer to it: both ask this.
HMONITOR destination(const RECT& rect, UINT dpi);

// The place nearest to `place` where a window of `size` lies wholly in `area`; the area's
// top-left corner on the sides where the window is larger.
POINT inside(POINT place, const picture::PixelRect& size, const picture::PixelRect& area);

// The scale of a DPI.
float scaleOf(UINT dpi);

}  // namespace win32
