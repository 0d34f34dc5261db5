// Context menus: the ordered model with the user's choices and the group
// paths, the builder's tree with identifiers and shortcut texts, the
// program's own commands, and tracks as text. Each test registers the
// program's own groups, builder and keyboard service beside its own items.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/format.h"
#include "platform/system/main_loop.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/testing/driver.h"
#include "player/shell/keyboard/shortcut_table.h"
#include "player/shell/menus/context/builtin_context_commands.h"
#include "player/shell/menus/context/contextmenu_builder.h"
#include "player/shell/menus/context/contextmenu_groups.h"
#include "player/shell/menus/context/contextmenu_model.h"
#include "player/shell/menus/main/mainmenu_builder.h"
#include "player/shell/menus/context/tracks_to_text.h"
#include "player/shell/tests/support/shell_env.h"
#include "sdk/playback/playback_control.h"
#include "sdk/testing/empty_playlist_manager.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/recording_playback.h"
#include "sdk/tests/support/loader_test_services.h"
#include "sdk/titleformat/titleformat.h"
#include "sdk/titleformat/titleformat_config.h"
#include "sdk/ui/keyboard_shortcut.h"
#include "sdk/ui/ole_transfer.h"

using namespace tlyn_shell;

namespace {

// Builds distinct GUIDs from a small number: n lands in Data1 and the last byte is fixed at 0x42.
// On a little-endian machine the low byte of n comes first in memory, which the byte-order test
// below relies on.
constexpr GUID g(uint32_t n) {
    return GUID{n, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x42}};
}

// A scripted command tree: a command, a separator, or a group of children.
struct node_spec {
    // Every argument has a default, so a command_spec without a tree holds a visible command with
    // an empty label. test_item::instantiate_item then fills in the command's name.
    node_spec(uint32_t type_ = contextmenu_item_node::type_command, std::string label_ = {},
              bool shown_ = true, uint32_t flags_ = 0, std::vector<node_spec> children_ = {})
        : type(type_), label(std::move(label_)), shown(shown_), flags(flags_),
          children(std::move(children_)) {}
    uint32_t type;
    std::string label;
    bool shown;
    uint32_t flags;
    std::vector<node_spec> children;
};

// Labels of the executed nodes, in order of execution. All scripted nodes write here, whichever
// menu they belong to, so the fixture clears it before each test.
std::vector<std::string> g_ran;

// The thread that destroyed the node labelled "Tracked".
std::thread::id g_tracked_destroyed_on;

class scripted_node final : public contextmenu_item_node_root {
public:
    ~scripted_node() override {
        // A node goes down with the menu that owns it, so the id recorded here tells on which
        // thread the menu was torn down. Nodes with another label leave the record alone.
        if (m_spec.label == "Tracked") g_tracked_destroyed_on = std::this_thread::get_id();
    }
    scripted_node(node_spec spec, std::function<void()> on_run)
        : m_spec(std::move(spec)), m_on_run(std::move(on_run)) {
        // The whole tree is made at once, by recursion through this constructor. Each child gets
        // its own copy of the callback, so running a node at any depth reaches it.
        for (const node_spec& c : m_spec.children)
            m_children.push_back(std::make_unique<scripted_node>(c, m_on_run));
    }
    bool query_display(zcl::string_base& label, uint32_t& flags, const metadb_handle_list_t&,
                       const GUID&) override {
        // Label and flags are filled in even for a node that is not shown; the return value alone
        // tells the two apart.
        label.set_bounded(m_spec.label.c_str());
        flags = m_spec.flags;
        return m_spec.shown;
    }
    uint32_t node_type() override { return m_spec.type; }
    void execute(const metadb_handle_list_t&, const GUID&) override {
        // The label is recorded before the callback runs, so commands run from inside the callback
        // are listed after this one.
        g_ran.push_back(m_spec.label);
        if (m_on_run) m_on_run();
    }
    std::size_t child_count() override { return m_children.size(); }
    // The index is not checked, so callers must stay below child_count(). The parent keeps
    // ownership of the node it returns.
    contextmenu_item_node* child(std::size_t i) override { return m_children[i].get(); }
    bool node_description(zcl::string_base&) override { return false; }
    GUID node_guid() override { return zcl::guid_null; }
    bool shortcut_assignable() override { return true; }

private:
    node_spec m_spec;
    std::function<void()> m_on_run;
    std::vector<std::unique_ptr<scripted_node>> m_children;
};

