/*
 * Turns the registered main-menu and context-menu services into a tree of pickable actions and
 * into a lookup from an action to its name. For the tree, build_main and walk_context_group
 * descend from the root groups and append to a list the caller hands in, so a group without a
 * popup or label puts its children straight into the level above. The name table works the other
 * way, climbing from a command's group to the root and joining popup names. Both entry points
 * demand the main thread, and the type, command and sub-command stored in a leaf are what the name
 * lookup and find_action_leaf take.
 */
#include "player/shell/keyboard/action_tree.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "platform/shared/bugcheck.h"
#include "player/shell/keyboard/key_text.h"
#include "player/shell/menus/command_locator.h"
#include "player/shell/menus/context/contextmenu_groups.h"
#include "player/shell/menus/context/contextmenu_model.h"
#include "sdk/service/core_api.h"
#include "sdk/ui/contextmenu.h"
#include "sdk/ui/mainmenu.h"

namespace keyboard_shortcut_helpers {

using tlyn_shell::shortcut_action;
using tlyn_shell::shortcut_action_node;

// Inner node of the tree. The child list is public because make_inner fills it after construction.
// query_action ends in a bug check, so is_leaf has to be asked first, as find_action_leaf does.
class shortcut_action_node_impl : public shortcut_action_node {
public:
    explicit shortcut_action_node_impl(std::string name) : m_name(std::move(name)) {}
    std::size_t child_count() override { return children.size(); }
    // at() throws std::out_of_range for an index not below child_count().
    service_ptr_t<shortcut_action_node> get_child(std::size_t index) override { return children.at(index); }
    bool is_leaf() override { return false; }
    shortcut_action query_action() override {
        uBugCheck("keyboard_shortcut_helpers::shortcut_action_node_impl::query_action");
    }
    // The pointer refers to the node's own string, so it is good only while a reference keeps the
    // node alive.
    const char* get_name() override { return m_name.c_str(); }
    const char* get_description() override { return ""; }

    std::vector<service_ptr_t<shortcut_action_node>> children;

private:
    std::string m_name;
};

// Leaf that owns copies of its action and texts, so it needs nothing from the menu node or item it
// was made from.
class shortcut_action_leaf_impl : public shortcut_action_node {
public:
    shortcut_action_leaf_impl(const shortcut_action& action, std::string name, std::string description)
        : m_action(action), m_name(std::move(name)), m_description(std::move(description)) {}
    std::size_t child_count() override { return 0; }
    service_ptr_t<shortcut_action_node> get_child(std::size_t) override {
        uBugCheck("keyboard_shortcut_helpers::shortcut_action_leaf_impl::get_child");
    }
    bool is_leaf() override { return true; }
    shortcut_action query_action() override { return m_action; }
    const char* get_name() override { return m_name.c_str(); }
    const char* get_description() override { return m_description.c_str(); }

private:
    shortcut_action m_action;
    std::string m_name;
    std::string m_description;
};

} // namespace keyboard_shortcut_helpers

namespace tlyn_shell {

namespace {

using keyboard_shortcut_helpers::shortcut_action_leaf_impl;
using keyboard_shortcut_helpers::shortcut_action_node_impl;
using node_list = std::vector<service_ptr_t<shortcut_action_node>>;

// Takes the children by value, so callers move their list in and must not use it afterwards.
service_ptr_t<shortcut_action_node_impl> make_inner(std::string name, node_list children) {
    service_ptr_t<shortcut_action_node_impl> node = new service_impl_t<shortcut_action_node_impl>(std::move(name));
    node->children = std::move(children);
    return node;
}

void add_leaf(node_list& out, const shortcut_action& action, std::string name, std::string description) {
    out.push_back(new service_impl_t<shortcut_action_leaf_impl>(action, std::move(name), std::move(description)));
}

// Compares the bytes as they lie in memory, not the fields as numbers: on a little-endian machine
// a first field of 0x00000100 (bytes 00 01 00 00) sorts before 0x00000001 (bytes 01 00 00 00).
// menu_key uses it to give entries of equal priority a fixed order.
bool guid_bytes_less(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }

// ---- Main menu ----

struct main_menu_services {
    // Both maps are keyed by the parent group's GUID, so build_main finds what hangs directly
    // under a group with one lookup instead of enumerating the services again at each level.
    std::map<GUID, std::vector<service_ptr_t<mainmenu_group>>, zcl::guid_less> groups;
    std::map<GUID, std::vector<service_ptr_t<mainmenu_commands>>, zcl::guid_less> commands;

