#include "player/shell/menus/main/mainmenu_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "foundation/zcl/exceptions.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/state.h"
#include "player/shell/menus/command_locator.h"
#include "sdk/service/core_api.h"
#include "sdk/ui/keyboard_shortcut.h"

namespace tlyn_shell {

namespace {

shift_state_query g_shift_state_query = nullptr;

service_factory_t<mainmenu_builder_impl, mainmenu_builder> g_mainmenu_builder_factory;

using item_ptr = service_ptr_t<mainmenu_tree_item_impl>;

item_ptr make_item(int type) {
    item_ptr item = new service_impl_t<mainmenu_tree_item_impl>();
    item->m_type = type;
    return item;
}

// Appends a tab and the key text of the main-menu shortcut bound to the
// command (or its dynamic node sub) when the build asks for shortcut texts;
// with show_shortcuts_global only global bindings count.
void append_shortcut_text(zcl::stringLite& name, const GUID& command, const GUID& sub, uint32_t flags) {
    using namespace mainmenu_build_flags;
    if (!(flags & (show_shortcuts | show_shortcuts_global))) return;
    zcl::stringLite key;
    // The name changes only when a key is found, so an unbound command gets no stray tab. Static
    // commands pass the zero GUID as sub, dynamic ones the GUID of their node.
    if (std_api_get<keyboard_shortcut_service>()->describe_key_for_action(
            command, sub, key, keyboard_shortcut_type::main, (flags & show_shortcuts_global) != 0)) {
        name += "\t";
        name += key;
    }
}

// 0: nothing visible; 1: only disabled items; 2: at least one enabled item.
enum visibility : int { vis_none = 0, vis_disabled = 1, vis_enabled = 2 };

// The values are ordered so that std::max over the children gives the state of a whole group:
// greyed items alone make 1, and one enabled item among them makes 2.
int visibility_of(uint32_t flags) {
    return (flags & mainmenu_display_flags::disabled) ? vis_disabled : vis_enabled;
}

// A separator never opens a popup and never follows another one.
void add_pending_separator(mainmenu_tree_item_impl& parent, bool& pending) {
    // The request is used up even when no separator is made. With A already in the parent, an
    // inline group of B and C, and then D, the result is A, separator, B, C, separator, D.
    if (pending && !parent.m_children.empty() &&
        parent.m_children.back()->m_type != mainmenu_tree_item::type_separator) {
        parent.m_children.push_back(make_item(mainmenu_tree_item::type_separator));
    }
    pending = false;
}

bool shows(uint32_t display_flags, uint32_t build_flags) {
    return !(display_flags & mainmenu_display_flags::shift_only) ||
           (build_flags & mainmenu_build_flags::shift_held);
}

// Win32-style menus read a single "&" as an access-key marker.
std::string escape_ampersands(const char* name) {
    // Every ampersand is doubled without regard to its neighbours: "A & B" becomes "A && B", and a
    // pair becomes four. The name must not be null, as its first character is read at once.
    std::string out;
    for (const char* p = name; *p; ++p) {
        out += *p;
        if (*p == '&') out += '&';
    }
    return out;
}

} // namespace

void set_shift_state_query(shift_state_query query) {
    g_shift_state_query = query;
}

// GetKeyState sets the top bit of its result while the key is down, hence the test for a negative
// value. An installed query replaces this entirely, including the check for window state.
bool shift_state_held() {
    if (g_shift_state_query) return g_shift_state_query();
    // A thread without windows has no keyboard state: nothing is held.
    return ui::detail::state_if_any() && ui::GetKeyState(ui::VK_SHIFT) < 0;
}

// Sort key of groups and command sets: priority as an unsigned number, then
// the 16 GUID bytes in memory order.
struct sort_key {
    uint32_t priority = 0;
    GUID guid = zcl::guid_null;

