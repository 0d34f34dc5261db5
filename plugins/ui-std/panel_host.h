// The side area of the main window that holds the panels: an instance of
// every UI element the user chose (View > Panels), sharing the area as tabs
// beside the playlist. The host answers its instances' colour, font and
// dark-mode questions from the module's configuration manager and tells
// them when the desktop's theme changes. The shown panels, their order, the
// tab in front, the area's width and each element's configuration are kept
// in the configuration store. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/core/types.h"
#include "plugins/ui-std/panel_layout.h"
#include "sdk/threads/message_loop.h"
#include "sdk/ui/user_interface.h"
#include "sdk/ui_element.h"

namespace ui_std {

class config_manager;
class panel_callback;

class panel_host : private ui_config_callback {
public:
    // Makes the area as a hidden child of frame and shows the stored
    // layout's panels (an element no component registers now stays in the
    // layout for when it comes back). relayout is called whenever the area
    // appears, goes or changes its width.
    panel_host(ui::HWND frame, config_manager& config, std::function<void()> relayout);
    // Stores every shown instance's configuration and destroys them.
    ~panel_host();
    panel_host(const panel_host&) = delete;
    panel_host& operator=(const panel_host&) = delete;

    // The host of the main window now; null without one.
    static panel_host* current();

    ui::HWND handle() const { return m_area; }
    // Whether a panel is shown (the area takes room).
    bool visible() const { return !m_panels.empty(); }
    int width() const { return m_layout.width; }
    // Clamped to the limits; stored.
    void set_width(int width);
    bool is_shown(const GUID& element) const;
    // Shows the element's panel in front, or hides it when shown; false for
    // an element no component registers or one whose window cannot be made.
    bool toggle(const GUID& element);
    // Brings the instance's tab to the front; false for one not hosted here.
    bool bring_forward(const ui_element_instance* instance);
    // Places the tab row and the front panel in the area's client rectangle.
    void lay_out();
    // The layout as it stands.
    const panel_layout& layout() const { return m_layout; }
    // A key or press the main loop took for target, a window in the area,
    // offered to the main window's menu bar before the panel's dialogs see
    // it, as the playlist offers its keys: Alt, the bar's access keys no
    // control of the panel has, and every key while the keyboard is in the
    // bar. True when the bar took it.
    bool offer_to_menu_bar(ui::HWND target, ui::UINT msg, ui::WPARAM wparam);

private:
    struct panel {
        GUID guid;
        ui_element_instance::ptr instance;
        service_ptr_t<panel_callback> callback;
    };

    // Hands the area's keys to offer_to_menu_bar.
    class bar_keys final : public message_filter {
    public:
        explicit bar_keys(panel_host& host) : m_host(host) {}
        bool filter_message(platform::message* msg) override;

    private:
        panel_host& m_host;
    };

    void ui_fonts_changed() override;
    void ui_colors_changed() override;
    void notify_all(const GUID& what);

    // Makes the element's instance, hidden, at the end of the panels.
    bool show(const GUID& element);
    void hide(std::size_t index);
    void select(int tab);
    void refill_tabs();
    void store_layout();
    void store_config(const panel& p);
    static ui::LRESULT proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);

    ui::HWND m_area = nullptr;
    ui::HWND m_tabs = nullptr;
    config_manager& m_config;
    std::function<void()> m_relayout;
    panel_layout m_layout;
    // The shown panels in tab order; GUIDs of the layout no element answers
    // are kept in m_layout only.
    std::vector<panel> m_panels;
    int m_front = -1;
    bar_keys m_bar_keys{*this};
};

// What the host answers an instance: the module's dark mode and fonts, no
// edit mode, activation by bringing the tab forward.
class panel_callback : public ui_element_host_callback {
public:
    panel_callback(panel_host* host, ui_config_manager* config) : m_host(host), m_config(config) {}
    bool is_edit_mode_enabled() override { return false; }
    ui::HFONT query_font(const GUID& what) override;
    bool query_color(const GUID& what, ui::COLORREF& out) override;
    bool request_activation(service_ptr_t<ui_element_instance> instance) override;
    void on_min_max_info_change() override;
    // The host has gone: the instance may keep the callback, which then
    // answers from nothing.
    void detach() { m_host = nullptr, m_config = nullptr; }

private:
    panel_host* m_host;
    ui_config_manager* m_config;
};

} // namespace ui_std
