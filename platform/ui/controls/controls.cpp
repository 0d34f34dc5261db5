/*
 * Implements the "Button" and "Static" window classes and registers them along with the other
 * controls. Their state lives in extra window bytes, reached through the slot offsets, so there is
 * no table to clean up. Each class procedure handles its own messages and hands the rest to
 * common_proc and then to the default processing. Mouse and keyboard input sets a pressed state,
 * and a completed press goes through click, which updates the check state before it tells the
 * parent. Painting asks the parent for colours, or for the whole drawing of owner-drawn ones, so
 * program code can run in the middle of it.
 */
#include "platform/ui/controls/controls.h"

#include <string>
#include <vector>

#include "platform/ui/controls/accessibility.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/list_box.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/common/progress_bar.h"
#include "platform/ui/controls/common/status_bar.h"
#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/controls/common/tooltip.h"
#include "platform/ui/controls/common/trackbar.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/controls/common/up_down.h"
#include "platform/ui/controls/common/date_time_picker.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/theme/classic.h"
#include "platform/ui/theme/icons.h"

namespace ui {

namespace {

// Extra bytes of both classes.
constexpr int slot_check = 0; // button check state
// Holds 0, pressed_mouse or pressed_space, never both at once, so that a press is completed only
// by the kind of input that began it.
constexpr int slot_flags = 8; // button: pressed by mouse or Space
// The same offset in both classes, which lets common_proc serve buttons and statics alike.
constexpr int slot_font = 16;
constexpr int slot_split = 24; // split button: its BCSS_ style
// Shares offset 0 with slot_check; the two belong to different classes and so never meet in one
// window.
constexpr int slot_icon = 0; // static with SS_ICON
constexpr LONG_PTR pressed_mouse = 1;
constexpr LONG_PTR pressed_space = 2;

// The type is a number within the style's low bits, not a set of flags, so it has to be masked out
// and compared whole.
DWORD kind(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)) & BS_TYPEMASK;
}

bool is_command_link(DWORD k) {
    return k == BS_COMMANDLINK || k == BS_DEFCOMMANDLINK;
}

bool is_split(DWORD k) {
    return k == BS_SPLITBUTTON || k == BS_DEFSPLITBUTTON;
}

// These kinds have no check state: BM_SETCHECK ignores them, and they ask for their colours with
// WM_CTLCOLORBTN.
bool is_push(DWORD k) {
    return k == BS_PUSHBUTTON || k == BS_DEFPUSHBUTTON || k == BS_OWNERDRAW || is_command_link(k) ||
           is_split(k);
}

bool is_radio(DWORD k) {
    return k == BS_RADIOBUTTON || k == BS_AUTORADIOBUTTON;
}

// The message is sent, not posted, so the parent's handler has run, and may have destroyed the
// control, by the time this returns.
void notify(HWND hwnd, WORD code) {
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID)), code),
                reinterpret_cast<LPARAM>(hwnd));
}

