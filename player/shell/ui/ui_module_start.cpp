/*
 * Picks the user-interface module for this session, starts it and holds the state that depends on
 * it. user_interface_startup_impl leads into user_interface_init, which checks for duplicates,
 * chooses a module, binds its configuration manager, settles media keys and then calls the
 * module's own start; the module goes into g_current once it has returned a window. Requests for
 * the ui_config_manager class are answered from g_manager while one is bound, else from the
 * built-in fallback. The list of known modules relies on one order, zcl::guid_less, for storing,
 * comparing and searching.
 */
#include "player/shell/ui/ui_module_start.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>

#include "foundation/zcl/stringLite.h"
#include "platform/shared/bugcheck.h"
#include "platform/shared/crash_info.h"
#include "player/core/startup/app_exceptions.h"
#include "player/core/startup/startup_state.h"
#include "player/core/system/media_controls.h"
#include "player/core/system/media_keys.h"
#include "player/shell/res/strings.h"
#include "player/shell/ui/status_text_routing.h"
#include "player/shell/ui/ui_config_fallback.h"
#include "player/shell/ui/ui_module_dialog.h"
#include "sdk/config/cfg_var.h"
#include "sdk/service/component.h"
#include "sdk/service/console.h"
#include "sdk/threads/main_thread_calls.h"

