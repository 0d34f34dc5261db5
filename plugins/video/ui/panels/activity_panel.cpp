// The Activity panel's element and instance: the window, its border, the
// stored configuration and the host's notifications.
#include "plugins/video/ui/panels/activity_panel.h"

#include <stdexcept>

#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/feeds/messages/uie_activity.pb.h"
#include "plugins/video/ui/panels/dui_base.h"
#include "plugins/video/ui/panels/playback_activity_logic.h"

namespace zu::panels {

namespace {

constexpr const char* kPanelClass = "DeridodActivityPanel";

class ActivityInstance : public ui_element_instance, public PlaybackActivityLogic {
public:
    ActivityInstance(ui_element_config::ptr config, ui_element_host_callback::ptr host)
        : m_host(std::move(host)) {
        set_configuration(std::move(config));
    }
    ~ActivityInstance() override {
        // The last reference of the host goes: the window goes with it, once.
        if (m_window && ui::IsWindow(m_window)) ui::DestroyWindow(m_window);
        if (m_window && ui::IsWindow(m_window)) {
            // A parent's destruction under way reaches the window only
            // later: the logic stops now, and the window's last messages
            // find no panel.
            Stop();
            ui::SetWindowLongPtr(m_window, ui::GWLP_USERDATA, 0);
        }
    }

    void Create(ui::HWND parent);

    ui::HWND get_wnd() override { return m_window; }
    void set_configuration(ui_element_config::ptr config) override {
        if (config.is_valid())
            LoadDuiConfig(config->get_data(), config->get_data_size(), m_config, "Activity");
    }
    ui_element_config::ptr get_configuration() override {
        const std::string blob = SaveDuiConfig(m_config);
        return ui_element_config::g_create(kActivityElement, blob.data(), blob.size());
    }
    GUID get_guid() override { return kActivityElement; }
    GUID get_subclass() override { return kPanelGroup; }
    void notify(const GUID& what, std::size_t, const void*, std::size_t) override {
        if (what == ui_element_notify::font_changed) OnFontChanged();
        if (what == ui_element_notify::colours_changed || what == ui_element_notify::font_changed) Redraw();
    }
    // The panel's own group only: a zero priority, and the focus taken.
    bool get_focus_priority_subclass(ui_element_focus_priority& out, const GUID& subclass) override {
        if (subclass != kPanelGroup) return false;
        out = {};
        return true;
    }
    bool set_default_focus_subclass(const GUID& subclass) override {
        if (subclass != kPanelGroup) return false;
        set_default_focus();
        return true;
    }
    // The host's layout-edit menu: Border and Theme-based border color.
    bool edit_mode_context_menu_test() override { return true; }
    void edit_mode_context_menu_build(ui::HMENU menu, unsigned first) override {
        for (const EditMenuEntry& entry : EditMenu(PanelKind::common, m_config.base(), false, first))
            ui::AppendMenu(menu, ui::MF_STRING | (entry.checked ? ui::MF_CHECKED : 0), entry.id, entry.text.c_str());
    }
    void edit_mode_context_menu_command(unsigned id, unsigned first) override { RunEditCommand(id, first); }

    ui::COLORREF Colour(int role) override { return ActivitySlotColour(m_host, role); }
    ui::HFONT Font() override {
        ui::HFONT font = m_host.is_valid() ? m_host->query_font(ui_element_look::font_list_items) : nullptr;
        return font ? font : static_cast<ui::HFONT>(ui::GetStockObject(ui::DEFAULT_GUI_FONT));
    }

