#include "sdk/ui/menu_helpers.h"

#include <cstring>
#include <memory>
#include <string>
#include <set>
#include <vector>

#include "foundation/zcl/guid.h"
#include "platform/shared/crash_info.h"
#include "platform/shared/text.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/playback/playback_control.h"
#include "sdk/playlist/playlist.h"
#include "sdk/playlist/playlist_helpers.h"

namespace {

// A command set and one of its commands, in registry order.
template <typename F> bool for_each_command(F&& visit) {
    service_enum_t<mainmenu_commands> commands;
    service_ptr_t<mainmenu_commands> set;
    while (commands.next(set)) {
        const uint32_t count = set->command_count();
        for (uint32_t i = 0; i < count; ++i) {
            if (visit(*set, i)) return true;
        }
    }
    return false;
}

bool group_is_popup(mainmenu_group& group, zcl::stringLite& name) {
    service_ptr_t<mainmenu_group_popup> popup;
    if (!group.service_query_t(popup)) return false;
    service_ptr_t<mainmenu_group_popup_v2> v2;
    if (popup->service_query_t(v2) && !v2->is_popup()) return false;
    popup->display_name(name);
    return true;
}

service_ptr_t<mainmenu_group> find_group(const GUID& guid) {
    service_enum_t<mainmenu_group> groups;
    service_ptr_t<mainmenu_group> group;
    while (groups.next(group)) {
        if (group->group_guid() == guid) return group;
    }
    return {};
}

} // namespace

namespace menu_helpers {

zcl::stringLite mainmenu_group_path(const GUID& group) {
    std::vector<zcl::stringLite> names;
    // Groups name their parents freely; a loop among them must not hang us.
    std::set<GUID, zcl::guid_less> seen;
    GUID at = group;
    while (at != zcl::guid_null && seen.insert(at).second) {
        service_ptr_t<mainmenu_group> found = find_group(at);
        if (found.is_empty()) break;
        zcl::stringLite name;
        if (group_is_popup(*found, name)) names.push_back(std::move(name));
        at = found->parent_group();
    }
    zcl::stringLite path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!path.is_empty()) path += "/";
        path += *it;
    }
    return path;
}

zcl::stringLite mainmenu_command_path(mainmenu_commands& commands, uint32_t index) {
    zcl::stringLite path = mainmenu_group_path(commands.parent_group());
    zcl::stringLite name;
    commands.command_name(index, name);
    if (!path.is_empty()) path += "/";
    path += name;
    return path;
}

bool run_command(const GUID& command, const GUID& sub, const metadb_handle_list_t& tracks, const GUID& caller) {
    if (tracks.get_count() == 0) return false;
    service_ptr_t<contextmenu_item> item;
    uint32_t index = 0;
    if (!find_context_command(command, item, index)) return false;
    uCallStackTracker tracker("menu_helpers::run_command(), by GUID");
    item->execute_by_guid(index, sub, tracks, caller);
    return true;
}

bool run_command_on_playlist_selection(const GUID& command, const GUID& sub) {
    metadb_handle_list_t tracks;
    playlist_manager::ptr manager;
    if (std_api_try_get(manager)) playlist_helpers::active_items_selected(*manager, tracks);
    return run_command(command, sub, tracks, contextmenu_caller::active_playlist_selection);
}

bool run_command_on_playing_track(const GUID& command, const GUID& sub) {
    metadb_handle_ptr playing;
    if (!service_get_checked<playback_control>()->get_now_playing(playing) || playing.is_empty()) return false;
    metadb_handle_list_t tracks;
    tracks.add_item(playing);
    return run_command(command, sub, tracks, contextmenu_caller::now_playing);
}

bool lookup_command_path(const char* path, service_ptr_t<contextmenu_item>& item, uint32_t& index) {
    service_enum_t<contextmenu_item> items;
    service_ptr_t<contextmenu_item> candidate;
    while (items.next(candidate)) {
        const uint32_t count = candidate->item_count();
        for (uint32_t i = 0; i < count; ++i) {
            zcl::stringLite full, name;
            candidate->item_default_path(i, full);
            candidate->item_name(i, name);
            if (!full.is_empty()) full += "/";
            full += name;
            if (stricmp_utf8(full.c_str(), path) == 0) {
                item = candidate;
                index = i;
                return true;
            }
        }
    }
    return false;
}

namespace {

// Walks the shown command nodes below node; whole_path decides whether the
// node's full path or its label is compared.
bool find_node(contextmenu_item_node& node, const std::string& prefix, const char* path, bool whole_path,
               const metadb_handle_list_t& tracks, const GUID& caller, GUID& sub) {
    for (std::size_t i = 0; i < node.child_count(); ++i) {
        contextmenu_item_node* child = node.child(i);
        if (!child) continue;
        zcl::stringLite label;
        uint32_t flags = 0;
        if (!child->query_display(label, flags, tracks, caller)) continue;
        const std::string full = prefix + "/" + label.c_str();
        if (child->node_type() == contextmenu_item_node::type_group) {
            if (find_node(*child, full, path, whole_path, tracks, caller, sub)) return true;
            continue;
        }
        if (child->node_type() != contextmenu_item_node::type_command) continue;
        if (stricmp_utf8((whole_path ? full : std::string(label.c_str())).c_str(), path) == 0) {
            sub = child->node_guid();
            return true;
        }
    }
    return false;
}

} // namespace

