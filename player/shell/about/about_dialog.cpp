// The About box. The logo is the shell's PNG data resource, decoded once per
// dialog and drawn stretched into its owner-drawn static; any failure to
// load it leaves the dialog without a logo.
#include "player/shell/about/about_dialog.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "foundation/zcl/exceptions.h"
#include "platform/shared/system_error.h"
#include "platform/system/desktop_open.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdiplus.h"
#include "player/shell/res/about_resources.h"
#include "player/shell/ui/relative_paths.h"
#include "sdk/config/advconfig.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/config/config_store.h"
#include "sdk/net/web_address_opener.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/message_loop.h"
#include "sdk/ui/popup_message.h"
#include "sdk/ui/popup_windows.h"
#include "uilib/win32_utils.h"

namespace tlyn_shell {

namespace {

namespace r = tlyn_shell::res;

// The three addresses are the user's to set; empty, the links open nothing.
advconfig_string_factory
    g_license_page("About: licence page address, when doc/license.html is missing (https only)",
                   "core.about.licensePage",
                   {0x5B0C8D2E, 0x3F61, 0x4E7A, {0x9C, 0x14, 0x6A, 0xD2, 0x0B, 0x7E, 0x31, 0x58}},
                   advconfig_branch_general, 0.0, "");
advconfig_string_factory
    g_home_page("About: home page address (https only)", "core.about.homePage",
                {0x8E47A1C3, 0x2D95, 0x4B06, {0xA8, 0x3F, 0x17, 0x5C, 0xE9, 0x64, 0x0D, 0xB2}},
                advconfig_branch_general, 0.0, "");
advconfig_string_factory
    g_more_page("About: further page address (https only)", "core.about.morePage",
                {0xC21F6B94, 0x7A08, 0x4D3E, {0xB5, 0x61, 0x2E, 0x8A, 0xF3, 0x0C, 0x97, 0x4D}},
                advconfig_branch_general, 0.0, "");

constexpr unsigned debug_mode_clicks = 7;

ui::HWND g_about = nullptr;

std::string& program_folder_override() {
    static std::string folder;
    return folder;
}

std::string program_folder() {
    if (!program_folder_override().empty()) return program_folder_override();
    return program_relative_path_context().program_folder;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void open_address(advconfig_string_factory& setting, const char* what, const char* key) {
    zcl::stringLite address;
    setting.get_static_instance().get_state(address);
    open_https_address_setting("About", what, key, address.c_str());
}

void open_link(int index) {
    switch (index) {
    case 0: {
        const std::string license = program_folder() + "/doc/license.html";
        if (!file_exists(license)) {
            open_address(g_license_page, "licence page", "core.about.licensePage");
            return;
        }
        if (const int error = platform::open_in_desktop(license); error != 0)
            console_broadcast_labelled("About: cannot start xdg-open", std::strerror(error));
        return;
    }
    case 1:
        open_address(g_home_page, "home page", "core.about.homePage");
        return;
    case 2:
        open_address(g_more_page, "further page", "core.about.morePage");
        return;
    default:
        return;
    }
}

void switch_debug_mode() {
    service_ptr_t<tlyn::configStore> store;
    if (!std_api_try_get(store)) return;
    const bool now_on = store->getConfigInt("core.debugMode", 0) == 0;
    store->setConfigInt("core.debugMode", now_on ? 1 : 0);
    popup_message_show(now_on ? "Debug features are now enabled." : "Debug features are now disabled.",
                       "Information", popup_icon::information);
}

class about_window {
public:
    ~about_window() {
        if (m_font) ui::DeleteObject(m_font);
    }

    bool has_logo() const { return m_logo != nullptr; }

    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<about_window*>(lparam);
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_hwnd = hwnd;
            self->init();
            return ui::TRUE;
        }
        auto* self = reinterpret_cast<about_window*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        if (!self) return ui::FALSE;
        switch (msg) {
        case ui::WM_COMMAND:
            if (ui::HIWORD(wparam) != 0) return ui::FALSE;
            switch (ui::LOWORD(wparam)) {
            case ui::IDOK:
            case ui::IDCANCEL:
                ui::DestroyWindow(hwnd);
                return ui::TRUE;
            case r::about_logo_control:
                self->logo_clicked();
                return ui::TRUE;
            default:
                return ui::FALSE;
            }
        case ui::WM_CLOSE:
            ui::DestroyWindow(hwnd);
            return ui::TRUE;
        case ui::WM_DRAWITEM:
            if (wparam != static_cast<ui::WPARAM>(r::about_logo_control)) return ui::FALSE;
            self->draw_logo(*reinterpret_cast<const ui::DRAWITEMSTRUCT*>(lparam));
            return ui::TRUE;
        case ui::WM_NOTIFY: {
            const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
            if (header->idFrom != static_cast<ui::UINT_PTR>(r::about_links)) return ui::FALSE;
            if (header->code != ui::NM_CLICK && header->code != ui::NM_RETURN) return ui::FALSE;
            open_link(reinterpret_cast<const ui::NMLINK*>(lparam)->item.iLink);
            return ui::TRUE;
        }
        case ui::WM_DESTROY:
            modeless_dialog_registry::set_registered(ui::detail::to_handle(hwnd), false);
            if (g_about == hwnd) g_about = nullptr;
            return ui::FALSE;
        case ui::WM_NCDESTROY:
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, 0);
            delete self;
            return ui::FALSE;
        default:
            return ui::FALSE;
        }
    }

private:
    void init() {
        modeless_dialog_registry::set_registered(ui::detail::to_handle(m_hwnd), true);
        g_about = m_hwnd;
        ui::SetDlgItemText(m_hwnd, r::about_version, about_version_text().c_str());
        m_font = ui_font_enlarged(m_hwnd);
        if (m_font)
            for (int id : {r::about_version, r::about_credits, r::about_links})
                ui::SendMessage(ui::GetDlgItem(m_hwnd, id), ui::WM_SETFONT,
                                reinterpret_cast<ui::WPARAM>(m_font), ui::TRUE);
        load_logo();
        ui::ShowWindow(m_hwnd, ui::SW_SHOW);
    }

