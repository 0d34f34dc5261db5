// The View menu's standard commands: the main window's activate, hide and
// show-now-playing on the running user-interface module, the playing track
// shown in its playlist, and the always-on-top setting.
#include "player/shell/menus/main/standard_command_set.h"
#include "player/shell/menus/main/standard_groups.h"
#include "player/shell/ui/ui_module_start.h"
#include "sdk/config/config_object.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/service/core_api.h"
#include "sdk/ui/user_interface.h"

namespace tlyn_shell {

namespace {

// Each table row pairs a command's identity and texts with two callbacks, one giving its display
// flags and one running it, and the two factories at the end register each table as a set of main
// menu commands. The rows that act on the window fetch the running user-interface module anew on
// each run, so no pointer to it is kept here. The always-on-top row keeps no state of its own
// either: it reads and flips a shared configuration object.
constexpr uint32_t shift = mainmenu_display_flags::shift_only;

// Read by the user-interface module's main window.
constexpr GUID guid_always_on_top = always_on_top_object;

// Runs action on the running module; nothing without one.
template <typename F> void on_module(F action) {
    // The local pointer holds the module for the length of the action, and the test must come
    // first because the action receives a plain reference.
    service_ptr_t<user_interface> module = current_user_interface();
    if (module.is_valid()) action(*module);
}

// Both conditions must hold for the request to be dropped: once initialisation is over, a module
// that started hidden is hidden like any other.
void hide() {
    // A module started hidden is still bringing its window up: hiding now
    // would fight that start.
    if (core_api::is_initializing() && user_interface_started_hidden()) return;
    on_module([](user_interface& module) { module.hide(); });
}

constexpr standard_command g_window[] = {
    {{0x90500F09, 0xF16F, 0x415E, {0xA0, 0x47, 0xAC, 0x50, 0x45, 0xC9, 0x5F, 0xFE}},
     "Activate",
     "Activates the main window.",
     shift,
     nullptr,
     [](uint32_t) { on_module([](user_interface& module) { module.activate(); }); }},
    {{0x13C17E8D, 0x0D6F, 0x41A4, {0xB2, 0x4A, 0x59, 0x37, 0x10, 0x43, 0xE9, 0x25}},
     "Hide",
     "Hides the main window.",
     shift,
     nullptr,
     [](uint32_t) { hide(); }},
    {{0xD9473FB2, 0xBF11, 0x4BE0, {0x97, 0x2F, 0x0E, 0x43, 0xF1, 0x66, 0xA1, 0x18}},
     "Activate or hide",
     "Hides the main window when it is visible, else activates it.",
     shift,
     nullptr,
     [](uint32_t) {
         // Visibility is asked of the module at each run and not remembered here, so a window
         // shown or hidden by other means is still toggled from its present state.
         on_module([](user_interface& module) {
             if (module.is_visible())
                 module.hide();
             else
                 module.activate();
         });
     }},
    {{0x919FA72B, 0x1DF9, 0x49EE, {0xA8, 0xF1, 0xD8, 0xBA, 0x1D, 0xEA, 0xA7, 0xE9}},
     "Show now playing",
     "Shows information on the playing track.",
     shift,
     nullptr,
     [](uint32_t) { on_module([](user_interface& module) { module.show_now_playing(); }); }},
    {{0x468410E0, 0x722B, 0x4F14, {0xB6, 0x99, 0x5E, 0x5D, 0x71, 0xB2, 0xC9, 0x2C}},
     "Show now playing in playlist",
     "Shows the playing track in its playlist.",
     shift,
     nullptr,
     [](uint32_t) { playlist_helpers::show_playing_entry(*playlist_manager::get()); }},
};

constexpr standard_command g_always_on_top[] = {
    {{0x77CFBCD0, 0x98DC, 0x4015, {0xB3, 0x27, 0xD7, 0x14, 0x2C, 0x66, 0x48, 0x06}},
     "Always on top",
     "Toggles the main window's always-on-top mode.",
     0,
     [] {
         // Uses the same fallback, false, as the run callback below, so the check mark and the
         // toggle agree: when the fallback applies, the item is unchecked and a run asks for true.
         return config_object::g_get_data_bool(guid_always_on_top, false) ? mainmenu_display_flags::checked
                                                                          : 0u;
     },
     [](uint32_t) {
         config_object::g_set_data_bool(guid_always_on_top,
                                        !config_object::g_get_data_bool(guid_always_on_top, false));
     }},
};

// The set's size is taken from the table, so a new row needs no change here.
service_factory_single_t<standard_command_set<std::size(g_window)>, mainmenu_commands>
    g_window_set(g_window, standard_groups::view, 0x80000000u, "window commands: index out of range");
// Separate from the window commands because a set carries one group and one priority: this one
// goes into view_first at 0, the other into view at 0x80000000.
service_factory_single_t<standard_checked_set<std::size(g_always_on_top)>, mainmenu_commands>
    g_always_on_top_set(g_always_on_top, standard_groups::view_first, 0u,
                        "always on top: index out of range", always_on_top_listeners());

} // namespace

} // namespace tlyn_shell