// State and tree hide a command in different ways: state is the default that the stored on and off
// lists can override, while tree.shown is the node's own answer when the menu is built. A command
// can be on by state and still be missing from the menu.
struct command_spec {
    command_spec(GUID guid_, std::string name_, uint32_t state_ = contextmenu_item::state_default_on,
                 node_spec tree_ = {})
        : guid(guid_), name(std::move(name_)), state(state_), tree(std::move(tree_)) {}
    GUID guid;
    std::string name;
    uint32_t state;
    node_spec tree;
};

// Places itself through parent_group() and leaves its default path empty; placement by path is
// covered by path_item.
class test_item : public contextmenu_item_v2 {
public:
    test_item(GUID parent, double priority, std::vector<command_spec> commands)
        : m_parent(parent), m_priority(priority), m_commands(std::move(commands)) {}
    uint32_t item_count() override { return static_cast<uint32_t>(m_commands.size()); }
    std::unique_ptr<contextmenu_item_node_root> instantiate_item(uint32_t i, const metadb_handle_list_t&,
                                                                 const GUID&) override {
        node_spec tree = m_commands[i].tree;
        // Only a plain command takes its name as label. A group node with an empty label keeps it
        // empty, because that is what makes the builder show its children as a section and not as
        // a popup.
        if (tree.label.empty() && tree.type == contextmenu_item_node::type_command)
            tree.label = m_commands[i].name;
        // The node gets a copy of on_run as it stands at this moment. Setting or clearing on_run
        // later affects only nodes instantiated afterwards.
        return std::make_unique<scripted_node>(tree, on_run);
    }
    GUID item_guid(uint32_t i) override { return m_commands[i].guid; }
    void item_name(uint32_t i, zcl::string_base& out) override {
        out.set_bounded(m_commands[i].name.c_str());
    }
    void item_default_path(uint32_t, zcl::string_base& out) override { out.set_bounded(""); }
    bool item_description(uint32_t, zcl::string_base&) override { return false; }
    uint32_t item_state(uint32_t i) override { return m_commands[i].state; }
    // Has no effect: the tests run commands through the built nodes, and g_ran records those runs
    // alone.
    void execute_by_guid(uint32_t, const GUID&, const metadb_handle_list_t&, const GUID&) override {}
    double sort_priority() override { return m_priority; }
    GUID parent_group() override { return m_parent; }

    std::function<void()> on_run;

private:
    GUID m_parent;
    double m_priority;
    std::vector<command_spec> m_commands;
};

class test_popup : public contextmenu_group_popup {
public:
    test_popup(GUID guid, GUID parent, double priority, const char* name)
        : m_guid(guid), m_parent(parent), m_priority(priority), m_name(name) {}
    GUID group_guid() override { return m_guid; }
    GUID parent_group() override { return m_parent; }
    double sort_priority() override { return m_priority; }
    void display_name(zcl::string_base& out) override { out.set_bounded(m_name); }

private:
    GUID m_guid, m_parent;
    double m_priority;
    // The text is not copied, so it must outlive the group. The tests pass string literals.
    const char* m_name;
};

// Has a GUID, a parent and a priority like test_popup but no display name, so its content is
// listed inside the parent between separators and not in a submenu.
class test_section : public contextmenu_group {
public:
    test_section(GUID guid, GUID parent, double priority)
        : m_guid(guid), m_parent(parent), m_priority(priority) {}
    GUID group_guid() override { return m_guid; }
    GUID parent_group() override { return m_parent; }
    double sort_priority() override { return m_priority; }

private:
    GUID m_guid, m_parent;
    double m_priority;
};

// The program's own registrations of the class, in registration order.
void add_program_services(tam_testing::test_core_api& api, const GUID& cls) {
    // The linked list is walked from its head and the matches are added from the last to the
    // first, so add_factory sees them in the reverse of list order.
    std::vector<service_factory_base*> all;
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
        if (f->get_class_guid() == cls) all.push_back(f);
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        api.add_factory(*it);
}

// Stands in for the Shift key. It is a global because the query installed by the fixture is a
// lambda without captures.
bool g_shift = false;

