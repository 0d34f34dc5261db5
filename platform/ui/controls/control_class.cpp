/*
 * Gives the common controls one way to register, talk to their parent and handle routine messages.
 * A control registers its procedure together with a cleanup callback, handles its own messages
 * first and passes the rest to control_default, which calls back into the control to paint. The
 * drawing helpers open and close a theme for each part, so they keep no state between calls.
 */
#include "platform/ui/controls/control_class.h"

#include <algorithm>
#include <cstring>

#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/theme/theme.h"

namespace ui::detail {

// gone must cope with handles the control never saw, as it hears of other controls' windows too.
void register_control_class(const char* name, WNDPROC proc, void (*gone)(HWND), UINT style) {
    on_window_gone(gone);
    WNDCLASS wc;
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    RegisterClass(&wc);
}

LRESULT notify_parent(HWND control, UINT code, NMHDR& header) {
    header.hwndFrom = control;
    header.idFrom = static_cast<UINT_PTR>(GetWindowLongPtr(control, GWLP_ID));
    header.code = code;
    // header is usually the first member of a larger structure on the caller's stack. The parent
    // gets its address and can read the whole, and what it changes there is visible to the caller
    // on return.
    return SendMessage(GetParent(control), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

void copy_text(const std::string& text, char* out, int size) {
    if (!out || size <= 0) return;
    // One byte is kept for the end mark: "tooltip" into a buffer of 5 gives "tool".
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

LRESULT control_default(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, HFONT* font,
                        const std::function<void()>& paint) {
    switch (msg) {
    case WM_SETFONT:
        // A control that keeps no font leaves both font messages to the default processing.
        if (!font) break;
        *font = reinterpret_cast<HFONT>(wparam);
        return 0;
    case WM_GETFONT:
        if (!font) break;
        return reinterpret_cast<LRESULT>(*font);
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    default:
        break;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

void draw_part(HDC dc, const char* theme_class, int part, int state, const RECT& r, HWND window) {
    HTHEME theme = window ? OpenThemeData(window, theme_class) : nullptr;
    // Falls back to the theme without a window when the window yields none.
    if (!theme) theme = OpenThemeData(nullptr, theme_class);
    DrawThemeBackground(theme, dc, part, state, &r, nullptr);
    CloseThemeData(theme);
}

void draw_state_image(HWND view, HDC dc, int image, const RECT& r) {
    // 1 and 2 are a check box off and on, 3 and 4 a radio button off and on.
    if (image == 1 || image == 2)
        draw_part(dc, "BUTTON", BP_CHECKBOX, image == 2 ? CBS_CHECKEDNORMAL : CBS_UNCHECKEDNORMAL, r, view);
    else if (image == 3 || image == 4)
        draw_part(dc, "BUTTON", BP_RADIOBUTTON, image == 4 ? RBS_CHECKEDNORMAL : RBS_UNCHECKEDNORMAL, r,
                  view);
}

} // namespace ui::detail
