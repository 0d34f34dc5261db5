/*
 * Builds the Device popup as a tree of nodes each time it is asked for, so it shows the devices
 * and the current choice of that moment. The manager's current configuration is read first, and a
 * callback then turns each listed device into an entry, checked if it matches. Choosing an entry
 * hands its two ids back to the manager. A separator and the preferences entry are added after the
 * devices, so they stay at the end.
 */
#include "player/playback/output/output_device_menu.h"

#include <cstring>
#include <string>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "sdk/ui_control.h"
#include "player/playback/output/menu_node_impl.h"
#include "player/playback/output/output_manager_impl.h"

namespace tlyn {

namespace {

constexpr const char* menu_name = "Device";
constexpr uint32_t entry_flags = 8;
constexpr uint32_t checked_flag = 4;

class output_device_menu_commands : public dynamic_popup_commands {
public:
    output_device_menu_commands()
        : dynamic_popup_commands(output_device_menu_command_guid, menu_name, playback_menu_group, 0x80000000u,
                                 entry_flags) {}
    service_ptr_t<mainmenu_node> instantiate_dynamic(uint32_t) override {
        return output_device_menu_build(*output_manager_v2::get());
    }
};

service_factory_single_t<output_device_menu_commands, mainmenu_commands> g_output_device_menu;

class menu_filler final : public output_device_list_callback {
public:
    // Keeps references to the root and the manager, so it may live only as long as the build that
    // made it. The configuration is copied.
    menu_filler(menu_node_impl& root, output_manager_v2& manager, const output_core_config& current)
        : m_root(root), m_manager(manager), m_current(current) {}
    void on_device(const char* name, const GUID& output, const GUID& device) override {
        auto entry = make_menu_node(mainmenu_node::type_command);
        entry->m_name = name;
        entry->m_flags = entry_flags;
        // Both ids must match, as a device id says nothing about which output type it belongs to.
        // The checked entry gets 8 | 4 = 12.
        if (output == m_current.output && device == m_current.device) entry->m_flags |= checked_flag;
        entry->m_guid = output_device_menu_guid(output, device);
        entry->m_description = std::string("Sets the current playback device to ") + name;
        // The entry is run long after this callback is gone, so its action captures a service
        // pointer of its own and copies of the ids, not the members.
        service_ptr_t<output_manager_v2> manager(&m_manager);
        entry->m_run = [manager, output, device] { manager->setCoreConfigDevice(output, device); };
        m_root.m_children.push_back(entry);
    }

private:
    menu_node_impl& m_root;
    output_manager_v2& m_manager;
    output_core_config m_current;
};

} // namespace

// The result depends only on the two ids, so an entry keeps its identity when the tree is rebuilt.
// Bytes 0x5A and 0x0F give 0x55; a null device id leaves the type's id unchanged. Swapping the
// arguments gives the same result, and two equal ids give the null one.
GUID output_device_menu_guid(const GUID& output, const GUID& device) {
    uint8_t a[sizeof(GUID)], b[sizeof(GUID)];
    std::memcpy(a, &output, sizeof a);
    std::memcpy(b, &device, sizeof b);
    for (std::size_t i = 0; i < sizeof a; ++i) a[i] ^= b[i];
    GUID out;
    std::memcpy(&out, a, sizeof out);
    return out;
}

namespace {
// The device list of the Output page's template.
constexpr int output_page_device_list = 1287;
} // namespace

service_ptr_t<mainmenu_node> output_device_menu_build(output_manager_v2& manager) {
    auto root = make_menu_node(mainmenu_node::type_group);
    root->m_name = menu_name;
    root->m_flags = entry_flags;
    output_core_config current{};
    // Must come before the listing, since the filler copies this configuration to decide which
    // entry is checked.
    manager.getCoreConfig(&current, sizeof current);
    menu_filler filler(*root, manager, current);
    manager.listDevices(filler);

    auto separator = make_menu_node(mainmenu_node::type_separator);
    separator->m_flags = entry_flags;
    root->m_children.push_back(separator);
    auto preferences = make_menu_node(mainmenu_node::type_command);
    preferences->m_name = "Preferences...";
    preferences->m_flags = entry_flags;
    preferences->m_guid = output_device_menu_preferences_guid;
    preferences->m_description = "Opens the playback output preferences.";
    preferences->m_run = [] {
        service_ptr_t<ui_control> ui;
        // Without a user interface service the entry does nothing.
        if (!std_api_try_get(ui)) return;
        // Has to precede the window lookup: the page publishes its window only while it is open.
        // If the page or its list is not there, the preferences simply stay as opened.
        ui->show_preferences(output_preferences_page_guid);
        // The open page brings its device list forward.
        auto* page = static_cast<ui::HWND>(output_preferences_window());
        if (!page) return;
        ui::HWND list = ui::GetDlgItem(page, output_page_device_list);
        if (!list) return;
        ui::SetFocus(list);
        ui::SendMessage(list, ui::CB_SHOWDROPDOWN, ui::TRUE, 0);
    };
    root->m_children.push_back(preferences);
    return root;
}

} // namespace tlyn
