// The Win32 backend under the real forms layer, under Wine: messages sent to the launcher's
// window as Windows sends them, and what the layer made of them.
#include <gtest/gtest.h>
#include <windows.h>

#include "launcher/mainF.h"
#include "platform/forms.h"
#include "platform/picture.h"

namespace {

namespace mainF = launcher::mainF;

// The main window's native window.
HWND mainWindow() { return FindWindowW(L"kestal launcher form", L"Form1"); }

// The client-area point of the element's centre, as a mouse message's lParam.
LPARAM centreOf(int element) {
    const ui::PictureElement& e = mainF::layout.elements[static_cast<std::size_t>(element)];
    const rt::Form* form = forms::loadedForm(mainF::layout);
    const int x = picture::toPixels(e.left + e.width / 2.0f, form->scale);
    const int y = picture::toPixels(e.top + e.height / 2.0f, form->scale);
    return MAKELPARAM(x, y);
}

TEST(Win32Backend, APressWhoseCaptureAnotherWindowTakesClicksNothing) {
    ASSERT_TRUE(forms::start(mainF::layout));
    const HWND window = mainWindow();
    ASSERT_NE(window, nullptr);
    const LPARAM toggle = centreOf(mainF::fblend_on);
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
    EXPECT_EQ(forms::finish(), 0);
}

}  // namespace