    friend bool operator<(const sort_key& a, const sort_key& b) {
        if (a.priority != b.priority) return a.priority < b.priority;
        return zcl::guid_compare(a.guid, b.guid) < 0;
    }
};

// The node of a dynamic command's sub-tree as the identifier walk saw it, so
// that production does not depend on nodes handing out the same children
// twice.
struct dynamic_node {
    service_ptr_t<mainmenu_node> node;
    std::vector<dynamic_node> children;
    // Set for command nodes only. 0 is also the first identifier a build hands out, so it can't be
    // read as "none".
    uint32_t id = 0;
    bool skipped = false;
    // Not made: a top-level-only build leaves out what popups hold.
    bool unmade = false;
};

// Covers the commands from first up to but not including end: a whole set, or a single command
// when the root is a command. Each index lands in exactly one of the two maps, and production
// relies on that when it looks up a static identifier with at().
struct mainmenu_builder_impl::set_node {
    service_ptr_t<mainmenu_commands> commands;
    sort_key key;
    uint32_t first = 0;
    uint32_t end = 0;
    // Dynamic commands by index, with the identifiers of their command nodes.
    std::map<uint32_t, dynamic_node> dynamic_roots;
    // Static commands: index to identifier.
    std::map<uint32_t, uint32_t> ids;
};

struct mainmenu_builder_impl::group_node {
    service_ptr_t<mainmenu_group> group;
    sort_key key;
    bool popup = false;
    zcl::stringLite name;
    // Exactly one of group and set is filled. The key is a copy of that node's own key, which lets
    // groups and sets be sorted together in one list.
    struct child {
        sort_key key;
        std::shared_ptr<group_node> group;
        std::shared_ptr<set_node> set;
    };
    std::vector<child> children;
};

// Orders entries by their parent GUID, for equal_range with a bare GUID.
struct parent_order {
    template <typename E> bool operator()(const E& e, const GUID& g) const {
        return zcl::guid_compare(e.parent, g) < 0;
    }
    template <typename E> bool operator()(const GUID& g, const E& e) const {
        return zcl::guid_compare(g, e.parent) < 0;
    }
};

// Works for one build. The flags, the base and the identifier map must be set before collect()
// runs and the make functions are called, and the produce functions need the nodes those leave
// behind.
struct mainmenu_builder_impl::build_state {
    struct group_entry {
        GUID guid;
        GUID parent;
        service_ptr_t<mainmenu_group> group;
    };
    struct set_entry {
        GUID parent;
        service_ptr_t<mainmenu_commands> commands;
    };

    uint32_t flags = 0;
    uint32_t base = 0;
    uint32_t next_id = 0;
    std::vector<group_entry> groups_by_guid;
    std::vector<group_entry> groups_by_parent;
    std::vector<set_entry> sets_by_parent;
    // Groups being built on the current path: a group that names itself or
    // a descendant as its parent would otherwise recurse without end.
    std::vector<GUID> path;
    // Popups below the root on the current path: dynamic commands at depth
    // 0 make items of the top level.
    int popup_depth = 0;
    std::map<uint32_t, executable>* ids = nullptr;

    void collect() {
        service_enum_t<mainmenu_group> groups;
        service_ptr_t<mainmenu_group> group;
        while (groups.next(group))
            groups_by_guid.push_back({group->group_guid(), group->parent_group(), group});
        // The same entries are kept in two orders: by own GUID to find one group, and by parent
        // GUID to find all children of a group. Both binary searches depend on guid_compare being
        // the order used for sorting as well.
        groups_by_parent = groups_by_guid;
        std::stable_sort(groups_by_guid.begin(), groups_by_guid.end(),
                         [](const auto& a, const auto& b) { return zcl::guid_compare(a.guid, b.guid) < 0; });
        std::stable_sort(groups_by_parent.begin(), groups_by_parent.end(), [](const auto& a, const auto& b) {
            return zcl::guid_compare(a.parent, b.parent) < 0;
        });
        service_enum_t<mainmenu_commands> sets;
        service_ptr_t<mainmenu_commands> commands;
        while (sets.next(commands))
            sets_by_parent.push_back({commands->parent_group(), commands});
        std::stable_sort(sets_by_parent.begin(), sets_by_parent.end(), [](const auto& a, const auto& b) {
            return zcl::guid_compare(a.parent, b.parent) < 0;
        });
    }