    // No resource, or bytes that do not decode: no logo.
    void load_logo() {
        r::data_resource png;
        if (!r::load_resource_ex(r::about_logo, r::about_logo_type, png)) return;
        std::unique_ptr<ui::Gdiplus::Image> image(ui::Gdiplus::Image::FromBytes(png.data, png.size));
        if (image && image->GetLastStatus() == ui::Gdiplus::Ok) m_logo = std::move(image);
    }

    void draw_logo(const ui::DRAWITEMSTRUCT& item) {
        erase_with_parent_background(item.hwndItem, m_hwnd, item.hDC);
        if (!m_logo) return;
        ui::Gdiplus::Graphics graphics(item.hDC);
        graphics.SetInterpolationMode(ui::Gdiplus::InterpolationModeHighQuality);
        // A failed draw leaves the background alone; nothing more to do.
        graphics.DrawImage(m_logo.get(), item.rcItem.left, item.rcItem.top,
                           item.rcItem.right - item.rcItem.left, item.rcItem.bottom - item.rcItem.top);
    }

    void logo_clicked() {
        if (++m_clicks == debug_mode_clicks) switch_debug_mode();
    }

    ui::HWND m_hwnd = nullptr;
    ui::HFONT m_font = nullptr;
    std::unique_ptr<ui::Gdiplus::Image> m_logo;
    uint32_t m_clicks = 0;
};

} // namespace

std::string about_version_text() {
    return "tamberlyne v2.25.10 [x64]";
}

ui::HWND about_dialog_window() {
    return g_about;
}

bool about_dialog_has_logo() {
    if (!g_about) return false;
    const auto* self = reinterpret_cast<const about_window*>(ui::GetWindowLongPtr(g_about, ui::DWLP_USER));
    return self && self->has_logo();
}

void about_dialog_open() {
    core_api::ensure_main_thread();
    if (g_about) {
        PokeWindow(g_about);
        return;
    }
    auto* window = new about_window();
    ui::HWND owner = ui::detail::to_hwnd(core_api::get_main_window());
    ui::HWND hwnd = ui::CreateDialogParam(r::about_module(), r::about_dialog, owner, &about_window::proc,
                                          reinterpret_cast<ui::LPARAM>(window));
    if (!hwnd) {
        delete window;
        throw zcl::exception_win32(uWin32ErrorFromErrno(ENOMEM));
    }
}

void set_about_program_folder(std::string folder) {
    program_folder_override() = std::move(folder);
}

} // namespace tlyn_shell
