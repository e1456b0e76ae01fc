// The monitors: their DPI, their work areas, and where a window goes when its DPI changes.
#include <algorithm>

#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_process.h"

namespace win32 {

namespace {

// A search for the monitor of a DPI that a window covers most.
struct MonitorSearch {
    RECT window;
    UINT dpi;
    HMONITOR best = nullptr;
    long area = -1;
};

// EnumDisplayMonitors' callback for a MonitorSearch: keeps the monitor if it is the best yet.
BOOL CALLBACK visitMonitor(HMONITOR monitor, HDC, RECT* bounds, LPARAM data) {
    auto& search = *reinterpret_cast<MonitorSearch*>(data);
    if (monitorDpi(monitor) != search.dpi) return TRUE;
    RECT common{};
    IntersectRect(&common, bounds, &search.window);
    const long area = static_cast<long>(common.right - common.left) * (common.bottom - common.top);
    if (area > search.area) {
        search.best = monitor;
        search.area = area;
    }
    return TRUE;
}

}  // namespace

UINT systemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : defaultDpi;
}

UINT monitorDpi(HMONITOR monitor) {
    using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    constexpr int effectiveDpi = 0;  // MDT_EFFECTIVE_DPI: the one the user set for the monitor
    static const auto getDpiForMonitor =
        reinterpret_cast<GetDpiForMonitorFunction>(rt::win32::systemFunction(L"shcore.dll", "GetDpiForMonitor"));
    UINT x = 0, y = 0;
    if (getDpiForMonitor != nullptr && getDpiForMonitor(monitor, effectiveDpi, &x, &y) == S_OK && y != 0) return y;
    return systemDpi();
}

UINT dpiOf(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    // NOTE: looked up at run time, so that older systems still start the launcher; the cast
    // through void (*)() is the one GCC accepts between unrelated function types.
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow != nullptr) {
        if (const UINT dpi = getDpiForWindow(window); dpi != 0) return dpi;
    }
    return monitorDpi(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY));
}

picture::PixelRect workAreaOf(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(monitor, &info);
    const RECT& w = info.rcWork;
    return {w.left, w.top, w.right - w.left, w.bottom - w.top};
}

HMONITOR destination(const RECT& rect, UINT dpi) {
    MonitorSearch search{rect, dpi};
    EnumDisplayMonitors(nullptr, &rect, visitMonitor, reinterpret_cast<LPARAM>(&search));
    return search.best != nullptr ? search.best : MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST);
}

POINT inside(POINT place, const picture::PixelRect& size, const picture::PixelRect& area) {
    return {std::max<LONG>(area.x, std::min<LONG>(place.x, area.x + area.width - size.width)),
            std::max<LONG>(area.y, std::min<LONG>(place.y, area.y + area.height - size.height))};
}

float scaleOf(UINT dpi) { return static_cast<float>(dpi) / static_cast<float>(defaultDpi); }

}  // namespace win32