class contextmenu_test : public ::testing::Test {
protected:
    contextmenu_test() {
        // These resets concern state that outlives a single test. The env member already exists
        // when this body runs, so whatever is loaded from here on comes from this test's own store
        // and registrations.
        g_ran.clear();
        g_shift = false;
        set_shift_state_query([] { return g_shift; });
        keyboard_shortcuts_unload();
        contextmenu_state_unload();
        contextmenu_groups_forget_indexes();
        // Groups, paths, builder, shortcuts and title formatting come from the program, but no
        // class of commands is registered here. The expected lists can therefore name just the
        // items a test adds.
        add_program_services(env.api, contextmenu_group::class_guid);
        add_program_services(env.api, contextmenu_group_paths::class_guid);
        add_program_services(env.api, contextmenu_builder::class_guid);
        add_program_services(env.api, keyboard_shortcut_service::class_guid);
        add_program_services(env.api, titleformat_config::class_guid);
        add_program_services(env.api, titleformat_compiler::class_guid);
        env.api.add<playback_control>(playback);
    }
    ~contextmenu_test() override {
        // Runs while env is still alive, since members are destroyed after this body. The cached
        // shortcuts, states and indexes are dropped before the store and registry they were read
        // from go away.
        set_shift_state_query(nullptr);
        keyboard_shortcuts_unload();
        contextmenu_state_unload();
        contextmenu_groups_forget_indexes();
    }

    // Returns the registered item so that a test can set on_run on it afterwards, before a builder
    // instantiates its nodes.
    service_ptr_t<test_item> add_item(GUID parent, double priority, std::vector<command_spec> commands) {
        service_ptr_t<test_item> item = new service_impl_t<test_item>(parent, priority, std::move(commands));
        env.api.add<contextmenu_item>(item);
        return item;
    }
    template <typename T, typename... A> void add_group(A&&... args) {
        // Registered under the class GUID of the base contextmenu_group, so that popups and
        // sections are found by the same enumeration.
        service_ptr_t<T> group = new service_impl_t<T>(std::forward<A>(args)...);
        env.api.add(contextmenu_group::class_guid, group.get_ptr());
    }

    std::vector<contextmenu_entry> children(const GUID& group, bool full = false) {
        // A fresh model is built for each call, so items, groups and stored lists added since the
        // previous call take effect. The result covers one level: a popup appears as a single
        // entry and its content needs a call of its own.
        contextmenu_model model = contextmenu_model_build(full, false);
        std::vector<contextmenu_entry> out;
        ordered_children(model, group, out);
        return out;
    }
    void store_guids(const char* key, std::vector<GUID> guids) {
        // The list is stored as bare GUIDs back to back, 16 bytes each, so {g(1), g(2)} makes a
        // blob of 32 bytes. Without the unload that follows, states already in memory would hide
        // the new list from the next model.
        env.store->setConfigBlob(key, guids.data(), guids.size() * sizeof(GUID));
        contextmenu_state_unload();
    }

    static metadb_handle_list_t tracks_of(std::vector<std::string> paths) {
        metadb_handle_list_t out;
        for (const std::string& p : paths)
            out.add_item(sdk_test::make_handle(p.c_str(), 0));
        return out;
    }
    service_ptr_t<contextmenu_builder> new_builder() { return contextmenu_builder::g_create(); }

    // The labels of a built tree: popups as "name{...}", separators as "-".
    static std::string shape(built_menu_node* node) {
        // Siblings are joined by one space and popups recurse, so a command A, a separator and a
        // popup Sub holding P1 give "A - Sub{P1}". One string thus checks order, nesting and
        // separators together.
        std::string out;
        for (std::size_t i = 0; i < node->child_count(); ++i) {
            built_menu_node* c = node->child(i);
            if (!out.empty()) out += " ";
            if (c->node_type() == built_menu_node::type_separator) {
                out += "-";
            } else if (c->node_type() == built_menu_node::type_popup) {
                out += std::string(c->node_name()) + "{" + shape(c) + "}";
            } else {
                out += c->node_name();
            }
        }
        return out;
    }

    shell_test::shell_env env;
    service_ptr_t<tam_testing::recording_playback> playback =
        new service_impl_t<tam_testing::recording_playback>();
};

using E = contextmenu_entry;
E cmd(GUID guid) {
    return {E::command, guid};
}
// The entry names the popup by the group's own GUID and says nothing of what is inside.
E popup(GUID guid) {
    return {E::popup, guid};
}
const E sep{E::separator, {}};