    const group_entry* find_group(const GUID& guid) const {
        auto it = std::lower_bound(
            groups_by_guid.begin(), groups_by_guid.end(), guid,
            [](const group_entry& e, const GUID& g) { return zcl::guid_compare(e.guid, g) < 0; });
        // lower_bound gives the first entry not below the GUID, which may be a different group, so
        // equality has to be checked. If several groups share a GUID, the one enumerated first is
        // found, as the sort is stable.
        return (it != groups_by_guid.end() && it->guid == guid) ? &*it : nullptr;
    }

    dynamic_node walk_dynamic(service_ptr_t<mainmenu_node> node) {
        dynamic_node out;
        out.node = node;
        if (node.is_empty()) {
            out.skipped = true;
            return out;
        }
        // A normal build drops a shift-only node here together with its whole sub-tree, so none of
        // its commands gets an identifier. A static shift-only command, in contrast, keeps its
        // number and is merely not shown.
        if (flags & mainmenu_build_flags::normal) {
            zcl::stringLite name;
            uint32_t display = 0;
            node->node_display(name, display);
            if (display & mainmenu_display_flags::shift_only) {
                out.skipped = true;
                return out;
            }
        }
        switch (node->node_type()) {
        case mainmenu_node::type_group: {
            const std::size_t count = node->child_count();
            for (std::size_t i = 0; i < count; ++i)
                out.children.push_back(walk_dynamic(node->child(i)));
            break;
        }
        case mainmenu_node::type_command:
            // Numbers follow the order of the walk, depth first. In a set of three commands whose
            // middle one is dynamic with two command nodes, the first gets 0, the nodes 1 and 2,
            // and the last 3.
            out.id = next_id++;
            (*ids)[out.id] = executable{{}, 0, node};
            break;
        default:
            break;
        }
        return out;
    }

    std::shared_ptr<set_node> make_set(service_ptr_t<mainmenu_commands> commands, uint32_t first,
                                       uint32_t end) {
        auto node = std::make_shared<set_node>();
        node->commands = commands;
        node->first = first;
        node->end = end;
        node->key.priority = commands->sort_priority();
        // A set sorts among its siblings by the GUID of its first command. An empty range keeps
        // the zero GUID and reads no command.
        if (first < end) node->key.guid = commands->command_guid(first);
        service_ptr_t<mainmenu_commands_v2> v2;
        commands->service_query_t(v2);
        for (uint32_t i = first; i < end; ++i) {
            if (v2.is_valid() && v2->is_command_dynamic(i)) {
                // The command is left uninstantiated and takes no identifier, so later commands
                // may get lower numbers than in a full build. The entry is still needed: without
                // it production would take the index for a static command and at() would throw.
                if ((flags & mainmenu_build_flags::top_level_only) && popup_depth > 0) {
                    dynamic_node unmade;
                    unmade.unmade = true;
                    node->dynamic_roots.emplace(i, std::move(unmade));
                    continue;
                }
                node->dynamic_roots.emplace(i, walk_dynamic(v2->instantiate_dynamic(i)));
            } else {
                node->ids[i] = next_id++;
            }
        }
        // Numbers start from 0 again in each build, so this must be an assignment: emplace would
        // keep what an earlier build recorded under the same number.
        for (const auto& [index, id] : node->ids)
            (*ids)[id] = executable{commands, index, {}};
        return node;
    }

    std::shared_ptr<group_node> make_group(service_ptr_t<mainmenu_group> group) {
        auto node = std::make_shared<group_node>();
        node->group = group;
        const GUID guid = group->group_guid();
        node->key = {group->sort_priority(), guid};
        service_ptr_t<mainmenu_group_popup> popup;
        if (group->service_query_t(popup)) {
            service_ptr_t<mainmenu_group_popup_v2> v2;
            // A group with the popup service is a popup unless its v2 interface says otherwise. A
            // group without v2 therefore counts as a popup, and one without the popup service as
            // inline.
            node->popup = !(popup->service_query_t(v2) && !v2->is_popup());
            if (node->popup) popup->display_name(node->name);
        }
        // The root's own popup holds the top level; a popup below it does not.
        const bool nested_popup = node->popup && !path.empty();
        // Adds 1 or 0. The path still holds just the groups above this one, because fill_group
        // pushes the GUID itself; it is empty only for the root of the build. Under the whole menu
        // the zero GUID is already on the path, so its popups count as nested.
        popup_depth += nested_popup;
        fill_group(*node, guid);
        popup_depth -= nested_popup;
        return node;
    }

