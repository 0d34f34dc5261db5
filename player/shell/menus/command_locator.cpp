#include "player/shell/menus/command_locator.h"

#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/ui/contextmenu.h"

namespace tlyn_shell {

namespace {

service_factory_single_ref_t<command_locator> g_command_locator_factory(command_locator_impl::program());

// The n-th main-menu command set; a registered set that cannot be made is a
// broken registry, so it ends the program.
service_ptr_t<mainmenu_commands> create_commands(std::size_t n) {
    service_ptr found;
    core_api_interface* api = g_core_api;
    if (!api || !api->create_service(found, api->find_service_class(mainmenu_commands::class_guid), n)) {
        tlyn_bug_check(TLYN_BugCheck_message("command_locator: cannot create a mainmenu_commands service"));
    }
    return static_cast<mainmenu_commands*>(found.get_ptr());
}

bool scan_set(mainmenu_commands& set, const GUID& command, uint32_t& index) {
    const uint32_t count = set.command_count();
    for (uint32_t i = 0; i < count; ++i) {
        if (set.command_guid(i) == command) {
            index = i;
            return true;
        }
    }
    return false;
}

} // namespace

command_locator_impl& command_locator_impl::program() {
    static service_impl_single_t<command_locator_impl> instance;
    return instance;
}

bool command_locator_impl::find_context_command(const GUID& command, service_ptr_t<contextmenu_item>& out,
                                                uint32_t& index) {
    core_api::ensure_main_thread();
    service_enum_t<contextmenu_item> items;
    service_ptr_t<contextmenu_item> item;
    while (items.next(item)) {
        const uint32_t count = item->item_count();
        for (uint32_t i = 0; i < count; ++i) {
            if (item->item_guid(i) == command) {
                out = item;
                index = i;
                return true;
            }
        }
    }
    return false;
}

void command_locator_impl::build_main_cache() {
    service_enum_t<mainmenu_commands> sets;
    service_ptr_t<mainmenu_commands> set;
    for (std::size_t n = 0; sets.next(set); ++n) {
        const uint32_t count = set->command_count();
        for (uint32_t i = 0; i < count; ++i)
            m_main.insert_or_assign(set->command_guid(i), std::make_pair(n, i));
    }
    m_main_built = true;
}

bool command_locator_impl::find_main_command(const GUID& command, service_ptr_t<mainmenu_commands>& out,
                                             uint32_t& index) {
    core_api::ensure_main_thread();
    if (!m_main_built) build_main_cache();
    if (auto it = m_main.find(command); it != m_main.end()) {
        service_ptr_t<mainmenu_commands> set = create_commands(it->second.first);
        const uint32_t cached = it->second.second;
        if (cached < set->command_count() && set->command_guid(cached) == command) {
            out = set;
            index = cached;
            return true;
        }
        // A dynamic set may have renumbered its commands since the cache
        // was made.
        if (scan_set(*set, command, index)) {
            out = set;
            return true;
        }
    }
    service_enum_t<mainmenu_commands> sets;
    service_ptr_t<mainmenu_commands> set;
    while (sets.next(set)) {
        if (scan_set(*set, command, index)) {
            out = set;
            return true;
        }
    }
    return false;
}

} // namespace tlyn_shell
