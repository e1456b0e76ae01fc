// The forms run time on Win32: borderless windows drawn from their layouts, clicks, the
// event loop and error reports. The game start and the program's folder are in
// win32_process.cpp; the entry point is in win32_main.cpp.
//
// Every window is a WS_POPUP owned by one hidden top-level window, so none gets a taskbar
// button. The process is per-monitor DPI aware (see the manifest): a window and its pictures
// are drawn at the display's scale, and twips are converted at 1440 per inch of that display.
#include <windows.h>
#include <windowsx.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "platform/picture.h"
#include "platform/runtime.h"
#include "platform/win32/win32_process.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif
#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4
#endif

namespace rt {

constexpr UINT defaultDpi = 96;  // the DPI the layouts are drawn for: 15 twips per pixel

struct Form {
    const launcher::WindowLayout* layout = nullptr;
    FormPictures pictures;
    HWND window = nullptr;  // null once the window is destroyed
    UINT dpi = defaultDpi;
    Image frame;               // the composed client area
    HBITMAP bitmap = nullptr;  // the frame as a DIB section, which WM_PAINT copies
    void* bits = nullptr;      // the DIB section's pixels
    int bitmapWidth = 0, bitmapHeight = 0;
    int pressed = -1;  // the element the left button went down on, or -1

    Form() = default;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    ~Form() {
        if (window != nullptr) DestroyWindow(window);
        if (bitmap != nullptr) DeleteObject(bitmap);
    }

