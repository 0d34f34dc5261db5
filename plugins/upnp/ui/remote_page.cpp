// The remote-control page: the hosted renderer's switch, name, port and
// authorization prompt, and a status line that follows the renderer.
#include "plugins/upnp/ui/preferences_pages.h"
#include "plugins/upnp/ui/upnp_dialogs.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/upnp/output/upnp_settings.h"
#include "plugins/upnp/renderer/hosted_renderer.h"
#include "sdk/config/config_store.h"
#include "uilib/win32_utils.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace tlyn::UPnP {

// The port field read as a signed number and kept to 1–65535: nothing or
// text reads as 0 and stores 1; a negative number, which the field's
// unsigned sense makes huge, and anything above the range store 65535.
int64_t clampedRendererPort(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str()) return 1;
    if (errno == ERANGE || value < 0 || value > 65535) return 65535;
    return value < 1 ? 1 : value;
}

namespace {

namespace r = tlyn::UPnP::res;
using namespace preferences_state;

std::string controlText(ui::HWND window) {
    const int length = ui::GetWindowTextLength(window);
    if (length < 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const int got = ui::GetWindowText(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return text;
}

class remotePage : public preferences_page_instance {
public:
    explicit remotePage(service_ptr_t<preferences_page_callback> callback)
        : m_callback(std::move(callback)) {}

    ~remotePage() {
        if (m_window && ui::IsWindow(m_window) && !m_destroying.exchange(true)) {
            ui::SetWindowLongPtr(m_window, ui::DWLP_USER, 0);
            if (renderer::statusWindow() == ui::detail::to_handle(m_window)) renderer::setStatusWindow({});
            ui::DestroyWindow(m_window);
        }
    }

    void create(ui::HWND parent) {
        m_window = ui::CreateDialogParam(r::module(), r::remote_page_dialog, parent, &proc,
                                         reinterpret_cast<ui::LPARAM>(this));
        if (!m_window) raise_last_win32_error();
    }

    uint32_t get_state() override {
        return m_changed ? (changed | resettable | dark_mode_supported) : (resettable | dark_mode_supported);
    }
    platform::window_handle get_wnd() override { return ui::detail::to_handle(m_window); }

    void apply() override {
        auto store = configStore::get();
        store->setConfigBool(keyRendererEnabled, checked(r::renderer_enable));
        store->setConfigString(keyRendererName, controlText(item(r::renderer_name)).c_str());
        store->setConfigInt(keyRendererPort, clampedRendererPort(controlText(item(r::renderer_port))));
        store->setConfigBool(keyRendererAuthorizePrompt, checked(r::renderer_prompt));
        m_changed = false;
        refreshStatus();
    }

    void reset() override {
        ui::SetWindowText(item(r::renderer_name), renderer::defaultRendererName().c_str());
        ui::SetWindowText(item(r::renderer_port), std::to_string(defaultRendererPort).c_str());
        check(r::renderer_enable, false);
        markChanged();
    }

private:
    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<remotePage*>(lparam);
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_window = hwnd;
            self->init();
            return ui::FALSE;
        }
        auto* self = reinterpret_cast<remotePage*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        if (!self) return ui::FALSE;
        switch (msg) {
        case ui::WM_COMMAND:
            self->command(ui::LOWORD(wparam), ui::HIWORD(wparam));
            return ui::TRUE;
        case ui::WM_APP:
            // The renderer started or stopped.
            self->refreshStatus();
            return ui::TRUE;
        case ui::WM_DESTROY:
            if (renderer::statusWindow() == ui::detail::to_handle(hwnd)) renderer::setStatusWindow({});
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, 0);
            self->m_window = nullptr;
            return ui::FALSE;
        default:
            return ui::FALSE;
        }
    }

    ui::HWND item(int id) const { return ui::GetDlgItem(m_window, id); }
    bool checked(int id) const { return ui::SendMessage(item(id), ui::BM_GETCHECK, 0, 0) == ui::BST_CHECKED; }
    void check(int id, bool on) {
        ui::SendMessage(item(id), ui::BM_SETCHECK, on ? ui::BST_CHECKED : ui::BST_UNCHECKED, 0);
    }

    void init() {
        renderer::setStatusWindow(ui::detail::to_handle(m_window));
        auto store = configStore::get();
        check(r::renderer_enable, store->getConfigBool(keyRendererEnabled, defaultRendererEnabled));
        check(r::renderer_prompt,
              store->getConfigBool(keyRendererAuthorizePrompt, defaultRendererAuthorizePrompt));
        std::string name = store->getConfigStringText(keyRendererName);
        if (name.empty()) name = renderer::defaultRendererName();
        ui::SetWindowText(item(r::renderer_name), name.c_str());
        const auto port = static_cast<uint32_t>(store->getConfigInt(keyRendererPort, defaultRendererPort));
        ui::SetWindowText(item(r::renderer_port), std::to_string(port).c_str());
        m_changed = false;
        m_initialized = true;
        refreshStatus();
    }

    void markChanged() {
        if (!m_changed) {
            m_changed = true;
            m_callback->on_state_changed();
        }
        refreshStatus();
    }

    void command(int id, ui::WORD code) {
        if (!m_initialized) return;
        const bool click = (id == r::renderer_enable || id == r::renderer_prompt) && code == ui::BN_CLICKED;
        const bool edit = (id == r::renderer_name || id == r::renderer_port) && code == ui::EN_CHANGE;
        if (click || edit) markChanged();
    }

    void refreshStatus() {
        if (!m_window) return;
        auto [text, enabled] = renderer::rendererStatus();
        if (checked(r::renderer_enable) != enabled)
            text += enabled ? " Apply changes to disable." : " Apply changes to enable.";
        ui::SetWindowText(item(r::renderer_status), text.c_str());
    }

    service_ptr_t<preferences_page_callback> m_callback;
    ui::HWND m_window = nullptr;
    std::atomic<bool> m_destroying{false};
    bool m_changed = false;
    bool m_initialized = false;
};

} // namespace

service_ptr_t<preferences_page_instance>
remotePageService::instantiate(platform::window_handle parent,
                               service_ptr_t<preferences_page_callback> callback) {
    service_ptr_t<remotePage> page = new service_impl_t<remotePage>(std::move(callback));
    page->create(ui::detail::to_hwnd(parent));
    return page;
}

} // namespace tlyn::UPnP