    main_menu_services() {
        service_enum_t<mainmenu_group> g;
        service_ptr_t<mainmenu_group> group;
        while (g.next(group))
            groups[group->parent_group()].push_back(group);
        service_enum_t<mainmenu_commands> c;
        service_ptr_t<mainmenu_commands> set;
        while (c.next(set))
            commands[set->parent_group()].push_back(set);
    }
};

// Sort position among siblings: lower priority first, then GUID bytes. Groups and command sets
// share this key, so they interleave by priority; a group of priority 2 comes between sets of 1
// and 3.
struct menu_key {
    uint32_t priority;
    GUID guid;
    bool operator<(const menu_key& o) const {
        if (priority != o.priority) return priority < o.priority;
        return guid_bytes_less(guid, o.guid);
    }
};

// One of the two pointers is set and the other null. build_main tests group first and then
// dereferences commands without a check, so an element with neither must not be added.
struct menu_element {
    service_ptr_t<mainmenu_group> group;
    service_ptr_t<mainmenu_commands> commands;
};

// Adds the leaves of one instantiated dynamic command. The leaves share the command's GUID and
// differ by their node's GUID as sub-command. Type 1 makes a leaf, type 0 is walked as a group,
// other types add nothing. The result says whether a leaf was added, which lets callers leave out
// empty groups.
bool walk_dynamic(mainmenu_node& node, const GUID& command, node_list& out) {
    const uint32_t type = node.node_type();
    zcl::stringLite name;
    uint32_t flags = 0;
    if (type == 1) {
        node.node_display(name, flags);
        zcl::stringLite description;
        // The text counts only when the call returns true; otherwise it is reset, so nothing left
        // in the buffer reaches the leaf.
        if (!node.node_description(description)) description.set_bounded("");
        add_leaf(out, {0, command, node.node_guid()}, name.c_str(), description.c_str());
        return true;
    }
    if (type != 0) return false;
    node.node_display(name, flags);
    node_list children;
    // A group without a name gets no node: if it holds A and B and sits under "Order", both become
    // direct children of "Order".
    node_list& target = name.is_empty() ? out : children;
    bool added = false;
    // |= evaluates the call for each valid child. A short-circuiting || would stop the walk after
    // the first child that added a leaf.
    for (std::size_t i = 0; i < node.child_count(); ++i)
        if (auto child = node.child(i); child.is_valid()) added |= walk_dynamic(*child, command, target);
    if (!name.is_empty() && added) out.push_back(make_inner(name.c_str(), std::move(children)));
    return added;
}

// Appends everything under parent to out in menu order and returns whether a leaf came of it. The
// null GUID as parent is the top of the main menu.
bool build_main(const main_menu_services& services, const GUID& parent, node_list& out, int depth = 0) {
    // Groups naming each other as parents would never end.
    if (depth > 64) return false;
    // The map does the sorting. emplace keeps the element already there when priority and GUID are
    // both equal.
    std::map<menu_key, menu_element> ordered;
    if (auto found = services.groups.find(parent); found != services.groups.end())
        for (const auto& group : found->second)
            ordered.emplace(menu_key{group->sort_priority(), group->group_guid()}, menu_element{group, {}});
    if (auto found = services.commands.find(parent); found != services.commands.end())
        for (const auto& set : found->second) {
            // A command set has no GUID of its own here, so its first command's GUID breaks ties.
            // The count is checked first so that command_guid(0) is not asked of an empty set.
            const GUID first = set->command_count() ? set->command_guid(0) : zcl::guid_null;
            ordered.emplace(menu_key{set->sort_priority(), first}, menu_element{{}, set});
        }
    bool added = false;
    for (auto& [key, element] : ordered) {
        if (element.group.is_valid()) {
            service_ptr_t<mainmenu_group_popup> popup;
            if (element.group->service_query_t(popup)) {
                node_list children;
                // For a group, key.guid is its own GUID and so the parent to look up next. The
                // popup's node is made only if a leaf was found below, so a popup holding nothing
                // but an empty popup vanishes along with it.
                if (build_main(services, key.guid, children, depth + 1)) {
                    zcl::stringLite name;
                    popup->display_name(name);
                    out.push_back(make_inner(name.c_str(), std::move(children)));
                    added = true;
                }
            } else {
                // A group that is not a popup only orders its contents: they land in the current
                // list, at the group's place among its siblings.
                added |= build_main(services, key.guid, out, depth + 1);
            }
            continue;
        }
        mainmenu_commands& set = *element.commands;
        service_ptr_t<mainmenu_commands_v2> v2;
        // When the set does not offer this interface v2 stays null, and its commands are all taken
        // as static below.
        set.service_query_t(v2);
        for (uint32_t i = 0; i < set.command_count(); ++i) {
            const GUID command = set.command_guid(i);
            if (v2.is_valid() && v2->is_command_dynamic(i)) {
                // A dynamic command gets no leaf for itself, only those for the nodes of its
                // instance; no instance means no leaf.
                if (auto node = v2->instantiate_dynamic(i); node.is_valid()) added |= walk_dynamic(*node, command, out);
                continue;
            }
            zcl::stringLite name, description;
            set.command_name(i, name);
            if (!set.command_description(i, description)) description.set_bounded("");
            // Type 0 marks the main menu, and the null sub-command means the command itself.
            add_leaf(out, {0, command, zcl::guid_null}, name.c_str(), description.c_str());
            added = true;
        }
    }
    return added;
}

// ---- Context menu ----

bool walk_context_node(contextmenu_item_node& node, uint32_t type, const GUID& item, const std::string& item_name,
                       bool root, node_list& out) {
    // Labels are asked for with an empty list, since the tree is built without a selection.
    const metadb_handle_list_t none;
    zcl::stringLite label;
    uint32_t flags = 0;
    const uint32_t kind = node.node_type();
    if (kind == contextmenu_item_node::type_group) {
        // A group that declines to give a label is dropped with its whole subtree.
        if (!node.query_display(label, flags, none, shortcut_list_caller)) return false;
        node_list children;
        node_list& target = label.is_empty() ? out : children;
        bool added = false;
        for (std::size_t i = 0; i < node.child_count(); ++i)
            if (auto* child = node.child(i)) added |= walk_context_node(*child, type, item, item_name, false, target);
        if (!label.is_empty() && added) out.push_back(make_inner(label.c_str(), std::move(children)));
        return added;
    }
    // Command nodes that are not assignable to shortcuts fall through to the final return and add
    // nothing.
    if (kind == contextmenu_item_node::type_command && node.shortcut_assignable()) {
        if (node.query_display(label, flags, none, shortcut_list_caller)) {
            zcl::stringLite description;
            if (!node.node_description(description)) description.set_bounded("");
            add_leaf(out, {type, item, node.node_guid()}, label.c_str(), description.c_str());
            return true;
        }
        // A top node that gives no label is still offered, under the item's name and with a null
        // sub-command instead of the node's GUID. Nodes further down, walked with root false, are
        // left out in the same case.
        if (root) {
            add_leaf(out, {type, item, zcl::guid_null}, item_name, "");
            return true;
        }
    }
    return false;
}

// Appends the context-menu commands under group. The type has no effect on which entries are
// visited; it is only written into the leaves, so the same model can be walked once for each type.
bool walk_context_group(const contextmenu_model& model, const GUID& group, uint32_t type, node_list& out,
                        int depth = 0) {
    if (depth > 64) return false;
    std::vector<contextmenu_entry> entries;
    ordered_children(model, group, entries);
    bool added = false;
    const metadb_handle_list_t none;
    for (const contextmenu_entry& entry : entries) {
        if (entry.kind == contextmenu_entry::popup) {
            node_list children;
            if (walk_context_group(model, entry.guid, type, children, depth + 1)) {
                zcl::stringLite name;
                contextmenu_group_display_name(entry.guid, name);
                out.push_back(make_inner(name.c_str(), std::move(children)));
                added = true;
            }
        } else if (entry.kind == contextmenu_entry::command) {
            service_ptr_t<contextmenu_item> item;
            uint32_t index = 0;
            // The lookup yields the item service and the index of the command within it, as one
            // item can hold several commands. Entries it cannot find are skipped.
            if (!command_locator_impl::program().find_context_command(entry.guid, item, index)) continue;
            zcl::stringLite name;
            item->item_name(index, name);
            auto node = item->instantiate_item(index, none, shortcut_list_caller);
            if (node) added |= walk_context_node(*node, type, entry.guid, name.c_str(), true, out);
        }
    }
    return added;
}

// ---- Names ----

struct named_entry {
    // The name answers an action with a null sub-command; subs answers the others, from
    // sub-command GUID to joined name.
    std::string name;
    std::map<GUID, std::string, zcl::guid_less> subs;
};

// Skips the separator when either side is empty: "Playback" and "Order" give "Playback / Order",
// while an empty path and "Order" give just "Order".
std::string join(const std::string& path, const std::string& name) {
    if (path.empty()) return name;
    if (name.empty()) return path;
    return path + " / " + name;
}

// A popup's name goes in front of the path of the groups below it; other
// groups add nothing.
template <typename Popup, typename Group> void prepend_popup_name(Group& group, std::string& path) {
    service_ptr_t<Popup> popup;
    if (!group.service_query_t(popup)) return;
    zcl::stringLite name;
    popup->display_name(name);
    // The path grows at the front because callers climb from the inside out: first "Order", then
    // "Playback / Order".
    path = join(name.c_str(), path);
}

std::string main_group_path(const GUID& group) {
    // GUID to group, built once a run.
    static const auto* index = [] {
        // The map is never deleted, so the group references in it last until the process ends.
        auto* map = new std::map<GUID, service_ptr_t<mainmenu_group>, zcl::guid_less>();
        service_enum_t<mainmenu_group> e;
        service_ptr_t<mainmenu_group> g;
        while (e.next(g))
            map->emplace(g->group_guid(), g);
        return map;
    }();
    std::string path;
    GUID at = group;
    // The climb ends at the null GUID. The limit of 64 steps also ends it when groups name each
    // other as parents.
    for (int depth = 0; depth < 64 && at != zcl::guid_null; ++depth) {
        auto found = index->find(at);
        // An unknown parent ends the climb but keeps the names gathered so far, whereas
        // context_group_path gives up the whole path in that case.
        if (found == index->end()) break;
        prepend_popup_name<mainmenu_group_popup>(*found->second, path);
        at = found->second->parent_group();
    }
    return path;
}

std::string context_group_path(const GUID& group) {
    std::string path;
    GUID at = group;
    for (int depth = 0; depth < 64 && at != contextmenu_groups::root; ++depth) {
        auto found = contextmenu_find_group(at);
        if (found.is_empty()) return {};
        prepend_popup_name<contextmenu_group_popup>(*found, path);
        at = found->parent_group();
    }
    return path;
}

// Records the joined name of each node in the dynamic tree, groups included. Nodes of type 2 get
// no entry, though their children are still visited. An unnamed node adds nothing to the path, and
// the first node with a given GUID keeps its entry.
void dynamic_names(mainmenu_node& node, const std::string& path, named_entry& out, int depth = 0) {
    if (depth > 64) return;
    zcl::stringLite name;
    uint32_t flags = 0;
    node.node_display(name, flags);
    const std::string here = join(path, name.c_str());
    if (node.node_type() != 2) out.subs.emplace(node.node_guid(), here);
    for (std::size_t i = 0; i < node.child_count(); ++i)
        if (auto child = node.child(i); child.is_valid()) dynamic_names(*child, here, out, depth + 1);
}

void context_names(contextmenu_item_node& node, const std::string& path, named_entry& out, int depth = 0) {
    if (depth > 64) return;
    const metadb_handle_list_t none;
    zcl::stringLite label;
    uint32_t flags = 0;
    // A node that gives no label is left out together with everything below it.
    if (!node.query_display(label, flags, none, shortcut_list_caller)) return;
    const std::string here = join(path, label.c_str());
    out.subs.emplace(node.node_guid(), here);
    for (std::size_t i = 0; i < node.child_count(); ++i)
        if (auto* child = node.child(i)) context_names(*child, here, out, depth + 1);
}

// The constructor does all the enumerating and instantiating; a lookup afterwards only reads the
// two maps and calls no menu service.
class action_names_impl : public shortcut_action_names {
public:
    action_names_impl() {
        service_enum_t<mainmenu_commands> sets;
        service_ptr_t<mainmenu_commands> set;
        while (sets.next(set)) {
            const std::string path = main_group_path(set->parent_group());
            service_ptr_t<mainmenu_commands_v2> v2;
            set->service_query_t(v2);
            for (uint32_t i = 0; i < set->command_count(); ++i) {
                const GUID command = set->command_guid(i);
                // The first set to offer a command GUID wins; checking here also avoids
                // instantiating a duplicate's dynamic tree.
                if (m_main.count(command)) continue;
                zcl::stringLite name;
                set->command_name(i, name);
                named_entry entry;
                entry.name = join(path, name.c_str());
                // Sub-command names start from the group's path, not from entry.name. With the
                // path "Playback", a root node "Order" and its child "Shuffle", subs gets
                // "Playback / Order" and "Playback / Order / Shuffle".
                if (v2.is_valid() && v2->is_command_dynamic(i))
                    if (auto node = v2->instantiate_dynamic(i); node.is_valid()) dynamic_names(*node, path, entry);
                m_main.emplace(command, std::move(entry));
            }
        }
        const metadb_handle_list_t none;
        service_enum_t<contextmenu_item> items;
        service_ptr_t<contextmenu_item> item;
        while (items.next(item)) {
            const std::string path = context_group_path(item->get_parent_group());
            for (uint32_t j = 0; j < item->item_count(); ++j) {
                const GUID guid = item->item_guid(j);
                if (m_context.count(guid)) continue;
                zcl::stringLite name;
                item->item_name(j, name);
                named_entry entry;
                entry.name = name.c_str();
                auto root = item->instantiate_item(j, none, shortcut_list_caller);
                // A lone node with a null GUID has no sub-command to look up, so the item's name
                // is enough. A lone node with a GUID of its own, or a node with children, goes
                // into subs.
                if (root && !(root->child_count() == 0 && root->node_guid() == zcl::guid_null))
                    context_names(*root, path, entry);
                m_context.emplace(guid, std::move(entry));
            }
        }
    }