namespace tlyn_shell {

namespace {

// A module of this GUID that lacks user_interface_v2 handles media keys on
// its own.
constexpr GUID module_with_own_media_keys = {
    0xF12D0A24, 0xA8A4, 0x4618, {0x96, 0x59, 0x6F, 0x66, 0xDE, 0x06, 0x75, 0x24}};

config_blob_value
    cfg_ui_module({0x094A28DA, 0xC6E8, 0x4392, {0xBA, 0xF1, 0xAD, 0x0F, 0x29, 0xE5, 0xB3, 0x03}},
                  &standard_user_interface_guid, sizeof(GUID));
config_blob_value
    cfg_known_ui_modules({0xAD13B1D4, 0xA6F7, 0x425E, {0xA9, 0x3B, 0x2A, 0x3C, 0x7D, 0xC3, 0x7A, 0x93}});
// Shared for reading and searching the list, alone for replacing it.
std::shared_mutex g_known_lock;

// Main thread.
service_ptr_t<user_interface> g_current;
// user_interface_shutdown leaves this set; reset_ui_module_state clears it.
bool g_started_hidden = false;

std::mutex g_manager_lock; // guards g_manager, which any thread may ask for
service_ptr_t<ui_config_manager> g_manager;

void set_config_manager(service_ptr_t<ui_config_manager> manager) {
    // Declared outside the block so that its destructor runs after the unlock. Releasing the last
    // reference may run the manager's own code, and a call to ui_module_config_manager() from
    // there would deadlock on this non-recursive mutex.
    service_ptr_t<ui_config_manager> old;
    {
        std::lock_guard<std::mutex> guard(g_manager_lock);
        old = std::move(g_manager);
        g_manager = std::move(manager);
    }
    // The earlier manager is released outside the lock.
}

// The factory of the ui_config_manager class: the bound manager, or the
// built-in fallback before one is bound.
class ui_config_manager_factory final : public service_factory_base {
public:
    ui_config_manager_factory() : service_factory_base(ui_config_manager::class_guid) {}
    void instance_create(service_ptr& out) override {
        service_ptr_t<ui_config_manager> bound = ui_module_config_manager();
        if (bound.is_valid()) {
            out = bound;
            return;
        }
        service_ptr_t<ui_config_manager> fallback(&builtin_ui_config_fallback());
        out = fallback;
    }
};
ui_config_manager_factory g_ui_config_manager_factory;

class core_media_keys final : public ui_media_keys {
public:
    void start_bridge() override { tlyn_core::initialize_UVC(); }
    // The desktop has no shell events to register for: media keys reach the
    // program as application commands of the main window.
    void register_shell_hook() override {}
    bool bridge_enabled() override { return tlyn_core::uvc_enabled(); }
};

// Not owned: an object set here must outlive its use, including the queued call in
// set_up_media_keys. Null selects the core's actions.
ui_media_keys* g_media_keys = nullptr;

ui_media_keys& media_keys() {
    static core_media_keys core;
    return g_media_keys ? *g_media_keys : core;
}

// The monotonic clock keeps a change of the system time from distorting a measured span.
double monotonic_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Has to run before choose_module: find_user_interface stops at the first match, so a second
// module with the same GUID could not be reached by it. The exception names the later of the two.
void check_duplicates() {
    std::set<GUID, zcl::guid_less> seen;
    service_enum_t<user_interface> modules;
    service_ptr_t<user_interface> module;
    while (modules.next(module)) {
        if (!seen.insert(module->get_guid()).second)
            throw exception_messagebox(std::string(res::ui_duplicated_prefix) + module->get_name() +
                                       res::ui_duplicated_suffix);
    }
}

// Safe mode takes the standard module or fails, without asking or touching the settings. Otherwise
// each fallback is written back for the next start. Example: X is stored but gone, and the
// standard module is absent; the setting becomes the standard GUID, then the GUID of the first
// registered module, which is returned.
service_ptr_t<user_interface> choose_module() {
    service_ptr_t<user_interface> module;
    if (tlyn_core::g_startup_state().safe_mode) {
        if (!find_user_interface(standard_user_interface_guid, module))
            throw exception_messagebox(res::ui_no_component);
        return module;
    }
    // Comes before cfg_ui_module_get because the question may store a new choice.
    if (!check_new_modules()) throw exception_shutdownrequest(res::ui_aborted);
    if (find_user_interface(cfg_ui_module_get(), module)) return module;
    cfg_ui_module_set(standard_user_interface_guid);
    if (find_user_interface(cfg_ui_module_get(), module)) return module;
    if (!first_user_interface(module)) throw exception_messagebox(res::ui_no_component);
    cfg_ui_module_set(module->get_guid());
    return module;
}

service_ptr_t<ui_config_manager> module_config_manager(const service_ptr_t<user_interface>& module) {
    service_ptr_t<user_interface_v3> v3;
    if (!module->service_query_t(v3)) {
        service_ptr_t<user_interface> standard;
        if (!find_user_interface(standard_user_interface_guid, standard)) uBugCheck("init_config_manager");
        service_query_forced(v3, standard);
    }
    return v3->create_config_manager();
}

// "UI: " and the module's name, with the version of the component of the
// very same name when there is one.
std::string crash_report_line(const service_ptr_t<user_interface>& module) {
    const std::string name = module->get_name();
    std::string line = "UI: " + name;
    service_enum_t<componentversion> versions;
    service_ptr_t<componentversion> entry;
    while (versions.next(entry)) {
        zcl::stringLite component;
        entry->get_component_name(component);
        // The comparison is exact: a component "Foo" gives no version to a module "Foo UI". For a
        // module "Foo" and version 1.2 the line reads "UI: Foo 1.2".
        if (name != component.c_str()) continue;
        zcl::stringLite version;
        entry->get_component_version(version);
        line += " ";
        line += version.c_str();
        break;
    }
    return line;
}

// There are three outcomes. A v2 module that handles media keys, or an older one with the GUID
// above, leaves the core nothing to do. A v2 module that handles transport controls but not keys
// rules out the bridge, so the shell hook is registered. In the remaining cases the bridge is
// started if enabled, with the hook as the alternative.
void set_up_media_keys(const service_ptr_t<user_interface>& module) {
    bool core_media_keys = true;
    bool may_use_transport_controls = true;
    service_ptr_t<user_interface_v2> v2;
    if (module->service_query_t(v2)) {
        const bool keys = v2->query_capability(capability_handles_media_keys);
        const bool transport = v2->query_capability(capability_handles_transport_controls);
        core_media_keys = !keys;
        may_use_transport_controls = !keys && !transport;
    } else if (module->get_guid() == module_with_own_media_keys) {
        core_media_keys = false;
        may_use_transport_controls = false;
    }
    if (!core_media_keys) return;
    // Every desktop this runs on has the media controls the bridge needs.
    ui_media_keys& keys = media_keys();
    // The queued call looks up media_keys() when it runs, so a set_ui_media_keys call in between
    // decides which object starts the bridge.
    if (may_use_transport_controls && keys.bridge_enabled())
        tlyn::postToMainThread([] { media_keys().start_bridge(); });
    else
        keys.register_shell_hook();
}

} // namespace

GUID cfg_ui_module_get() {
    tlyn::memBlock::ptr block = cfg_ui_module.get();
    GUID module{};
    if (block.is_valid() && block->size() == sizeof(GUID)) std::memcpy(&module, block->data(), sizeof(GUID));
    return module;
}

void cfg_ui_module_set(const GUID& module) {
    cfg_ui_module.set_if_changed(&module, sizeof(GUID));
}

std::vector<GUID> cfg_known_ui_modules_get() {
    std::shared_lock<std::shared_mutex> guard(g_known_lock);
    std::vector<GUID> modules;
    tlyn::memBlock::ptr block = cfg_known_ui_modules.get();
    if (block.is_empty()) return modules;
    // Bytes after the last full GUID are dropped: a 40-byte block gives 40 / 16 = 2 entries and 32
    // copied bytes.
    modules.resize(block->size() / sizeof(GUID));
    if (!modules.empty()) std::memcpy(modules.data(), block->data(), modules.size() * sizeof(GUID));
    return modules;
}

// Searches a private copy, so the lock is no longer held by then. The search needs the guid_less
// order, which cfg_known_ui_modules_set leaves to its caller.
bool cfg_known_ui_modules_has(const GUID& module) {
    const std::vector<GUID> modules = cfg_known_ui_modules_get();
    return std::binary_search(modules.begin(), modules.end(), module, zcl::guid_less());
}

void cfg_known_ui_modules_set(const std::vector<GUID>& modules) {
    std::unique_lock<std::shared_mutex> guard(g_known_lock);
    cfg_known_ui_modules.set_if_changed(modules.data(), modules.size() * sizeof(GUID));
}

// On false, out keeps its earlier value.
bool find_user_interface(const GUID& module, service_ptr_t<user_interface>& out) {
    service_enum_t<user_interface> modules;
    service_ptr_t<user_interface> candidate;
    while (modules.next(candidate)) {
        if (candidate->get_guid() == module) {
            out = std::move(candidate);
            return true;
        }
    }
    return false;
}

bool first_user_interface(service_ptr_t<user_interface>& out) {
    service_enum_t<user_interface> modules;
    return modules.next(out);
}

bool check_new_modules() {
    std::vector<GUID> installed;
    {
        service_enum_t<user_interface> modules;
        service_ptr_t<user_interface> module;
        while (modules.next(module))
            installed.push_back(module->get_guid());
    }
    std::sort(installed.begin(), installed.end(), zcl::guid_less());
    const std::vector<GUID> known = cfg_known_ui_modules_get();
    // Both lists are in guid_less order, so plain equality tells whether the same modules are
    // installed as before.
    if (installed == known) return true;
    // A single module leaves nothing to choose. Known {A, B} and installed {A, C}: C is new, so
    // the user is asked. Known {A, B} and installed {A}: no question, and the list shrinks to {A},
    // so B counts as new if it returns.
    if (installed.size() > 1) {
        const bool any_new = std::any_of(installed.begin(), installed.end(), [&](const GUID& module) {
            return !std::binary_search(known.begin(), known.end(), module, zcl::guid_less());
        });
        // A cancel returns before the list is stored, so the same modules raise the question again
        // at the next start.
        if (any_new && ask_ui_module(nullptr) != 1) return false;
    }
    cfg_known_ui_modules_set(installed);
    return true;
}

core_window_handle user_interface_init(uint32_t flags) {
    // Taken before the choice, so the reported time includes any wait for the user's answer.
    const double started = monotonic_seconds();
    check_duplicates();
    service_ptr_t<user_interface> module = choose_module();

    // Bound before the module starts, so that its windows can already ask
    // for colours.
    set_config_manager(module_config_manager(module));

    {
        const std::string line = crash_report_line(module);
        uPrintCrashInfo_AddEnvironmentInfo(line.c_str());
    }

    set_up_media_keys(module);

    core_window_handle window;
    {
        uCallStackTracker label("user_interface::init");
        service_ptr_t<user_interface_v4> v4;
        // init takes no flags, so a module without v4 cannot be told to start hidden and
        // g_started_hidden is left alone.
        if (module->service_query_t(v4)) {
            window = v4->init_ex(tlyn_core::main_window_hook, flags);
            if ((flags & user_interface_flags::hide) != 0) g_started_hidden = true;
        } else {
            window = module->init(tlyn_core::main_window_hook);
        }
    }
    if (!window) throw exception_messagebox(res::ui_init_failed);

    // Set after the window check, so current_user_interface() does not return a module that is
    // still starting or has failed to start.
    g_current = std::move(module);
    // Overrides made while the module was starting reach its status area now.
    status_text_routing().push();
    char seconds[64];
    std::snprintf(seconds, sizeof(seconds), "%.6f", monotonic_seconds() - started);
    console_broadcast((std::string(res::ui_initialized_in) + seconds).c_str());
    return window;
}

void user_interface_shutdown() {
    // Emptied before the module's shutdown runs, so a second call, even from inside that shutdown,
    // finds nothing to do. The local reference is held until the manager has been unbound.
    service_ptr_t<user_interface> module = std::move(g_current);
    if (module.is_empty()) return;
    module->shutdown();
    // The manager may live in the module's library, which is unloaded with
    // the other components after this: a reference kept until the process
    // ends would be released into code that is gone.
    set_config_manager({});
}

service_ptr_t<user_interface> current_user_interface() {
    return g_current;
}

bool user_interface_started_hidden() {
    return g_started_hidden;
}

service_ptr_t<ui_config_manager> ui_module_config_manager() {
    std::lock_guard<std::mutex> guard(g_manager_lock);
    return g_manager;
}

// The stored settings and g_media_keys are not touched.
void reset_ui_module_state() {
    g_current.release();
    g_started_hidden = false;
    set_config_manager({});
}

void set_ui_media_keys(ui_media_keys* keys) {
    g_media_keys = keys;
}

namespace {

// The core's start-up step. A program without any module whose profile
// never knew one runs without a main window, as it did before modules
// existed; once a module was seen, its absence is the failure it is.
class user_interface_startup_impl : public user_interface_startup {
public:
    core_window_handle init(uint32_t flags) override {
        // With no module and an empty known list, the empty handle is returned. With no module but
        // known {A}, user_interface_init runs and choose_module throws.
        if (service_enum_t<user_interface>().count() == 0 && cfg_known_ui_modules_get().empty()) return {};
        return user_interface_init(flags);
    }
    void shutdown() override { user_interface_shutdown(); }
};

service_factory_single_t<user_interface_startup_impl> g_user_interface_startup_factory;

} // namespace

} // namespace tlyn_shell
