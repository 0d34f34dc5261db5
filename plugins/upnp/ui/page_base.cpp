// The window side of the plug-in's preferences pages.
#include "plugins/upnp/ui/page_base.h"

#include "plugins/upnp/ui/upnp_dialogs.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "uilib/win32_utils.h"

#include <utility>

namespace tlyn::UPnP {

upnpPage::upnpPage(service_ptr_t<preferences_page_callback> callback) : m_callback(std::move(callback)) {}

upnpPage::~upnpPage() {
    if (m_window && ui::IsWindow(m_window) && !m_destroying.exchange(true)) {
        ui::SetWindowLongPtr(m_window, ui::DWLP_USER, 0);
        ui::DestroyWindow(m_window);
    }
}

platform::window_handle upnpPage::get_wnd() {
    return ui::detail::to_handle(m_window);
}

void upnpPage::create(ui::HWND parent, int templateId) {
    m_window =
        ui::CreateDialogParam(res::module(), templateId, parent, &proc, reinterpret_cast<ui::LPARAM>(this));
    if (!m_window) raise_last_win32_error();
}

ui::INT_PTR upnpPage::proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_INITDIALOG) {
        auto* self = reinterpret_cast<upnpPage*>(lparam);
        ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
        self->m_window = hwnd;
        self->init();
        self->m_initialized = true;
        return ui::FALSE;
    }
    auto* self = reinterpret_cast<upnpPage*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
    if (!self) return ui::FALSE;
    const bool taken = self->message(msg, wparam, lparam);
    if (msg == ui::WM_DESTROY) {
        // The instance may outlive its window; it then only answers.
        ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, 0);
        self->m_window = nullptr;
    }
    return taken ? ui::TRUE : ui::FALSE;
}

void upnpPage::markChanged() {
    if (!m_initialized || m_changed) return;
    m_changed = true;
    m_callback->on_state_changed();
}

ui::HWND upnpPage::item(int id) const {
    return ui::GetDlgItem(m_window, id);
}

bool upnpPage::checked(int id) const {
    return ui::SendMessage(item(id), ui::BM_GETCHECK, 0, 0) == ui::BST_CHECKED;
}

void upnpPage::check(int id, bool on) {
    ui::SendMessage(item(id), ui::BM_SETCHECK, on ? ui::BST_CHECKED : ui::BST_UNCHECKED, 0);
}

} // namespace tlyn::UPnP
