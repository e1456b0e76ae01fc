// The backend on Win32 (see platform/backend.h): windows, their messages turned into the forms
// layer's input, the frame in a DIB section, MessageBoxW. The game start and the program's
// folder are in win32_process.cpp; the entry point is in win32_main.cpp.
//
// Every window is a WS_POPUP owned by one hidden top-level window, so none gets a taskbar
// button. The process is per-monitor DPI aware (see the manifest): the layer draws a window at
// its monitor's scale, and twips are converted at 1440 per inch of that monitor.
#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/forms.h"
#include "platform/messages.h"
#include "platform/runtime.h"
#include "platform/text.h"
#include "platform/win32/win32_process.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif
#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4
#endif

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

namespace {

using rt::win32::wide;

constexpr UINT defaultDpi = 96;  // the DPI the layouts are drawn for: 15 twips per pixel
constexpr wchar_t formClass[] = L"kestal launcher form";
constexpr wchar_t ownerClass[] = L"kestal launcher owner";

// Everything the backend holds between calls.
struct State {
    HINSTANCE instance = nullptr;
    HWND owner = nullptr;     // hidden; owns every window
    bool registered = false;  // the window classes, once per process
};
State state;

// A Win32 failure as the error the user is shown.
rt::Error failure(const char* what) {
    return rt::Error(std::string("Win32: failed to ") + what + " (error " + std::to_string(GetLastError()) + ")");
}

// The system DPI, which Windows 8.1 and early Windows 10 give every window.
UINT systemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : defaultDpi;
}

// The monitor's own DPI where the system says it (GetDpiForMonitor, Windows 8.1 on), else the
// system DPI.
UINT monitorDpi(HMONITOR monitor) {
    using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    constexpr int effectiveDpi = 0;  // MDT_EFFECTIVE_DPI: the one the user set for the monitor
    static const auto getDpiForMonitor =
        reinterpret_cast<GetDpiForMonitorFunction>(rt::win32::systemFunction(L"shcore.dll", "GetDpiForMonitor"));
    UINT x = 0, y = 0;
    if (getDpiForMonitor != nullptr && getDpiForMonitor(monitor, effectiveDpi, &x, &y) == S_OK && y != 0) return y;
    return systemDpi();
}

// The window's DPI: GetDpiForWindow where the system has it (Windows 10 1607 on), else its
// monitor's.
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

// The monitor's work area.
picture::PixelRect workAreaOf(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(monitor, &info);
    const RECT& w = info.rcWork;
    return {w.left, w.top, w.right - w.left, w.bottom - w.top};
}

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

// The monitor a window at `rect` goes to when its DPI becomes `dpi`: of those it touches, the
// one of that DPI it covers most, else the one it covers most. WM_GETDPISCALEDSIZE names no
// monitor, and WM_DPICHANGED's rectangle is made from our answer to it: both ask this.
HMONITOR destination(const RECT& rect, UINT dpi) {
    MonitorSearch search{rect, dpi};
    EnumDisplayMonitors(nullptr, &rect, visitMonitor, reinterpret_cast<LPARAM>(&search));
    return search.best != nullptr ? search.best : MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST);
}

// The place nearest to `place` where a window of `size` lies wholly in `area`; the area's
// top-left corner on the sides where the window is larger.
POINT inside(POINT place, const picture::PixelRect& size, const picture::PixelRect& area) {
    return {std::max<LONG>(area.x, std::min<LONG>(place.x, area.x + area.width - size.width)),
            std::max<LONG>(area.y, std::min<LONG>(place.y, area.y + area.height - size.height))};
}

// The scale of a DPI.
float scaleOf(UINT dpi) { return static_cast<float>(dpi) / static_cast<float>(defaultDpi); }

// Copies the DIB section to the screen.
void paint(const backend::Window& window) {
    PAINTSTRUCT paint{};
    HDC screen = BeginPaint(window.hwnd, &paint);
    if (window.bitmap != nullptr) {
        HDC memory = CreateCompatibleDC(screen);
        HGDIOBJ previous = SelectObject(memory, window.bitmap);
        BitBlt(screen, 0, 0, window.width, window.height, memory, 0, 0, SRCCOPY);
        SelectObject(memory, previous);
        DeleteDC(memory);
    }
    EndPaint(window.hwnd, &paint);
}