    float scale() const { return static_cast<float>(dpi) / static_cast<float>(defaultDpi); }
};

namespace {

using launcher::Twips;
using launcher::WindowLayout;
using win32::wide;

constexpr wchar_t formClass[] = L"kestal launcher form";
constexpr wchar_t ownerClass[] = L"kestal launcher owner";
constexpr wchar_t messageTitle[] = L"kestal launcher";

HINSTANCE instance = nullptr;
HWND owner = nullptr;                         // hidden; owns every form
std::vector<std::unique_ptr<Form>> loaded;    // oldest first
std::vector<std::unique_ptr<Form>> unloaded;  // kept until the handler that unloaded them returns
int running = 0;                              // handlers running now, nested through show()
UINT screenDpi = defaultDpi;                  // see screenWidth()

// A Win32 failure as the error the user is shown.
Error failure(const char* what) {
    return Error(std::string("Win32: failed to ") + what + " (error " + std::to_string(GetLastError()) + ")");
}

// Reports an error that a handler or the start left unhandled: stderr and a message box.
void report(const char* what) {
    std::fprintf(stderr, "kestal-launcher: %s\n", what);
    std::fflush(stderr);
    // NOTE: owned by the newest window, which it disables meanwhile; `running` keeps clicks
    // that reach another window from starting a handler inside this one.
    HWND parent = loaded.empty() ? nullptr : loaded.back()->window;
    MessageBoxW(parent, wide(what).c_str(), messageTitle, MB_OK | MB_ICONERROR);
}

// The window's DPI: GetDpiForWindow where the system has it (Windows 10 1607 on), else the system DPI.
UINT dpiOf(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    // NOTE: looked up at run time, so that older systems still start the launcher; the cast
    // through void (*)() is the one GCC accepts between unrelated function types.
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow != nullptr) {
        if (const UINT dpi = getDpiForWindow(window); dpi != 0) return dpi;
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : defaultDpi;
}

// Pixels at `dpi` to twips, 1440 to the inch.
Twips toTwips(int pixels, UINT dpi) { return static_cast<Twips>(pixels) * 1440.0f / static_cast<Twips>(dpi); }

// The loaded form of the layout, or null.
Form* loadedForm(const WindowLayout& layout) {
    for (const auto& form : loaded)
        if (form->layout == &layout) return form.get();
    return nullptr;
}

// Once no handler runs: frees the unloaded forms, and ends the event loop if none is left.
void settle() {
    if (running > 0) return;
    unloaded.clear();
    if (loaded.empty()) PostQuitMessage(0);
}

// Runs one of the launcher's handlers, reporting what it throws.
void dispatch(launcher::Handler handler, Form& form) {
    if (handler == nullptr) return;
    ++running;
    try {
        handler(form);
    } catch (const std::exception& error) {
        report(error.what());
    } catch (...) {
        report("an unknown error");
    }
    --running;
    settle();
}

// Composes the form's frame at its scale into its DIB section and has it repainted.
void compose(Form& form) {
    composeFrame(*form.layout, form.pictures, form.scale(), form.frame);
    if (form.bitmap == nullptr || form.bitmapWidth != form.frame.width || form.bitmapHeight != form.frame.height) {
        if (form.bitmap != nullptr) DeleteObject(form.bitmap);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = form.frame.width;
        info.bmiHeader.biHeight = -form.frame.height;  // top-down, as the frame's rows are
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;  // 0xAARRGGBB in memory, like the frame's pixels
        info.bmiHeader.biCompression = BI_RGB;
        form.bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &form.bits, nullptr, 0);
        if (form.bitmap == nullptr) throw failure("create a bitmap for a window");
        form.bitmapWidth = form.frame.width;
        form.bitmapHeight = form.frame.height;
    }
    GdiFlush();  // NOTE: GDI may still be reading the DIB section from the last paint
    std::memcpy(form.bits, form.frame.pixels.data(), form.frame.pixels.size() * sizeof form.frame.pixels[0]);
    if (form.window != nullptr) InvalidateRect(form.window, nullptr, FALSE);
}

// Sizes the window to its layout's client area at its DPI; with no border, outer size = client size.
void resize(Form& form, const RECT* at) {
    const PixelRect client = clientRect(*form.layout, form.scale());
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (at == nullptr) flags |= SWP_NOMOVE;
    SetWindowPos(form.window, nullptr, at != nullptr ? at->left : 0, at != nullptr ? at->top : 0, client.width,
                 client.height, flags);
}

// Moves the window's top-left corner to the pixel position, keeping what is not given.
void moveTo(Form& form, const int* left, const int* top) {
    RECT now{};
    GetWindowRect(form.window, &now);
    SetWindowPos(form.window, nullptr, left != nullptr ? *left : now.left, top != nullptr ? *top : now.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The element under a client-area pixel, or -1.
int elementAt(const Form& form, int x, int y) { return rt::elementAt(*form.layout, form.pictures, x, y, form.scale()); }

// Left button down: remembers the element if it takes clicks, and follows the mouse.
void press(Form& form, int x, int y) {
    const int element = elementAt(form, x, y);
    if (running > 0 || element < 0 || form.layout->elements[static_cast<std::size_t>(element)].click == nullptr) return;
    form.pressed = element;
    SetCapture(form.window);
}

// Left button up: a click if it is over the element it went down on.
void release(Form& form, int x, int y) {
    const int pressed = form.pressed;
    form.pressed = -1;
    if (pressed < 0) return;
    ReleaseCapture();
    if (running == 0 && elementAt(form, x, y) == pressed)
        dispatch(form.layout->elements[static_cast<std::size_t>(pressed)].click, form);
}

// The crosshair over a visible element that asks for it, the arrow elsewhere.
void setCursor(const Form& form) {
    POINT at{};
    GetCursorPos(&at);
    ScreenToClient(form.window, &at);
    const int element = elementAt(form, at.x, at.y);
    const bool cross =
        element >= 0 && form.layout->elements[static_cast<std::size_t>(element)].cursor == launcher::Cursor::Crosshair;
    SetCursor(LoadCursorW(nullptr, cross ? IDC_CROSS : IDC_ARROW));
}

// Copies the composed frame to the screen.
void paint(const Form& form) {
    PAINTSTRUCT paint{};
    HDC screen = BeginPaint(form.window, &paint);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ previous = SelectObject(memory, form.bitmap);
    BitBlt(screen, 0, 0, form.bitmapWidth, form.bitmapHeight, memory, 0, 0, SRCCOPY);
    SelectObject(memory, previous);
    DeleteDC(memory);
    EndPaint(form.window, &paint);
}

// The forms' window procedure: turns messages into the run time's events.
LRESULT CALLBACK formProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    Form* form = reinterpret_cast<Form*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);

    switch (message) {
        case WM_PAINT:
            paint(*form);
            return 0;
        case WM_ERASEBKGND:
            return 1;  // the frame covers the whole client area
        case WM_SETCURSOR:
            if (LOWORD(lParam) != HTCLIENT) break;
            setCursor(*form);
            return TRUE;
        case WM_LBUTTONDOWN:
            press(*form, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return 0;
        case WM_LBUTTONUP:
            release(*form, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return 0;
        case WM_CAPTURECHANGED:
            form->pressed = -1;
            return 0;
        case WM_CLOSE:  // Alt+F4 or the window manager: the window is unloaded, no handler runs
            unload(*form);
            settle();
            return 0;
        case WM_GETDPISCALEDSIZE: {  // exactly the layout's size at the new DPI, not Windows' linear guess
            const float scale = static_cast<float>(wParam) / static_cast<float>(defaultDpi);
            const PixelRect client = clientRect(*form->layout, scale);
            *reinterpret_cast<SIZE*>(lParam) = SIZE{client.width, client.height};
            return TRUE;
        }
        case WM_DPICHANGED:  // moved to a display of another scale: redraw everything at that scale
            form->dpi = HIWORD(wParam);
            resize(*form, reinterpret_cast<const RECT*>(lParam));
            try {
                compose(*form);
            } catch (const std::exception& error) {
                report(error.what());
            }
            return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            form->window = nullptr;
            break;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Registers the window classes: the forms' (icon 1, no class cursor) and the hidden owner's.
void registerClasses() {
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = formProc;
    form.hInstance = instance;
    form.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    form.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    form.hCursor = nullptr;  // WM_SETCURSOR picks it per element
    form.lpszClassName = formClass;
    if (RegisterClassExW(&form) == 0) throw failure("register the window class");

    WNDCLASSEXW hidden{};
    hidden.cbSize = sizeof hidden;
    hidden.lpfnWndProc = DefWindowProcW;
    hidden.hInstance = instance;
    hidden.hIcon = form.hIcon;
    hidden.hIconSm = form.hIconSm;
    hidden.lpszClassName = ownerClass;
    if (RegisterClassExW(&hidden) == 0) throw failure("register the owner window class");
}

}  // namespace

int run(const WindowLayout& startup) {
    try {
        instance = GetModuleHandleW(nullptr);
        registerClasses();
        owner = CreateWindowExW(0, ownerClass, messageTitle, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
        if (owner == nullptr) throw failure("create the owner window");
        show(startup);
    } catch (const std::exception& error) {
        report(error.what());
        return 1;
    }
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

void show(const WindowLayout& layout) {
    Form* form = loadedForm(layout);
    if (form == nullptr) {
        auto made = std::make_unique<Form>();
        made->layout = &layout;
        made->pictures = loadPictures(layout);
        // NOTE: created hidden, so that it is centred (formActivate) before it is ever seen;
        // CW_USEDEFAULT puts a popup at 0,0, on the primary display.
        made->window = CreateWindowExW(0, formClass, wide(layout.caption).c_str(), WS_POPUP, CW_USEDEFAULT,
                                       CW_USEDEFAULT, 0, 0, owner, nullptr, instance, made.get());
        if (made->window == nullptr) throw failure("create a window");
        made->dpi = dpiOf(made->window);
        screenDpi = made->dpi;
        resize(*made, nullptr);
        compose(*made);
        form = made.get();
        loaded.push_back(std::move(made));
        dispatch(layout.formLoad, *form);
        if (loadedForm(layout) != form) return;  // formLoad unloaded it
    }
    dispatch(layout.formActivate, *form);
    if (loadedForm(layout) != form) return;
    ShowWindow(form->window, SW_SHOW);
    // NOTE: when the handler calling us has just destroyed the active window, Windows has
    // handed activation elsewhere (the hidden owner can't take it); take it back.
    SetForegroundWindow(form->window);
    SetActiveWindow(form->window);
    UpdateWindow(form->window);
}

void unload(Form& form) {
    for (auto it = loaded.begin(); it != loaded.end(); ++it) {
        if (it->get() != &form) continue;
        unloaded.push_back(std::move(*it));
        loaded.erase(it);
        if (form.window != nullptr) DestroyWindow(form.window);
        // The running handler may still hold the form, but it is never drawn again: its
        // pictures go now, so that the next window's don't join them at the peak.
        form.pictures.pictures = {};
        form.frame = {};
        if (form.bitmap != nullptr) DeleteObject(form.bitmap);
        form.bitmap = nullptr;
        form.bits = nullptr;
        return;
    }
    throw Error("Win32: a window was unloaded that is not loaded");
}

void end() {
    std::fflush(nullptr);
    DestroyWindow(owner);  // and with it every form it owns
    ExitProcess(0);
}

Twips height(const Form& form) {
    RECT rect{};
    GetWindowRect(form.window, &rect);
    return toTwips(rect.bottom - rect.top, form.dpi);
}

Twips width(const Form& form) {
    RECT rect{};
    GetWindowRect(form.window, &rect);
    return toTwips(rect.right - rect.left, form.dpi);
}

void setTop(Form& form, Twips top) {
    const int y = toPixels(top, form.scale());
    moveTo(form, nullptr, &y);
}

void setLeft(Form& form, Twips left) {
    const int x = toPixels(left, form.scale());
    moveTo(form, &x, nullptr);
}

void setVisible(Form& form, int element, launcher::Truth visible) {
    form.pictures.visible.at(static_cast<std::size_t>(element)) = visible;
    if (form.window != nullptr) compose(form);
}

// NOTE: the screen is the primary display (what SM_CXSCREEN measures, in physical pixels
// here), taken at the DPI of the newest window, which is made on that display: so centring
// in twips centres in whole pixels too.
Twips screenHeight() { return toTwips(GetSystemMetrics(SM_CYSCREEN), screenDpi); }
Twips screenWidth() { return toTwips(GetSystemMetrics(SM_CXSCREEN), screenDpi); }

}  // namespace rt
