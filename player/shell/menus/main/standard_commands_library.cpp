// The Library menu's standard commands on the media library manager: its
// preferences page and a rescan of the watched folders. Neither runs in safe
// mode, where the library's components are not loaded.
#include "player/core/startup/startup_state.h"
#include "player/shell/menus/main/standard_command_set.h"
#include "player/shell/menus/main/standard_groups.h"
#include "sdk/metadb/library_manager.h"

namespace tlyn_shell {

namespace {

bool safe_mode() {
    return tlyn_core::g_startup_state().safe_mode.load();
}

constexpr uint32_t disabled = mainmenu_display_flags::disabled;

constexpr standard_command g_library[] = {
    {{0xA305602D, 0x4716, 0x4FC2, {0x91, 0x57, 0xC6, 0x33, 0x9C, 0x4B, 0x1C, 0xE9}},
     "Configure",
     "Opens the media library preferences page.",
     0,
     [] { return safe_mode() ? disabled : 0u; },
     [](uint32_t) {
         if (!safe_mode()) library_manager::get()->show_preferences();
     }},
    {{0xB21D432E, 0xB14D, 0x4C8D, {0xAF, 0xDA, 0x0F, 0x45, 0xC7, 0xB6, 0x22, 0x26}},
     "Rescan folders",
     "Rescans the watched folders to add new files and drop deleted ones.",
     mainmenu_display_flags::shift_only,
     [] {
         service_ptr_t<library_manager> library;
         const bool enabled = !safe_mode() && std_api_try_get(library) && library->is_library_enabled();
         return enabled ? 0u : disabled;
     },
     [](uint32_t) {
         if (!safe_mode()) library_manager::get()->rescan();
     }},
};

service_factory_single_t<standard_command_set<std::size(g_library)>, mainmenu_commands>
    g_library_set(g_library, standard_groups::library_last, 0x80000000u,
                  "library commands: index out of range");

} // namespace

} // namespace tlyn_shell
