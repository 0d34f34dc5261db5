#include "plugins/video/sdk/ui/dark_mode_hooks.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/menus/menu_bar.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/theme/theme.h"
#include "uilib/dark_mode.h"
#include "uilib/win32_utils.h"

using namespace ui;

namespace deridod_sdk {
namespace {

constexpr COLORREF kBackground = RGB(32, 32, 32);
constexpr COLORREF kText = RGB(192, 192, 192);
constexpr COLORREF kDefault = static_cast<COLORREF>(-1);
constexpr COLORREF kHot = RGB(56, 56, 56);
constexpr COLORREF kDisabled = RGB(119, 119, 119);
constexpr UINT_PTR kMenuBarSubclass = 0x44444D42;
constexpr UINT kHotLight = 0x0040; // ODS_HOTLIGHT
constexpr UINT kNoAccel = 0x0100;  // ODS_NOACCEL

void fill(HDC dc, const RECT& r, COLORREF c) {
    HBRUSH brush = CreateSolidBrush(c);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// The bar's rectangle in window coordinates, one pixel lower at the bottom.
void paint_bar(HWND hwnd, const UAHMENU& menu) {
    MENUBARINFO bar;
    RECT window;
    if (!menu.hdc || !GetMenuBarInfo(hwnd, OBJID_MENU, 0, &bar) || !GetWindowRect(hwnd, &window)) return;
    RECT r{bar.rcBar.left - window.left, bar.rcBar.top - window.top, bar.rcBar.right - window.left,
           bar.rcBar.bottom - window.top + 1};
    fill(menu.hdc, r, kBackground);
}

// An item's text with its accelerator prefixes taken out ("&&" stays "&").
std::string without_prefixes(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        else if (text[i] == '&') continue;
        out += text[i];
    }
    return out;
}

void paint_item(const UAHDRAWMENUITEM& item) {
    HDC dc = item.dis.hDC;
    if (!dc) return;
    const UINT state = item.dis.itemState;
    const bool enabled = !(state & (ODS_DISABLED | ODS_GRAYED));
    RECT r = item.dis.rcItem;
    fill(dc, r, enabled && (state & (kHotLight | ODS_SELECTED)) ? kHot : kBackground);
    const std::vector<detail::menu_item_view> items = detail::menu_items(item.um.hmenu);
    if (item.umi.iPosition < 0 || static_cast<std::size_t>(item.umi.iPosition) >= items.size()) return;
    const std::string& text = items[static_cast<std::size_t>(item.umi.iPosition)].text;
    const bool hide = (state & kNoAccel) != 0;
    const std::string shown = hide ? without_prefixes(text) : text;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, enabled ? kText : kDisabled);
    DrawText(dc, shown.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | (hide ? DT_NOPREFIX : 0));
}

void set_title_bar(HWND window, bool dark) {
    const BOOL flag = dark ? TRUE : FALSE;
    DwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE_BEFORE_20H1, &flag, sizeof flag);
}

} // namespace

CDarkModeHooks::~CDarkModeHooks() {
    for (HWND dialog : m_dialogs)
        if (IsWindow(dialog)) RemoveWindowSubclass(dialog, &menu_bar_proc, kMenuBarSubclass);
}

void CDarkModeHooks::attach_dialog(HWND dialog) {
    if (!dialog || win10_build_number() < kDarkBuild) return;
    if (!(GetWindowLongPtr(dialog, GWL_STYLE) & WS_CHILD)) add_popup(dialog);
    if (std::find(m_dialogs.begin(), m_dialogs.end(), dialog) == m_dialogs.end()) {
        SetWindowSubclass(dialog, &menu_bar_proc, kMenuBarSubclass, reinterpret_cast<DWORD_PTR>(this));
        m_dialogs.push_back(dialog);
    }
    tlyn::CDarkModeHooks::attach_dialog(dialog);
    attach_controls(dialog);
}

LRESULT CDarkModeHooks::menu_bar_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                      DWORD_PTR data) {
    auto* self = reinterpret_cast<CDarkModeHooks*>(data);
    if ((msg == WM_UAHDRAWMENU || msg == WM_UAHDRAWMENUITEM) && self->is_dark() && lparam) {
        if (msg == WM_UAHDRAWMENU)
            paint_bar(hwnd, *reinterpret_cast<const UAHMENU*>(lparam));
        else
            paint_item(*reinterpret_cast<const UAHDRAWMENUITEM*>(lparam));
        return TRUE;
    }
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, &menu_bar_proc, kMenuBarSubclass);
        std::erase(self->m_dialogs, hwnd);
    }
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

void CDarkModeHooks::attach_controls(HWND parent) {
    tlyn::CDarkModeHooks::attach_controls(parent);
    for (HWND box : m_group_boxes)
        if (IsWindow(box)) SetWindowPos(box, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    m_group_boxes.clear();
}

void CDarkModeHooks::add_popup(HWND window) {
    const LONG_PTR style = GetWindowLongPtr(window, GWL_STYLE);
    if ((style & WS_CAPTION) != WS_CAPTION) return;
    add_toggle([window](bool dark) {
        if (IsWindow(window)) set_title_bar(window, dark);
    });
}

void CDarkModeHooks::add_by_class(HWND control, const std::string& kind, DWORD style) {
    if (kind == "BUTTON" && (style & BS_TYPEMASK) == BS_GROUPBOX) {
        SetWindowTheme(control, "", "");
        m_group_boxes.push_back(control);
        return;
    }
    if (kind == "COMBOBOX") {
        COMBOBOXINFO info;
        if (SendMessage(control, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(&info)) && info.hwndList) {
            HWND list = info.hwndList;
            add_toggle([list](bool dark) {
                if (IsWindow(list)) dark_mode_set_theme(list, dark, "explorer");
            });
        }
        add_toggle([control](bool dark) {
            if (IsWindow(control)) SetWindowTheme(control, dark ? "DarkMode_CFD" : "Explorer", nullptr);
        });
        return;
    }
    if (kind == "SCROLLBAR" && (style & SBS_SIZEGRIP)) {
        add_size_grip(control);
        return;
    }
    if (kind == "SYSTREEVIEW32") {
        add_toggle([control](bool dark) {
            if (!IsWindow(control)) return;
            SendMessage(control, TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(dark ? kText : kDefault));
            SendMessage(control, TVM_SETLINECOLOR, 0, static_cast<LPARAM>(dark ? kText : kDefault));
            SendMessage(control, TVM_SETBKCOLOR, 0, static_cast<LPARAM>(dark ? kBackground : kDefault));
            dark_mode_set_theme(control, dark, "Explorer");
            if (HWND editor = reinterpret_cast<HWND>(SendMessage(control, TVM_GETEDITCONTROL, 0, 0)))
                dark_mode_set_theme(editor, dark, "Explorer");
        });
        add_control_message(control);
        return;
    }
    tlyn::CDarkModeHooks::add_by_class(control, kind, style);
}

} // namespace deridod_sdk