bool lookup_command_node_path(const char* path, const metadb_handle_list_t& tracks, const GUID& caller,
                              GUID& command, GUID& sub) {
    for (const bool whole_path : {true, false}) {
        service_enum_t<contextmenu_item> items;
        service_ptr_t<contextmenu_item> candidate;
        while (items.next(candidate)) {
            const uint32_t count = candidate->item_count();
            for (uint32_t i = 0; i < count; ++i) {
                std::unique_ptr<contextmenu_item_node_root> root = candidate->instantiate_item(i, tracks, caller);
                if (!root) continue;
                zcl::stringLite full, name;
                candidate->item_default_path(i, full);
                candidate->item_name(i, name);
                if (!full.is_empty()) full += "/";
                full += name;
                if (find_node(*root, full.c_str(), path, whole_path, tracks, caller, sub)) {
                    command = candidate->item_guid(i);
                    return true;
                }
            }
        }
    }
    return false;
}

bool lookup_command_path_guid(const char* path, GUID& out) {
    service_ptr_t<contextmenu_item> item;
    uint32_t index = 0;
    if (!lookup_command_path(path, item, index)) return false;
    out = item->item_guid(index);
    return true;
}

} // namespace menu_helpers

bool find_context_command(const GUID& command, service_ptr_t<contextmenu_item>& item, uint32_t& index) {
    return command_locator::get()->find_context_command(command, item, index);
}

bool find_main_command(const GUID& command, service_ptr_t<mainmenu_commands>& commands, uint32_t& index) {
    return command_locator::get()->find_main_command(command, commands, index);
}

bool run_main_command(const GUID& command) {
    service_ptr_t<mainmenu_commands> commands;
    uint32_t index = 0;
    if (!find_main_command(command, commands, index)) return false;
    commands->execute_command(index, {});
    return true;
}

bool mainmenu_commands::g_execute(const GUID& command, service_ptr callback) {
    service_ptr_t<mainmenu_commands> owner;
    uint32_t index = 0;
    if (!command_locator::get()->find_main_command(command, owner, index)) return false;
    owner->execute_command(index, std::move(callback));
    return true;
}

void tlyn::runCmdDeferred(const GUID& command) {
    static constexpr GUID stop = {0xC3378028, 0x165F, 0x4374, {0x96, 0x6C, 0x2F, 0xA2, 0xE0, 0xFC, 0xD3, 0xA8}};
    postToMainThread([command] {
        if (command == stop)
            playback_control_internal::get()->smart_stop();
        else
            mainmenu_commands::g_execute(command);
    });
}

bool mainmenu_commands::g_find_by_name(const char* name, GUID& out) {
    const auto take = [&out](mainmenu_commands& set, uint32_t i) {
        out = set.command_guid(i);
        return true;
    };
    const bool by_name = for_each_command([&](mainmenu_commands& set, uint32_t i) {
        zcl::stringLite candidate;
        set.command_name(i, candidate);
        return stricmp_utf8(candidate.c_str(), name) == 0 && take(set, i);
    });
    if (by_name) return true;
    // Only a text with a separator can be a path; plain names were tried.
    if (!std::strchr(name, '/')) return false;
    return for_each_command([&](mainmenu_commands& set, uint32_t i) {
        return stricmp_utf8(menu_helpers::mainmenu_command_path(set, i).c_str(), name) == 0 && take(set, i);
    });
}

namespace {

bool execute_node(mainmenu_node& node, const GUID& sub, const service_ptr& callback) {
    switch (node.node_type()) {
    case mainmenu_node::type_command:
        if (node.node_guid() != sub) return false;
        node.execute(callback);
        return true;
    case mainmenu_node::type_group: {
        const std::size_t count = node.child_count();
        for (std::size_t i = 0; i < count; ++i) {
            service_ptr_t<mainmenu_node> child = node.child(i);
            if (child.is_valid() && execute_node(*child, sub, callback)) return true;
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace

bool mainmenu_commands_v2::execute_dynamic(uint32_t index, const GUID& sub, service_ptr callback) {
    service_ptr_t<mainmenu_node> root = instantiate_dynamic(index);
    return root.is_valid() && execute_node(*root, sub, callback);
}

bool run_main_menu_command_91E349DA() {
    static constexpr GUID command = {
        0x91E349DA, 0x8800, 0x42E5, {0xBC, 0x8C, 0xF3, 0xA9, 0x25, 0x77, 0xAE, 0x84}};
    return mainmenu_commands::g_execute(command);
}