// ---- the model ----

TEST_F(contextmenu_test, hidden_by_default_commands_show_only_in_full_view) {
    add_item(contextmenu_groups::root, 0, {{g(1), "Off", contextmenu_item::state_default_off}});
    add_item(contextmenu_groups::root, 1, {{g(2), "On"}});
    EXPECT_EQ(children(contextmenu_groups::root), std::vector<E>{cmd(g(2))});
    EXPECT_EQ(children(contextmenu_groups::root, true), (std::vector<E>{cmd(g(1)), cmd(g(2))}));
    // An entry in the stored on list outweighs state_default_off, so the command now shows in the
    // normal view too.
    store_guids(contextmenu_state_on_key, {g(1)});
    EXPECT_EQ(children(contextmenu_groups::root), (std::vector<E>{cmd(g(1)), cmd(g(2))}));
}

TEST_F(contextmenu_test, a_popup_switched_off_goes_with_its_content_except_in_full_view) {
    add_group<test_popup>(g(0x100), contextmenu_groups::root, 5, "Box");
    add_item(g(0x100), 0, {{g(1), "Inside"}});
    add_item(contextmenu_groups::root, 0, {{g(2), "Outside"}});
    EXPECT_EQ(children(contextmenu_groups::root), (std::vector<E>{cmd(g(2)), popup(g(0x100))}));
    // The off list takes the GUID of a group as well as that of a command. The item inside stays
    // on; it disappears because the popup leading to it does.
    store_guids(contextmenu_state_off_key, {g(0x100)});
    EXPECT_EQ(children(contextmenu_groups::root), std::vector<E>{cmd(g(2))});
    EXPECT_EQ(children(contextmenu_groups::root, true), (std::vector<E>{cmd(g(2)), popup(g(0x100))}));
}

TEST_F(contextmenu_test, a_section_between_commands_stands_between_separators) {
    add_group<test_section>(g(0x200), contextmenu_groups::root, 1);
    // This second section stays empty. Its priority of 1.5 puts it between the filled section at 1
    // and the command at 2, where it must not add a second separator.
    add_group<test_section>(g(0x201), contextmenu_groups::root, 1.5);
    add_item(contextmenu_groups::root, 0, {{g(1), "Before"}});
    // Both commands belong to one item, so they share its priority and keep the item's own order,
    // g(2) before g(3).
    add_item(g(0x200), 0, {{g(2), "In A"}, {g(3), "In B"}});
    add_item(contextmenu_groups::root, 2, {{g(4), "After"}});
    EXPECT_EQ(children(contextmenu_groups::root),
              (std::vector<E>{cmd(g(1)), sep, cmd(g(2)), cmd(g(3)), sep, cmd(g(4))}));
    // A section first: no separator opens the list.
    EXPECT_EQ(children(g(0x200)), (std::vector<E>{cmd(g(2)), cmd(g(3))}));
}

TEST_F(contextmenu_test, an_item_equal_in_priority_and_first_guid_is_listed_once) {
    add_item(contextmenu_groups::root, 3, {{g(7), "First"}});
    // Same parent, same priority 3 and same first GUID g(7) as the item above, so the whole item
    // counts as a duplicate. That is why g(8) is missing from the expected list although no other
    // item offers it.
    add_item(contextmenu_groups::root, 3, {{g(7), "Twin"}, {g(8), "More"}});
    // Byte order of the GUIDs decides between equal priorities: 0x0101 has
    // its low byte 01 first, 0x0200 its 00.
    add_item(contextmenu_groups::root, 4, {{g(0x0101), "Low byte 01"}});
    // In memory 0x0200 starts 00 02 and 0x0101 starts 01 01, so this item comes first although its
    // number is larger and it is registered later. The pair tells byte order apart from both
    // numeric and registration order.
    add_item(contextmenu_groups::root, 4, {{g(0x0200), "Low byte 00"}});
    EXPECT_EQ(children(contextmenu_groups::root),
              (std::vector<E>{cmd(g(7)), cmd(g(0x0200)), cmd(g(0x0101))}));
}

