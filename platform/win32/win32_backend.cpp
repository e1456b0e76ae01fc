// The backend on Win32 (see platform/backend.h): windows, their messages turned into the forms
// layer's input, the frame in a DIB section. The monitors' DPI and work areas are in
// win32_monitor.cpp, the message box in win32_box.cpp, the game start and the program's folder in
// win32_process.cpp; the entry point is in win32_main.cpp.
//
// Every window is a WS_POPUP owned by one hidden top-level window, so none gets a taskbar
// button. The process is per-monitor DPI aware (see the manifest): the layer draws a window at
// its monitor's scale, and twips are converted at 1440 per inch of that monitor. The launcher
// takes no text, so the process has no input method (see init).
#include <windows.h>
// imm.h needs windows.h first
#include <imm.h>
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
#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_process.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif
#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4
#endif

namespace {

using namespace win32;
using rt::win32::wide;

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
        case WM_SETTINGCHANGE:  // the work area alone changed (the taskbar moved or grew): as below
            if (wParam != SPI_SETWORKAREA) break;
            [[fallthrough]];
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

using namespace win32;

bool init(std::string& reason) {
    state.instance = GetModuleHandleW(nullptr);
    // The launcher takes no text: the input method is off for the whole process (-1: every
    // thread), before the first window, which would get a default IME window. NOTE: under Wine,
    // a thread's first focus also set COM up for it, some 10 ms before the first paint.
    ImmDisableIME(static_cast<DWORD>(-1));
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

void present(Window* window, const picture::Frame& frame, const picture::PixelRect& changed) {
    const picture::PixelRect client = picture::clientRect(frame.layout, frame.scale);
    picture::PixelRect part = changed;
    if (window->bitmap == nullptr || window->width != client.width || window->height != client.height) {
        if (window->bitmap != nullptr) DeleteObject(window->bitmap);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = client.width;
        info.bmiHeader.biHeight = -client.height;  // top-down, as a frame's rows are
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;  // 0xAARRGGBB in memory, like a frame's pixels
        info.bmiHeader.biCompression = BI_RGB;
        window->bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &window->bits, nullptr, 0);
        if (window->bitmap == nullptr) throw failure("create a bitmap for a window");
        window->width = client.width;
        window->height = client.height;
        part = client;  // a new bitmap has nothing of the frame yet
    }
    GdiFlush();  // NOTE: GDI may still be reading the DIB section from the last paint
    auto* pixels = static_cast<uint32_t*>(window->bits);
    picture::composeInto(frame, part, pixels + static_cast<std::ptrdiff_t>(part.y) * client.width + part.x,
                         client.width);
    const RECT rect{part.x, part.y, part.x + part.width, part.y + part.height};
    InvalidateRect(window->hwnd, &rect, FALSE);
}

void setCursor(Window* window, ui::Cursor cursor) {
    window->cursor = cursor;
    applyCursor(*window);
}

bool waitEvents() {
    // NOTE: a message sent to a window (the session's end as Windows and the Restart Manager
    // send it, a WM_CLOSE) is handled inside the wait for a message, which GetMessageW goes on
    // with until one is posted: a launcher that ended in a sent message would never see it.
    // MsgWaitForMultipleObjectsEx returns for sent messages too (QS_SENDMESSAGE is in
    // QS_ALLINPUT), and for those already queued (MWMO_INPUTAVAILABLE); pollEvents handles
    // them, and the caller looks at the layer after each return.
    if (MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_FAILED) {
        messages::writeLine("Win32: cannot wait for messages (error " + std::to_string(GetLastError()) + ")");
        return false;
    }
    pollEvents();
    return true;
}

void pollEvents() {
    MSG message{};
    while (forms::running() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
        if (message.message == WM_QUIT) {  // nothing of ours posts it: another program asks the launcher to end
            forms::inputQuit();
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace backend
