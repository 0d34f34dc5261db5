#include "uilib/separator.h"

#include <string>

#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/cursor.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/theme/classic.h"

namespace uilib {

namespace {

// The control object, in window data 0 from WM_NCCREATE to WM_NCDESTROY.
struct separator {
    ui::HWND window = nullptr;
    ui::HFONT font = nullptr;
};

// The gap between the end of the text and the line.
constexpr int text_gap = 4;

void paint(ui::HWND hwnd, const separator& self) {
    using namespace ui;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    const HGDIOBJ old = SelectObject(dc, self.font ? self.font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    const int length = GetWindowTextLength(hwnd);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    GetWindowText(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    int line_left = client.left;
    if (!text.empty()) {
        RECT measured = client;
        DrawText(dc, text.c_str(), length, &measured, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
        RECT drawn = client;
        DrawText(dc, text.c_str(), length, &drawn, DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER | DT_LEFT);
        line_left = measured.right + text_gap;
    }
    if (line_left < client.right) {
        const int middle = (client.top + client.bottom) / 2;
        RECT line{line_left, middle - 1, client.right, middle + 1};
        DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
    }
    SelectObject(dc, old);
    EndPaint(hwnd, &ps);
}

ui::LRESULT separator_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    using namespace ui;
    if (msg == WM_NCCREATE) {
        auto* self = new separator;
        self->window = hwnd;
        SetWindowLongPtr(hwnd, 0, reinterpret_cast<LONG_PTR>(self));
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }
    auto* self = reinterpret_cast<separator*>(GetWindowLongPtr(hwnd, 0));
    if (msg == WM_NCDESTROY) {
        const LRESULT result = DefWindowProc(hwnd, msg, wparam, lparam);
        SetWindowLongPtr(hwnd, 0, 0);
        delete self;
        return result;
    }
    if (!self) return DefWindowProc(hwnd, msg, wparam, lparam);
    switch (msg) {
    case WM_PAINT:
        paint(hwnd, *self);
        return 0;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_SETFONT:
        self->font = reinterpret_cast<HFONT>(wparam);
        if (lparam) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(self->font);
    case WM_SETTEXT:
        InvalidateRect(hwnd, nullptr, TRUE);
        return DefWindowProc(hwnd, msg, wparam, lparam);
    default:
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }
}

} // namespace

namespace {

// A reader reads the caption as a label: it names the control after it
// (the combo box of a section), as a static text before a control does.
class caption_answers : public ui::acc::provider {
public:
    ui::LONG role(ui::HWND) const override { return ui::ROLE_SYSTEM_STATICTEXT; }
};

} // namespace

void register_separator_class() {
    // No class styles: the window layer repaints a resized window whole,
    // which is what the line to the right edge and the centred text need.
    static const bool registered = [] {
        static const caption_answers caption;
        ui::acc::register_provider(separator_class_name, &caption);
        ui::WNDCLASS wc;
        wc.lpfnWndProc = separator_proc;
        wc.cbWndExtra = 8;
        wc.hbrBackground = reinterpret_cast<ui::HBRUSH>(static_cast<uintptr_t>(ui::COLOR_BTNFACE + 1));
        wc.hCursor = ui::LoadCursor(nullptr, ui::IDC_ARROW);
        wc.lpszClassName = separator_class_name;
        return ui::RegisterClass(&wc) != 0;
    }();
    (void)registered;
}

} // namespace uilib
