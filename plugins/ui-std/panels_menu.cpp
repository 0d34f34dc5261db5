// View > Panels: every registered UI element by name, grouped by its
// category, with a tick for the ones the main window shows; choosing one
// shows or hides its panel. Built anew each time the menu opens.
#include <map>
#include <string>

#include "player/playback/output/menu_node_impl.h"
#include "player/shell/menus/main/standard_groups.h"
#include "plugins/ui-std/panel_host.h"

namespace ui_std {

namespace {

constexpr GUID panels_command = {0x3A4F8C21, 0x6B7D, 0x4E19, {0x9C, 0x52, 0x1D, 0x8E, 0x07, 0xB4, 0x6A, 0xF3}};

// Contributes a single dynamic command to the View group. Its content comes from
// instantiate_dynamic, which returns a group node; the nodes below that carry their own actions,
// so execute_command has nothing to run.
class panels_commands : public mainmenu_commands_v2 {
public:
    uint32_t command_count() override { return 1; }
    GUID command_guid(uint32_t) override { return panels_command; }
    void command_name(uint32_t, zcl::string_base& out) override { out.set_bounded("Panels"); }
    bool command_description(uint32_t, zcl::string_base& out) override {
        out.set_bounded("Shows or hides a panel beside the playlist.");
        return true;
    }
    GUID parent_group() override { return tlyn_shell::standard_groups::view; }
    uint32_t sort_priority() override { return 0x10000; }
    bool command_display(uint32_t, zcl::string_base& name, uint32_t& flags) override {
        name.set_bounded("Panels");
        flags = 0;
        return true;
    }
    void execute_command(uint32_t, service_ptr) override {}
    bool is_command_dynamic(uint32_t) override { return true; }
    service_ptr_t<mainmenu_node> instantiate_dynamic(uint32_t) override {
        panel_host* host = panel_host::current();
        auto root = tlyn::make_menu_node(mainmenu_node::type_group);
        root->m_name = "Panels";
        // By category name, then the elements by name; an element of a
        // category without a name comes last, ungrouped.
        std::map<std::string, std::map<std::string, GUID>> grouped;
        // The maps do the sorting. They compare names byte by byte, so "Zoom" comes before
        // "album".
        std::map<std::string, GUID> ungrouped;
        service_enum_t<ui_element> e;
        ui_element::ptr element;
        while (e.next(element)) {
            std::string category;
            (ui_element_category_name(*element, category) ? grouped[category] : ungrouped)
                .emplace(element->get_name(), element->get_guid());
        }
        // Makes the entry of one element. The host captured here serves the tick and the disabled
        // state only, as they stand while the menu is being built.
        auto item = [host](const std::string& name, const GUID& guid) {
            auto node = tlyn::make_menu_node(mainmenu_node::type_command);
            node->m_name = name;
            node->m_guid = guid;
            // Without a main window there is no host to ask, so the entry is still listed but
            // disabled.
            node->m_flags = !host                    ? mainmenu_display_flags::disabled
                            : host->is_shown(guid) ? mainmenu_display_flags::checked
                                                   : 0;
            // The action runs after this method has returned, so it holds its own copy of the GUID
            // and asks for the current host again: the one seen while building may be gone by the
            // time the user chooses.
            node->m_run = [guid] {
                if (panel_host* now = panel_host::current()) now->toggle(guid);
            };
            return node;
        };
        // A category's map is created when its first element is put into it, so no empty group can
        // appear here.
        for (const auto& [category, elements] : grouped) {
            auto group = tlyn::make_menu_node(mainmenu_node::type_group);
            group->m_name = category;
            for (const auto& [name, guid] : elements)
                group->m_children.push_back(item(name, guid));
            root->m_children.push_back(group);
        }
        // These entries hang directly on the root, after the groups, because children keep the
        // order in which they are pushed.
        for (const auto& [name, guid] : ungrouped)
            root->m_children.push_back(item(name, guid));
        return root;
    }
};

service_factory_single_t<panels_commands, mainmenu_commands> g_panels_commands;

} // namespace

} // namespace ui_std
