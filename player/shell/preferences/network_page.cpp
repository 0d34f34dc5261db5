// Dialog 116 and the instance that applies it.
#include "player/shell/preferences/network_page.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "player/filesystems/net/net_settings.h"
#include "player/shell/res/playback_page_dialogs.h"
#include "sdk/config/cfg_var.h"
#include "sdk/config/config_store.h"
#include "sdk/ui_control.h"
#include "uilib/dark_mode.h"
#include "uilib/edit/CEditKeyHooks.h"
#include "uilib/separator.h"
#include "uilib/win32_utils.h"

namespace tlyn_shell {

namespace {

namespace r = tlyn_shell::res;
using namespace preferences_state;
using namespace tlyn_net;

// The same length whatever the password, so that the page does not tell it.
constexpr const char* password_mask = "********";

// Where the password of an address lies: [begin, end); false without one.
bool password_span(const std::string& address, std::size_t& begin, std::size_t& end) {
    // The last at sign is taken, so the password may itself hold at signs. In
    // user:secret@host:8080 it lies at 11 and the first colon at 4, which gives the span [5, 11),
    // the word secret.
    const std::size_t at = address.rfind('@');
    if (at == std::string::npos) return false;
    const std::size_t colon = address.find(':');
    // In user@host:8080 the first colon comes after the at sign and belongs to the port, so the
    // address has no password.
    if (colon == std::string::npos || colon > at) return false;
    begin = colon + 1;
    end = at;
    // An empty password, as in user:@host, counts as none; begin and end are then set but must not
    // be used.
    return end > begin;
}

// The live page. Edits stay in the controls until apply writes them to the settings, and get_state
// finds changes by comparing the two. The one value held back is the stored password, which
// typed_address puts in place of the mask.
class network_page : public preferences_page_instance {
public:
    explicit network_page(service_ptr_t<preferences_page_callback> callback)
        : m_callback(std::move(callback)) {}
    ~network_page() {
        // The parent may have destroyed the dialog already, hence the IsWindow test. Clearing
        // DWLP_USER first makes page_proc ignore the messages that DestroyWindow sends, so none
        // reaches an object in its destructor.
        if (m_window && ui::IsWindow(m_window)) {
            ui::SetWindowLongPtr(m_window, ui::DWLP_USER, 0);
            ui::DestroyWindow(m_window);
        }
        // The captions draw with this font, so it is deleted after their window.
        if (m_caption_font) ui::DeleteObject(m_caption_font);
    }

    void create(ui::HWND parent) {
        uilib::register_separator_class();
        // WM_INITDIALOG arrives inside this call, so init has already run when it returns.
        // page_proc therefore stores the window handle itself, since init needs it before the
        // assignment here.
        m_window = ui::CreateDialogParam(r::playback_pages_module(), r::network_page_dialog, parent,
                                         &page_proc, reinterpret_cast<ui::LPARAM>(this));
        if (!m_window) throw std::runtime_error("The Network page could not be created");
    }

    uint32_t get_state() override {
        uint32_t state = resettable | preferences_state::dark_mode_supported;
        const int64_t stored_mode = tlyn_net::proxy_mode_setting().get();
        // The address is compared only when the modes agree, as a different mode is already a
        // change. typed_address has the real password back in place, so an untouched masked
        // address equals the stored one.
        const int shown = shown_mode();
        if (shown != stored_mode)
            state |= changed;
        else if (typed_address() != tlyn_net::proxy_address_setting().get())
            state |= changed;
        if (checked(r::network_stream_titles) != stored_titles()) state |= changed;
        return state;
    }
    platform::window_handle get_wnd() override { return ui::detail::to_handle(m_window); }

    void apply() override {
        // Read before anything is stored, with the mask already replaced, so the row of asterisks
        // for an unchanged password does not end up in the settings.
        const std::string address = typed_address();
        tlyn_net::proxy_address_setting().set(address.c_str());
        tlyn_net::proxy_mode_setting().set(shown_mode());
        tlyn::configStore::get()->setConfigBool(tlyn_net::key_http_meta_enabled,
                                                checked(r::network_stream_titles));
        // What is stored now is what the edit stands for.
        m_password = proxy_address_password(address);
    }

