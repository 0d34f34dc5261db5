// The edit box with buttons and its button windows.
#include "uilib/edit/CEditWithButtons.h"

#include <algorithm>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/cursor.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/theme/classic.h"
#include "platform/ui/theme/theme.h"

using namespace ui;

namespace {

struct button_state {
    HWND notify = nullptr; // null: the parent
    HFONT font = nullptr;  // null: DEFAULT_GUI_FONT
    bool pressed = false;
    bool focused = false;
    bool hot = false;
    std::string caption;
    CEditButtonWindow::callbacks calls;
};

button_state* state_of(HWND hwnd) {
    return reinterpret_cast<button_state*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
}

void redraw(HWND hwnd) {
    InvalidateRect(hwnd, nullptr, TRUE);
}

void click(HWND hwnd, button_state& s) {
    if (s.calls.click) {
        // The action may destroy the button (and this state) with its edit.
        auto action = s.calls.click;
        action();
        return;
    }
    PostMessage(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), BN_CLICKED),
                reinterpret_cast<LPARAM>(hwnd));
}

HBRUSH background(HWND hwnd, button_state& s, HDC dc) {
    if (s.calls.background) return s.calls.background(dc);
    HWND to = s.notify ? s.notify : GetParent(hwnd);
    return reinterpret_cast<HBRUSH>(
        SendMessage(to, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
}

void paint(HWND hwnd, button_state& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    HGDIOBJ old_font = SelectObject(dc, s.font ? s.font : GetStockObject(DEFAULT_GUI_FONT));
    if (HBRUSH brush = background(hwnd, s, dc)) FillRect(dc, &rc, brush);
    if (s.pressed || s.hot) {
        HTHEME theme = OpenThemeData(hwnd, "BUTTON");
        if (theme) {
            DrawThemeBackground(theme, dc, BP_PUSHBUTTON, s.pressed ? PBS_PRESSED : PBS_HOT, &rc, nullptr);
            CloseThemeData(theme);
        } else {
            RECT r = rc;
            DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (s.pressed ? DFCS_PUSHED : DFCS_HOT));
        }
    }
    SetBkMode(dc, TRANSPARENT);
    if (!IsWindowEnabled(hwnd))
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    else if (s.focused)
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    DrawText(dc, s.caption.c_str(), -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old_font);
    EndPaint(hwnd, &ps);
}

LRESULT button_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
        SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new button_state()));
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }
    button_state* s = state_of(hwnd);
    if (!s) return DefWindowProc(hwnd, msg, wparam, lparam);
    if (msg == dark_mode_message_id()) {
        const std::optional<dark_mode_settings> d = dark_mode_settings_from_message(wparam, lparam);
        if (d) {
            if (!d->plainStyle)
                dark_mode_set_theme(hwnd, d->dark, "Explorer");
            else
                SetWindowTheme(hwnd, "", "");
            redraw(hwnd);
        }
        return 1;
    }
    const bool button_held = (wparam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) != 0;
    switch (msg) {
    case WM_NCDESTROY:
        SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
        delete s;
        return DefWindowProc(hwnd, msg, wparam, lparam);
    case WM_CREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lparam);
        s->caption = cs && cs->lpszName ? cs->lpszName : "";
        return 0;
    }
    case WM_SETTEXT:
        s->caption = lparam ? reinterpret_cast<const char*>(lparam) : "";
        DefWindowProc(hwnd, msg, wparam, lparam);
        redraw(hwnd);
        return TRUE;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wparam);
        if (LOWORD(static_cast<uintptr_t>(lparam))) redraw(hwnd);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    case WM_MOUSEMOVE:
        if (button_held) {
            if (s->hot) redraw(hwnd);
            s->hot = false;
            return 0;
        }
        if (!s->hot) {
            s->hot = true;
            redraw(hwnd);
            TRACKMOUSEEVENT t;
            t.dwFlags = TME_LEAVE;
            t.hwndTrack = hwnd;
            TrackMouseEvent(&t);
        }
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        s->hot = false;
        if ((wparam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == MK_LBUTTON) {
            s->pressed = true;
            TRACKMOUSEEVENT t;
            t.dwFlags = TME_LEAVE;
            t.hwndTrack = hwnd;
            TrackMouseEvent(&t);
        }
        redraw(hwnd);
        return 0;
    case WM_LBUTTONUP:
        if (s->pressed) {
            s->pressed = false;
            redraw(hwnd);
            click(hwnd, *s);
        }
        return 0;
    case WM_MOUSEWHEEL:
        s->hot = false;
        s->pressed = false;
        redraw(hwnd);
        return 0;
    case WM_MOUSELEAVE:
        s->hot = false;
        s->pressed = false;
        redraw(hwnd);
        return 0;
    case WM_KEYDOWN:
        if (wparam == VK_RETURN || wparam == VK_SPACE) {
            s->pressed = true;
            redraw(hwnd);
        }
        return 0;
    case WM_KEYUP:
        if (wparam == VK_RETURN || wparam == VK_SPACE) {
            s->pressed = false;
            redraw(hwnd);
            click(hwnd, *s);
        }
        return 0;
    case WM_CHAR:
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focused = msg == WM_SETFOCUS;
        redraw(hwnd);
        return 0;
    case WM_ENABLE:
        redraw(hwnd);
        return 0;
    case WM_GETDLGCODE:
        if (wparam == VK_TAB && s->calls.tab && (!s->calls.want_tab || s->calls.want_tab(hwnd))) {
            auto tab = s->calls.tab;
            tab(hwnd);
            return DLGC_WANTTAB;
        }
        return DefWindowProc(hwnd, msg, wparam, lparam);
    case WM_PAINT:
        paint(hwnd, *s);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    default:
        if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST && button_held && s->hot) {
            s->hot = false;
            redraw(hwnd);
        }
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }
}

} // namespace

