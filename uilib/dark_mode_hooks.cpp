// Dark-mode hooks of a dialog and its controls.
#include "uilib/dark_mode_hooks.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/status_bar.h"
#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/controls/common/up_down.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/theme/classic.h"
#include "platform/ui/theme/icons.h"
#include "platform/ui/theme/theme.h"
#include "uilib/dark_mode.h"

using namespace ui;

namespace tlyn {

namespace {

// Switches a dialog and its controls between light and dark together. Attaching sorts each control
// by its answer to the dark-mode query or by window class, and stores a toggle that sets its
// theme, sends it the mode, or both. Controls without a usable dark theme get a subclass that
// paints them. A configuration change or a dark-mode message to the dialog ends in set_dark, which
// runs the toggles and redraws. The dialog subclass points back at the hooks object, while a
// painted control owns its small state and does not need that object.
constexpr UINT_PTR kSubclassId = 0x44524B48; // one subclass per dialog
constexpr DWORD kPushLike = 0x1000;             // a check box or radio button drawn as a push button

std::string class_name(HWND window) {
    char buffer[128] = {};
    GetClassName(window, buffer, sizeof buffer);
    std::string name = buffer;
    // Superclassed controls carry this prefix; without it "ATL:SysListView32" becomes
    // "SYSLISTVIEW32" and matches the names in add_by_class.
    if (name.rfind("ATL:", 0) == 0) name.erase(0, 4);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

WPARAM mode_wparam(bool dark) {
    return dark ? 1 : 0;
}

// Controls whose dark look the hooks paint themselves: check boxes and
// radio buttons, statics, status bars and up-down controls. The subclass
// keeps its own flag, set through the dark-mode message, and lives until
// the control is destroyed; in light mode the control paints itself.
constexpr UINT_PTR kPaintSubclassId = 0x44524B50;

// Background, text and disabled text repeat the values dark_mode_sys_color gives for COLOR_WINDOW,
// COLOR_WINDOWTEXT and COLOR_GRAYTEXT. Change them together, or painted controls stand out from
// the dialog around them.
constexpr COLORREF kBackground = RGB(32, 32, 32);
constexpr COLORREF kText = RGB(192, 192, 192);
constexpr COLORREF kDisabledText = RGB(119, 119, 119);
constexpr COLORREF kSeparator = RGB(56, 56, 56);
constexpr COLORREF kUpDownFace = RGB(51, 51, 51);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr int kStatusIcon = 16; // the size a status bar shows its icons at

enum class painted_kind { check, static_text, status_bar, up_down, tabs, size_grip };

// Allocated once per subclassed control and passed as the subclass data. It starts light, so the
// first dark message counts as a change and causes a repaint.
struct painted_control {
    painted_kind kind;
    bool dark = false;
};

bool is_check_or_radio(DWORD style) {
    const DWORD k = style & BS_TYPEMASK;
    // The range runs from BS_CHECKBOX, 2, to the automatic three-state box, 6. Group boxes, 7, lie
    // outside it, and automatic radio buttons, 9, need their own test.
    return (k >= BS_CHECKBOX && k <= 6) || k == BS_AUTORADIOBUTTON;
}

bool is_radio_kind(DWORD style) {
    const DWORD k = style & BS_TYPEMASK;
    return k == BS_RADIOBUTTON || k == BS_AUTORADIOBUTTON;
}

// The stock DC brush takes its colour from the DC, so the colour is set right before each use and
// there is no brush to delete.
void fill(HDC dc, const RECT& r, COLORREF colour) {
    SetDCBrushColor(dc, colour);
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

// The background a child shares with its dialog: the parent's static
// colour brush, else the dark background.
HBRUSH parent_background(HWND control, HDC dc) {
    // With dialog_proc attached to the parent in dark mode, the answer is the DC brush coloured in
    // this same DC. It therefore holds only until the next SetDCBrushColor, and callers fill with
    // it at once. The parent may also change the DC's text colour, so callers set theirs
    // afterwards. The brush is not the caller's to delete.
    HWND parent = GetParent(control);
    const LRESULT brush = parent ? SendMessage(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                               reinterpret_cast<LPARAM>(control))
                                 : 0;
    if (brush) return reinterpret_cast<HBRUSH>(brush);
    SetDCBrushColor(dc, kBackground);
    return static_cast<HBRUSH>(GetStockObject(DC_BRUSH));
}

void select_font(HWND control, HDC dc) {
    // A control without a font of its own answers null, and the DC then keeps the font it has.
    if (auto font = reinterpret_cast<HGDIOBJ>(SendMessage(control, WM_GETFONT, 0, 0))) SelectObject(dc, font);
}

void paint_check(HWND hwnd, HDC dc, const RECT& rc) {
    FillRect(dc, &rc, parent_background(hwnd, dc));
    const DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
    const bool radio = is_radio_kind(style);
    const bool enabled = IsWindowEnabled(hwnd);
    const bool on = SendMessage(hwnd, BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED);
    int glyph_width = 16;
    int text_left = 20;
    // Opened anew at each paint, so a theme name set by a toggle since the last paint takes
    // effect.
    HTHEME theme = OpenThemeData(hwnd, "button");
    const int part = radio ? BP_RADIOBUTTON : BP_CHECKBOX;
    if (theme && IsThemePartDefined(theme, part, 0)) {
        // The check box states run unchecked 1 to 4 and checked 5 to 8, with disabled last in each
        // group, so adding 3 reaches it: 1 becomes 4 and 5 becomes 8. The radio button states are
        // numbered the same way.
        const int state = (on ? CBS_CHECKEDNORMAL : CBS_UNCHECKEDNORMAL) + (enabled ? 0 : 3);
        // 13 by 13 is the size to fall back on if the theme leaves it unset.
        SIZE size{13, 13};
        GetThemePartSize(theme, dc, part, state, nullptr, TS_DRAW, &size);
        const int top = rc.top + (rc.bottom - rc.top - size.cy) / 2;
        const RECT box{rc.left, top, rc.left + size.cx, top + size.cy};
        DrawThemeBackground(theme, dc, part, state, &box, nullptr);
        glyph_width = size.cx;
        // The gap is a quarter of the glyph: a 13 pixel glyph puts the text 16 pixels from the
        // left edge.
        text_left = rc.left + glyph_width * 5 / 4;
    } else {
        const int top = rc.top + (rc.bottom - rc.top - glyph_width) / 2;
        RECT box{rc.left, top, rc.left + glyph_width, top + glyph_width};
        DrawFrameControl(dc, &box, DFC_BUTTON,
                         (radio ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK) | (on ? DFCS_CHECKED : 0) |
                             (enabled ? 0 : DFCS_INACTIVE));
        text_left = rc.left + 20;
    }
    if (theme) CloseThemeData(theme);
    select_font(hwnd, dc);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, enabled ? kText : kDisabledText);
    const std::string text = get_window_text(hwnd);
    RECT text_rect{text_left, rc.top, rc.right, rc.bottom};
    const UINT format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    DrawText(dc, text.c_str(), -1, &text_rect, format);
    if (GetFocus() == hwnd && !text.empty()) {
        RECT focus = text_rect;
        // Measures the text so that the focus frame fits it rather than the whole row. The height
        // is then centred by hand to match the drawn line, and the frame gets one pixel on each
        // side without passing the control's right edge.
        DrawText(dc, text.c_str(), -1, &focus, format | DT_CALCRECT);
        const int height = focus.bottom - focus.top;
        focus.top = text_rect.top + (text_rect.bottom - text_rect.top - height) / 2;
        focus.bottom = focus.top + height;
        focus.left -= 1;
        focus.right = std::min(focus.right + 1, text_rect.right);
        DrawFocusRect(dc, &focus);
    }
}

// A static is painted by the hooks only while it is disabled or shows an
// icon; otherwise its own painting (with the dialog's colours) stands.
bool static_is_painted(HWND hwnd) {
    const DWORD type = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)) & SS_TYPEMASK;
    return type == SS_ICON || !IsWindowEnabled(hwnd);
}

void paint_static(HWND hwnd, HDC dc, const RECT& rc) {
    FillRect(dc, &rc, parent_background(hwnd, dc));
    // An icon static is painted whether enabled or not, and an icon that is not set leaves just
    // the background. Other types get here only while disabled, which is why the text below has a
    // single colour.
    const DWORD type = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)) & SS_TYPEMASK;
    if (type == SS_ICON) {
        if (auto icon = reinterpret_cast<HICON>(SendMessage(hwnd, STM_GETICON, 0, 0)))
            DrawIcon(dc, rc.left, rc.top, icon);
        return;
    }
    select_font(hwnd, dc);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kDisabledText);
    const std::string text = get_window_text(hwnd);
    RECT r = rc;
    // Centred and right-aligned text stays on one line with an ellipsis; the remaining types wrap
    // at words.
    UINT format = DT_NOPREFIX;
    if (type == SS_CENTER)
        format |= DT_CENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    else if (type == SS_RIGHT)
        format |= DT_RIGHT | DT_SINGLELINE | DT_END_ELLIPSIS;
    else
        format |= DT_LEFT | DT_WORDBREAK;
    DrawText(dc, text.c_str(), -1, &r, format);
}

