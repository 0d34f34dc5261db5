// The Playback menu's ReplayGain popup: four commands that switch the source
// mode, each checked while its mode is the stored one, with menu-state
// listeners told whenever the settings change from anywhere.
#include <set>

#include "player/core/commands/mainmenu_command_table.h"
#include "sdk/playback/replaygain_settings_manager.h"

namespace tlyn {

namespace {

// Used twice: the popup reports it as its own group, and the command table is given it as parent.
// Both must stay the same for the commands to appear inside the popup.
constexpr GUID guid_replaygain_popup = {
    0x1632170C, 0x4DE3, 0x4BEF, {0x90, 0x49, 0x70, 0x30, 0x05, 0xE9, 0x86, 0x24}};
// Playback menu, section 2 (options).
constexpr GUID guid_group_playback_options = {
    0x1169B3EB, 0x81B5, 0x4199, {0x89, 0x29, 0x7D, 0x3E, 0xAF, 0xD4, 0x80, 0x9F}};

class replaygain_popup : public mainmenu_group_popup {
public:
    GUID group_guid() override { return guid_replaygain_popup; }
    GUID parent_group() override { return guid_group_playback_options; }
    uint32_t sort_priority() override { return 0x80000000u; }
    void display_name(zcl::string_base& out) override { out.set_bounded("ReplayGain"); }
};

service_factory_single_t<replaygain_popup, mainmenu_group> g_replaygain_popup;

// One row of the command table. The guid also identifies the command to state listeners when its
// check mark may have changed.
struct command_entry {
    GUID guid;
    const char* name;
    const char* description;
    uint32_t extra_flags;
};

// Index i sets source mode i.
constexpr command_entry g_commands[] = {
    {{0x8D2D808E, 0x6AA2, 0x455B, {0xA2, 0xF1, 0xCD, 0xB0, 0x19, 0x32, 0x81, 0x40}}, "Disable",
     "Disables ReplayGain.", mainmenu_display_flags::shift_only},
    {{0xC26F1955, 0x5753, 0x4836, {0x88, 0x7F, 0x84, 0xA5, 0x63, 0xDD, 0x6D, 0xD9}}, "Set to track",
     "Enables ReplayGain track mode.", mainmenu_display_flags::shift_only},
    {{0x2DF17F25, 0x80B9, 0x4A43, {0xB2, 0x1D, 0x62, 0x04, 0x58, 0xFD, 0xDE, 0x1E}}, "Set to album",
     "Enables ReplayGain album mode.", mainmenu_display_flags::shift_only},
    {{0x17D95800, 0xD2B6, 0x4160, {0xA2, 0x27, 0x7E, 0x57, 0xA8, 0x06, 0x96, 0x19}},
     "Set to track/album by playback order",
     "Enables ReplayGain track or album mode according to the active playback order.",
     mainmenu_display_flags::shift_only},
};
// Follows the table's size, so a new row is included by itself; since its index is stored as
// source_mode, it must be a mode the settings know.
constexpr uint32_t command_count = sizeof(g_commands) / sizeof(g_commands[0]);

// Keeps no copy of the mode: the check mark and the commands read the settings manager at each
// call, so a change made elsewhere shows up without any syncing here.
class replaygain_commands
    : public tlyn_core::mainmenu_command_table<command_entry, command_count, mainmenu_commands_v3>,
      private replaygain_settings_listener {
public:
    replaygain_commands()
        : mainmenu_command_table(g_commands, guid_replaygain_popup, "ReplayGain commands: index out of range") {}

    uint32_t sort_priority() override { return 0x80000000u; }
    bool command_display(uint32_t index, zcl::string_base& name, uint32_t& flags) override {
        // The base call comes first, as it fills in the flags to which the check mark is added. A
        // stored mode outside the table leaves every command unchecked.
        mainmenu_command_table::command_display(index, name, flags);
        if (stored().source_mode == index) flags |= mainmenu_display_flags::checked;
        return true;
    }
    void execute_command(uint32_t index, service_ptr) override {
        // The returned row is not used; the lookup is made for the index, which is written below
        // as a mode with no other test.
        entry(index);
        // Reads the whole settings and changes one member, so that the others are written back as
        // they were. Choosing the mode already stored does nothing; it does not switch it off.
        replaygain_mode_settings settings = stored();
        if (settings.source_mode == index) return;
        settings.source_mode = index;
        replaygain_settings_manager::get()->set_settings(settings);
    }

    bool is_command_dynamic(uint32_t) override { return false; }
    service_ptr_t<mainmenu_node> instantiate_dynamic(uint32_t) override { return {}; }

    uint32_t state_kind() override { return state_checked; }
    // Subscribes to the settings manager when the first listener arrives, and only once. If the
    // manager lacks the v2 interface, the listener is still kept and the next call tries again.
    void add_state_listener(mainmenu_state_listener* listener) override {
        if (!m_watching) {
            service_ptr_t<replaygain_settings_manager_v2> manager;
            replaygain_settings_manager::get()->service_query_t(manager);
            if (manager.is_valid()) {
                manager->add_listener(this);
                m_watching = true;
            }
        }
        m_listeners.insert(listener);
    }
    // The subscription to the manager stays in place after the last listener leaves; a change then
    // loops over an empty set.
    void remove_state_listener(mainmenu_state_listener* listener) override { m_listeners.erase(listener); }

private:
    static replaygain_mode_settings stored() {
        replaygain_mode_settings out;
        replaygain_settings_manager::get()->get_settings(out);
        return out;
    }
    // Every command is reported, because a change touches two of them: going from mode 1 to mode 2
    // unchecks one row and checks another. The new settings are not passed on.
    void on_settings_changed(const replaygain_mode_settings&) override {
        // A copy: a listener may leave while it is told.
        const std::set<mainmenu_state_listener*> listeners = m_listeners;
        // The copy keeps the loop valid, but its pointers may go stale, so membership in the live
        // set is tested again before each single call, even between two rows for the same
        // listener.
        for (mainmenu_state_listener* listener : listeners)
            for (const command_entry& c : g_commands)
                if (m_listeners.count(listener)) listener->state_changed(c.guid, GUID{});
    }

    bool m_watching = false;
    // Plain pointers, not owned: a listener must be removed before it is destroyed. Adding one
    // twice keeps a single entry, and one removal drops it.
    std::set<mainmenu_state_listener*> m_listeners;
};

service_factory_single_t<replaygain_commands, mainmenu_commands> g_replaygain_commands;

} // namespace

} // namespace tlyn