namespace CEditButtonWindow {

const char* class_name() {
    static const bool registered = [] {
        WNDCLASS wc;
        wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = button_proc;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
        wc.lpszClassName = "libKVUI:CEditButtonWindow";
        return RegisterClass(&wc) != 0;
    }();
    (void)registered;
    return "libKVUI:CEditButtonWindow";
}

void set_callbacks(HWND button, callbacks c) {
    if (button_state* s = state_of(button)) s->calls = std::move(c);
}

bool pressed(HWND button) {
    button_state* s = state_of(button);
    return s && s->pressed;
}

bool hot(HWND button) {
    button_state* s = state_of(button);
    return s && s->hot;
}

} // namespace CEditButtonWindow

CEditWithButtons* CEditWithButtons::attach(HWND edit) {
    if (!IsWindow(edit)) return nullptr;
    auto* self = new CEditWithButtons();
    self->m_edit = edit;
    self->m_dialog = GetParent(edit);
    const LONG_PTR style = GetWindowLongPtr(edit, GWL_STYLE);
    if (!(style & WS_CLIPCHILDREN)) SetWindowLongPtr(edit, GWL_STYLE, style | WS_CLIPCHILDREN);
    if (!SetWindowSubclass(edit, &CEditWithButtons::proc, 0, reinterpret_cast<DWORD_PTR>(self))) {
        delete self;
        return nullptr;
    }
    self->refreshLayout();
    return self;
}

std::string CEditWithButtons::text_now() const {
    std::string text = get_window_text(m_edit);
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (++characters > 255) {
            text.resize(i);
            break;
        }
    }
    return text;
}

void CEditWithButtons::AppendButton(const char* name, std::function<void()> action, condition_t condition,
                                    const char* caption) {
    record r;
    r.name = name ? name : "";
    r.caption = caption ? caption : "";
    r.click = std::move(action);
    r.condition = std::move(condition);
    r.visible = !r.condition || r.condition(text_now());
    m_buttons.push_back(std::move(r));
    refreshLayout();
}

void CEditWithButtons::AddClearButton() {
    HWND edit = m_edit;
    AppendButton(
        "clear", [edit] { SetWindowText(edit, ""); }, [](const std::string& text) { return !text.empty(); },
        "\u00D7");
}

HWND CEditWithButtons::button(std::size_t index) const {
    return index < m_buttons.size() ? m_buttons[index].window : nullptr;
}

HBRUSH CEditWithButtons::colour_query(HDC dc) const {
    const bool plain = (GetWindowLongPtr(m_edit, GWL_STYLE) & ES_READONLY) || !IsWindowEnabled(m_edit);
    const auto answer = reinterpret_cast<HBRUSH>(
        SendMessage(GetParent(m_edit), plain ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
                    reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(m_edit)));
    // A parent that leaves the colours to the edit gets the edit's own
    // background: without a brush a flat button would keep the face of its
    // last hot or pressed paint.
    if (answer) return answer;
    return GetSysColorBrush(plain ? COLOR_BTNFACE : COLOR_WINDOW);
}

