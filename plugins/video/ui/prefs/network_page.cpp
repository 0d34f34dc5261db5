// The Network tab's options, in the order they are initialised, applied
// and reset, and the listeners that enable the proxy's controls.
#include "plugins/video/ui/prefs/network_page.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/environment.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/program_services.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/inet/http/request.h"
#include "plugins/video/ui/options/cookie_storage.h"
#include "plugins/video/ui/options/string_dlg.h"

namespace options {

using namespace ui;

namespace {

// The temporary folder's choice: the system's entry names the folder it
// stands for; a folder the picker gives that the files could not be made in
// (not absolute) is refused, with the reason.
class TempDirChoice : public Dir<TempDir> {
public:
    using Dir<TempDir>::Dir;
    std::string standard_text(int index) const override {
        return Dir<TempDir>::standard_text(index) + " (" + util::system_temp_directory().string() + ")";
    }
    std::optional<std::string> pick(const std::string& current) override {
        std::optional<std::string> picked = Dir<TempDir>::pick(current);
        if (!picked || picked->empty()) return picked;
        const std::string path = picked->starts_with('%') ? util::ExpandPathVariables(*picked) : *picked;
        if (path.starts_with('/')) return picked;
        TheProgramStuff().MessageBox("temporary directory path '" + path + "' is not absolute", 0x10,
                                     ::ui::GetParent(window()), nullptr);
        return std::nullopt;
    }
};

// The User-Agent string goes into every request's head as it stands: a
// control character in it (a line break, for instance) would add header
// lines of its own, so such a text is refused with the reason and the stored
// one stays.
class HeaderText : public String {
public:
    using String::String;
    void apply(ui::HWND window) override {
        if (inet::IsHeaderText(read(window))) {
            String::apply(window);
            return;
        }
        TheProgramStuff().MessageBox(
            "The User-Agent string holds a control character (a line break, for instance) and is not stored",
            0x10, ::ui::GetParent(window), nullptr);
    }
};

} // namespace

NetworkPage::NetworkPage(service_ptr_t<preferences_page_callback> callback, ui_config_manager* config)
    : Page(std::move(callback), false, config) {
    using namespace settings;
    add_int(net_max_delay, res::nw_max_delay, res::nw_max_delay_spin);
    add_int(net_zero_speed_timeout, res::nw_zero_speed, res::nw_zero_speed_spin);
    add(std::make_unique<TempDirChoice>(
        net_tmpdir_type, net_tmpdir_path, res::nw_tmpdir,
        CustomChoiceBase::Choices{{473}, 33207, static_cast<int>(TempDir::custom)}));
    add_bool(net_independent_buffering, res::nw_independent);
    add(std::make_unique<HeaderText>(net_user_agent, res::nw_user_agent));
    auto& doh = add(std::make_unique<CustomStringEnumT<inet::Doh>>(
        net_doh_type, net_doh_url, res::nw_doh,
        CustomChoiceBase::Choices{{531, 533, 534}, 530, static_cast<int>(inet::Doh::custom)}));
    doh.set_callback([this](const std::string& current) {
        return StringDlg(m_hWnd, ::GetComponentName(), LoadText(762), current);
    });
    Bool& cookies = add_bool(net_store_cookies, res::nw_store_cookies);
    EnableWhenChecked(cookies, res::nw_storage);
    add(std::make_unique<CookieStorage>(res::nw_storage));
    auto& type = add(std::make_unique<EnumT<inet::ProxyType>>(
        net_proxy_type, res::nw_proxy_type, std::vector<int>{620, 606, 607, 608, 609, 610}));
    type.subscribe([this](const inet::ProxyType& value) {
        const bool any = value != inet::ProxyType::none;
        enable({res::nw_server_label, res::nw_server, res::nw_port_label, res::nw_port, res::nw_login}, any);
        const bool login = m_login && m_hWnd &&
                           ::ui::SendDlgItemMessage(m_hWnd, res::nw_login, BM_GETCHECK, 0, 0) == BST_CHECKED;
        enable({res::nw_user_label, res::nw_user, res::nw_pass_label, res::nw_pass}, any && login);
    });
    add(std::make_unique<String>(net_proxy_server, res::nw_server));
    add_int(net_proxy_port, res::nw_port, res::nw_port_spin);
    m_login = &add_bool(net_proxy_login, res::nw_login);
    m_login->subscribe([this](const bool& checked) {
        enable({res::nw_user_label, res::nw_user, res::nw_pass_label, res::nw_pass}, checked);
    });
    add(std::make_unique<String>(net_proxy_user, res::nw_user));
    add(std::make_unique<String>(net_proxy_pass, res::nw_pass));
}

platform::window_handle NetworkPage::get_wnd() {
    return detail::to_handle(m_hWnd);
}

void NetworkPage::enable(std::initializer_list<int> ids, bool on) {
    if (!m_hWnd) return;
    for (int id : ids)
        if (HWND control = ::ui::GetDlgItem(m_hWnd, id)) ::ui::EnableWindow(control, on ? TRUE : FALSE);
}

LRESULT NetworkPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
    attach_dialog(m_hWnd);
    ::ui::SetWindowText(m_hWnd, LoadText(518).c_str());
    add_group_header(m_hWnd, res::nw_main_group);
    add_group_header(m_hWnd, res::nw_http_group);
    add_group_header(m_hWnd, res::nw_proxy_group);
    handled = FALSE;
    return 0;
}

} // namespace options
