// The Win32 backend under the forms layer, under Wine (or on Windows): what the system says to
// the windows is sent to them as Windows sends it, and what Windows then says about them is
// read back: the activation, the windows' places and sizes, the message box's rectangle.
#include <gtest/gtest.h>
#include <windows.h>
// imm.h needs windows.h first
#include <imm.h>

#include <atomic>
#include <string>
#include <thread>

#include "launcher/aboutF.h"
#include "launcher/mainF.h"
#include "platform/forms.h"
#include "platform/picture.h"
#include "platform/runtime.h"
#include "platform/win32/win32_process.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif
#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4
#endif

namespace {

using launcher::WindowLayout;
namespace mainF = launcher::mainF;
namespace aboutF = launcher::aboutF;
using rt::win32::utf8;
using rt::win32::wide;

// Delivers what the system says for a while, so that activation and moves complete.
void pump() {
    for (int round = 0; round < 30 && forms::running(); ++round) {
        backend::pollEvents();
        Sleep(10);
    }
}

// A search for a window of a class among a thread's.
struct Search {
    const wchar_t* className;
    bool visible;  // only a visible one
    HWND found = nullptr;
};

// EnumThreadWindows' callback for a Search.
BOOL CALLBACK visitWindow(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<Search*>(data);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (std::wstring(name) != search.className || (search.visible && !IsWindowVisible(window))) return TRUE;
    search.found = window;
    return FALSE;
}

// A window of the thread of the class, or nullptr.
HWND threadWindow(const wchar_t* className, DWORD thread = GetCurrentThreadId(), bool visible = false) {
    Search search{className, visible};
    EnumThreadWindows(thread, visitWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The message box of the thread once it is shown; nullptr after 20 s without one.
HWND shownBox(DWORD thread) {
    HWND box = nullptr;
    for (int i = 0; i < 1000 && box == nullptr; ++i) {
        box = threadWindow(L"#32770", thread, true);
        if (box == nullptr) Sleep(20);
    }
    return box;
}

// The hidden owner of every window.
HWND owner() { return threadWindow(L"kestal launcher owner"); }

// The layout's window.
HWND windowOf(const WindowLayout& layout) {
    HWND window = FindWindowW(L"kestal launcher form", wide(layout.caption).c_str());
    return window != nullptr && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId() ? window : nullptr;
}

RECT rectOf(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

// The work area of the monitor that holds most of the window.
RECT workAreaOf(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}

bool within(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

std::string text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

// A left click on an element of the layout's window, as Windows delivers one.
void click(const WindowLayout& layout, int element) {
    const rt::Form* form = forms::loadedForm(layout);
    ASSERT_NE(form, nullptr);
    const auto index = static_cast<std::size_t>(element);
    const picture::PixelRect place =
        picture::pictureRect(layout.elements[index], form->pictures.pictures[index], form->scale);
    const LPARAM at = MAKELPARAM(place.x + place.width / 2, place.y + place.height / 2);
    HWND window = windowOf(layout);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(window, WM_LBUTTONUP, 0, at);
    pump();
}

class Win32Backend : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(forms::start(mainF::layout));
        pump();
    }
    void TearDown() override { EXPECT_EQ(forms::finish(), 0); }
};

// --- the activation ----------------------------------------------------------------------

// Another program's window, in a thread of its own, behind the launcher's: it counts the
// activations it is given.
class OtherProgram {
  public:
    OtherProgram() {
        thread = std::thread([this] { run(); });
        while (window.load() == nullptr) Sleep(10);
    }
    ~OtherProgram() {
        PostMessageW(window.load(), WM_CLOSE, 0, 0);
        thread.join();
    }
    static inline std::atomic<int> activations{0};

  private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if ((message == WM_ACTIVATEAPP && wParam != FALSE) || (message == WM_ACTIVATE && wParam != WA_INACTIVE))
            ++activations;
        if (message == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    void run() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"win32_backend_tests other program";
        RegisterClassW(&windowClass);
        HWND made = CreateWindowExW(0, windowClass.lpszClassName, L"other program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                    0, 300, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
        SetForegroundWindow(made);
        window = made;
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    }
    std::thread thread;
    std::atomic<HWND> window{nullptr};
};

// ABOUT and CLOSE unload their window before they show the other: the activation stays with
// the launcher meanwhile, and the program behind is never activated.
TEST(Win32BackendActivation, AboutAndCloseNeverActivateTheProgramBehind) {
    OtherProgram other;
    ASSERT_TRUE(forms::start(mainF::layout));
    pump();
    ASSERT_EQ(GetForegroundWindow(), windowOf(mainF::layout));
    OtherProgram::activations = 0;
    click(mainF::layout, mainF::btnAbout);
    EXPECT_EQ(GetForegroundWindow(), windowOf(aboutF::layout));
    EXPECT_EQ(OtherProgram::activations, 0) << "on ABOUT";
    click(aboutF::layout, aboutF::Image2);
    EXPECT_EQ(GetForegroundWindow(), windowOf(mainF::layout));
    EXPECT_EQ(OtherProgram::activations, 0) << "on CLOSE";
    EXPECT_EQ(forms::finish(), 0);
}

// The launcher takes no text: its windows have no input method, which Wine would set up at
// the first focus, before the first paint.
TEST_F(Win32Backend, TheWindowsHaveNoInputMethod) {
    EXPECT_EQ(ImmGetDefaultIMEWnd(windowOf(mainF::layout)), nullptr);
    click(mainF::layout, mainF::btnAbout);
    ASSERT_NE(windowOf(aboutF::layout), nullptr);
    EXPECT_EQ(ImmGetDefaultIMEWnd(windowOf(aboutF::layout)), nullptr);
}

// --- what ends the launcher --------------------------------------------------------------

// A close sent to the program's hidden owner window or to its window, the session's end and the
// Restart Manager's close end the launcher's loop as EXIT does; a session that goes on does not.
// They come from another thread, sent as Windows and the Restart Manager send them: a sent
// message is handled inside the loop's wait, which must then see that the launcher ended.
TEST(Win32BackendEnd, SentClosesAndTheSessionsEndEndTheLoop) {
    struct Case {
        const char* what;
        bool toOwner;  // else to the main window
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool ends;
    };
    const Case cases[] = {
        {"WM_CLOSE to the owner", true, WM_CLOSE, 0, 0, true},
        {"WM_CLOSE to the window", false, WM_CLOSE, 0, 0, true},
        {"the session ends, to the owner", true, WM_ENDSESSION, TRUE, 0, true},
        {"the session ends, to the window", false, WM_ENDSESSION, TRUE, 0, true},
        {"the Restart Manager closes it, to the owner", true, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, true},
        {"the Restart Manager closes it, to the window", false, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, true},
        {"the session goes on", true, WM_ENDSESSION, FALSE, 0, false},
    };
    const DWORD thread = GetCurrentThreadId();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(ended, nullptr);
        bool agreed = false, sent = false, endedBySending = false, stayedUp = false;
        std::thread other([&] {
            HWND window = nullptr;  // the launcher's main window once it is shown
            for (int i = 0; i < 1000 && window == nullptr; ++i) {
                window = threadWindow(L"kestal launcher form", thread, true);
                if (window == nullptr) Sleep(20);
            }
            HWND ownerWindow = threadWindow(L"kestal launcher owner", thread);
            if (window != nullptr) {
                HWND target = c.toOwner ? ownerWindow : window;
                DWORD_PTR answer = 0;
                if (c.message == WM_ENDSESSION)
                    agreed = SendMessageTimeoutW(target, WM_QUERYENDSESSION, 0, c.lParam, SMTO_ABORTIFHUNG, 5000,
                                                 &answer) != 0 &&
                             answer != 0;
                sent = SendMessageTimeoutW(target, c.message, c.wParam, c.lParam, SMTO_ABORTIFHUNG, 5000, &answer) != 0;
                // The message was handled when the send returned: a launcher that ended has no window.
                stayedUp = IsWindow(window) != FALSE;
                // A guard against hanging, no deadline: a loop that saw the end is gone in milliseconds.
                endedBySending = !stayedUp && WaitForSingleObject(ended, 10000) == WAIT_OBJECT_0;
            }
            // NOTE: a posted close ends a launcher whose loop still waits.
            if (!endedBySending) PostMessageW(ownerWindow, WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(rt::run(mainF::layout), 0);
        SetEvent(ended);
        other.join();
        CloseHandle(ended);
        EXPECT_EQ(agreed, c.message == WM_ENDSESSION) << "WM_QUERYENDSESSION";
        EXPECT_TRUE(sent);
        EXPECT_EQ(endedBySending, c.ends) << (c.ends ? "the loop went on waiting" : "the launcher ended");
        EXPECT_EQ(stayedUp, !c.ends);
    }
}

// The session's end while a failed start's box is up ends the launcher too, the box with it.
TEST(Win32BackendEnd, TheSessionsEndWhileTheBoxIsUpEndsTheLauncher) {
    ASSERT_TRUE(forms::start(mainF::layout));
    pump();
    HWND ownerWindow = owner();
    const DWORD thread = GetCurrentThreadId();
    std::thread session([&] {
        shownBox(thread);  // the session ends while the box is up
        SendMessageW(ownerWindow, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP);
        SendMessageW(ownerWindow, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP);
    });
    click(mainF::layout, mainF::btnPlay);  // no game beside this program: the box comes up
    session.join();
    EXPECT_FALSE(forms::running());
    EXPECT_EQ(threadWindow(L"#32770", thread, true), nullptr);
    EXPECT_EQ(forms::finish(), 0);
}

// --- the scale and the place -------------------------------------------------------------

// WM_GETDPISCALEDSIZE and WM_DPICHANGED give the same size, the layout's at the scale that fits
// the work area, and the window lies wholly in the work area wherever Windows suggests it.
TEST_F(Win32Backend, ADpiChangeGivesTheSizeItAnnouncedAndKeepsTheWindowOnItsMonitor) {
    HWND window = windowOf(mainF::layout);
    const RECT work = workAreaOf(window);
    const picture::PixelRect area{work.left, work.top, work.right - work.left, work.bottom - work.top};
    for (const UINT dpi : {120u, 144u, 192u, 288u, 96u}) {
        SCOPED_TRACE(dpi);
        const float scale = forms::fitScale(static_cast<float>(dpi) / 96.0f, mainF::layout, area);
        const picture::PixelRect expected = picture::clientRect(mainF::layout, scale);
        SIZE announced{};
        EXPECT_EQ(SendMessageW(window, WM_GETDPISCALEDSIZE, dpi, reinterpret_cast<LPARAM>(&announced)), TRUE);
        EXPECT_EQ(announced.cx, expected.width);
        EXPECT_EQ(announced.cy, expected.height);
        // Windows' rectangle for the new DPI, at the work area's bottom right corner.
        const RECT suggested{work.right - 10, work.bottom - 10, work.right - 10 + announced.cx,
                             work.bottom - 10 + announced.cy};
        SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
        pump();
        const RECT now = rectOf(window);
        EXPECT_EQ(now.right - now.left, announced.cx);
        EXPECT_EQ(now.bottom - now.top, announced.cy);
        EXPECT_TRUE(within(now, work)) << text(now) << " is not within " << text(work);
        EXPECT_EQ(forms::loadedForm(mainF::layout)->scale, scale);
    }
}

// After a change of the display (a game's full screen mode, and back) the window is wholly on
// its monitor again, at the place the launcher gave it where that lies on the monitor.
TEST_F(Win32Backend, ADisplayChangeKeepsTheWindowOnItsMonitor) {
    HWND window = windowOf(mainF::layout);
    const RECT work = workAreaOf(window);
    const RECT centred = rectOf(window);
    SendMessageW(window, WM_DISPLAYCHANGE, 32, MAKELPARAM(work.right, work.bottom));
    pump();
    EXPECT_EQ(text(rectOf(window)), text(centred)) << "it moved, though it was on the monitor";
    rt::Form& form = *forms::loadedForm(mainF::layout);
    for (const POINT away : {POINT{5000, 5000}, POINT{-5000, 100}, POINT{100, -5000}}) {
        rt::setLeft(form, static_cast<launcher::Twips>(away.x * 15) / form.scale);
        rt::setTop(form, static_cast<launcher::Twips>(away.y * 15) / form.scale);
        SendMessageW(window, WM_DISPLAYCHANGE, 32, MAKELPARAM(work.right, work.bottom));
        pump();
        const RECT now = rectOf(window);
        EXPECT_TRUE(within(now, work)) << text(now) << " is not within " << text(work);
        EXPECT_EQ(now.right - now.left, centred.right - centred.left);
    }
}

// A change of the work area alone (the taskbar moved or grown), as Windows announces it to every
// top-level window, puts the window wholly into the work area, as a display change does; another
// setting's change leaves it where the launcher put it.
// NOTE: Wine 8.0 keeps SPI_SETWORKAREA's rectangle apart from the monitors' work areas, which
// follow the X server alone: here the work area stays as it is, and the window is put off it
// first.
TEST_F(Win32Backend, AWorkAreaChangeKeepsTheWindowOnTheWorkArea) {
    HWND window = windowOf(mainF::layout);
    RECT work = workAreaOf(window);
    const RECT centred = rectOf(window);
    rt::Form& form = *forms::loadedForm(mainF::layout);
    rt::setLeft(form, static_cast<launcher::Twips>(-5000 * 15) / form.scale);
    const RECT moved = rectOf(window);
    ASSERT_FALSE(within(moved, work));
    SendMessageW(window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
    pump();
    EXPECT_EQ(text(rectOf(window)), text(moved)) << "another setting's change moved it";
    // HACK(Wine 8.0): it announces the change only with SPIF_UPDATEINIFILE.
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETWORKAREA, 0, &work, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE));
    pump();
    const RECT now = rectOf(window);
    EXPECT_TRUE(within(now, work)) << text(now) << " is not within " << text(work);
    EXPECT_EQ(text(now), text(RECT{work.left, centred.top, work.left + centred.right - centred.left, centred.bottom}));
}

// --- the message box ---------------------------------------------------------------------

// What the box showed: its rectangle, its monitor's work area and its text.
struct Box {
    RECT rect{}, work{};
    std::wstring text;
};

// The text of the box's static control that holds the message (the longest one).
BOOL CALLBACK readStatic(HWND child, LPARAM data) {
    wchar_t name[16] = {};
    GetClassNameW(child, name, 16);
    if (lstrcmpiW(name, L"Static") != 0) return TRUE;
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(child)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(child, text.data(), static_cast<int>(text.size()))));
    auto& box = *reinterpret_cast<Box*>(data);
    if (text.size() > box.text.size()) box.text = text;
    return TRUE;
}

// Shows the text in the backend's box over `parent` and reads the box from another thread
// before it dismisses it.
Box showBox(backend::Window* parent, const std::string& message) {
    Box box;
    const DWORD thread = GetCurrentThreadId();
    std::thread reader([&] {
        HWND found = shownBox(thread);
        if (found == nullptr) return;
        box.rect = rectOf(found);
        box.work = workAreaOf(found);
        EnumChildWindows(found, readStatic, reinterpret_cast<LPARAM>(&box));
        PostMessageW(found, WM_COMMAND, IDOK, 0);
    });
    std::string reason;
    EXPECT_EQ(backend::messageBox(parent, "kestal launcher", message, reason), backend::BoxOutcome::dismissed)
        << reason;
    reader.join();
    return box;
}

// The text without its line breaks and blanks, which the box may have moved.
std::wstring letters(std::wstring_view text) {
    std::wstring kept;
    for (const wchar_t c : text)
        if (c != L'\n' && c != L'\r' && c != L' ') kept += c;
    return kept;
}

// Whatever the path, the box lies within its monitor's work area with the path and the reason
// readable: whole where it fits, else its middle left out, marked, and the reason whole.
TEST_F(Win32Backend, TheMessageBoxFitsTheWorkAreaWithThePathAndTheReason) {
    struct Case {
        const char* what;
        std::size_t folderLength;
        std::string reason;
        bool whole;  // every letter of the text is shown
    };
    const Case cases[] = {
        {"a short path", 20, "the file does not exist (error 2)", true},
        {"a path of 150 characters without blanks", 150, "the file does not exist (error 2)", true},
        {"a path too long for Windows", 253,
         "the path is 264 characters long; Windows can start programs only from paths shorter than 260 characters",
         true},
        {"a path of 3000 characters", 3000, "the file does not exist (error 2)", false},
    };
    for (backend::Window* parent : {forms::loadedForm(mainF::layout)->window, static_cast<backend::Window*>(nullptr)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (parent != nullptr ? ", over the window" : ", over the screen"));
            const std::string path = "C:\\" + std::string(c.folderLength - 3, 'x') + "\\kestal.exe";
            const std::string message = "The game could not be started: " + path + ": " + c.reason;
            const Box box = showBox(parent, message);
            EXPECT_TRUE(within(box.rect, box.work)) << text(box.rect) << " is not within " << text(box.work);
            const std::wstring shown = letters(box.text), all = letters(wide(message));
            if (c.whole) {
                EXPECT_EQ(shown, all) << utf8(box.text);
            } else {
                EXPECT_EQ(shown.substr(0, 40), all.substr(0, 40)) << utf8(box.text);
                EXPECT_TRUE(shown.ends_with(letters(wide(c.reason)))) << utf8(box.text);
                EXPECT_NE(shown.find(L'\u2026'), std::wstring::npos) << utf8(box.text);
            }
        }
    }
}

// --- input ---------------------------------------------------------------------------------

TEST_F(Win32Backend, APressWhoseCaptureAnotherWindowTakesClicksNothing) {
    const HWND window = windowOf(mainF::layout);
    ASSERT_NE(window, nullptr);
    const rt::Form* form = forms::loadedForm(mainF::layout);
    const auto index = static_cast<std::size_t>(mainF::fblend_on);
    const picture::PixelRect place =
        picture::pictureRect(mainF::layout.elements[index], form->pictures.pictures[index], form->scale);
    const LPARAM toggle = MAKELPARAM(place.x + place.width / 2, place.y + place.height / 2);
    // A press and a release on the toggle click it.
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, toggle);
    SendMessageW(window, WM_LBUTTONUP, 0, toggle);
    EXPECT_EQ(mainF::fblend, launcher::withoutFBlend);
    // A press, then another window takes the capture (WM_CAPTURECHANGED), then the release: no click.
    const HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, toggle);
    SetCapture(other);
    ReleaseCapture();
    SendMessageW(window, WM_LBUTTONUP, 0, toggle);
    EXPECT_EQ(mainF::fblend, launcher::withoutFBlend) << "the lost press clicked";
    DestroyWindow(other);
}

}  // namespace