TEST_F(contextmenu_test, a_guid_in_both_stored_lists_is_off) {
    add_item(contextmenu_groups::root, 0, {{g(1), "On"}, {g(2), "Off"}});
    // g(2) goes into both lists while g(1) is in the on list alone, so the result shows which list
    // wins.
    store_guids(contextmenu_state_on_key, {g(1), g(2)});
    store_guids(contextmenu_state_off_key, {g(2)});
    EXPECT_EQ(children(contextmenu_groups::root), std::vector<E>{cmd(g(1))});
    // Saving writes each list in byte order.
    contextmenu_state_save();
    tlyn::memBlock::ptr off = env.store->getConfigBlob(contextmenu_state_off_key, nullptr);
    // Sixteen bytes are exactly one GUID: g(2) is written once and g(1) is not in the off list.
    ASSERT_EQ(off->size(), 16u);
    const GUID expected = g(2);
    EXPECT_EQ(0, std::memcmp(off->data(), &expected, 16));
}

TEST_F(contextmenu_test, group_paths_ignore_ascii_case_and_fall_back_to_the_legacy_group) {
    // The popup hangs below the program's tagging group, so its path is the two display names
    // joined by a slash.
    add_group<test_popup>(g(0x300), contextmenu_groups::tagging, 0, "Tools");
    EXPECT_EQ(contextmenu_group_from_path("Tagging/Tools"), g(0x300));
    EXPECT_EQ(contextmenu_group_from_path("tAGGING/tools"), g(0x300));
    EXPECT_EQ(contextmenu_group_from_path("utilities"), contextmenu_groups::utilities);
    EXPECT_EQ(contextmenu_group_from_path(""), contextmenu_groups::root);
    // The first part does name a group, yet the answer is legacy and not tagging: a path that
    // matches partly counts as not found.
    EXPECT_EQ(contextmenu_group_from_path("Tagging/Nothing"), contextmenu_groups::legacy);
    zcl::stringLite path;
    contextmenu_path_from_group(g(0x300), path);
    EXPECT_STREQ(path.c_str(), "Tagging/Tools");
    // The service answers the same.
    EXPECT_EQ(service_get_checked<contextmenu_group_paths>()->group_from_path("TAGGING"),
              contextmenu_groups::tagging);
}

// An item of the first version is placed by its commands' legacy paths.
class path_item : public contextmenu_item_simple {
public:
    path_item(GUID first, const char* path_a, const char* path_b) : m_first(first), m_paths{path_a, path_b} {}
    uint32_t item_count() override { return 2; }
    // The two commands get consecutive GUIDs: with g(0x10) as the first they are g(0x10) and
    // g(0x11).
    GUID item_guid(uint32_t i) override { return GUID{m_first.Data1 + i, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x42}}; }
    void item_name(uint32_t, zcl::string_base& out) override { out.set_bounded("Path command"); }
    void item_default_path(uint32_t i, zcl::string_base& out) override { out.set_bounded(m_paths[i]); }
    bool item_description(uint32_t, zcl::string_base&) override { return false; }
    void context_command(uint32_t, const metadb_handle_list_t&, const GUID&) override {}

private:
    GUID m_first;
    const char* m_paths[2];
};

TEST_F(contextmenu_test, first_version_items_go_where_their_paths_say) {
    env.api.add<contextmenu_item>(
        service_ptr_t<path_item>(new service_impl_t<path_item>(g(0x10), "utilities", "utilities")));
    // The two commands of this item name different groups. The item is placed as a whole, so
    // neither path is followed and both commands land in legacy.
    env.api.add<contextmenu_item>(
        service_ptr_t<path_item>(new service_impl_t<path_item>(g(0x20), "Utilities", "Tagging")));
    EXPECT_EQ(children(contextmenu_groups::utilities), (std::vector<E>{cmd(g(0x10)), cmd(g(0x11))}));
    EXPECT_EQ(children(contextmenu_groups::legacy), (std::vector<E>{cmd(g(0x20)), cmd(g(0x21))}));
    // Just the two groups that received commands appear as popups; the tagging path of the second
    // item brings no popup of its own.
    EXPECT_EQ(children(contextmenu_groups::root),
              (std::vector<E>{popup(contextmenu_groups::utilities), popup(contextmenu_groups::legacy)}));
}

