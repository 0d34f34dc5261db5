// The separator control.
#include "uilib/separator.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/cursor.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "uilib/draw.h"

namespace uilib {

namespace {

using namespace ui;

// The font set on the control lives in its user data: the control never
// owns it, as a static control does not.
LRESULT separator_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_PAINT:
        paint_separator_label(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETFONT:
        SetWindowLongPtr(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(wparam));
        if (LOWORD(lparam)) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return static_cast<LRESULT>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    case WM_SETTEXT: {
        const LRESULT done = DefWindowProc(hwnd, msg, wparam, lparam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return done;
    }
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }
}

} // namespace

bool register_separator_class() {
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = &separator_proc;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = separator_class;
        return RegisterClass(&wc) != 0;
    }();
    return registered;
}

} // namespace uilib