void paint_status_bar(HWND hwnd, HDC dc, const RECT& rc) {
    fill(dc, rc, kBackground);
    select_font(hwnd, dc);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kText);
    const int parts = std::max(1, static_cast<int>(SendMessage(hwnd, SB_GETPARTS, 0, 0)));
    for (int i = 0; i < parts; ++i) {
        RECT part{};
        // A part whose rectangle cannot be had is skipped without ending the loop.
        if (!SendMessage(hwnd, SB_GETRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&part))) continue;
        // The line marks a part's left edge, so a part that starts at 0 gets none.
        if (part.left > 0) fill(dc, RECT{part.left, part.top, part.left + 1, part.bottom}, kSeparator);
        // The low word of the answer is the length; the high word holds the drawing type and must
        // be masked off. One more byte is reserved for the terminating zero.
        const auto length = static_cast<size_t>(SendMessage(hwnd, SB_GETTEXTLENGTH, static_cast<WPARAM>(i), 0) & 0xFFFF);
        std::string text(length + 1, '\0');
        SendMessage(hwnd, SB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(std::strlen(text.c_str()));
        // The inset follows the height of the bar: a part 20 high keeps 5 pixels free at each
        // side.
        const int inset = (part.bottom - part.top) / 4;
        RECT r{part.left + inset, part.top, part.right - inset, part.bottom};
        HICON icon = i < 32 ? reinterpret_cast<HICON>(SendMessage(hwnd, SB_GETICON, static_cast<WPARAM>(i), 0))
                            : nullptr;
        if (icon) {
            // The icon covers 4 to 20 pixels from the part's left edge and the text begins at 24,
            // leaving 4 between them. In a part 22 high the icon sits 3 below the top.
            DrawIcon(dc, part.left + kStatusIcon / 4, part.top + (part.bottom - part.top - kStatusIcon) / 2, icon);
            r.left = part.left + kStatusIcon * 3 / 2;
        }
        DrawText(dc, text.c_str(), -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
}

void paint_up_down(HWND hwnd, HDC dc, const RECT& rc) {
    fill(dc, rc, kUpDownFace);
    SetDCBrushColor(dc, kWhite);
    FrameRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    // With a height of 21 the dividing line takes row 10, the upper half rows 0 to 9 and the lower
    // half rows 11 to 20, so the arrows never touch the line.
    const int middle = rc.top + (rc.bottom - rc.top) / 2;
    fill(dc, RECT{rc.left, middle, rc.right, middle + 1}, kWhite);
    // The arrows use the font of the buddy control, or the default GUI font when there is no buddy
    // or it reports none.
    HWND buddy = reinterpret_cast<HWND>(SendMessage(hwnd, UDM_GETBUDDY, 0, 0));
    HGDIOBJ font = buddy ? reinterpret_cast<HGDIOBJ>(SendMessage(buddy, WM_GETFONT, 0, 0)) : nullptr;
    SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kWhite);
    RECT up{rc.left, rc.top, rc.right, middle};
    RECT down{rc.left, middle + 1, rc.right, rc.bottom};
    DrawText(dc, "\xCB\x84", -1, &up, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    DrawText(dc, "\xCB\x85", -1, &down, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// Tabs on the dark background: the display area framed, each tab filled
// (the selected one last, in the highlight colour) with its left, top and
// right edges drawn, its text centred.
void paint_tabs(HWND hwnd, HDC dc, const RECT& rc, const RECT& update) {
    fill(dc, rc, kBackground);
    const dark_mode_settings dark{true, false, 0};
    const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
    RECT area = rc;
    // With FALSE the message turns the control's rectangle into its display area, the part below
    // or beside the tabs.
    SendMessage(hwnd, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    const int grow_x = (rc.bottom - area.bottom) / 2;
    const int grow_y = (rc.right - area.right) / 2;
    area = RECT{area.left - grow_x, area.top - grow_y, area.right + grow_x, area.bottom + grow_y};
    SetDCBrushColor(dc, frame);
    FrameRect(dc, &area, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    // Rounds to whole pixels and never goes below 1: 96 dpi gives 156 / 120 = 1, and 192 dpi gives
    // 252 / 120 = 2.
    const int pen = std::max(1, (GetDeviceCaps(dc, LOGPIXELSX) + 60) / 120);
    select_font(hwnd, dc);
    SetBkMode(dc, TRANSPARENT);
    const int count = static_cast<int>(SendMessage(hwnd, TCM_GETITEMCOUNT, 0, 0));
    const int selected = static_cast<int>(SendMessage(hwnd, TCM_GETCURSEL, 0, 0));
    auto paint_tab = [&](int index) {
        RECT tab{};
        if (!SendMessage(hwnd, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&tab))) return;
        // Tabs that lie wholly outside the area being repainted are skipped; touching edges do not
        // count as overlap.
        if (tab.right <= update.left || tab.left >= update.right || tab.bottom <= update.top ||
            tab.top >= update.bottom)
            return;
        const bool on = index == selected;
        fill(dc, tab, dark_mode_sys_color(on ? COLOR_HIGHLIGHT : COLOR_BTNFACE, dark));
        fill(dc, RECT{tab.left, tab.top, tab.left + pen, tab.bottom}, frame);
        fill(dc, RECT{tab.left, tab.top, tab.right, tab.top + pen}, frame);
        fill(dc, RECT{tab.right - pen, tab.top, tab.right, tab.bottom}, frame);
        char text[512] = {};
        TCITEM item;
        item.mask = TCIF_TEXT;
        item.pszText = text;
        // Longer labels are cut to fit the buffer, including its zero.
        item.cchTextMax = sizeof text;
        SendMessage(hwnd, TCM_GETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        SetTextColor(dc, on ? RGB(16, 16, 16) : kText);
        RECT r = tab;
        DrawText(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    };
    for (int i = 0; i < count; ++i)
        if (i != selected) paint_tab(i);
    // Drawn after the others so that its edges lie on top where tabs overlap. The range test
    // covers the -1 returned when no tab is selected.
    if (selected >= 0 && selected < count) paint_tab(selected);
}

// Handles the mode message itself and steps in for painting only while dark. What it does not take
// over goes on to the control through DefSubclassProc, so the light look stays the control's own.
LRESULT painted_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<painted_control*>(data);
    if (msg == dark_mode_message_id()) {
        // A query gets the answer 1 and changes nothing. Otherwise any nonzero value means dark,
        // and repeating the present mode causes no repaint.
        if (wparam != static_cast<WPARAM>(-1) && (wparam != 0) != self->dark) {
            self->dark = wparam != 0;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 1;
    }
    switch (msg) {
    case WM_ERASEBKGND:
        // The other kinds keep their normal erase, since their paint functions fill the whole
        // client area first.
        if ((self->kind != painted_kind::tabs && self->kind != painted_kind::size_grip) || !self->dark) break;
        {
            RECT rc;
            GetClientRect(hwnd, &rc);
            fill(reinterpret_cast<HDC>(wparam), rc, kBackground);
        }
        return 1;
    case WM_PAINT: {
        // Leaving the switch before BeginPaint matters: the control's own handler still has to
        // find the update region intact.
        if (!self->dark || (self->kind == painted_kind::static_text && !static_is_painted(hwnd))) break;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (!dc) return 0;
        RECT rc;
        GetClientRect(hwnd, &rc);
        switch (self->kind) {
        case painted_kind::check: paint_check(hwnd, dc, rc); break;
        case painted_kind::static_text: paint_static(hwnd, dc, rc); break;
        case painted_kind::status_bar: paint_status_bar(hwnd, dc, rc); break;
        case painted_kind::up_down: paint_up_down(hwnd, dc, rc); break;
        case painted_kind::tabs: paint_tabs(hwnd, dc, rc, ps.rcPaint); break;
        case painted_kind::size_grip: fill(dc, rc, kBackground); break;
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_SETTEXT: {
        // The control goes first, because its handler changes the state the paint code reads and
        // may draw its own look at once. The invalidation then covers that, and also brings in a
        // static that has just been disabled or enabled.
        const LRESULT r = DefSubclassProc(hwnd, msg, wparam, lparam);
        if (self->dark) InvalidateRect(hwnd, nullptr, TRUE);
        return r;
    }
    case WM_NCDESTROY: {
        // The last message of the window, so this is where the state allocated in subclass_painted
        // is released. Only locals are used after the delete.
        RemoveWindowSubclass(hwnd, &painted_proc, kPaintSubclassId);
        delete self;
        return DefSubclassProc(hwnd, msg, wparam, lparam);
    }
    default:
        break;
    }
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

// The new state belongs to the subclass from here on; painted_proc deletes it when the window is
// destroyed.
void subclass_painted(HWND control, painted_kind kind) {
    SetWindowSubclass(control, &painted_proc, kPaintSubclassId,
                      reinterpret_cast<DWORD_PTR>(new painted_control{kind}));
}

} // namespace

// Uses the given configuration or else looks for the service. When neither is there, the hooks
// start light and change only through set_dark.
CDarkModeHooks::CDarkModeHooks(ui_config_manager* config) {
    if (config)
        m_config = config;
    else
        std_api_try_get(m_config);
    if (m_config.is_valid()) m_config->add_callback(this);
    m_dark = read_dark(m_config.get_ptr());
}

// The dialog subclasses hold a raw pointer to this object, so they must be gone before it is.
// Painted controls keep their subclass, as it does not refer to this object.
CDarkModeHooks::~CDarkModeHooks() {
    if (m_config.is_valid()) m_config->remove_callback(this);
    for (HWND dialog : m_dialogs)
        if (IsWindow(dialog)) RemoveWindowSubclass(dialog, &dialog_proc, kSubclassId);
}

bool CDarkModeHooks::read_dark(ui_config_manager* config) {
    // A stored colour of 0 means dark. The starting value is not 0, and a missing configuration or
    // failed query also reads as light.
    uint32_t mode = 0xFFFFFF;
    return config && config->query_color(ui_config_colors::dark_mode, mode) && mode == 0;
}

// Runs the toggle once before storing it, so a control attached late takes the present mode
// immediately. Toggles are not removed again, which is why the ones added here check IsWindow
// before touching their control.
void CDarkModeHooks::add_toggle(std::function<void(bool)> toggle) {
    toggle(m_dark);
    m_toggles.push_back(std::move(toggle));
}

void CDarkModeHooks::attach_dialog(HWND dialog) {
    // A dialog attached a second time would get a second toggle and a second entry in the list, so
    // it is ignored.
    if (!dialog || std::find(m_dialogs.begin(), m_dialogs.end(), dialog) != m_dialogs.end()) return;
    SetWindowSubclass(dialog, &dialog_proc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    m_dialogs.push_back(dialog);
    add_toggle([dialog](bool dark) {
        if (IsWindow(dialog)) dark_mode_set_theme(dialog, dark, nullptr);
    });
}

// Visits direct children only; deeper levels are reached just for the combo box kind that
// add_by_class sends back here.
void CDarkModeHooks::attach_controls(HWND parent) {
    if (!parent) return;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        add_control(child);
}

// Sends the mode with an lParam of 0, so the receiver reads plainStyle false and value 0.
void CDarkModeHooks::add_control_message(HWND control) {
    add_toggle([control](bool dark) {
        if (IsWindow(control)) SendMessage(control, dark_mode_message_id(), mode_wparam(dark), 0);
    });
}

// Takes the control as given, without looking at its class; add_by_class leaves size grip scroll
// bars alone.
void CDarkModeHooks::add_size_grip(HWND control) {
    subclass_painted(control, painted_kind::size_grip);
    add_control_message(control);
}

// Controls already handled by painted_proc answer 1 to the query as well. Attaching one again
// therefore adds another message toggle but no second subclass, and the repeated message changes
// nothing.
void CDarkModeHooks::add_control(HWND control) {
    // A control that manages its own look says so to the query; it only
    // needs to be told the mode.
    if (SendMessage(control, dark_mode_message_id(), static_cast<WPARAM>(-1), static_cast<LPARAM>(-1)) != 0) {
        add_control_message(control);
        return;
    }
    add_by_class(control, class_name(control), static_cast<DWORD>(GetWindowLongPtr(control, GWL_STYLE)));
}

void CDarkModeHooks::add_by_class(HWND control, const std::string& kind, DWORD style) {
    // A group box gets its theme set once and no toggle, so a later switch reaches it through the
    // redraw in set_dark.
    if (kind == "BUTTON" && (style & BS_TYPEMASK) == BS_GROUPBOX) {
        SetWindowTheme(control, "", "");
        return;
    }
    std::optional<painted_kind> painted;
    // Push-like check boxes and radio buttons are not painted here; they go on to the themed
    // controls further down.
    if (kind == "BUTTON" && is_check_or_radio(style) && !(style & kPushLike))
        painted = painted_kind::check;
    else if (kind == "STATIC")
        painted = painted_kind::static_text;
    else if (kind == "MSCTLS_STATUSBAR32")
        painted = painted_kind::status_bar;
    else if (kind == "MSCTLS_UPDOWN32")
        painted = painted_kind::up_down;
    else if (kind == "SYSTABCONTROL32")
        painted = painted_kind::tabs;
    if (painted) {
        subclass_painted(control, *painted);
        // These two kinds also get a theme. For check boxes it supplies the glyph that paint_check
        // draws. It is added before the message toggle, so on each switch the theme is in place
        // before the control is invalidated.
        if (*painted == painted_kind::check || *painted == painted_kind::status_bar)
            add_toggle([control](bool dark) {
                if (IsWindow(control)) dark_mode_set_theme(control, dark, "Explorer");
            });
        add_control_message(control);
        return;
    }
    if (kind == "SYSLISTVIEW32" || kind == "SYSHEADER32") {
        add_toggle([control](bool dark) {
            if (IsWindow(control)) dark_mode_set_theme(control, dark, "ItemsView");
        });
        return;
    }
    // These classes are only given a theme name and do their own drawing. A window of a class not
    // listed in this function is left as it is.
    if (kind == "BUTTON" || kind == "EDIT" || kind == "LISTBOX" || kind == "COMBOBOX" ||
        kind == "MSCTLS_TRACKBAR32" || kind == "SYSTREEVIEW32" ||
        (kind == "SCROLLBAR" && !(style & SBS_SIZEGRIP))) {
        add_toggle([control](bool dark) {
            if (IsWindow(control)) dark_mode_set_theme(control, dark, "Explorer");
        });
        return;
    }
    // This control is a container, so the combo box and edit field inside it are attached in its
    // place.
    if (kind == "COMBOBOXEX32") attach_controls(control);
}

void CDarkModeHooks::set_dark(bool dark) {
    // Set before the toggles run, so colour requests that arrive meanwhile get the new mode, and a
    // message asking for that same mode does not start another round.
    m_dark = dark;
    for (auto& toggle : m_toggles) toggle(dark);
    // Redraws frames and all children too, since some controls, such as group boxes, have no
    // toggle that would repaint them.
    for (HWND dialog : m_dialogs)
        if (IsWindow(dialog))
            RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

// Runs for other colour changes as well; the comparison keeps those from redrawing everything.
void CDarkModeHooks::ui_colors_changed() {
    const bool dark = read_dark(m_config.get_ptr());
    if (dark != m_dark) set_dark(dark);
}

LRESULT CDarkModeHooks::dialog_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                    DWORD_PTR data) {
    auto* self = reinterpret_cast<CDarkModeHooks*>(data);
    if (msg == dark_mode_message_id()) {
        // A switch of the whole set; a query or another value changes nothing.
        if ((wparam == 0 || wparam == 1) && (wparam == 1) != self->m_dark) self->set_dark(wparam == 1);
        return 1;
    }
    // The range covers edit, list box, button, dialog, scroll bar and static requests. In light
    // mode they pass through to the dialog.
    if (msg >= WM_CTLCOLOREDIT && msg <= WM_CTLCOLORSTATIC && self->m_dark) {
        HDC dc = reinterpret_cast<HDC>(wparam);
        const dark_mode_settings dark{true, false, 0};
        SetTextColor(dc, dark_mode_sys_color(COLOR_WINDOWTEXT, dark));
        SetBkColor(dc, dark_mode_sys_color(COLOR_WINDOW, dark));
        // The colour is stored in the control's DC, and the brush returned below picks it up
        // there. Being a stock object, it needs no owner.
        SetDCBrushColor(dc, dark_mode_sys_color(COLOR_WINDOW, dark));
        return reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
    }
    if (msg == WM_NCDESTROY) {
        // Removes the dialog from the list so that neither set_dark nor the destructor meets a
        // dead handle. The message still goes on to the dialog afterwards.
        RemoveWindowSubclass(hwnd, &dialog_proc, kSubclassId);
        std::erase(self->m_dialogs, hwnd);
    }
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

// Returns an empty pointer when the service object is not available or does not offer the hooks
// interface; the dialog is then left as it was, and callers must test for this.
service_ptr_t<dark_mode_hooks> dark_mode_hooks_attach(HWND dialog) {
    service_ptr_t<dark_mode_hooks> hooks;
    service_ptr object;
    optional_service_object(object);
    if (object.is_valid() && object->service_query_t(hooks)) {
        hooks->attach_dialog(dialog);
        hooks->attach_controls(dialog);
    }
    return hooks;
}

} // namespace tlyn