TEST_F(contextmenu_test, empty_groups_are_pruned) {
    add_item(contextmenu_groups::root, 0, {{g(1), "Only"}});
    // Built in full view on purpose: full view brings back what is switched off, but a group
    // without content stays out even there.
    contextmenu_model model = contextmenu_model_build(true, false);
    EXPECT_EQ(model.groups_by_parent.count(contextmenu_groups::tagging), 0u);
    EXPECT_EQ(children(contextmenu_groups::root, true), std::vector<E>{cmd(g(1))});
}

// ---- the builder ----

TEST_F(contextmenu_test, commands_get_dense_identifiers_and_hidden_ones_none) {
    add_item(contextmenu_groups::root, 0,
             {{g(1), "A"},
              {g(2), "Hidden", contextmenu_item::state_default_on, {1, "Hidden", false}},
              {g(3), "C"}});
    service_ptr_t<contextmenu_builder> b = new_builder();
    // reduced_view fixes the normal view, so the result does not depend on the state of Shift.
    b->init_for_tracks(tracks_of({"file:///a.flac"}), contextmenu_build_flags::reduced_view);
    ASSERT_NE(b->root_node(), nullptr);
    EXPECT_EQ(shape(b->root_node()), "A C");
    EXPECT_EQ(b->node_by_id(0)->node_name(), std::string("A"));
    EXPECT_EQ(b->node_by_id(1)->node_name(), std::string("C"));
    // The hidden command uses up no number: A is 0 and C is 1, not 2. An identifier past the last
    // command gives null, and so does the largest possible value below.
    EXPECT_EQ(b->node_by_id(2), nullptr);
    EXPECT_EQ(b->node_by_id(UINT32_MAX), nullptr);
    b->node_by_id(1)->execute();
    EXPECT_EQ(g_ran, std::vector<std::string>{"C"});

    // A second init changes nothing.
    add_item(contextmenu_groups::root, 9, {{g(9), "Late"}});
    // Item list, tracks and flags all differ from the first call. A rebuilt tree would show
    // "Late", so the unchanged shape proves that the call was ignored.
    b->init_for_tracks(tracks_of({"file:///b.flac"}), 0);
    EXPECT_EQ(shape(b->root_node()), "A C");
}

TEST_F(contextmenu_test, group_nodes_become_popups_or_sections) {
    using T = contextmenu_item_node;
    add_item(contextmenu_groups::root, 0, {{g(1), "Top"}});
    // The group node has no label, so its children are listed in place as a section, with
    // separators before S1 and after S2. The one between S1 and S2 is a node of the tree itself.
    // The command name "Tree" appears nowhere.
    add_item(contextmenu_groups::root, 1,
             {{g(2),
               "Tree",
               contextmenu_item::state_default_on,
               {T::type_group, "", true, 0, {{1, "S1"}, {T::type_separator}, {1, "S2"}}}}});
    // A labelled group node becomes a popup. "Empty" is labelled too, but its one child is hidden,
    // so it is dropped and leaves no empty braces in the shape.
    add_item(contextmenu_groups::root, 2,
             {{g(3), "Sub", contextmenu_item::state_default_on, {T::type_group, "Sub", true, 0, {{1, "P1"}}}},
              {g(4),
               "Empty",
               contextmenu_item::state_default_on,
               {T::type_group, "Empty", true, 0, {{1, "Invisible", false}}}}});
    service_ptr_t<contextmenu_builder> b = new_builder();
    b->init_for_tracks(tracks_of({"file:///a.flac"}), contextmenu_build_flags::reduced_view);
    ASSERT_NE(b->root_node(), nullptr);
    EXPECT_EQ(shape(b->root_node()), "Top - S1 - S2 - Sub{P1}");
    EXPECT_STREQ(b->root_node()->node_name(), "Root");
    EXPECT_EQ(b->root_node()->command_id(), built_menu_node::no_id);
}