    // The whole menu: every top-level group (parent the zero GUID) as the
    // children of one unnamed inline group.
    std::shared_ptr<group_node> make_top_level() {
        auto node = std::make_shared<group_node>();
        node->key = {0, zcl::guid_null};
        fill_group(*node, zcl::guid_null);
        return node;
    }

    // The child groups and command sets of the group with this GUID, sorted.
    void fill_group(group_node& group, const GUID& guid) {
        group_node* node = &group;
        // Returning here leaves the repeated group without children, and the caller then drops it
        // as empty. That ends the cycle without an error.
        if (std::find(path.begin(), path.end(), guid) != path.end()) return;
        path.push_back(guid);

        auto [gfirst, glast] =
            std::equal_range(groups_by_parent.begin(), groups_by_parent.end(), guid, parent_order{});
        for (auto it = gfirst; it != glast; ++it) {
            const group_entry* found = find_group(it->guid);
            if (!found) throw std::runtime_error("Menu group not found");
            std::shared_ptr<group_node> child = make_group(found->group);
            // A group with neither groups nor sets below it is dropped before production. A set is
            // added even when it has no commands, so a group holding such a set stays and is
            // judged by visibility later.
            if (!child->children.empty()) node->children.push_back({child->key, child, {}});
        }
        auto [sfirst, slast] =
            std::equal_range(sets_by_parent.begin(), sets_by_parent.end(), guid, parent_order{});
        for (auto it = sfirst; it != slast; ++it) {
            std::shared_ptr<set_node> child = make_set(it->commands, 0, it->commands->command_count());
            node->children.push_back({child->key, {}, child});
        }
        // Where priority and GUID are equal, groups stay ahead of sets, since they were added
        // first, and otherwise the order of enumeration holds.
        std::stable_sort(
            node->children.begin(), node->children.end(),
            [](const group_node::child& a, const group_node::child& b) { return a.key < b.key; });
        path.pop_back();
    }

    uint32_t command_id(uint32_t id) const {
        // Written as a subtraction so that the test itself can't wrap. With a base of 0xFFFFFFFE,
        // identifier 1 still gives 0xFFFFFFFF, while 2 throws.
        if (id > UINT32_MAX - base) throw zcl::exception_overflow();
        return base + id;
    }

    int produce_group(group_node& group, mainmenu_tree_item_impl& parent, bool& pending, bool is_root) {
        if (!group.popup) {
            // The whole menu's top-level popups are the titles of a menu
            // bar: each stays a popup, as the root of its own build would,
            // so a title whose items are all greyed still opens to show
            // them.
            const bool bar_titles = is_root && !group.group.is_valid();
            // Starting with a pending separator sets an inline group apart from whatever the
            // parent already holds. The request waits for the first visible item, so hidden ones
            // before it leave no mark.
            bool fresh = true;
            int best = vis_none;
            for (auto& child : group.children)
                best = std::max(best, child.group && bar_titles
                                          ? produce_group(*child.group, parent, fresh, true)
                                          : produce_child(child, parent, fresh));
            // Asks for a separator before whatever follows the group. If nothing follows, the
            // request is never carried out and the menu doesn't end in a line.
            pending = true;
            return best;
        }
        item_ptr popup = make_item(mainmenu_tree_item::type_popup);
        popup->m_name = group.name;
        popup->m_guid = group.key.guid;
        bool fresh = true;
        int best = vis_none;
        for (auto& child : group.children)
            best = std::max(best, produce_child(child, *popup, fresh));
        // The popup was filled on the side and is simply dropped here. Leaving before the
        // separator is added keeps the parent's pending request for the next visible item.
        if (best == vis_none) return best;
        add_pending_separator(parent, pending);
        // A nested popup "Edit" with only greyed items becomes one greyed command "Edit...". It
        // carries the base as its identifier, an offset of 0, and so passes the range test in
        // append_items for any count above 0.
        if (best == vis_disabled && !is_root) {
            item_ptr stand_in = make_item(mainmenu_tree_item::type_command);
            stand_in->m_name = group.name;
            stand_in->m_name += "...";
            stand_in->m_flags = mainmenu_display_flags::disabled;
            stand_in->m_guid = group.key.guid;
            stand_in->m_command_id = base;
            parent.m_children.push_back(stand_in);
        } else {
            parent.m_children.push_back(popup);
        }
        return best;
    }