// The lines of a message box's text over `owner`: the text broken where a line would be wider
// than 36 average characters of the box's font (or half its monitor's work area), and cut in
// the middle, marked, where there are more lines than the work area holds.
// NOTE: MessageBoxW breaks lines only at blanks, so that a path without any makes the box wider
// than the screen. Wine's breaks a line wider than its text's 160 dialog units (40 average
// characters) once more, and in the middle of a word: lines narrower than that stay as they are
// on Windows and Wine alike.
std::wstring boxText(const std::string& text, HWND owner) {
    const HMONITOR monitor = owner != nullptr ? MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY)
                                              : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    const picture::PixelRect area = workAreaOf(monitor);
    const UINT dpi = owner != nullptr ? dpiOf(owner) : monitorDpi(monitor);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // NOTE: the font as the system DPI has it; the box is drawn at its monitor's.
    metrics.lfMessageFont.lfHeight =
        MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), static_cast<int>(systemDpi()));
    HDC screen = GetDC(nullptr);
    HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
    HGDIOBJ previous = SelectObject(screen, font);
    TEXTMETRICW measures{};
    GetTextMetricsW(screen, &measures);
    const auto widthOf = [&](const std::wstring& line) {
        SIZE size{};
        GetTextExtentPoint32W(screen, line.c_str(), static_cast<int>(line.size()), &size);
        return size.cx;
    };
    const LONG widest = std::min<LONG>(area.width / 2, 36 * measures.tmAveCharWidth);
    // Lines of as many characters as an average line holds, fewer until each one fits.
    std::vector<std::wstring> lines;
    for (std::size_t columns =
             static_cast<std::size_t>(std::max<LONG>(16, widest / std::max<LONG>(1, measures.tmAveCharWidth)));
         ; columns = columns * 9 / 10) {
        lines.clear();
        for (std::size_t at = 0; at <= text.size();) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            const std::wstring paragraph = wide(text::wrapText(std::string_view(text).substr(at, end - at), columns));
            for (std::size_t from = 0; from <= paragraph.size();) {
                const std::size_t to = std::min(paragraph.find(L'\n', from), paragraph.size());
                lines.push_back(paragraph.substr(from, to - from));
                from = to + 1;
            }
            at = end + 1;
        }
        if (columns <= 16 ||
            std::all_of(lines.begin(), lines.end(), [&](const auto& line) { return widthOf(line) <= widest; }))
            break;
    }
    const LONG lineHeight = std::max<LONG>(1, measures.tmHeight + measures.tmExternalLeading);
    SelectObject(screen, previous);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    // The caption, the margins and the button take the rest.
    const LONG room = area.height - MulDiv(200, static_cast<int>(dpi), defaultDpi);
    const std::size_t most = static_cast<std::size_t>(std::max<LONG>(3, room / lineHeight));
    if (lines.size() > most) {
        const std::size_t head = (most - 1) / 2, tail = most - 1 - head;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(head), lines.end() - static_cast<std::ptrdiff_t>(tail));
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(head), L"\u2026");
    }
    std::wstring joined;
    for (const std::wstring& line : lines) joined += (joined.empty() ? L"" : L"\n") + line;
    return joined;
}

// Sets the pointer's shape for the window.
void applyCursor(const backend::Window& window) {
    SetCursor(LoadCursorW(nullptr, window.cursor == ui::Cursor::Crosshair ? IDC_CROSS : IDC_ARROW));
}