    // Changes the controls alone; the settings keep their values until apply. Setting a check by
    // message sends no BN_CLICKED, so the host is told explicitly at the end.
    void reset() override {
        ui::SetDlgItemText(m_window, r::network_proxy_address, "");
        check(r::network_no_proxy, false);
        check(r::network_given_proxy, false);
        check(r::network_system_proxy, true);
        enable_address(false);
        check(r::network_stream_titles, true);
        tell_host();
    }

private:
    static ui::INT_PTR page_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<network_page*>(lparam);
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_window = hwnd;
            self->init();
            // FALSE keeps the dialog manager from moving the keyboard focus into the page when it
            // is created.
            return ui::FALSE;
        }
        auto* self = reinterpret_cast<network_page*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        // Messages sent before WM_INITDIALOG, such as WM_SETFONT, and those after the destructor
        // cleared the pointer find null here.
        if (!self) return ui::FALSE;
        if (msg == ui::WM_COMMAND) return self->command(ui::LOWORD(wparam), ui::HIWORD(wparam));
        if (msg == ui::WM_NOTIFY) {
            const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
            if (header->idFrom == static_cast<ui::UINT_PTR>(r::network_more_settings) &&
                (header->code == ui::NM_CLICK || header->code == ui::NM_RETURN)) {
                if (service_ptr_t<ui_control> ui; std_api_try_get(ui))
                    ui->show_preferences(tlyn_net::network_branch_guid);
                return ui::TRUE;
            }
        }
        if (msg == dark_mode_message_id()) {
            if (auto settings = dark_mode_settings_from_message(wparam, lparam)) {
                dark_mode_set_theme(hwnd, settings->dark, nullptr);
                for (int id : {r::network_proxy_address, r::network_no_proxy, r::network_system_proxy,
                               r::network_given_proxy, r::network_stream_titles})
                    dark_mode_set_theme(ui::GetDlgItem(hwnd, id), settings->dark, "Explorer");
            }
            // A dialog procedure's return value only says that the message was handled; the result
            // the sender gets has to be put in DWLP_MSGRESULT.
            ui::SetWindowLongPtr(hwnd, ui::DWLP_MSGRESULT, 1);
            return ui::TRUE;
        }
        return ui::FALSE;
    }

    void init() {
        m_caption_font = ui_font_enlarged(m_window);
        for (int id : {r::network_proxy_caption, r::network_other_caption})
            if (m_caption_font)
                ui::SendDlgItemMessage(m_window, id, ui::WM_SETFONT,
                                       reinterpret_cast<ui::WPARAM>(m_caption_font), ui::TRUE);
        CEditKeyHooks::attach(ui::GetDlgItem(m_window, r::network_proxy_address));

        const std::string address = tlyn_net::proxy_address_setting().get();
        // Kept before the masked text goes into the edit, because from then on typed_address needs
        // it to restore the address.
        m_password = proxy_address_password(address);
        ui::SetDlgItemText(m_window, r::network_proxy_address, proxy_address_masked(address).c_str());
        const int64_t mode = tlyn_net::proxy_mode_setting().get();
        check(r::network_no_proxy, mode == proxy_mode_none);
        check(r::network_given_proxy, mode == proxy_mode_explicit);
        // A stored mode that is neither of the other two shows as the system proxy, so one button
        // is always checked, matching the fallback in shown_mode.
        check(r::network_system_proxy, mode != proxy_mode_none && mode != proxy_mode_explicit);
        enable_address(mode == proxy_mode_explicit);
        check(r::network_stream_titles, stored_titles());
        // Set last: filling the edit above sends EN_CHANGE, and tell_host must stay silent until
        // the page shows the stored values.
        m_initialised = true;
    }

