/*
 * Builds the "DSP" submenu of the main menu from the stored presets. One dynamic command is
 * registered, and instantiating it reads the config manager and returns a fresh tree of nodes: a
 * group holding an entry per preset, then a separator and a preferences entry. The tree is a
 * snapshot, so later preset changes show only in a tree built afterwards. Choosing a preset entry
 * hands its captured chain back to the manager.
 */
#include "player/playback/dsp_preset_menu.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/zcl/md5.h"
#include "player/playback/dsp_config_manager_impl.h"

namespace tlyn {

namespace {

constexpr GUID playback_menu_group = {
    0x1169B3EB, 0x81B5, 0x4199, {0x89, 0x29, 0x7D, 0x3E, 0xAF, 0xD4, 0x80, 0x9F}};
constexpr const char* menu_name = "DSP";
// The popup's display flags, and those of the entry of the active preset
// (shown checked).
constexpr uint32_t popup_flags = 8;
constexpr uint32_t active_flags = 6;

class menu_node : public mainmenu_node {
public:
    uint32_t node_type() override { return m_type; }
    void node_display(zcl::string_base& name, uint32_t& flags) override {
        name.set_bounded(m_name.c_str());
        flags = m_flags;
    }
    std::size_t child_count() override { return m_children.size(); }
    // Bounds-checked: an index at or past child_count() throws std::out_of_range.
    service_ptr_t<mainmenu_node> child(std::size_t index) override { return m_children.at(index); }
    void execute(service_ptr) override {
        // Nodes without an action keep m_run empty, and calling an empty std::function would
        // throw.
        if (m_run) m_run();
    }
    GUID node_guid() override { return m_guid; }
    bool node_description(zcl::string_base& out) override {
        // With no description, out is left untouched.
        if (m_description.empty()) return false;
        out.set_bounded(m_description.c_str());
        return true;
    }

    uint32_t m_type = type_command;
    std::string m_name;
    uint32_t m_flags = 0;
    GUID m_guid = zcl::guid_null;
    std::string m_description;
    std::function<void()> m_run;
    std::vector<service_ptr_t<mainmenu_node>> m_children;
};

// Returns the concrete type so that the builder can fill in the fields before the node goes out as
// a mainmenu_node.
service_ptr_t<menu_node> make_node(uint32_t type) {
    service_ptr_t<menu_node> node = new service_impl_t<menu_node>();
    node->m_type = type;
    return node;
}

class dsp_menu_commands : public mainmenu_commands_v2 {
public:
    uint32_t command_count() override { return 1; }
    GUID command_guid(uint32_t) override { return dsp_menu_command_guid; }
    void command_name(uint32_t, zcl::string_base& out) override { out.set_bounded(menu_name); }
    bool command_description(uint32_t, zcl::string_base&) override { return false; }
    GUID parent_group() override { return playback_menu_group; }
    uint32_t sort_priority() override { return 0x80000000u; }
    bool command_display(uint32_t, zcl::string_base& name, uint32_t& flags) override {
        name.set_bounded(menu_name);
        flags = popup_flags;
        return true;
    }
    // Nothing runs at command level; the actions sit in the m_run of the nodes.
    void execute_command(uint32_t, service_ptr) override {}
    bool is_command_dynamic(uint32_t) override { return true; }
    service_ptr_t<mainmenu_node> instantiate_dynamic(uint32_t) override {
        return dsp_preset_menu_build(dsp_config_manager_get_impl());
    }
};

service_factory_single_t<dsp_menu_commands, mainmenu_commands> g_dsp_menu_factory;

} // namespace

// The MD5 of the name's bytes serves as the GUID, so a preset keeps its identity when the list is
// reordered but gets a new one when renamed. Two presets of the same name share one GUID. The name
// must not be null.
GUID dsp_preset_menu_guid(const char* name) {
    const zcl::md5_digest digest = zcl::md5_of(name, std::strlen(name));
    GUID guid;
    std::memcpy(&guid, digest.data(), sizeof(guid));
    return guid;
}

service_ptr_t<mainmenu_node> dsp_preset_menu_build(dsp_config_manager_impl& manager) {
    auto root = make_node(mainmenu_node::type_group);
    root->m_name = menu_name;
    root->m_flags = popup_flags;

    dsp_chain_config_impl active;
    manager.get_chain(active);
    const std::size_t count = manager.get_preset_count();
    for (std::size_t i = 0; i < count; ++i) {
        zcl::stringLite name;
        manager.get_preset_name(i, name);
        // The chain is taken now, so the entry runs what the menu showed.
        dsp_chain_config_impl chain;
        manager.get_preset_data(i, chain);
        auto entry = make_node(mainmenu_node::type_command);
        entry->m_name = name.c_str();
        // Compares contents, not names: presets with identical chains are all marked, and none is
        // when the active chain matches no preset.
        entry->m_flags = chain.equals(active) ? active_flags : 0;
        entry->m_guid = dsp_preset_menu_guid(name.c_str());
        entry->m_description = std::string("Change the DSP preset to \"") + name.c_str() + "\".";
        // The chain is copied into the closure but the manager is held by reference, so it must
        // outlive the tree.
        entry->m_run = [&manager, chain] { manager.set_chain(chain); };
        root->m_children.push_back(entry);
    }
    // Three presets give five children; with none, the preferences entry stands alone without a
    // separator.
    if (count) root->m_children.push_back(make_node(mainmenu_node::type_separator));
    auto preferences = make_node(mainmenu_node::type_command);
    preferences->m_name = "Preferences";
    preferences->m_guid = dsp_menu_preferences_guid;
    preferences->m_description = "Opens the DSP preferences page.";
    root->m_children.push_back(preferences);
    return root;
}

} // namespace tlyn
