// The message box: MessageBoxW, with a text broken so that the box fits its monitor.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/forms.h"
#include "platform/text.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_process.h"

namespace {

using namespace win32;
using rt::win32::wide;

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

}  // namespace

namespace backend {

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

}  // namespace backend
