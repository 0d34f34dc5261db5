#include "plugins/ui-std/panel_host.h"

#include <algorithm>

#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu_bar.h"
#include "platform/ui/core/cursor.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "plugins/ui-std/config_manager.h"
#include "sdk/config/config_store.h"
#include "sdk/threads/message_loop.h"

namespace ui_std {

namespace {

constexpr const char* area_class = "tamberlyne:panels";
constexpr int tab_row_height = 23;
constexpr int tabs_id = 1;

panel_host* g_current = nullptr;

// The store is absent in a bare test world: the host then keeps nothing.
tlyn::configStore::ptr config_store() {
    tlyn::configStore::ptr store;
    if (!std_api_try_get(store)) store.release();
    return store;
}

// The main loop's filters; absent in a bare test world.
service_ptr_t<message_loop_registry_v2> loop_registry() {
    service_ptr_t<message_loop_registry> registry;
    service_ptr_t<message_loop_registry_v2> ranges;
    if (std_api_try_get(registry)) registry->service_query_t(ranges);
    return ranges;
}

ui_element::ptr find_element(const GUID& guid) {
    service_enum_t<ui_element> e;
    ui_element::ptr element;
    while (e.next(element))
        if (element->get_guid() == guid) return element;
    return {};
}

} // namespace

ui::HFONT panel_callback::query_font(const GUID& what) {
    if (!m_config) return reinterpret_cast<ui::HFONT>(ui::GetStockObject(ui::DEFAULT_GUI_FONT));
    return m_config->query_font(what);
}

bool panel_callback::query_color(const GUID& what, ui::COLORREF& out) {
    uint32_t answer = 0;
    if (!m_config || !m_config->query_color(what, answer)) return false;
    out = answer;
    return true;
}

bool panel_callback::request_activation(service_ptr_t<ui_element_instance> instance) {
    return m_host && instance.is_valid() && m_host->bring_forward(instance.get_ptr());
}

void panel_callback::on_min_max_info_change() {
    if (m_host) m_host->lay_out();
}

panel_host::panel_host(ui::HWND frame, config_manager& config, std::function<void()> relayout)
    : m_config(config), m_relayout(std::move(relayout)) {
    static const bool registered = [] {
        ui::register_controls();
        ui::WNDCLASS wc;
        wc.lpfnWndProc = &panel_host::proc;
        wc.lpszClassName = area_class;
        wc.hCursor = ui::LoadCursor(nullptr, ui::IDC_ARROW);
        ui::RegisterClass(&wc);
        return true;
    }();
    (void)registered;
    m_area = ui::CreateWindowEx(0, area_class, "Panels", ui::WS_CHILD | ui::WS_CLIPCHILDREN, 0, 0, 0, 0, frame,
                                nullptr, nullptr, this);
    m_tabs = ui::CreateWindowEx(0, ui::WC_TABCONTROL, "", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP, 0, 0,
                                0, 0, m_area, reinterpret_cast<ui::HMENU>(static_cast<intptr_t>(tabs_id)), nullptr,
                                nullptr);
    g_current = this;
    m_config.add_callback(this);
    if (auto registry = loop_registry()) {
        registry->add_message_filter(&m_bar_keys, ui::WM_KEYDOWN, ui::WM_SYSCHAR);
        registry->add_message_filter(&m_bar_keys, ui::WM_LBUTTONDOWN, ui::WM_RBUTTONDOWN);
    }
    if (auto store = config_store())
        if (auto stored = decode_panel_layout(store->getConfigStringText(panel_layout_key))) m_layout = *stored;
    const std::vector<GUID> wanted = m_layout.shown;
    const int front = m_layout.active;
    for (const GUID& g : wanted)
        show(g);
    // The layout keeps what it read, the absent elements among it.
    m_layout.shown = wanted;
    m_layout.active = front;
    refill_tabs();
    const GUID front_guid = wanted.empty() ? GUID{} : wanted[static_cast<std::size_t>(front)];
    int tab = 0;
    for (std::size_t i = 0; i < m_panels.size(); ++i)
        if (m_panels[i].guid == front_guid) tab = static_cast<int>(i);
    select(m_panels.empty() ? -1 : tab);
    if (visible()) ui::ShowWindow(m_area, ui::SW_SHOW);
}

panel_host::~panel_host() {
    if (auto registry = loop_registry()) registry->remove_message_filter(&m_bar_keys);
    m_config.remove_callback(this);
    if (g_current == this) g_current = nullptr;
    for (panel& p : m_panels) {
        store_config(p);
        p.callback->detach();
        p.instance.release();
    }
    m_panels.clear();
    if (ui::IsWindow(m_area)) {
        ui::SetWindowLongPtr(m_area, ui::GWLP_USERDATA, 0);
        ui::DestroyWindow(m_area);
    }
}

bool panel_host::bar_keys::filter_message(platform::message* msg) {
    const ui::HWND area = m_host.m_area;
    const ui::HWND target = ui::to_msg(*msg).hwnd;
    ui::HWND inside = target;
    while (inside && inside != area)
        inside = ui::GetParent(inside);
    if (!area || !target || inside != area) return false;
    return m_host.offer_to_menu_bar(target, msg->id, msg->wparam);
}

bool panel_host::offer_to_menu_bar(ui::HWND target, ui::UINT msg, ui::WPARAM wparam) {
    const ui::HWND frame = ui::GetParent(m_area);
    if (msg == ui::WM_LBUTTONDOWN || msg == ui::WM_RBUTTONDOWN) {
        // A press in a panel takes the keyboard out of the bar.
        ui::menu_bar_leave(frame);
        return false;
    }
    // A panel's own access key comes before the bar's, unless the keyboard
    // is in the bar.
    if (msg == ui::WM_SYSCHAR && ui::detail::menu_bar_hot_index(frame) < 0)
        for (ui::HWND w = target; w && w != m_area; w = ui::GetParent(w))
            if (ui::detail::dialog_has_access_key(w, static_cast<char32_t>(wparam))) return false;
    return ui::menu_bar_key(frame, msg, wparam);
}

panel_host* panel_host::current() {
    return g_current;
}

void panel_host::set_width(int width) {
    width = std::clamp(width, panel_min_width, panel_max_width);
    if (width == m_layout.width) return;
    m_layout.width = width;
    store_layout();
    if (m_relayout) m_relayout();
}

bool panel_host::is_shown(const GUID& element) const {
    return std::any_of(m_panels.begin(), m_panels.end(), [&](const panel& p) { return p.guid == element; });
}

bool panel_host::toggle(const GUID& element) {
    for (std::size_t i = 0; i < m_panels.size(); ++i)
        if (m_panels[i].guid == element) {
            hide(i);
            return true;
        }
    if (!show(element)) return false;
    // A panel shown again takes the place it had, else the end.
    if (std::find(m_layout.shown.begin(), m_layout.shown.end(), element) == m_layout.shown.end())
        m_layout.shown.push_back(element);
    refill_tabs();
    select(static_cast<int>(m_panels.size()) - 1);
    ui::ShowWindow(m_area, ui::SW_SHOW);
    store_layout();
    if (m_relayout) m_relayout();
    return true;
}

bool panel_host::show(const GUID& element) {
    ui_element::ptr source = find_element(element);
    if (!source.is_valid()) return false;
    ui_element_config::ptr config;
    if (auto store = config_store()) {
        const std::string key = panel_config_key(element);
        if (auto blob = store->getConfigBlob(key.c_str(), tlyn::memBlock::ptr()); blob.is_valid())
            config = ui_element_config::g_create(element, blob->data(), blob->size());
    }
    if (!config.is_valid()) config = source->get_default_configuration();
    panel p{element, {}, new service_impl_t<panel_callback>(this, &m_config)};
    try {
        p.instance = source->instantiate(m_area, config, p.callback);
    } catch (const std::exception&) {
        p.callback->detach();
        return false;
    }
    if (!p.instance.is_valid() || !p.instance->get_wnd()) {
        p.callback->detach();
        return false;
    }
    ui::ShowWindow(p.instance->get_wnd(), ui::SW_HIDE);
    m_panels.push_back(std::move(p));
    return true;
}

void panel_host::hide(std::size_t index) {
    panel p = std::move(m_panels[index]);
    m_panels.erase(m_panels.begin() + static_cast<std::ptrdiff_t>(index));
    store_config(p);
    p.callback->detach();
    p.instance.release();
    std::erase(m_layout.shown, p.guid);
    m_front = -1;
    refill_tabs();
    if (m_panels.empty()) {
        ui::ShowWindow(m_area, ui::SW_HIDE);
        m_layout.active = 0;
    } else {
        select(std::min<int>(static_cast<int>(index), static_cast<int>(m_panels.size()) - 1));
    }
    store_layout();
    if (m_relayout) m_relayout();
}

bool panel_host::bring_forward(const ui_element_instance* instance) {
    for (std::size_t i = 0; i < m_panels.size(); ++i)
        if (m_panels[i].instance.get_ptr() == instance) {
            select(static_cast<int>(i));
            store_layout();
            return true;
        }
    return false;
}

void panel_host::refill_tabs() {
    ui::SendMessage(m_tabs, ui::TCM_DELETEALLITEMS, 0, 0);
    for (std::size_t i = 0; i < m_panels.size(); ++i) {
        ui_element::ptr source = find_element(m_panels[i].guid);
        const std::string name = source.is_valid() ? source->get_name() : std::string();
        ui::TCITEM item;
        item.mask = ui::TCIF_TEXT;
        item.pszText = const_cast<char*>(name.c_str());
        ui::SendMessage(m_tabs, ui::TCM_INSERTITEM, i, reinterpret_cast<ui::LPARAM>(&item));
    }
}

void panel_host::select(int tab) {
    m_front = tab;
    for (std::size_t i = 0; i < m_panels.size(); ++i) {
        const ui::HWND window = m_panels[i].instance->get_wnd();
        const bool shown = static_cast<int>(i) == tab;
        const bool was = (ui::GetWindowLongPtr(window, ui::GWL_STYLE) & ui::WS_VISIBLE) != 0;
        ui::ShowWindow(window, shown ? ui::SW_SHOW : ui::SW_HIDE);
        // A panel that keeps something only while it is seen (a video
        // window) hears when its tab comes to the front or leaves it.
        if (shown != was) m_panels[i].instance->notify(ui_element_notify::visibility_changed, shown ? 1 : 0, nullptr, 0);
    }
    ui::SendMessage(m_tabs, ui::TCM_SETCURSEL, tab < 0 ? static_cast<ui::WPARAM>(-1) : tab, 0);
    if (tab >= 0) {
        const GUID front = m_panels[static_cast<std::size_t>(tab)].guid;
        const auto at = std::find(m_layout.shown.begin(), m_layout.shown.end(), front);
        m_layout.active = at == m_layout.shown.end() ? 0 : static_cast<int>(at - m_layout.shown.begin());
    }
    lay_out();
}

void panel_host::lay_out() {
    ui::RECT client;
    ui::GetClientRect(m_area, &client);
    ui::SetWindowPos(m_tabs, nullptr, 0, 0, client.right, tab_row_height, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    if (m_front < 0 || m_front >= static_cast<int>(m_panels.size())) return;
    const int height = client.bottom > tab_row_height ? client.bottom - tab_row_height : 0;
    ui::SetWindowPos(m_panels[static_cast<std::size_t>(m_front)].instance->get_wnd(), nullptr, 0, tab_row_height,
                     client.right, height, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

void panel_host::store_layout() {
    if (auto store = config_store()) store->setConfigString(panel_layout_key, encode_panel_layout(m_layout).c_str());
}

void panel_host::store_config(const panel& p) {
    auto store = config_store();
    if (!store.is_valid() || !p.instance.is_valid()) return;
    ui_element_config::ptr config = p.instance->get_configuration();
    if (!config.is_valid()) return;
    store->setConfigBlob(panel_config_key(p.guid).c_str(), config->get_data(), config->get_data_size());
}

void panel_host::notify_all(const GUID& what) {
    // An instance may ask the host again while it hears the change.
    std::vector<ui_element_instance::ptr> instances;
    for (const panel& p : m_panels)
        instances.push_back(p.instance);
    for (auto& instance : instances)
        instance->notify(what, 0, nullptr, 0);
}

void panel_host::ui_fonts_changed() {
    notify_all(ui_element_notify::font_changed);
}

void panel_host::ui_colors_changed() {
    notify_all(ui_element_notify::colours_changed);
}

ui::LRESULT panel_host::proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const ui::CREATESTRUCT*>(lparam);
        ui::SetWindowLongPtr(hwnd, ui::GWLP_USERDATA, reinterpret_cast<ui::LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<panel_host*>(ui::GetWindowLongPtr(hwnd, ui::GWLP_USERDATA));
    if (self) {
        switch (msg) {
        case ui::WM_SIZE:
            self->lay_out();
            return 0;
        case ui::WM_NOTIFY: {
            const auto& header = *reinterpret_cast<const ui::NMHDR*>(lparam);
            if (header.hwndFrom == self->m_tabs) {
                if (header.code == ui::TCN_SELCHANGE) {
                    self->select(static_cast<int>(ui::SendMessage(self->m_tabs, ui::TCM_GETCURSEL, 0, 0)));
                    self->store_layout();
                }
                return 0;
            }
            // Notifications of the panels' own controls go to the panel's
            // window, not to the area.
            break;
        }
        default:
            break;
        }
    }
    return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}

} // namespace ui_std
