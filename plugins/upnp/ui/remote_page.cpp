// The remote-control page: the hosted renderer's switch, name, port and
// authorization prompt, and a status line that follows the renderer.
#include "plugins/upnp/ui/page_base.h"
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

class remotePage : public upnpPage {
public:
    explicit remotePage(service_ptr_t<preferences_page_callback> callback) : upnpPage(std::move(callback)) {}
    ~remotePage() { forgetStatusWindow(); }

    uint32_t get_state() override {
        return m_changed ? (changed | resettable | dark_mode_supported) : (resettable | dark_mode_supported);
    }

    void apply() override {
        auto store = configStore::get();
        store->setConfigBool(keyRendererEnabled, checked(r::renderer_enable));
        store->setConfigString(keyRendererName, ui::get_window_text(item(r::renderer_name)).c_str());
        store->setConfigInt(keyRendererPort,
                            clampedRendererPort(ui::get_window_text(item(r::renderer_port))));
        store->setConfigBool(keyRendererAuthorizePrompt, checked(r::renderer_prompt));
        m_changed = false;
        refreshStatus();
    }

    void reset() override {
        ui::SetWindowText(item(r::renderer_name), renderer::defaultRendererName().c_str());
        ui::SetWindowText(item(r::renderer_port), std::to_string(defaultRendererPort).c_str());
        check(r::renderer_enable, false);
        changedByUser();
    }

private:
    bool message(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM) override {
        switch (msg) {
        case ui::WM_COMMAND: {
            const int id = ui::LOWORD(wparam);
            const ui::WORD code = ui::HIWORD(wparam);
            const bool click =
                (id == r::renderer_enable || id == r::renderer_prompt) && code == ui::BN_CLICKED;
            const bool edit = (id == r::renderer_name || id == r::renderer_port) && code == ui::EN_CHANGE;
            if (m_initialized && (click || edit)) changedByUser();
            return true;
        }
        case ui::WM_APP:
            // The renderer started or stopped.
            refreshStatus();
            return true;
        case ui::WM_DESTROY:
            forgetStatusWindow();
            return false;
        default:
            return false;
        }
    }

    void forgetStatusWindow() {
        if (m_window && renderer::statusWindow() == ui::detail::to_handle(m_window))
            renderer::setStatusWindow({});
    }

    void init() override {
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
        refreshStatus();
    }

    void changedByUser() {
        markChanged();
        refreshStatus();
    }

    void refreshStatus() {
        if (!m_window) return;
        auto [text, enabled] = renderer::rendererStatus();
        if (checked(r::renderer_enable) != enabled)
            text += enabled ? " Apply changes to disable." : " Apply changes to enable.";
        ui::SetWindowText(item(r::renderer_status), text.c_str());
    }
};

} // namespace

service_ptr_t<preferences_page_instance>
remotePageService::instantiate(platform::window_handle parent,
                               service_ptr_t<preferences_page_callback> callback) {
    service_ptr_t<remotePage> page = new service_impl_t<remotePage>(std::move(callback));
    page->create(ui::detail::to_hwnd(parent), res::remote_page_dialog);
    return page;
}

} // namespace tlyn::UPnP