int CEditWithButtons::width_of(const record& r) {
    if (fixedButtonWidth) {
        if (buttonWidth == 0) {
            HDC dc = GetDC(m_edit);
            HGDIOBJ old = nullptr;
            if (auto font = reinterpret_cast<HFONT>(SendMessage(m_edit, WM_GETFONT, 0, 0)))
                old = SelectObject(dc, font);
            SIZE hash{};
            GetTextExtentPoint32(dc, "#", 1, &hash);
            if (old) SelectObject(dc, old);
            ReleaseDC(m_edit, dc);
            buttonWidth = MulDiv(hash.cx, 3, 2);
        }
        return buttonWidth;
    }
    HWND w = r.window;
    LOGFONT lf;
    HGDIOBJ base = w ? reinterpret_cast<HGDIOBJ>(SendMessage(w, WM_GETFONT, 0, 0)) : nullptr;
    if (!base) base = GetStockObject(DEFAULT_GUI_FONT);
    GetObject(base, sizeof lf, &lf);
    lf.lfWeight = std::min<LONG>((lf.lfWeight ? lf.lfWeight : FW_NORMAL) + 300, 1000);
    HFONT heavy = CreateFontIndirect(&lf);
    HDC dc = GetDC(w ? w : m_edit);
    HGDIOBJ old = SelectObject(dc, heavy);
    const std::string text = "#" + r.caption;
    SIZE size{};
    GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(w ? w : m_edit, dc);
    DeleteObject(heavy);
    return size.cx;
}

void CEditWithButtons::Layout(SIZE size, HFONT font) {
    if (m_buttons.empty()) return;
    HDWP batch = BeginDeferWindowPos(static_cast<int>(m_buttons.size()));
    int x = size.cx;
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        record& r = m_buttons[i];
        if (r.visible) {
            if (r.window && font) SendMessage(r.window, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
            if (!r.window) {
                r.window =
                    CreateWindowEx(0, CEditButtonWindow::class_name(), r.name.c_str(), WS_CHILD | WS_TABSTOP,
                                   0, 0, 0, 0, m_edit, nullptr, nullptr, nullptr);
                if (!r.window) continue;
                SendMessage(r.window, dark_mode_message_id(), m_dark.dark ? 1 : 0,
                            static_cast<LPARAM>(m_dark.value | (m_dark.plainStyle ? 0x1000000u : 0u)));
                if (!r.caption.empty()) SetWindowText(r.window, r.caption.c_str());
                HFONT f = font ? font : reinterpret_cast<HFONT>(SendMessage(m_edit, WM_GETFONT, 0, 0));
                SendMessage(r.window, WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
                CEditButtonWindow::callbacks c;
                c.background = [this](HDC dc) { return colour_query(dc); };
                c.click = r.click;
                c.tab = [this](HWND b) { tab_from(b); };
                c.want_tab = [this](HWND b) { return wants_tab(b); };
                CEditButtonWindow::set_callbacks(r.window, std::move(c));
                if (!IsWindowEnabled(m_edit)) EnableWindow(r.window, FALSE);
            }
            const int w = width_of(r);
            x -= w;
            if (batch)
                batch = DeferWindowPos(batch, r.window, nullptr, x, 0, w, size.cy,
                                       SWP_NOZORDER | SWP_SHOWWINDOW | SWP_NOCOPYBITS);
        } else if (r.window) {
            if (GetFocus() == r.window) SetFocus(m_edit);
            if (batch)
                batch =
                    DeferWindowPos(batch, r.window, nullptr, 0, 0, 0, 0,
                                   SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW | SWP_NOCOPYBITS);
        }
    }
    if (batch) EndDeferWindowPos(batch);
    SendMessage(m_edit, EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, size.cx - x));
}

void CEditWithButtons::refreshLayout() {
    if (!m_edit || !IsWindow(m_edit) || m_buttons.empty()) return;
    RECT rc;
    GetClientRect(m_edit, &rc);
    Layout(SIZE{rc.right, rc.bottom}, reinterpret_cast<HFONT>(SendMessage(m_edit, WM_GETFONT, 0, 0)));
}

bool CEditWithButtons::any_condition() const {
    return std::any_of(m_buttons.begin(), m_buttons.end(), [](const record& r) { return bool(r.condition); });
}

bool CEditWithButtons::evaluate() {
    const std::string text = text_now();
    bool changed = false;
    for (record& r : m_buttons) {
        const bool visible = !r.condition || r.condition(text);
        changed |= visible != r.visible;
        r.visible = visible;
    }
    return changed;
}

