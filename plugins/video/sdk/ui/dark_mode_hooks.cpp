#include "plugins/video/sdk/ui/dark_mode_hooks.h"

#include "platform/ui/controls/controls.h"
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

void set_title_bar(HWND window, bool dark) {
    const BOOL flag = dark ? TRUE : FALSE;
    DwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE_BEFORE_20H1, &flag, sizeof flag);
}

} // namespace

void CDarkModeHooks::attach_dialog(HWND dialog) {
    if (!dialog || win10_build_number() < kDarkBuild) return;
    if (!(GetWindowLongPtr(dialog, GWL_STYLE) & WS_CHILD)) add_popup(dialog);
    tlyn::CDarkModeHooks::attach_dialog(dialog);
    attach_controls(dialog);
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