TEST_F(contextmenu_test, labels_show_the_bound_key) {
    add_item(contextmenu_groups::root, 0, {{g(1), "Label"}, {g(2), "Global"}});
    // The low byte of the key code is the key and 0x0200 stands for Ctrl: 0x0243 is shown as
    // Ctrl+C and 0x0244 as Ctrl+D. The global bit changes no text, but decides whether
    // show_shortcuts_global lists the key.
    keyboard_shortcuts_store(
        {{0x0243, 1, g(1), zcl::guid_null}, {0x0244 | keyboard_key::global, 1, g(2), zcl::guid_null}});
    auto built = [&](uint32_t flags) {
        // Each call needs a new builder, because an initialised one ignores further calls with
        // other flags.
        service_ptr_t<contextmenu_builder> b = new_builder();
        b->init_for_tracks(tracks_of({"file:///a.flac"}), flags | contextmenu_build_flags::reduced_view);
        return shape(b->root_node());
    };
    EXPECT_EQ(built(contextmenu_build_flags::show_shortcuts), "Label\tCtrl+C Global\tCtrl+D");
    EXPECT_EQ(built(contextmenu_build_flags::show_shortcuts_global), "Label Global\tCtrl+D");
    EXPECT_EQ(built(0), "Label Global");
    // Other shortcut types are asked in the order given.
    keyboard_shortcuts_store({{0x0245, 2, g(1), zcl::guid_null}});
    service_ptr_t<contextmenu_builder> b = new_builder();
    const uint32_t types[] = {1, 2};
    // Set before init_for_tracks, since the labels with their key texts are made there. The
    // binding of g(1) now has type 2, which is the second type asked.
    b->set_shortcut_types(types, 2);
    b->init_for_tracks(tracks_of({"file:///a.flac"}), 1 | contextmenu_build_flags::reduced_view);
    // "Global" has lost its key because storing replaces the whole table, including the entry for
    // g(2).
    EXPECT_EQ(shape(b->root_node()), "Label\tCtrl+E Global");
}

TEST_F(contextmenu_test, shift_at_build_time_shows_the_full_view) {
    add_item(contextmenu_groups::root, 0, {{g(1), "Off", contextmenu_item::state_default_off}, {g(2), "On"}});
    service_ptr_t<contextmenu_builder> plain = new_builder();
    plain->init_for_tracks(tracks_of({"file:///a.flac"}), 0);
    EXPECT_EQ(shape(plain->root_node()), "On");
    // The key is looked at when a builder is initialised, so this leaves the plain menu above as
    // it was. The forced builder below shows that reduced_view outweighs a held Shift.
    g_shift = true;
    service_ptr_t<contextmenu_builder> shifted = new_builder();
    shifted->init_for_tracks(tracks_of({"file:///a.flac"}), 0);
    EXPECT_EQ(shape(shifted->root_node()), "Off On");
    service_ptr_t<contextmenu_builder> forced = new_builder();
    forced->init_for_tracks(tracks_of({"file:///a.flac"}), contextmenu_build_flags::reduced_view);
    EXPECT_EQ(shape(forced->root_node()), "On");
}

TEST_F(contextmenu_test, nothing_to_show_leaves_no_root_and_no_tree) {
    add_item(contextmenu_groups::root, 0,
             {{g(1), "Hidden", contextmenu_item::state_default_on, {1, "Hidden", false}}});
    service_ptr_t<contextmenu_builder> b = new_builder();
    // Empties the console first, so that the next take() returns only what this initialisation
    // prints.
    env.console->take();
    b->init_for_tracks({}, 0);
    EXPECT_EQ(b->root_node(), nullptr);
    EXPECT_EQ(env.console->take(),
              std::vector<std::string>{"Context menu initialization failed: No context menu items to show"});
    service_ptr_t<contextmenu_builder_v2> v2;
    ASSERT_TRUE(b->service_query_t(v2));
    // Without a root there is nothing to mirror, and build_tree() answers with an empty pointer
    // that callers must test before use.
    EXPECT_TRUE(v2->build_tree().is_empty());
}

TEST_F(contextmenu_test, nothing_playing_leaves_the_builder_uninitialised) {
    add_item(contextmenu_groups::root, 0, {{g(1), "A"}});
    service_ptr_t<contextmenu_builder> b = new_builder();
    // The failed attempt does not use up the one initialisation a builder has, as the call with
    // tracks below shows.
    EXPECT_FALSE(b->init_for_now_playing(0));
    EXPECT_EQ(b->root_node(), nullptr);
    b->init_for_tracks(tracks_of({"file:///a.flac"}), 0);
    EXPECT_NE(b->root_node(), nullptr) << "still free to initialise";
    EXPECT_FALSE(b->init_for_now_playing(0));
}