    ui::INT_PTR command(int id, int code) {
        if (id == r::network_proxy_address && code == ui::EN_CHANGE) {
            tell_host();
            return ui::TRUE;
        }
        if (code != ui::BN_CLICKED) return ui::FALSE;
        if (id == r::network_stream_titles) {
            tell_host();
            return ui::TRUE;
        }
        if (id == r::network_no_proxy || id == r::network_given_proxy || id == r::network_system_proxy) {
            // The address can be edited only while the given proxy is chosen. Its text stays when
            // another mode is picked, and apply stores it in every mode.
            enable_address(shown_mode() == proxy_mode_explicit);
            tell_host();
            return ui::TRUE;
        }
        return ui::FALSE;
    }

    static bool stored_titles() {
        return tlyn::configStore::get()->getConfigBool(key_http_meta_enabled, true);
    }

    int64_t shown_mode() const {
        if (checked(r::network_no_proxy)) return proxy_mode_none;
        if (checked(r::network_given_proxy)) return proxy_mode_explicit;
        return proxy_mode_system;
    }

    std::string typed_address() const {
        // One place more than the text length leaves room for the terminator, and the resize cuts
        // the string at it: proxy:8080 takes a buffer of 11 and ends with length 10.
        std::string text(static_cast<std::size_t>(
                             ui::GetWindowTextLength(ui::GetDlgItem(m_window, r::network_proxy_address))) +
                             1,
                         '\0');
        ui::GetDlgItemText(m_window, r::network_proxy_address, text.data(), static_cast<int>(text.size()));
        text.resize(std::char_traits<char>::length(text.c_str()));
        return proxy_address_unmasked(text, m_password);
    }

    void enable_address(bool on) {
        for (int id : {r::network_proxy_address, r::network_proxy_example})
            ui::EnableWindow(ui::GetDlgItem(m_window, id), on ? ui::TRUE : ui::FALSE);
    }

    void tell_host() {
        if (m_initialised) m_callback->on_state_changed();
    }

    bool checked(int id) const {
        return ui::SendDlgItemMessage(m_window, id, ui::BM_GETCHECK, 0, 0) ==
               static_cast<ui::LRESULT>(ui::BST_CHECKED);
    }
    void check(int id, bool on) {
        ui::SendDlgItemMessage(m_window, id, ui::BM_SETCHECK, on ? ui::BST_CHECKED : ui::BST_UNCHECKED, 0);
    }

    service_ptr_t<preferences_page_callback> m_callback;
    ui::HWND m_window = nullptr;
    ui::HFONT m_caption_font = nullptr;
    // Renewed by apply; reset leaves it alone.
    std::string m_password; // the stored address's, which the mask stands for
    bool m_initialised = false;
};

} // namespace

// For example, user:secret@host becomes user:********@host.
std::string proxy_address_masked(const std::string& address) {
    std::size_t begin, end;
    if (!password_span(address, begin, end)) return address;
    return address.substr(0, begin) + password_mask + address.substr(end);
}

std::string proxy_address_unmasked(const std::string& shown, const std::string& password) {
    std::size_t begin, end;
    // Only the exact mask is replaced. With secret as the password, bob:********@host gives
    // bob:secret@host, so the user name can be edited without retyping the password, while
    // bob:new@host is returned as typed.
    if (!password_span(shown, begin, end) || shown.compare(begin, end - begin, password_mask) != 0)
        return shown;
    return shown.substr(0, begin) + password + shown.substr(end);
}

std::string proxy_address_password(const std::string& address) {
    std::size_t begin, end;
    if (!password_span(address, begin, end)) return {};
    return address.substr(begin, end - begin);
}

const char* network_page_service::get_name() {
    return r::network_page_name;
}

service_ptr_t<preferences_page_instance>
network_page_service::instantiate(platform::window_handle parent,
                                  service_ptr_t<preferences_page_callback> callback) {
    // The counted pointer holds the page before create runs, so the object is released if create
    // throws.
    service_ptr_t<network_page> page = new service_impl_t<network_page>(std::move(callback));
    page->create(ui::detail::to_hwnd(parent));
    return page;
}

namespace {
service_factory_single_t<network_page_service, preferences_page> g_network_page;
} // namespace

} // namespace tlyn_shell
