// Choosing and starting the user-interface module: the duplicate check, the
// choice (the stored module, the standard one, the first one; the question
// when modules appear that this profile never saw), the configuration
// manager binding, the crash-report line, who handles media keys, and the
// module's own start. Also the state every other UI-wide service reads: the
// running module, the started-hidden flag and the module's configuration
// manager.
//
// Main thread, except where an operation says otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/ui/user_interface.h"

namespace tlyn_shell {

// ---- Settings ----

// cfg_ui_module: the 16 bytes of the chosen module's GUID in memory order;
// a stored block of any other length reads as the null GUID. Any thread.
GUID cfg_ui_module_get();
void cfg_ui_module_set(const GUID& module);

// cfg_known_ui_modules: the GUIDs of the modules this profile has seen,
// sorted by their 16 bytes. Readers share its lock; replacing the contents
// takes it alone. Any thread.
std::vector<GUID> cfg_known_ui_modules_get();
// True when module is in the list (searched by halving).
bool cfg_known_ui_modules_has(const GUID& module);
// modules must be sorted.
void cfg_known_ui_modules_set(const std::vector<GUID>& modules);

// ---- Lookups ----

// The first module, in the registry's order, whose get_guid is module.
bool find_user_interface(const GUID& module, service_ptr_t<user_interface>& out);
// The first module in the registry's order; false when there is none.
bool first_user_interface(service_ptr_t<user_interface>& out);
// Compares the installed modules with cfg_known_ui_modules. When more than
// one is installed and one of them is new, asks the user to choose (dialog
// 224); false when the user cancelled, leaving the list as it was.
// Otherwise stores the installed list and returns true.
bool check_new_modules();

// ---- Start and end ----

// Chooses, binds and starts the module with the start-up flags
// (user_interface_flags) and returns its main window, never an empty one.
// Throws exception_messagebox (duplicate module, no module, a failed
// start), exception_shutdownrequest (the user cancelled the choice) and what
// the module throws. A module without user_interface_v3 takes the standard
// module's configuration manager; without the standard module that is the
// fatal check "init_config_manager".
core_window_handle user_interface_init(uint32_t flags);
// The running module's shutdown, then its release and the release of its
// configuration manager (the class serves the fallback again); nothing when
// no module runs.
void user_interface_shutdown();

// ---- State ----

// The running module; empty before a successful start and after shutdown.
service_ptr_t<user_interface> current_user_interface();
// Set when the module was started through init_ex with the hide flag.
bool user_interface_started_hidden();
// The module's configuration manager once a start has bound it; empty
// before and after the module's shutdown. Any thread.
service_ptr_t<ui_config_manager> ui_module_config_manager();

// ---- Seams ----

// Drops the running module (without its shutdown), the started-hidden flag
// and the bound configuration manager, as a process that never started a
// module. For tests.
void reset_ui_module_state();

// What the core does about media keys once the module is chosen.
class ui_media_keys {
public:
    virtual ~ui_media_keys() = default;
    // Queues the start of the desktop's media-controls bridge to the main
    // thread.
    virtual void start_bridge() = 0;
    // Registers the core's hidden window for the desktop's shell events.
    virtual void register_shell_hook() = 0;
    // "core.useUVC".
    virtual bool bridge_enabled() = 0;
};
// The actions in use; null restores the core's.
void set_ui_media_keys(ui_media_keys* keys);

} // namespace tlyn_shell