void CEditWithButtons::tab_from(HWND b) {
    size_t at = m_buttons.size();
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i].window == b) at = i;
    if (at == m_buttons.size()) return;
    if (GetKeyState(VK_SHIFT) < 0) {
        HWND to = m_edit;
        for (size_t i = at; i-- > 0;) {
            if (m_buttons[i].visible && m_buttons[i].window) {
                to = m_buttons[i].window;
                break;
            }
        }
        PostMessage(m_dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(to), TRUE);
        return;
    }
    for (size_t i = at + 1; i < m_buttons.size(); ++i) {
        if (m_buttons[i].visible && m_buttons[i].window) {
            PostMessage(m_dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_buttons[i].window), TRUE);
            return;
        }
    }
    PostMessage(m_dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_edit), TRUE);
    PostMessage(m_dialog, WM_NEXTDLGCTL, 0, FALSE);
}

bool CEditWithButtons::wants_tab(HWND b) const {
    if (GetKeyState(VK_SHIFT) < 0) return true;
    if (m_buttons.empty()) return false;
    return m_buttons.back().window != b;
}

bool CEditWithButtons::own(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    if (msg == dark_mode_message_id()) {
        result = 1;
        const std::optional<dark_mode_settings> d = dark_mode_settings_from_message(wparam, lparam);
        if (!d) return true;
        m_dark = *d;
        if (d->plainStyle)
            SetWindowTheme(hwnd, "", "");
        else
            dark_mode_set_theme(hwnd, d->dark, "Explorer");
        for (const record& r : m_buttons)
            if (r.window) SendMessage(r.window, msg, wparam, lparam);
        return true;
    }
    switch (msg) {
    case WM_CREATE:
        m_dialog = GetParent(hwnd);
        return false;
    case WM_ENABLE:
        for (const record& r : m_buttons)
            if (r.window) EnableWindow(r.window, wparam != 0);
        return false;
    case WM_CHAR:
        if (wparam == '\t') {
            result = 0;
            return true;
        }
        [[fallthrough]];
    case WM_SETTEXT:
    case WM_PAINT:
    case WM_CUT:
    case WM_PASTE:
        if (any_condition())
            PostMessage(hwnd, edit_buttons_refresh_message, edit_buttons_refresh_wparam,
                        edit_buttons_refresh_lparam);
        return false;
    case edit_buttons_refresh_message:
        if (wparam != edit_buttons_refresh_wparam || lparam != edit_buttons_refresh_lparam) return false;
        if (evaluate()) refreshLayout();
        result = 0;
        return true;
    case WM_SETFONT: {
        if (fixedButtonWidth) buttonWidth = 0;
        result = DefSubclassProc(hwnd, msg, wparam, lparam);
        RECT rc;
        GetClientRect(hwnd, &rc);
        Layout(SIZE{rc.right, rc.bottom}, reinterpret_cast<HFONT>(wparam));
        return true;
    }
    case WM_WINDOWPOSCHANGED: {
        result = DefSubclassProc(hwnd, msg, wparam, lparam);
        refreshLayout();
        return true;
    }
    case WM_GETDLGCODE:
        if (wparam == VK_TAB && !noTabToButtons && GetKeyState(VK_SHIFT) >= 0 && !m_buttons.empty()) {
            for (const record& r : m_buttons) {
                if (r.visible && r.window) {
                    PostMessage(m_dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(r.window), TRUE);
                    result = DLGC_WANTTAB;
                    return true;
                }
            }
        }
        return false;
    case WM_KEYDOWN:
        if (wparam == VK_TAB) {
            result = 0;
            return true;
        }
        return false;
    case WM_CTLCOLORBTN:
        result = reinterpret_cast<LRESULT>(colour_query(reinterpret_cast<HDC>(wparam)));
        return true;
    default:
        return false;
    }
}

LRESULT CEditWithButtons::proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                               DWORD_PTR self_ptr) {
    auto* self = reinterpret_cast<CEditWithButtons*>(self_ptr);
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, &CEditWithButtons::proc, id);
        delete self;
        return DefSubclassProc(hwnd, msg, wparam, lparam);
    }
    LRESULT result = 0;
    if (self->own(hwnd, msg, wparam, lparam, result)) return result;
    if (self->handle(hwnd, msg, wparam, lparam, result)) return result;
    if (self->chained && self->chained(hwnd, msg, wparam, lparam, result)) return result;
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}