TEST_F(contextmenu_test, tree_items_mirror_the_menu_and_keep_it_alive) {
    add_item(contextmenu_groups::root, 0,
             {{g(1),
               "Greyed",
               contextmenu_item::state_default_on,
               {1, "Greyed", true, contextmenu_display_flags::disabled_grayed}}});
    service_ptr_t<mainmenu_tree_item> tree;
    {
        service_ptr_t<contextmenu_builder> b = new_builder();
        b->init_for_tracks(tracks_of({"file:///a.flac"}), 0);
        service_ptr_t<contextmenu_builder_v2> v2;
        ASSERT_TRUE(b->service_query_t(v2));
        // The tree is the one reference that leaves this block; builder and v2 are released at its
        // end. The items must therefore keep alive the nodes they run, or the execute() below
        // would reach destroyed ones.
        tree = v2->build_tree();
    }
    ASSERT_TRUE(tree.is_valid());
    EXPECT_EQ(tree->item_type(), mainmenu_tree_item::type_popup);
    ASSERT_EQ(tree->child_count(), 1u);
    service_ptr_t<mainmenu_tree_item> item = tree->child(0);
    EXPECT_STREQ(item->item_name(), "Greyed");
    // The context menu's disabled_grayed is translated into the main menu's disabled flag. Greying
    // is display only: execute() on the item still runs the command.
    EXPECT_EQ(item->item_flags(), mainmenu_display_flags::disabled);
    EXPECT_EQ(item->command_id(), 0u);
    item->execute({});
    EXPECT_EQ(g_ran, std::vector<std::string>{"Greyed"});
}

TEST_F(contextmenu_test, a_command_may_build_a_menu_of_its_own) {
    service_ptr_t<test_item> item =
        add_item(contextmenu_groups::root, 0, {{g(1), "Outer"}, {g(2), "Second"}});
    std::string inner_shape;
    item->on_run = [&] {
        // The running closure is the copy held by the node, so clearing the item's member does not
        // destroy it. Nodes of the inner menu then get no callback, which keeps them from building
        // menus in turn.
        item->on_run = nullptr;
        service_ptr_t<contextmenu_builder> inner = new_builder();
        inner->init_for_tracks(tracks_of({"file:///b.flac"}), 0);
        inner_shape = shape(inner->root_node());
    };
    service_ptr_t<contextmenu_builder> outer = new_builder();
    outer->init_for_tracks(tracks_of({"file:///a.flac"}), 0);
    // The outer menu has to survive while its own command builds and releases another one. The
    // checks below read its shape and run its second command after that.
    outer->node_by_id(0)->execute();
    EXPECT_EQ(inner_shape, "Outer Second");
    EXPECT_EQ(shape(outer->root_node()), "Outer Second");
    outer->node_by_id(1)->execute();
    EXPECT_EQ(g_ran, (std::vector<std::string>{"Outer", "Second"}));
}

TEST_F(contextmenu_test, the_last_release_on_a_worker_thread_destroys_on_the_main_thread) {
    // This queue keeps its callbacks until run_all(), which lets the test look at the moment
    // between the release on the worker and the destruction.
    service_ptr_t<tam_testing::held_queue> queue = new service_impl_t<tam_testing::held_queue>();
    env.api.add<main_thread_queue>(queue);
    env.api.pin_main_thread();
    add_item(contextmenu_groups::root, 0, {{g(1), "Tracked"}});
    service_ptr_t<contextmenu_builder> b = new_builder();
    b->init_for_tracks(tracks_of({"file:///a.flac"}), 0);
    // Reset after the menu is built, so a node destroyed during the build cannot be mistaken for
    // the teardown. A default id stands for no thread.
    g_tracked_destroyed_on = {};
    // The pointer is moved into the lambda, which leaves b empty and makes the worker's release
    // the last one. The lambda is mutable because release() changes its captured pointer.
    std::thread worker([held = std::move(b)]() mutable { held.release(); });
    // Read before join(), since a joined std::thread reports the default id. The join also makes
    // it valid to read the plain global from this thread afterwards.
    const std::thread::id worker_id = worker.get_id();
    worker.join();
    EXPECT_EQ(g_tracked_destroyed_on, std::thread::id{}) << "not destroyed on the worker";
    EXPECT_EQ(queue->size(), 1u);
    queue->run_all();
    EXPECT_EQ(g_tracked_destroyed_on, std::this_thread::get_id());
    EXPECT_NE(g_tracked_destroyed_on, worker_id);
}

} // namespace