    // Types 1 to 3 share one table, so the same context command has the same name under each of
    // them; type 4 and up throws. The returned pointer refers to a string in the table and is good
    // only while the table lives.
    const char* find_action_name(const shortcut_action& action) override {
        if (action.type > 3) throw zcl::exception_invalid_params();
        auto& list = action.type == 0 ? m_main : m_context;
        auto found = list.find(action.command);
        if (found == list.end()) return nullptr;
        if (action.subcommand == zcl::guid_null) return found->second.name.c_str();
        auto sub = found->second.subs.find(action.subcommand);
        return sub == found->second.subs.end() ? nullptr : sub->second.c_str();
    }

private:
    std::map<GUID, named_entry, zcl::guid_less> m_main;
    std::map<GUID, named_entry, zcl::guid_less> m_context;
};

class action_tree_service_impl : public shortcut_action_tree_service {
public:
    // Flags 7 gives four branches under the root, types 0 to 3, and flags 3 gives types 0 and 1.
    // Bit 2 is read only when bit 1 is set, so flags 4 alone gives a root without children. Unlike
    // popups, a requested branch is added even when it is empty.
    service_ptr_t<shortcut_action_node> build_action_tree(uint32_t flags) override {
        core_api::ensure_main_thread();
        node_list top;
        if (flags & 1) {
            const main_menu_services services;
            node_list main;
            build_main(services, zcl::guid_null, main);
            top.push_back(make_inner(get_shortcut_type_text(0), std::move(main)));
        }
        if (flags & 2) {
            // Built once and shared by all the types walked below, so their branches come from the
            // same model.
            const contextmenu_model model = contextmenu_model_build(true, true);
            const uint32_t last = (flags & 4) ? 3 : 1;
            for (uint32_t type = 1; type <= last; ++type) {
                node_list children;
                walk_context_group(model, contextmenu_groups::root, type, children);
                top.push_back(make_inner(get_shortcut_type_text(type), std::move(children)));
            }
        }
        return make_inner("[root]", std::move(top));
    }
    service_ptr_t<shortcut_action_names> create_action_name_table() override {
        core_api::ensure_main_thread();
        return new service_impl_t<action_names_impl>();
    }
};

// Defined ahead of the factory that refers to it, as objects in one source file are initialised in
// order. action_tree_service() hands out this same object.
service_impl_single_t<action_tree_service_impl> g_service;
service_factory_single_ref_t<shortcut_action_tree_service> g_factory(g_service);

} // namespace

shortcut_action_tree_service& action_tree_service() { return g_service; }

// The node passed in is tested too, so a leaf can be its own result. All three fields must match:
// an action of type 2 does not find the type 1 leaf of the same command.
service_ptr_t<shortcut_action_node> find_action_leaf(shortcut_action_node& node, const shortcut_action& action) {
    if (node.is_leaf()) return node.query_action() == action ? service_ptr_t<shortcut_action_node>(&node) : nullptr;
    for (std::size_t i = 0; i < node.child_count(); ++i)
        if (auto found = find_action_leaf(*node.get_child(i), action); found.is_valid()) return found;
    return nullptr;
}

} // namespace tlyn_shell
