// A layout host for element tests: the host's side of every instance it
// makes, with colours and fonts a test sets (none: the instance falls back
// to the system's), a layout-edit switch, and records of what the
// instances asked. Header only; main thread.
#pragma once

#include <map>
#include <vector>

#include "foundation/zcl/guid.h"
#include "sdk/ui_element.h"

namespace tam_testing {

class recording_element_host : public ui_element_host_callback {
public:
    bool is_edit_mode_enabled() override {
        ++edit_mode_queries;
        return edit_mode;
    }
    ui::HFONT query_font(const GUID& what) override {
        fonts_asked.push_back(what);
        const auto found = fonts.find(what);
        return found == fonts.end() ? nullptr : found->second;
    }
    bool query_color(const GUID& what, ui::COLORREF& out) override {
        const auto found = colours.find(what);
        if (found == colours.end()) return false;
        out = found->second;
        return true;
    }
    bool request_activation(ui_element_instance::ptr instance) override {
        activated.push_back(instance.get_ptr());
        return true;
    }
    void on_min_max_info_change() override { ++min_max_changes; }

    // Makes an instance of the element in parent with the stored blob (none:
    // the element's default), sized and shown.
    ui_element_instance::ptr create(ui_element& element, ui::HWND parent,
                                    const std::vector<uint8_t>* blob = nullptr, int width = 300,
                                    int height = 200) {
        ui_element_config::ptr config =
            blob ? ui_element_config::g_create(element.get_guid(), blob->data(), blob->size())
                 : element.get_default_configuration();
        ui_element_instance::ptr instance = element.instantiate(parent, config, this);
        ui::SetWindowPos(instance->get_wnd(), nullptr, 0, 0, width, height,
                         ui::SWP_NOZORDER | ui::SWP_SHOWWINDOW);
        return instance;
    }
    // The blob the host would store for the instance now.
    static std::vector<uint8_t> stored(ui_element_instance& instance) {
        ui_element_config::ptr config = instance.get_configuration();
        const auto* data = static_cast<const uint8_t*>(config->get_data());
        return std::vector<uint8_t>(data, data + config->get_data_size());
    }
    // Shows or hides the instance's window and tells it, as a host does.
    static void set_visible(ui_element_instance& instance, bool visible) {
        ui::ShowWindow(instance.get_wnd(), visible ? ui::SW_SHOW : ui::SW_HIDE);
        instance.notify(ui_element_notify::visibility_changed, visible ? 1 : 0, nullptr, 0);
    }

    std::map<GUID, ui::COLORREF, zcl::guid_less> colours;
    std::map<GUID, ui::HFONT, zcl::guid_less> fonts;
    bool edit_mode = false;
    int edit_mode_queries = 0;
    int min_max_changes = 0;
    std::vector<GUID> fonts_asked;
    std::vector<ui_element_instance*> activated;
};

} // namespace tam_testing
