// Dark-mode hooks of a dialog and its controls.
#include "uilib/dark_mode_hooks.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/theme/theme.h"
#include "uilib/dark_mode.h"

using namespace ui;

namespace tlyn {

namespace {

constexpr UINT_PTR kSubclassId = 0x44524B48; // one subclass per dialog

std::string class_name(HWND window) {
    char buffer[128] = {};
    GetClassName(window, buffer, sizeof buffer);
    std::string name = buffer;
    if (name.rfind("ATL:", 0) == 0) name.erase(0, 4);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

WPARAM mode_wparam(bool dark) {
    return dark ? 1 : 0;
}

} // namespace

CDarkModeHooks::CDarkModeHooks(ui_config_manager* config) {
    if (config)
        m_config = config;
    else
        std_api_try_get(m_config);
    if (m_config.is_valid()) m_config->add_callback(this);
    m_dark = read_dark(m_config.get_ptr());
}

CDarkModeHooks::~CDarkModeHooks() {
    if (m_config.is_valid()) m_config->remove_callback(this);
    for (HWND dialog : m_dialogs)
        if (IsWindow(dialog)) RemoveWindowSubclass(dialog, &dialog_proc, kSubclassId);
}

bool CDarkModeHooks::read_dark(ui_config_manager* config) {
    uint32_t mode = 0xFFFFFF;
    return config && config->query_color(ui_config_colors::dark_mode, mode) && mode == 0;
}

void CDarkModeHooks::add_toggle(std::function<void(bool)> toggle) {
    toggle(m_dark);
    m_toggles.push_back(std::move(toggle));
}

void CDarkModeHooks::attach_dialog(HWND dialog) {
    if (!dialog || std::find(m_dialogs.begin(), m_dialogs.end(), dialog) != m_dialogs.end()) return;
    SetWindowSubclass(dialog, &dialog_proc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    m_dialogs.push_back(dialog);
    add_toggle([dialog](bool dark) {
        if (IsWindow(dialog)) dark_mode_set_theme(dialog, dark, nullptr);
    });
}

void CDarkModeHooks::attach_controls(HWND parent) {
    if (!parent) return;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        add_control(child);
}

void CDarkModeHooks::add_control(HWND control) {
    // A control that manages its own look says so to the query; it only
    // needs to be told the mode.
    if (SendMessage(control, dark_mode_message_id(), static_cast<WPARAM>(-1), static_cast<LPARAM>(-1)) != 0) {
        add_toggle([control](bool dark) {
            if (IsWindow(control)) SendMessage(control, dark_mode_message_id(), mode_wparam(dark), 0);
        });
        return;
    }
    const std::string kind = class_name(control);
    const DWORD style = static_cast<DWORD>(GetWindowLongPtr(control, GWL_STYLE));
    if (kind == "BUTTON" && (style & BS_TYPEMASK) == BS_GROUPBOX) {
        SetWindowTheme(control, "", "");
        return;
    }
    if (kind == "SYSLISTVIEW32" || kind == "SYSHEADER32") {
        add_toggle([control](bool dark) {
            if (IsWindow(control)) dark_mode_set_theme(control, dark, "ItemsView");
        });
        return;
    }
    if (kind == "BUTTON" || kind == "EDIT" || kind == "LISTBOX" || kind == "COMBOBOX" ||
        kind == "MSCTLS_TRACKBAR32" || kind == "SYSTREEVIEW32" || kind == "MSCTLS_STATUSBAR32" ||
        (kind == "SCROLLBAR" && !(style & SBS_SIZEGRIP))) {
        add_toggle([control](bool dark) {
            if (IsWindow(control)) dark_mode_set_theme(control, dark, "Explorer");
        });
        return;
    }
    if (kind == "COMBOBOXEX32") attach_controls(control);
}

void CDarkModeHooks::set_dark(bool dark) {
    m_dark = dark;
    for (auto& toggle : m_toggles) toggle(dark);
    for (HWND dialog : m_dialogs)
        if (IsWindow(dialog))
            RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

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
    if (msg >= WM_CTLCOLOREDIT && msg <= WM_CTLCOLORSTATIC && self->m_dark) {
        HDC dc = reinterpret_cast<HDC>(wparam);
        const dark_mode_settings dark{true, false, 0};
        SetTextColor(dc, dark_mode_sys_color(COLOR_WINDOWTEXT, dark));
        SetBkColor(dc, dark_mode_sys_color(COLOR_WINDOW, dark));
        SetDCBrushColor(dc, dark_mode_sys_color(COLOR_WINDOW, dark));
        return reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
    }
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, &dialog_proc, kSubclassId);
        std::erase(self->m_dialogs, hwnd);
    }
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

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