// Unchecks the other radio buttons of the button's group: the siblings from
// the WS_GROUP mark at or before it to the next mark.
void uncheck_group(HWND hwnd) {
    detail::window* parent = detail::live(GetParent(hwnd));
    if (!parent) return;
    // The handles are copied first, because the messages sent below run window procedures that
    // could change the parent's list of children.
    std::vector<HWND> siblings;
    for (detail::window* c : parent->children)
        siblings.push_back(c->hwnd);
    size_t at = 0;
    while (at < siblings.size() && siblings[at] != hwnd)
        ++at;
    if (at == siblings.size()) return;
    size_t first = at;
    // Stops at the button itself when it carries the mark, or at the first child when no mark
    // comes before it.
    while (first > 0 && !(GetWindowLongPtr(siblings[first], GWL_STYLE) & WS_GROUP))
        --first;
    for (size_t i = first; i < siblings.size(); ++i) {
        // With siblings A (marked), B, C and D (marked), a click on C walks back to A, unchecks A
        // and B, skips C and stops at D.
        if (i > first && (GetWindowLongPtr(siblings[i], GWL_STYLE) & WS_GROUP)) break;
        // A sibling may have gone since the list was made; check boxes and other kinds within the
        // group are left alone.
        if (siblings[i] != hwnd && IsWindow(siblings[i]) && is_radio(kind(siblings[i])))
            SendMessage(siblings[i], BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

// Only the two automatic kinds change their own check state; for the others that is left to the
// program. The state changes before BN_CLICKED, so a handler that asks with BM_GETCHECK gets the
// new one. The button may no longer exist afterwards, so callers do nothing more with it.
void click(HWND hwnd) {
    const DWORD k = kind(hwnd);
    if (k == BS_AUTOCHECKBOX) {
        SendMessage(hwnd, BM_SETCHECK, GetWindowLongPtr(hwnd, slot_check) ? BST_UNCHECKED : BST_CHECKED, 0);
    } else if (k == BS_AUTORADIOBUTTON) {
        uncheck_group(hwnd);
        SendMessage(hwnd, BM_SETCHECK, BST_CHECKED, 0);
    }
    notify(hwnd, BN_CLICKED);
}

// The parent may also set text colours on the DC while it answers, which is why callers set their
// defaults before asking. Without a parent, or on an answer of 0, the button face brush is used.
// The brush is not deleted here or by the callers.
HBRUSH ask_colours(HWND hwnd, HDC dc, UINT request) {
    HWND parent = GetParent(hwnd);
    LRESULT brush =
        parent ? SendMessage(parent, request, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd))
               : 0;
    return brush ? reinterpret_cast<HBRUSH>(brush) : GetSysColorBrush(COLOR_BTNFACE);
}

// An owner-drawn button is drawn by its parent, whole, on each paint.
void draw_by_owner(HWND hwnd, HDC dc, const RECT& rc) {
    DRAWITEMSTRUCT d;
    d.CtlType = ODT_BUTTON;
    d.CtlID = static_cast<UINT>(GetWindowLongPtr(hwnd, GWLP_ID));
    d.itemAction = ODA_DRAWENTIRE;
    // Either kind of press shows as selected, and the states are combined, so a focused button
    // held down reports both.
    d.itemState = (GetWindowLongPtr(hwnd, slot_flags) != 0 ? ODS_SELECTED : 0) |
                  (GetFocus() == hwnd ? ODS_FOCUS : 0) | (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
    d.hwndItem = hwnd;
    d.hDC = dc;
    d.rcItem = rc;
    if (HWND parent = GetParent(hwnd))
        SendMessage(parent, WM_DRAWITEM, d.CtlID, reinterpret_cast<LPARAM>(&d));
}

// The classic command link: a frame while pressed or focused, an arrow, the
// headline in bold and the note under it in the button's font.
void paint_command_link(HWND hwnd, HDC dc, const RECT& rc, const std::string& text, bool enabled,
                        bool pressed) {
    // The pressed frame wins over the etched one, which depends on the default style and not on
    // the focus.
    if (pressed) {
        RECT frame = rc;
        DrawEdge(dc, &frame, EDGE_SUNKEN, BF_RECT);
    } else if (kind(hwnd) == BS_DEFCOMMANDLINK) {
        RECT frame = rc;
        DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    }
    // The text up to the first line break is the headline and the rest is the note. Without a
    // break the whole text is the headline and the note stays empty.
    const std::size_t cut = text.find('\n');
    const std::string headline = text.substr(0, cut);
    const std::string note = cut == std::string::npos ? std::string() : text.substr(cut + 1);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    const int margin = 6;
    RECT arrow{rc.left + margin, rc.top + margin, rc.left + margin + tm.tmHeight * 2,
               rc.top + margin + tm.tmHeight};
    // A disabled link keeps the grey that paint_button has already chosen.
    if (enabled) SetTextColor(dc, GetSysColor(COLOR_HOTLIGHT));
    DrawText(dc, "\xE2\x86\x92", -1, &arrow, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    const int left = arrow.left + tm.tmHeight + margin;
    HFONT font = reinterpret_cast<HFONT>(GetWindowLongPtr(hwnd, slot_font));
    LOGFONT lf{};
    HFONT bold = nullptr;
    // The bold face is a copy of the button's own font with only the weight changed. Without a
    // font to copy, the headline is drawn in the font already selected.
    if (font && GetObject(font, sizeof lf, &lf)) {
        lf.lfWeight = FW_BOLD;
        bold = CreateFontIndirect(&lf);
    }
    HGDIOBJ before = bold ? SelectObject(dc, bold) : nullptr;
    RECT head{left, rc.top + margin, rc.right - margin, rc.bottom - margin};
    const int head_height = DrawText(dc, headline.c_str(), -1, &head, DT_LEFT | DT_WORDBREAK);
    if (bold) {
        // The old font goes back first, since a font must not be deleted while it is selected into
        // a DC. The bold one is made anew for each paint and would pile up if kept.
        SelectObject(dc, before);
        DeleteObject(bold);
    }
    if (enabled) SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    // DrawText returned the height of the wrapped headline, so the note starts 2 pixels under its
    // last line however many lines it took.
    RECT below{left, head.top + head_height + 2, rc.right - margin, rc.bottom - margin};
    if (!note.empty()) DrawText(dc, note.c_str(), -1, &below, DT_LEFT | DT_WORDBREAK);
    if (GetFocus() == hwnd) {
        RECT focus{rc.left + 2, rc.top + 2, rc.right - 2, rc.bottom - 2};
        DrawFocusRect(dc, &focus);
    }
}

void paint_button(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    // The owner draws everything, so neither the colour request nor the background fill below
    // takes place.
    if (kind(hwnd) == BS_OWNERDRAW) {
        draw_by_owner(hwnd, dc, rc);
        EndPaint(hwnd, &ps);
        return;
    }
    // Set before the parent is asked, so that its answer can replace these colours.
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    SetBkMode(dc, TRANSPARENT);
    HBRUSH brush = ask_colours(hwnd, dc, is_push(kind(hwnd)) ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC);
    // The parent's handler may have destroyed the button, which leaves nothing to draw.
    if (!IsWindow(hwnd)) return;
    // A group box frames the controls inside it: it fills only behind its
    // caption, so that what lies within shows whichever paints first.
    if (kind(hwnd) != BS_GROUPBOX) FillRect(dc, &rc, brush);
    if (auto font = reinterpret_cast<HGDIOBJ>(GetWindowLongPtr(hwnd, slot_font))) SelectObject(dc, font);
    const DWORD k = kind(hwnd);
    const bool enabled = IsWindowEnabled(hwnd);
    const bool pressed = GetWindowLongPtr(hwnd, slot_flags) != 0;
    const std::string text = get_window_text(hwnd);
    // Comes after the parent's answer, so a disabled button is grey whatever text colour the
    // parent chose.
    if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    if (is_command_link(k)) {
        paint_command_link(hwnd, dc, rc, text, enabled, pressed);
    } else if (is_push(k)) {
        RECT face = rc;
        DrawFrameControl(dc, &face, DFC_BUTTON,
                         DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0) | (enabled ? 0 : DFCS_INACTIVE));
        if (k == BS_DEFPUSHBUTTON || k == BS_DEFSPLITBUTTON) {
            HBRUSH frame = GetSysColorBrush(COLOR_WINDOWFRAME);
            FrameRect(dc, &rc, frame);
        }
        RECT text_rect = rc;
        if (is_split(k)) {
            // The arrow area: the rightmost 4 edges and 8 pixels, a
            // triangle pointing down in its middle.
            constexpr int edge = 2; // a classic frame's edge
            // In a button 100 wide and 24 high the area starts at 84. The triangle's rows run from
            // 86 to 95 at height 10, 9 pixels wide, and shrink by 2 each down to a single pixel at
            // height 14.
            const int left = rc.right - (4 * edge + 8);
            const int middle = (rc.top + rc.bottom) / 2;
            HBRUSH arrow = GetSysColorBrush(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
            for (int row = 0; row <= 4; ++row) {
                RECT line{left + edge + row, middle - 2 + row, left + edge + 9 - row, middle - 1 + row};
                FillRect(dc, &line, arrow);
            }
            // The caption is centred in what remains to the left of the arrow.
            text_rect.right = left;
        }
        DrawText(dc, text.c_str(), -1, &text_rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (GetFocus() == hwnd) {
            RECT focus{rc.left + 3, rc.top + 3, rc.right - 3, rc.bottom - 3};
            DrawFocusRect(dc, &focus);
        }
    } else if (k == BS_GROUPBOX) {
        TEXTMETRIC tm;
        GetTextMetrics(dc, &tm);
        // The line starts half a text height down, so that it runs through the middle of the
        // caption.
        RECT frame{rc.left, rc.top + tm.tmHeight / 2, rc.right, rc.bottom};
        DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
        SIZE extent{};
        GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        // Filled over the frame to leave a gap for the caption, 2 pixels wider than the text on
        // either side. A text 40 wide clears 6 to 50 and is drawn from 8.
        RECT caption{rc.left + 6, rc.top, rc.left + 10 + extent.cx, rc.top + tm.tmHeight};
        FillRect(dc, &caption, brush);
        caption.left += 2;
        DrawText(dc, text.c_str(), -1, &caption, DT_LEFT | DT_SINGLELINE);
    } else {
        const int box = 13;
        // The mark is centred vertically: in a button 23 high it covers 5 to 18. The text begins 4
        // pixels to its right, at 17.
        RECT mark{rc.left, rc.top + (rc.bottom - rc.top - box) / 2, rc.left + box,
                  rc.top + (rc.bottom - rc.top - box) / 2 + box};
        UINT state = is_radio(k) ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
        if (GetWindowLongPtr(hwnd, slot_check)) state |= DFCS_CHECKED;
        if (pressed) state |= DFCS_PUSHED;
        if (!enabled) state |= DFCS_INACTIVE;
        DrawFrameControl(dc, &mark, DFC_BUTTON, state);
        RECT text_rect{rc.left + box + 4, rc.top, rc.right, rc.bottom};
        DrawText(dc, text.c_str(), -1, &text_rect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        if (GetFocus() == hwnd) {
            RECT focus = text_rect;
            // DT_CALCRECT draws nothing and only shrinks the rectangle to the text, so that the
            // focus frame goes round the caption and not the whole control.
            DrawText(dc, text.c_str(), -1, &focus, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_CALCRECT);
            focus.left -= 1;
            focus.right += 1;
            focus.top = text_rect.top + (text_rect.bottom - text_rect.top - (focus.bottom - focus.top)) / 2;
            focus.bottom = focus.top + (focus.bottom - focus.top);
            DrawFocusRect(dc, &focus);
        }
    }
    EndPaint(hwnd, &ps);
}

// What buttons and statics do alike: keep the font, repaint on a new text
// or state, paint the whole background themselves.
LRESULT common_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_SETFONT:
        SetWindowLongPtr(hwnd, slot_font, static_cast<LONG_PTR>(wparam));
        // lParam tells whether to repaint at once; without it the new font shows at the next
        // paint.
        if (lparam) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return GetWindowLongPtr(hwnd, slot_font);
    case WM_SETTEXT:
    case WM_ENABLE: {
        // The default processing stores the new text or state first, so the repaint finds it.
        const LRESULT r = DefWindowProc(hwnd, msg, wparam, lparam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return r;
    }
    case WM_ERASEBKGND:
        // Claims the background as erased; the paint functions fill it themselves, which avoids a
        // flash between the two.
        return 1;
    default:
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }
}

void set_pressed(HWND hwnd, LONG_PTR flags) {
    // Nothing is repainted when the state stays the same, as with the repeated key-downs of a held
    // Space.
    if (GetWindowLongPtr(hwnd, slot_flags) == flags) return;
    SetWindowLongPtr(hwnd, slot_flags, flags);
    InvalidateRect(hwnd, nullptr, TRUE);
}

LRESULT button_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_GETDLGCODE: {
        const DWORD k = kind(hwnd);
        // The answer tells a dialog whether this is the default button and whether it could become
        // it. An owner-drawn button counts as one that could.
        if (k == BS_DEFPUSHBUTTON || k == BS_DEFCOMMANDLINK || k == BS_DEFSPLITBUTTON)
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (k == BS_PUSHBUTTON || k == BS_OWNERDRAW || k == BS_COMMANDLINK || k == BS_SPLITBUTTON)
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        if (is_radio(k)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (k == BS_GROUPBOX) return DLGC_STATIC;
        return DLGC_BUTTON;
    }
    case WM_LBUTTONDOWN:
    // The class asks for double clicks, so the second of two quick presses arrives under this
    // message. Handled as a plain press, it still gives a click of its own.
    case WM_LBUTTONDBLCLK:
        if (kind(hwnd) == BS_GROUPBOX) return 0;
        SetFocus(hwnd);
        // With the capture the release arrives here even when it happens outside the button.
        SetCapture(hwnd);
        set_pressed(hwnd, pressed_mouse);
        return 0;
    case WM_LBUTTONUP: {
        if (GetCapture() != hwnd) return 0;
        // Read before the state is cleared and the capture released, as both wipe it out. If Space
        // took over the press in the meantime, this is false and the mouse release does not click.
        const bool was = GetWindowLongPtr(hwnd, slot_flags) == pressed_mouse;
        set_pressed(hwnd, 0);
        ReleaseCapture();
        RECT rc;
        GetClientRect(hwnd, &rc);
        const int x = GET_X_LPARAM(lparam);
        const int y = GET_Y_LPARAM(lparam);
        // The right and bottom edges are outside: in a button 80 wide, a release at x = 79 clicks
        // and one at x = 80 cancels.
        if (was && x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom) click(hwnd);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Another window took the capture, so the release will not come here and the press is
        // dropped. A press by Space does not depend on the capture and stays.
        if (GetWindowLongPtr(hwnd, slot_flags) == pressed_mouse) set_pressed(hwnd, 0);
        return 0;
    case WM_KEYDOWN:
        if (wparam == VK_SPACE && kind(hwnd) != BS_GROUPBOX) set_pressed(hwnd, pressed_space);
        return 0;
    case WM_KEYUP:
        // Space clicks on release, and only if the press began here; a key held while the focus
        // moved in does not count unless it repeats.
        if (wparam == VK_SPACE && GetWindowLongPtr(hwnd, slot_flags) == pressed_space) {
            set_pressed(hwnd, 0);
            click(hwnd);
        }
        return 0;
    case WM_KILLFOCUS:
        // The release of Space would go to the window that now has the focus, so the press is
        // given up without a click.
        set_pressed(hwnd, 0);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_SETFOCUS:
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case BM_CLICK:
        // Clicks without showing a press; a disabled button ignores it.
        if (IsWindowEnabled(hwnd)) click(hwnd);
        return 0;
    case BM_GETCHECK:
        return GetWindowLongPtr(hwnd, slot_check);
    case BM_SETCHECK:
        if (kind(hwnd) == BS_GROUPBOX || is_push(kind(hwnd))) return 0;
        // Only a real change repaints and raises the accessibility event, so unchecking a whole
        // group stays quiet for buttons already off. The parent gets no WM_COMMAND, and the rest
        // of the group is not touched; that happens in click.
        if (GetWindowLongPtr(hwnd, slot_check) != static_cast<LONG_PTR>(wparam)) {
            SetWindowLongPtr(hwnd, slot_check, static_cast<LONG_PTR>(wparam));
            InvalidateRect(hwnd, nullptr, TRUE);
            NotifyWinEvent(EVENT_OBJECT_STATECHANGE, hwnd, OBJID_CLIENT, CHILDID_SELF);
        }
        return 0;
    case BM_SETSTYLE: {
        const auto style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
        SetWindowLongPtr(
            hwnd, GWL_STYLE,
            static_cast<LONG_PTR>((style & ~BS_TYPEMASK) | (static_cast<DWORD>(wparam) & BS_TYPEMASK)));
        if (lparam) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case BCM_SETSPLITINFO: {
        const auto* info = reinterpret_cast<const BUTTON_SPLITINFO*>(lparam);
        if (!info) return FALSE;
        // The style is the one field kept; it is stored only when the mask names it.
        if (info->mask & BCSIF_STYLE)
            SetWindowLongPtr(hwnd, slot_split, static_cast<LONG_PTR>(info->uSplitStyle));
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case BCM_GETSPLITINFO: {
        auto* info = reinterpret_cast<BUTTON_SPLITINFO*>(lparam);
        if (!info) return FALSE;
        if (info->mask & BCSIF_STYLE)
            info->uSplitStyle = static_cast<UINT>(GetWindowLongPtr(hwnd, slot_split));
        return TRUE;
    }
    case WM_PAINT:
        paint_button(hwnd);
        return 0;
    default:
        return common_proc(hwnd, msg, wparam, lparam);
    }
}

void paint_static(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkMode(dc, TRANSPARENT);
    HBRUSH brush = ask_colours(hwnd, dc, WM_CTLCOLORSTATIC);
    if (!IsWindow(hwnd)) return;
    FillRect(dc, &rc, brush);
    const auto style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
    // The type is compared whole, as for buttons, since the static types are numbers and not
    // flags.
    if ((style & SS_TYPEMASK) == SS_OWNERDRAW) {
        // The owner paints everything, background included.
        DRAWITEMSTRUCT d;
        d.CtlType = ODT_STATIC;
        d.CtlID = static_cast<UINT>(GetWindowLongPtr(hwnd, GWLP_ID));
        d.itemAction = ODA_DRAWENTIRE;
        d.itemState = IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED;
        d.hwndItem = hwnd;
        d.hDC = dc;
        d.rcItem = rc;
        if (HWND parent = GetParent(hwnd))
            SendMessage(parent, WM_DRAWITEM, d.CtlID, reinterpret_cast<LPARAM>(&d));
        EndPaint(hwnd, &ps);
        return;
    }
    if ((style & SS_TYPEMASK) == SS_ICON) {
        // The icon is drawn before any font or text is looked at, so an icon static does not show
        // its text.
        const auto icon = reinterpret_cast<HICON>(GetWindowLongPtr(hwnd, slot_icon));
        if (style & SS_REALSIZECONTROL)
            DrawIconEx(dc, 0, 0, icon, rc.right - rc.left, rc.bottom - rc.top);
        else
            DrawIcon(dc, 0, 0, icon);
        EndPaint(hwnd, &ps);
        return;
    }
    if (auto font = reinterpret_cast<HGDIOBJ>(GetWindowLongPtr(hwnd, slot_font))) SelectObject(dc, font);
    // A path stays on one line and is shortened to fit; other text wraps at the control's width.
    UINT format = (style & SS_PATHELLIPSIS) ? DT_SINGLELINE | DT_PATH_ELLIPSIS : DT_WORDBREAK;
    if ((style & 0x3) == SS_CENTER)
        format |= DT_CENTER;
    else if ((style & 0x3) == SS_RIGHT)
        format |= DT_RIGHT;
    if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
    // After the colour request, so grey wins over the parent's colour here too.
    if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    const std::string text = get_window_text(hwnd);
    DrawText(dc, text.c_str(), -1, &rc, format);
    EndPaint(hwnd, &ps);
}

LRESULT static_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_PAINT:
        paint_static(hwnd);
        return 0;
    case WM_LBUTTONDOWN:
        // Clicks are reported only by a static with SS_NOTIFY; for others they end here without a
        // message.
        if (GetWindowLongPtr(hwnd, GWL_STYLE) & SS_NOTIFY) notify(hwnd, STN_CLICKED);
        return 0;
    case STM_SETICON: {
        // The control takes the icon's size, as an icon static does.
        const LRESULT old = SetWindowLongPtr(hwnd, slot_icon, static_cast<LONG_PTR>(wparam));
        // With SS_REALSIZECONTROL the control keeps its size and the icon is stretched to it in
        // paint_static. Taking the icon away leaves the size alone.
        if (wparam && !(GetWindowLongPtr(hwnd, GWL_STYLE) & SS_REALSIZECONTROL))
            SetWindowPos(hwnd, nullptr, 0, 0, system_icon_size, system_icon_size,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(hwnd, nullptr, TRUE);
        // The former icon goes back to the caller and is not destroyed here.
        return old;
    }
    case STM_GETICON:
        return GetWindowLongPtr(hwnd, slot_icon);
    default:
        return common_proc(hwnd, msg, wparam, lparam);
    }
}

} // namespace

void register_controls() {
    // A static local is initialised once, even when several threads call at the same time, so
    // later calls register nothing again.
    static const bool done = [] {
        WNDCLASS button;
        button.style = CS_DBLCLKS;
        button.lpfnWndProc = button_proc;
        // Four slots of 8 bytes, the last being slot_split at 24. A further slot needs a larger
        // count here.
        button.cbWndExtra = 32;
        button.lpszClassName = "Button";
        RegisterClass(&button);
        WNDCLASS label;
        label.lpfnWndProc = static_proc;
        // Reaches to the end of slot_font at 16, the highest offset a static uses.
        label.cbWndExtra = 24;
        label.lpszClassName = "Static";
        RegisterClass(&label);
        // A template's list box row may also hold a place that a module fills
        // with a control of its own (same place, tab position and font).
        detail::register_list_box();
        detail::register_edit();
        detail::register_combo();
        detail::register_scroll_bar();
        detail::register_progress_bar();
        detail::register_trackbar();
        detail::register_status_bar();
        detail::register_tab_control();
        detail::register_up_down();
        detail::register_date_time_picker();
        detail::register_sys_link();
        detail::register_tooltip();
        detail::register_header();
        detail::register_list_view();
        detail::register_accessibility();
        detail::register_tree_view();
        return true;
    }();
    (void)done;
}

} // namespace ui