    int produce_child(group_node::child& child, mainmenu_tree_item_impl& parent, bool& pending) {
        if (child.group) return produce_group(*child.group, parent, pending, false);
        return produce_set(*child.set, parent, pending);
    }

    int produce_set(set_node& set, mainmenu_tree_item_impl& parent, bool& pending) {
        int best = vis_none;
        for (uint32_t i = set.first; i < set.end; ++i) {
            if (auto dyn = set.dynamic_roots.find(i); dyn != set.dynamic_roots.end()) {
                best = std::max(best, produce_dynamic(set, i, dyn->second, parent, pending));
            } else {
                best = std::max(best, produce_static(set, i, parent, pending));
            }
        }
        return best;
    }

    int produce_static(set_node& set, uint32_t index, mainmenu_tree_item_impl& parent, bool& pending) {
        zcl::stringLite name;
        uint32_t display = 0;
        // A hidden command keeps the identifier it got in the first pass, so numbers in the
        // finished menu can have gaps. The pending separator is left alone for the next item.
        if (!set.commands->command_display(index, name, display) || !shows(display, flags)) return vis_none;
        append_shortcut_text(name, set.commands->command_guid(index), zcl::guid_null, flags);
        add_pending_separator(parent, pending);
        item_ptr item = make_item(mainmenu_tree_item::type_command);
        item->m_name = name;
        item->m_flags = display;
        item->m_guid = set.commands->command_guid(index);
        item->m_commands = set.commands;
        item->m_index = index;
        item->m_command_id = command_id(set.ids.at(index));
        parent.m_children.push_back(item);
        return visibility_of(display);
    }

