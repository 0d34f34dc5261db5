/*
 * Turns the manager's state into a tree of menu nodes. A statically registered command object
 * builds a new tree at each instantiation, so presets added or deleted since the last one show up
 * without any notification. The builder loads each preset's chain, compares it with the active one
 * and binds it to its entry, which hands it to set_chain when chosen.
 */
#include "player/playback/dsp/dsp_preset_menu.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/zcl/digests/md5.h"
#include "player/playback/dsp/dsp_config_manager_impl.h"
#include "player/playback/output/menu_node_impl.h"

namespace tlyn {

namespace {

constexpr const char* menu_name = "DSP";
// The popup's display flags, and those of the entry of the active preset
// (shown checked).
constexpr uint32_t popup_flags = 8;
constexpr uint32_t active_flags = 6;

class dsp_menu_commands : public dynamic_popup_commands {
public:
    dsp_menu_commands()
        : dynamic_popup_commands(dsp_menu_command_guid, menu_name, playback_menu_group, 0x80000000u, popup_flags) {}
    service_ptr_t<mainmenu_node> instantiate_dynamic(uint32_t) override {
        return dsp_preset_menu_build(dsp_config_manager_get_impl());
    }
};

service_factory_single_t<dsp_menu_commands, mainmenu_commands> g_dsp_menu_factory;

} // namespace

// The digest bytes are copied into the GUID as they lie in memory, so an entry keeps its GUID when
// the presets are reordered, and a renamed preset gets another one.
GUID dsp_preset_menu_guid(const char* name) {
    const zcl::md5_digest digest = zcl::md5_of(name, std::strlen(name));
    GUID guid;
    std::memcpy(&guid, digest.data(), sizeof(guid));
    return guid;
}

service_ptr_t<mainmenu_node> dsp_preset_menu_build(dsp_config_manager_impl& manager) {
    auto root = make_menu_node(mainmenu_node::type_group);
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
        auto entry = make_menu_node(mainmenu_node::type_command);
        entry->m_name = name.c_str();
        // The mark follows the content, not the remembered selection: two presets with equal
        // chains are both marked, and none is when the active chain equals no preset.
        entry->m_flags = chain.equals(active) ? active_flags : 0;
        entry->m_guid = dsp_preset_menu_guid(name.c_str());
        entry->m_description = std::string("Change the DSP preset to \"") + name.c_str() + "\".";
        // The lambda owns its copy of the chain but only refers to the manager, which therefore
        // has to outlive the nodes.
        entry->m_run = [&manager, chain] { manager.set_chain(chain); };
        root->m_children.push_back(entry);
    }
    // With no presets the separator is left out and the popup holds just the preferences entry.
    if (count) root->m_children.push_back(make_menu_node(mainmenu_node::type_separator));
    auto preferences = make_menu_node(mainmenu_node::type_command);
    preferences->m_name = "Preferences";
    preferences->m_guid = dsp_menu_preferences_guid;
    preferences->m_description = "Opens the DSP preferences page.";
    root->m_children.push_back(preferences);
    return root;
}

} // namespace tlyn