// The form's window drawn anew at `dpi` at the scale that fits `monitor`'s work area, and put
// wholly into that work area, as near to `place` as it can be.
void fitOnMonitor(HWND hwnd, rt::Form& form, UINT dpi, HMONITOR monitor, POINT place) {
    const picture::PixelRect area = workAreaOf(monitor);
    const picture::PixelRect client = forms::fitScale(scaleOf(dpi), *form.layout, area) != form.scale
                                          ? forms::inputScale(form, scaleOf(dpi), area)
                                          : picture::clientRect(*form.layout, form.scale);
    // NOTE: the layer may have shown a box meanwhile, and the launcher ended under it: the
    // window is asked for again.
    auto* window = reinterpret_cast<backend::Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (window == nullptr) return;
    window->place = inside(place, client, area);
    SetWindowPos(hwnd, nullptr, window->place.x, window->place.y, client.width, client.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// True for what ends the whole program: the session ending, or the Restart Manager closing
// the program so that files it holds can be replaced.
bool sessionEnds(UINT message, WPARAM wParam) { return message == WM_ENDSESSION && wParam != FALSE; }

// The forms' window procedure: turns messages into the forms layer's input.
LRESULT CALLBACK formProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* window = reinterpret_cast<backend::Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (window == nullptr || window->form == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    rt::Form& form = *window->form;

    switch (message) {
        case WM_PAINT:
            paint(*window);
            return 0;
        case WM_ERASEBKGND:
            return 1;  // the frame covers the whole client area
        case WM_SETCURSOR:
            if (LOWORD(lParam) != HTCLIENT) break;
            applyCursor(*window);
            return TRUE;
        case WM_MOUSEMOVE:
            if (!window->tracking) {
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
                window->tracking = TrackMouseEvent(&track) != FALSE;
            }
            forms::inputPointer(form, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return 0;
        case WM_MOUSELEAVE:
            window->tracking = false;
            forms::inputPointerLeft(form);
            return 0;
        case WM_LBUTTONDOWN:
            SetCapture(hwnd);  // the release comes here even off the window
            forms::inputButton(form, true, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return 0;
        case WM_LBUTTONUP:
            window->releasing = true;
            ReleaseCapture();  // first: the click may destroy the window
            window->releasing = false;
            forms::inputButton(form, false, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return 0;
        case WM_CAPTURECHANGED:  // another window took the pointer while the button was down
            if (!window->releasing) forms::inputPressLost(form);
            return 0;
        case WM_CLOSE:  // Alt+F4 or the window manager
            forms::inputClose(form);
            return 0;
        case WM_GETDPISCALEDSIZE: {  // exactly the layout's size at the new DPI, not Windows' linear guess
            RECT now{};
            GetWindowRect(hwnd, &now);
            const UINT dpi = static_cast<UINT>(wParam);
            const float scale = forms::fitScale(scaleOf(dpi), *form.layout, workAreaOf(destination(now, dpi)));
            const picture::PixelRect client = picture::clientRect(*form.layout, scale);
            *reinterpret_cast<SIZE*>(lParam) = SIZE{client.width, client.height};
            return TRUE;
        }
        case WM_DPICHANGED: {  // moved to a monitor of another scale: drawn anew at that scale
            RECT now{};
            GetWindowRect(hwnd, &now);
            const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
            const UINT dpi = HIWORD(wParam);
            fitOnMonitor(hwnd, form, dpi, destination(now, dpi), POINT{suggested.left, suggested.top});
            return 0;
        }
        case WM_DISPLAYCHANGE: {  // a resolution or the monitors changed: the window stays on one
            const picture::PixelRect size = backend::outerSize(window);
            const RECT wanted{window->place.x, window->place.y, window->place.x + size.width,
                              window->place.y + size.height};
            fitOnMonitor(hwnd, form, dpiOf(hwnd), MonitorFromRect(&wanted, MONITOR_DEFAULTTONEAREST), window->place);
            break;
        }
        case WM_ENDSESSION:
            if (!sessionEnds(message, wParam)) break;
            forms::inputQuit();  // the window is gone now
            return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The hidden owner's window procedure: a close sent to the program's owner window, or the
// session ending, ends the launcher as EXIT does.
LRESULT CALLBACK ownerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE || sessionEnds(message, wParam)) {
        forms::inputQuit();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Registers the window classes: the forms' (icon 1, no class cursor) and the hidden owner's.
bool registerClasses() {
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = formProc;
    form.hInstance = state.instance;
    form.hIcon = static_cast<HICON>(LoadImageW(state.instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    form.hIconSm = static_cast<HICON>(LoadImageW(state.instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    form.hCursor = nullptr;  // WM_SETCURSOR picks it per element
    form.lpszClassName = formClass;
    WNDCLASSEXW hidden{};
    hidden.cbSize = sizeof hidden;
    hidden.lpfnWndProc = ownerProc;
    hidden.hInstance = state.instance;
    hidden.hIcon = form.hIcon;
    hidden.hIconSm = form.hIconSm;
    hidden.lpszClassName = ownerClass;
    return RegisterClassExW(&form) != 0 && RegisterClassExW(&hidden) != 0;
}

}  // namespace

namespace backend {

bool init(std::string& reason) {
    state.instance = GetModuleHandleW(nullptr);
    if (!state.registered && !registerClasses()) {
        reason = failure("register the window classes").what();
        return false;
    }
    state.registered = true;
    state.owner = CreateWindowExW(0, ownerClass, L"kestal launcher", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  state.instance, nullptr);
    if (state.owner == nullptr) {
        reason = failure("create the owner window").what();
        return false;
    }
    return true;
}

void terminate() {
    if (state.owner != nullptr) DestroyWindow(state.owner);
    state.owner = nullptr;
}

Window* createWindow(rt::Form& form, const WindowDescription& description) {
    auto* window = new Window{};
    window->form = &form;
    // NOTE: created hidden, so that it is placed before it is ever seen; CW_USEDEFAULT puts a
    // popup at 0,0, on the primary monitor.
    window->hwnd =
        CreateWindowExW(0, formClass, wide(description.caption).c_str(), WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                        description.width, description.height, state.owner, nullptr, state.instance, window);
    if (window->hwnd == nullptr) {
        const rt::Error error = failure("create a window");
        delete window;
        throw error;
    }
    return window;
}

void destroyWindow(Window* window) {
    window->form = nullptr;  // no message reaches the layer from here on
    // NOTE: Windows hands the activation of a destroyed active window to the window behind it,
    // another program's, which the window the handler shows next takes back a moment later (its
    // title bar flashing, its place in the Z-order changed). The hidden owner holds it meanwhile:
    // a hidden window can be active.
    if (GetActiveWindow() == window->hwnd) SetActiveWindow(state.owner);
    DestroyWindow(window->hwnd);
    // NOTE: a box over the window goes with it (the launcher ends under it), but the box's loop
    // sees that only at its next message: one is posted.
    if (forms::boxShown()) PostMessageW(state.owner, WM_NULL, 0, 0);
    if (window->bitmap != nullptr) DeleteObject(window->bitmap);
    delete window;
}

void showWindow(Window* window, int x, int y) {
    window->place = POINT{x, y};
    SetWindowPos(window->hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window->hwnd, SW_SHOW);
    // NOTE: the hidden owner holds the activation when the handler calling us has just
    // destroyed the active window (see destroyWindow); where the program is not in the
    // foreground, this asks for it as a program's newly shown window may.
    SetForegroundWindow(window->hwnd);
    SetActiveWindow(window->hwnd);
    UpdateWindow(window->hwnd);
}

void moveWindow(Window* window, int x, int y) {
    window->place = POINT{x, y};
    SetWindowPos(window->hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

picture::PixelRect outerSize(const Window* window) {
    RECT rect{};
    GetWindowRect(window->hwnd, &rect);
    return {0, 0, rect.right - rect.left, rect.bottom - rect.top};
}

Screen screen() {
    // NOTE: the screen is the primary monitor, whose origin is 0,0 by definition, in physical
    // pixels here; its scale is that of the hidden owner, which lies on it.
    RECT work{};
    const picture::PixelRect bounds{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const picture::PixelRect workArea =
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) != FALSE
            ? picture::PixelRect{work.left, work.top, work.right - work.left, work.bottom - work.top}
            : bounds;
    return {bounds, workArea, scaleOf(dpiOf(state.owner))};
}

void present(Window* window, const picture::Image& frame) {
    if (window->bitmap == nullptr || window->width != frame.width || window->height != frame.height) {
        if (window->bitmap != nullptr) DeleteObject(window->bitmap);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = frame.width;
        info.bmiHeader.biHeight = -frame.height;  // top-down, as the frame's rows are
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;  // 0xAARRGGBB in memory, like the frame's pixels
        info.bmiHeader.biCompression = BI_RGB;
        window->bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &window->bits, nullptr, 0);
        if (window->bitmap == nullptr) throw failure("create a bitmap for a window");
        window->width = frame.width;
        window->height = frame.height;
    }
    GdiFlush();  // NOTE: GDI may still be reading the DIB section from the last paint
    std::memcpy(window->bits, frame.pixels.data(), frame.pixels.size() * sizeof frame.pixels[0]);
    InvalidateRect(window->hwnd, nullptr, FALSE);
}

void setCursor(Window* window, ui::Cursor cursor) {
    window->cursor = cursor;
    applyCursor(*window);
}

BoxOutcome messageBox(Window* parent, const std::string& title, const std::string& text, std::string& reason) {
    // NOTE: MessageBoxW disables its owner while it is up and repaints the windows through
    // their window procedure from its own message loop.
    HWND owner = parent != nullptr ? parent->hwnd : nullptr;
    // NOTE: 0 is also the answer of a box that went with its owner when the launcher ended.
    if (MessageBoxW(owner, boxText(text, owner).c_str(), wide(title).c_str(), MB_OK | MB_ICONERROR) != 0 ||
        !forms::running())
        return BoxOutcome::dismissed;
    reason = "error " + std::to_string(GetLastError());
    return BoxOutcome::notShown;
}

bool waitEvents() {
    MSG message{};
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {  // WM_QUIT, which nothing of ours posts: another program asks the launcher to end
        forms::inputQuit();
        return true;
    }
    if (got < 0) {
        messages::writeLine("Win32: cannot wait for messages (error " + std::to_string(GetLastError()) + ")");
        return false;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return true;
}

void pollEvents() {
    MSG message{};
    while (forms::running() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace backend