    int produce_dynamic(set_node& set, uint32_t index, dynamic_node& dyn, mainmenu_tree_item_impl& parent,
                        bool& pending) {
        // This test and the next must come before the node is dereferenced: a missing node is
        // marked as skipped, and an unmade entry has no node either.
        if (dyn.skipped) return vis_none;
        // Its popup shows as though the sub-tree had an enabled item; the
        // popup's content is left out of this build anyway.
        if (dyn.unmade) return vis_enabled;
        mainmenu_node& node = *dyn.node;
        const uint32_t type = node.node_type();
        // A separator node makes no item of its own. It only raises the request, so several in a
        // row, or one at the end of a popup, don't show as extra lines.
        if (type == mainmenu_node::type_separator) {
            pending = true;
            return vis_none;
        }
        zcl::stringLite name;
        uint32_t display = 0;
        // The display state is asked for again here, since the first pass kept only the node. Name
        // and flags thus come from this moment, while children and identifiers come from the walk.
        node.node_display(name, display);
        if (!shows(display, flags)) return vis_none;
        if (type == mainmenu_node::type_command) {
            append_shortcut_text(name, set.commands->command_guid(index), node.node_guid(), flags);
            add_pending_separator(parent, pending);
            item_ptr item = make_item(mainmenu_tree_item::type_command);
            item->m_name = name;
            item->m_flags = display;
            item->m_guid = set.commands->command_guid(index);
            item->m_node = dyn.node;
            item->m_commands = set.commands;
            item->m_index = index;
            item->m_command_id = command_id(dyn.id);
            parent.m_children.push_back(item);
            return visibility_of(display);
        }
        if (type != mainmenu_node::type_group) return vis_none;
        int best = vis_none;
        // An unnamed group has no title to open, so its children go straight into the parent,
        // sharing its pending request.
        if (name.is_empty()) {
            add_pending_separator(parent, pending);
            for (auto& child : dyn.children)
                best = std::max(best, produce_dynamic(set, index, child, parent, pending));
            if (best != vis_none) pending = true;
            return best;
        }
        item_ptr popup = make_item(mainmenu_tree_item::type_popup);
        popup->m_name = name;
        popup->m_flags = display;
        popup->m_guid = set.commands->command_guid(index);
        popup->m_node = dyn.node;
        bool fresh = true;
        for (auto& child : dyn.children)
            best = std::max(best, produce_dynamic(set, index, child, *popup, fresh));
        // The same three outcomes as for registered groups: no visible item drops the popup, only
        // greyed ones turn it into a disabled command, and an enabled one keeps it.
        if (best == vis_none) return best;
        add_pending_separator(parent, pending);
        if (best == vis_disabled) {
            item_ptr stand_in = make_item(mainmenu_tree_item::type_command);
            stand_in->m_name = name;
            stand_in->m_name += "\t...";
            stand_in->m_flags = mainmenu_display_flags::disabled;
            stand_in->m_guid = popup->m_guid;
            stand_in->m_command_id = base;
            parent.m_children.push_back(stand_in);
        } else {
            parent.m_children.push_back(popup);
        }
        return best;
    }
};

service_ptr_t<mainmenu_tree_item> mainmenu_tree_item_impl::child(std::size_t index) {
    // An index past the end gives an empty pointer instead of an error.
    if (index >= m_children.size()) return {};
    return m_children[index];
}

void mainmenu_tree_item_impl::execute(service_ptr callback) {
    if (m_node.is_valid()) {
        m_node->execute(std::move(callback));
    } else if (m_commands.is_valid()) {
        m_commands->execute_command(m_index, std::move(callback));
    }
}

bool mainmenu_tree_item_impl::item_description(zcl::string_base& out) {
    if (m_node.is_valid()) return m_node->node_description(out);
    if (m_commands.is_valid()) return m_commands->command_description(m_index, out);
    return false;
}

GUID mainmenu_tree_item_impl::item_sub_guid() {
    return m_node.is_valid() ? m_node->node_guid() : zcl::guid_null;
}

mainmenu_builder_impl::mainmenu_builder_impl() = default;
mainmenu_builder_impl::~mainmenu_builder_impl() = default;

// Forgets the last build along with its identifiers, so lookups by identifier fail until the new
// root has been built.
void mainmenu_builder_impl::set_root(const GUID& root) {
    core_api::ensure_main_thread();
    m_root = root;
    m_root_group.reset();
    m_root_set.reset();
    m_ids.clear();
}

service_ptr_t<mainmenu_tree_item_impl> mainmenu_builder_impl::build(uint32_t base, uint32_t flags) {
    // The key is read once and turned into a flag, so both passes work from the same answer even
    // if Shift changes meanwhile. A caller that passes either flag decides for itself.
    if (!(flags & (mainmenu_build_flags::normal | mainmenu_build_flags::shift_held))) {
        flags |= shift_state_held() ? mainmenu_build_flags::shift_held : mainmenu_build_flags::normal;
    }
    m_flags = flags;

    build_state state;
    state.flags = flags;
    state.base = base;
    state.ids = &m_ids;
    state.collect();

    m_root_group.reset();
    m_root_set.reset();
    // The root is looked up as a group first, then as the zero GUID for the whole menu, and last
    // as a main-menu command. An unknown GUID ends in an exception.
    if (const build_state::group_entry* root = state.find_group(m_root)) {
        m_root_group = state.make_group(root->group);
    } else if (m_root == zcl::guid_null) {
        m_root_group = state.make_top_level();
    } else {
        service_ptr_t<mainmenu_commands> commands;
        uint32_t index = 0;
        if (!command_locator::get()->find_main_command(m_root, commands, index)) {
            throw std::runtime_error("Command not found");
        }
        m_root_set = state.make_set(commands, index, index + 1);
    }

    item_ptr container = make_item(mainmenu_tree_item::type_popup);
    bool pending = false;
    if (m_root_group) {
        state.produce_group(*m_root_group, *container, pending, true);
    } else {
        state.produce_set(*m_root_set, *container, pending);
    }
    item_ptr out = container;
    // A root that is itself a popup would otherwise come back wrapped in the container. The GUID
    // check keeps the container when its single item is some other popup, such as the only title
    // of a whole menu.
    if (container->m_children.size() == 1) {
        item_ptr only = container->m_children.front();
        if (only->m_type == mainmenu_tree_item::type_popup && only->m_guid == m_root) out = only;
    }
    // Nested items are cut only after production, because the state of a popup, whether missing,
    // greyed or open, is worked out from them.
    if (flags & mainmenu_build_flags::top_level_only) {
        for (const item_ptr& item : out->m_children)
            item->m_children.clear();
    }
    return out;
}

service_ptr_t<mainmenu_tree_item> mainmenu_builder_impl::build_tree(uint32_t flags) {
    core_api::ensure_main_thread();
    return build(0, flags);
}

namespace {

void append_items(mainmenu_tree_item_impl& from, mainmenu_menu_target& to, uint32_t base, uint32_t count) {
    for (const item_ptr& item : from.m_children) {
        switch (item->m_type) {
        case mainmenu_tree_item::type_separator:
            to.append_separator();
            break;
        case mainmenu_tree_item::type_command:
            // Identifiers are never below the base, so one unsigned comparison covers the range.
            // With base 100 and count 50, 149 is appended and 150 is left out; popups and
            // separators aren't limited by the count.
            if (item->m_command_id - base < count) {
                to.append_command(item->m_command_id, escape_ampersands(item->m_name.c_str()).c_str(),
                                  item->m_flags);
            }
            break;
        case mainmenu_tree_item::type_popup: {
            mainmenu_menu_target* sub =
                to.append_popup(escape_ampersands(item->m_name.c_str()).c_str(),
                                item->m_flags & ~mainmenu_display_flags::radiochecked);
            // A target may return null to decline the popup's content; its items are then passed
            // over.
            if (sub) append_items(*item, *sub, base, count);
            break;
        }
        default:
            break;
        }
    }
}

} // namespace

void mainmenu_builder_impl::build_menu(mainmenu_menu_target* menu, uint32_t base, uint32_t count,
                                       uint32_t flags) {
    core_api::ensure_main_thread();
    // The build runs even without a menu, which is enough to fill the identifier map. The item
    // tree is released on return, while the map keeps its own references to sets and nodes.
    item_ptr root = build(base, flags);
    if (menu) append_items(*root, *menu, base, count);
}

bool mainmenu_builder_impl::execute_command(uint32_t id, service_ptr callback) {
    core_api::ensure_main_thread();
    // The map is keyed by the number without the base: an item shown as 103 in a build with base
    // 100 is found under 3. True means that the identifier was known, not that the command
    // succeeded.
    auto it = m_ids.find(id);
    if (it == m_ids.end()) return false;
    // A copy: the command may rebuild this very menu while it runs.
    executable target = it->second;
    if (target.node.is_valid()) {
        target.node->execute(std::move(callback));
    } else {
        target.commands->execute_command(target.index, std::move(callback));
    }
    return true;
}

bool mainmenu_builder_impl::describe_command(uint32_t id, zcl::string_base& out) {
    core_api::ensure_main_thread();
    // Takes the same base-free identifier as execute_command. False can mean an unknown identifier
    // or a command that reports no description.
    auto it = m_ids.find(id);
    if (it == m_ids.end()) return false;
    executable target = it->second;
    if (target.node.is_valid()) return target.node->node_description(out);
    return target.commands->command_description(target.index, out);
}

} // namespace tlyn_shell