    // The border as the stored setting says.
    void ApplyBorder() {
        if (!m_window) return;
        const auto ex = static_cast<ui::DWORD>(ui::GetWindowLongPtr(m_window, ui::GWL_EXSTYLE));
        const ui::DWORD wanted =
            m_config.base().border() ? (ex | ui::WS_EX_STATICEDGE) : (ex & ~ui::WS_EX_STATICEDGE);
        if (wanted != ex) {
            ui::SetWindowLongPtr(m_window, ui::GWL_EXSTYLE, static_cast<ui::LONG_PTR>(wanted));
            ui::SetWindowPos(m_window, nullptr, 0, 0, 0, 0,
                             ui::SWP_FRAMECHANGED | ui::SWP_NOACTIVATE | ui::SWP_NOZORDER | ui::SWP_NOMOVE |
                                 ui::SWP_NOSIZE);
        }
    }
    void Redraw() {
        if (!m_window) return;
        ui::UINT flags = ui::RDW_ERASE | ui::RDW_INVALIDATE | ui::RDW_ALLCHILDREN;
        if (m_config.base().border()) flags |= ui::RDW_FRAME;
        ui::RedrawWindow(m_window, nullptr, nullptr, flags);
    }
    // A layout-edit command of the panel's menu.
    void RunEditCommand(uint32_t id, uint32_t first) {
        ApplyEditCommand(EditCommandOf(PanelKind::common, id, first), *m_config.mutable_base());
        ApplyBorder();
        Redraw();
    }

    static ui::LRESULT Proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);

private:
    ui_element_host_callback::ptr m_host;
    pb::DuiActivity m_config;
    ui::HWND m_window = nullptr;
};

ui::LRESULT ActivityInstance::Proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    auto* self = reinterpret_cast<ActivityInstance*>(ui::GetWindowLongPtr(hwnd, ui::GWLP_USERDATA));
    switch (msg) {
    case ui::WM_NCCREATE: {
        const auto* create = reinterpret_cast<const ui::CREATESTRUCT*>(lparam);
        self = static_cast<ActivityInstance*>(create->lpCreateParams);
        ui::SetWindowLongPtr(hwnd, ui::GWLP_USERDATA, reinterpret_cast<ui::LONG_PTR>(self));
        self->m_window = hwnd;
        break;
    }
    case ui::WM_CREATE:
        self->Start(hwnd);
        self->ApplyBorder();
        return 0;
    case ui::WM_DESTROY:
        if (self) self->Stop();
        break;
    case ui::WM_NCDESTROY:
        if (self) self->m_window = nullptr;
        ui::SetWindowLongPtr(hwnd, ui::GWLP_USERDATA, 0);
        break;
    case ui::WM_STYLECHANGING:
        if (self && KeepBorderStyle(self->m_config.base().border(), wparam, lparam)) return 0;
        break;
    case kEditModeQuery:
        return self && self->m_host.is_valid() && self->m_host->is_edit_mode_enabled() ? 1 : 0;
    case ui::WM_CONTEXTMENU:
        // In layout editing the right click is the host's.
        if (self && self->m_host.is_valid() && self->m_host->is_edit_mode_enabled()) break;
        return 0;
    default:
        if (self) {
            ui::LRESULT result = 0;
            if (self->HandleMessage(msg, wparam, lparam, result)) return result;
        }
        break;
    }
    return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}

void ActivityInstance::Create(ui::HWND parent) {
    static const bool registered = [] {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = ActivityInstance::Proc;
        wc.lpszClassName = kPanelClass;
        return ui::RegisterClass(&wc) != 0;
    }();
    (void)registered;
    ui::HWND window = ui::CreateWindowEx(
        0, kPanelClass, "", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPSIBLINGS | ui::WS_CLIPCHILDREN, 0, 0,
        200, 200, parent, nullptr, nullptr, this);
    if (!window) throw std::runtime_error("could not create the Activity panel");
}

service_factory_single_t<ActivityElement, ui_element> g_activity_element;

} // namespace

std::string ActivityElement::get_name() {
    return util::Tr(442, "Activity");
}

std::string ActivityElement::get_description() {
    static const std::string text =
        util::Tr(443, "Displays info about files currently opened by the component.");
    return text;
}

ui_element_instance::ptr ActivityElement::instantiate(ui::HWND parent, ui_element_config::ptr config,
                                                      ui_element_host_callback::ptr callback) {
    service_ptr_t<ActivityInstance> instance =
        new service_impl_t<ActivityInstance>(std::move(config), std::move(callback));
    instance->Create(parent);
    return instance;
}

ui_element_config::ptr ActivityElement::get_default_configuration() {
    const std::string blob = SaveDuiConfig(pb::DuiActivity());
    return ui_element_config::g_create(kActivityElement, blob.data(), blob.size());
}

} // namespace zu::panels
