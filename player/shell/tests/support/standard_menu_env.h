// The standard main menu's world in a test: a real playlist manager over
// playlists in memory, playback control that writes down its calls, a main
// thread queue the test runs by hand, the program's command locator, the
// standard groups and command sets of this module, and a UI selection manager
// and edit context manager of the test's own. Header only.
#pragma once

#include <string>
#include <vector>

#include "player/playlists/tests/playlist_test_support.h"
#include "player/shell/menus/command_locator.h"
#include "player/shell/ui/ui_edit_context_manager.h"
#include "player/shell/ui/ui_selection_manager.h"
#include "sdk/testing/captured_console.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/recording_playback.h"
#include "sdk/ui/mainmenu.h"

namespace shell_test {

inline const GUID cursor_follows_playback = {
    0x58D3E2D6, 0xDD6D, 0x48DD, {0x98, 0xEB, 0x4E, 0xAB, 0xF0, 0xAC, 0xFE, 0xB8}};
inline const GUID always_on_top = {
    0x2DF7194D, 0x86FC, 0x4312, {0x98, 0xDA, 0xE8, 0x20, 0xDA, 0x3E, 0x71, 0x0D}};

// A lock that refuses what its mask says (playlist_lock::filter_*).
class mask_lock : public playlist_lock {
public:
    explicit mask_lock(uint32_t mask) : m_mask(mask) {}
    bool query_items_add(std::size_t, const metadb_handle_list_t&, const zcl::bit_array&) override {
        return !(m_mask & filter_add);
    }
    bool query_items_reorder(const std::size_t*, std::size_t) override { return !(m_mask & filter_reorder); }
    bool query_items_remove(const zcl::bit_array&, bool) override { return !(m_mask & filter_remove); }
    bool query_item_replace(std::size_t, const metadb_handle_ptr&, const metadb_handle_ptr&) override {
        return !(m_mask & filter_replace);
    }
    bool query_playlist_rename(const char*, std::size_t) override { return true; }
    bool query_playlist_remove() override { return true; }
    bool execute_default_action(std::size_t) override { return false; }
    void on_playlist_index_change(std::size_t) override {}
    void on_playlist_remove() override {}
    void get_lock_name(zcl::string_base& out) override { out.set_bounded("mask lock"); }
    void show_ui() override {}
    uint32_t get_filter_mask() override { return m_mask; }

private:
    uint32_t m_mask;
};

class standard_menu_env : public playlist_test::fixture {
protected:
    standard_menu_env() : m_services_before(services_available.load()) {
        services_available = true;
        for (const GUID& g : {cursor_follows_playback, always_on_top})
            core.add(config_object::class_guid, new service_impl_t<config_object_impl>(g, "\0", 1));
        core.add<playback_control>(playback.get_ptr());
        core.add<main_thread_queue>(&queue);
        core.add<command_locator>(&tlyn_shell::command_locator_impl::program());
        core.add<console_sink>(console);
        core.add<ui_selection_manager>(&selection);
        core.add<ui_edit_context_manager>(&edit_contexts);
        // The module's own groups and command sets, in registration order.
        std::vector<service_factory_base*> ours;
        for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
            if (f->get_class_guid() == mainmenu_group::class_guid ||
                f->get_class_guid() == mainmenu_commands::class_guid ||
                f->get_class_guid() == mainmenu_builder::class_guid)
                ours.push_back(f);
        for (auto it = ours.rbegin(); it != ours.rend(); ++it)
            core.add_factory(*it);
    }

    void lock(std::size_t playlist, uint32_t mask) {
        manager->playlist_lock_install(playlist, new service_impl_t<mask_lock>(mask));
    }

    // The registry lets go of the members below before they go.
    ~standard_menu_env() override {
        core.clear();
        services_available = m_services_before;
    }

    // Runs a command by GUID, as the command line and shortcuts do.
    bool run(const GUID& command) { return mainmenu_commands::g_execute(command); }
    // The display flags a command shows now; ~0 when none has the GUID.
    uint32_t display_flags(const GUID& command) {
        service_ptr_t<mainmenu_commands> set;
        uint32_t index = 0;
        if (!tlyn_shell::command_locator_impl::program().find_main_command(command, set, index)) return ~0u;
        zcl::stringLite name;
        uint32_t flags = 0;
        set->command_display(index, name, flags);
        return flags;
    }

    bool m_services_before;
    service_ptr_t<tam_testing::recording_playback> playback =
        new service_impl_t<tam_testing::recording_playback>();
    service_impl_single_t<tam_testing::held_queue> queue;
    service_ptr_t<tam_testing::captured_console> console =
        new service_impl_t<tam_testing::captured_console>();
    service_impl_single_t<tlyn_shell::ui_selection_manager_impl> selection;
    service_impl_single_t<tlyn_shell::ui_edit_context_manager_impl> edit_contexts;
};

} // namespace shell_test
