/*
 * Builds menus from a fixed set of groups and command sets held in file-level factories and checks
 * the shape, order, identifiers and execution of what comes out. The fakes append to g_ran
 * whatever is executed, so a test proves which command or node ran by reading that vector. The
 * fixture clears the record and numbers the sets before each test, then builder_for supplies a
 * builder rooted at one of the test menus. Trees are flattened to short strings by children_of and
 * describe, while native-style output is captured by recorded_menu. An identifier is taken from a
 * build first and then given back to the same builder to run it.
 */
#include "player/shell/menus/main/mainmenu_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/format.h"
#include "player/shell/menus/command_locator.h"
#include "player/shell/tests/support/shell_test_registry.h"
#include "sdk/ui/menu_helpers.h"

using namespace tlyn_shell;
using shell_test::guid_of;

namespace {

// What ran, in order: the command GUID, and the sub-GUID for dynamic nodes.
std::vector<std::string> g_ran;

// Gives the 36-character GUID text that the tests compare. The std::string is built before the
// temporary returned by guid_to_text is destroyed, so the result doesn't depend on that temporary.
std::string text_of(const GUID& g) {
    return zcl::guid_to_text(g).c_str();
}

// Implements the v2 popup interface in both modes: with popup false, is_popup declines and the
// group's content stands inline in its parent. The name is kept as a bare pointer, so it must
// outlive the group; the factories below pass string literals.
class popup_group : public mainmenu_group_popup_v2 {
public:
    popup_group(GUID guid, GUID parent, uint32_t priority, const char* name, bool popup = true)
        : m_guid(guid), m_parent(parent), m_priority(priority), m_name(name), m_popup(popup) {}
    GUID group_guid() override { return m_guid; }
    GUID parent_group() override { return m_parent; }
    uint32_t sort_priority() override { return m_priority; }
    void display_name(zcl::string_base& out) override { out.set_bounded(m_name); }
    bool is_popup() override { return m_popup; }

private:
    GUID m_guid, m_parent;
    uint32_t m_priority;
    const char* m_name;
    bool m_popup;
};

// A group without the popup interface: always inline.
class plain_group : public mainmenu_group {
public:
    plain_group(GUID guid, GUID parent, uint32_t priority)
        : m_guid(guid), m_parent(parent), m_priority(priority) {}
    GUID group_guid() override { return m_guid; }
    GUID parent_group() override { return m_parent; }
    uint32_t sort_priority() override { return m_priority; }

private:
    GUID m_guid, m_parent;
    uint32_t m_priority;
};

// An aggregate whose trailing members have defaults, so {guid, name} describes a visible, enabled,
// static command. A flags value of 1 sets the disabled bit.
struct command_spec {
    GUID guid;
    const char* name;
    uint32_t flags = 0;
    // When false, the command is still counted and can be looked up by GUID or name, but
    // command_display declines it.
    bool shown = true;
    // Builds the command's sub-tree; empty for a static command.
    std::function<service_ptr_t<mainmenu_node>()> dynamic = nullptr;
};

// Answers each interface call from the entry at the same index in m_commands. Indexes aren't
// checked, so callers must stay below command_count().
class command_set : public mainmenu_commands_v2 {
public:
    command_set(GUID parent, uint32_t priority, std::vector<command_spec> commands)
        : m_parent(parent), m_priority(priority), m_commands(std::move(commands)) {}
    uint32_t command_count() override { return static_cast<uint32_t>(m_commands.size()); }
    GUID command_guid(uint32_t i) override { return m_commands[i].guid; }
    void command_name(uint32_t i, zcl::string_base& out) override { out.set_bounded(m_commands[i].name); }
    bool command_description(uint32_t i, zcl::string_base& out) override {
        out.set_bounded("About ");
        out.add_string(m_commands[i].name);
        return true;
    }
    GUID parent_group() override { return m_parent; }
    uint32_t sort_priority() override { return m_priority; }
    // Fills in name and flags for hidden commands too; the return value alone says whether the
    // item is to be shown.
    bool command_display(uint32_t i, zcl::string_base& name, uint32_t& flags) override {
        name.set_bounded(m_commands[i].name);
        flags = m_commands[i].flags;
        return m_commands[i].shown;
    }
    // Records "GUID#instance". The suffix tells apart two sets that share a command GUID, and
    // tests that don't care about it compare the first 36 characters.
    void execute_command(uint32_t i, service_ptr) override {
        g_ran.push_back(text_of(m_commands[i].guid) + "#" + std::to_string(m_instance));
    }
    bool is_command_dynamic(uint32_t i) override { return static_cast<bool>(m_commands[i].dynamic); }
    // Valid for indexes where is_command_dynamic() is true: calling an empty std::function throws
    // std::bad_function_call. The function runs on each call, so each call yields a new tree, and
    // the Bar counters rely on that.
    service_ptr_t<mainmenu_node> instantiate_dynamic(uint32_t i) override { return m_commands[i].dynamic(); }

    // Called from SetUp on the registered object itself, so a set found later through the locator
    // still carries its number.
    void set_instance(int n) { m_instance = n; }

private:
    GUID m_parent;
    uint32_t m_priority;
    std::vector<command_spec> m_commands;
    int m_instance = 0;
};

// One element of a dynamic command's tree: a command, separator or group, depending on m_type.
// Running it records "node " and its sub-GUID, which can't be confused with the "GUID#instance"
// entries of command_set.
class node : public mainmenu_node {
public:
    node(uint32_t type, const char* name, GUID sub, uint32_t flags,
         std::vector<service_ptr_t<mainmenu_node>> children)
        : m_type(type), m_name(name), m_sub(sub), m_flags(flags), m_children(std::move(children)) {}
    uint32_t node_type() override { return m_type; }
    void node_display(zcl::string_base& name, uint32_t& flags) override {
        name.set_bounded(m_name);
        flags = m_flags;
    }
    std::size_t child_count() override { return m_children.size(); }
    service_ptr_t<mainmenu_node> child(std::size_t i) override { return m_children[i]; }
    void execute(service_ptr) override { g_ran.push_back("node " + text_of(m_sub)); }
    GUID node_guid() override { return m_sub; }
    bool node_description(zcl::string_base& out) override {
        out.set_bounded("node ");
        out.add_string(m_name);
        return true;
    }

private:
    uint32_t m_type;
    const char* m_name;
    GUID m_sub;
    uint32_t m_flags;
    std::vector<service_ptr_t<mainmenu_node>> m_children;
};

// The defaults suit separators and unnamed groups, which have no sub-GUID of their own. The new
// object is handed straight to the returned service pointer.
service_ptr_t<mainmenu_node> make_node(uint32_t type, const char* name, GUID sub = zcl::guid_null,
                                       uint32_t flags = 0,
                                       std::vector<service_ptr_t<mainmenu_node>> children = {}) {
    return new service_impl_t<node>(type, name, sub, flags, std::move(children));
}

// A menu "Root" with, by priority: the popup "File" (Open, Save disabled);
// an inline section (Play, a hidden command, a Shift-only command, "R&B"); an
// empty popup that must vanish; the popup "Disabled stuff" whose only item is
// disabled; and an inline popup-v2 group holding an empty set and a dynamic
// command whose unnamed group shows Dyn1, a separator and Dyn2.
constexpr GUID root = guid_of(0x100);
constexpr GUID file_group = guid_of(0x200);
constexpr GUID inline_group = guid_of(0x300);
constexpr GUID empty_group = guid_of(0x400);
constexpr GUID disabled_group = guid_of(0x500);
constexpr GUID declining_group = guid_of(0x600);
constexpr GUID cmd_open = guid_of(0x1001);
constexpr GUID cmd_save = guid_of(0x1002);
constexpr GUID cmd_play = guid_of(0x1003);
constexpr GUID cmd_hidden = guid_of(0x1004);
constexpr GUID cmd_shift = guid_of(0x1005);
constexpr GUID cmd_dynamic = guid_of(0x1006);
constexpr GUID cmd_rnb = guid_of(0x1007);
constexpr GUID cmd_x = guid_of(0x1008);
constexpr GUID sub_1 = guid_of(0xA1);
constexpr GUID sub_2 = guid_of(0xA2);

service_factory_single_t<popup_group, mainmenu_group> f_root(root, zcl::guid_null, 0, "Root");
service_factory_single_t<popup_group, mainmenu_group> f_file(file_group, root, 1, "File");
service_factory_single_t<plain_group, mainmenu_group> f_inline(inline_group, root, 2);
// Priority 0 would put this popup ahead of File, and no set names it as parent. If empty popups
// were kept, the expected text for Root would begin with "Empty>" instead of "File>".
service_factory_single_t<popup_group, mainmenu_group> f_empty(empty_group, root, 0, "Empty");
service_factory_single_t<popup_group, mainmenu_group> f_disabled(disabled_group, root, 3, "Disabled stuff");
// The final false makes is_popup() decline, so Dyn1 and Dyn2 appear directly in Root and the name
// "Declined" shows up nowhere in the expected text.
service_factory_single_t<popup_group, mainmenu_group> f_declining(declining_group, root, 4, "Declined",
                                                                  false);

service_factory_single_t<command_set, mainmenu_commands>
    f_file_set(file_group, 0, std::vector<command_spec>{{cmd_open, "Open"}, {cmd_save, "Save", 1}});
service_factory_single_t<command_set, mainmenu_commands>
    f_inline_set(inline_group, 0,
                 std::vector<command_spec>{{cmd_play, "Play"},
                                           {cmd_hidden, "Hidden", 0, false},
                                           {cmd_shift, "ShiftOnly", mainmenu_display_flags::shift_only},
                                           {cmd_rnb, "R&B", mainmenu_display_flags::radiochecked}});
// With its single item disabled, the popup shows inside Root as the command "Disabled
// stuff...(off)". Built as the root itself, it remains a popup holding "X(off)".
service_factory_single_t<command_set, mainmenu_commands>
    f_disabled_set(disabled_group, 0, std::vector<command_spec>{{cmd_x, "X", 1}});
// Has no commands, so it must add neither an item nor a second separator before Dyn1.
service_factory_single_t<command_set, mainmenu_commands> f_empty_set(declining_group, 0,
                                                                     std::vector<command_spec>{});
service_factory_single_t<command_set, mainmenu_commands> f_dynamic_set(
    declining_group, 1,
    std::vector<command_spec>{{cmd_dynamic, "Dynamic", 0, true, [] {
                                   return make_node(mainmenu_node::type_group, "", zcl::guid_null, 0,
                                                    {make_node(mainmenu_node::type_command, "Dyn1", sub_1),
                                                     make_node(mainmenu_node::type_separator, ""),
                                                     make_node(mainmenu_node::type_command, "Dyn2", sub_2)});
                               }}});

// Ordering: priorities 0xFFFFFFFF, 0x80000000 and two groups of priority 5
// whose GUIDs differ so that numeric and byte order disagree.
constexpr GUID order_root = guid_of(0x900);
constexpr GUID order_last = guid_of(0x901);
constexpr GUID order_high = guid_of(0x902);
// As numbers, 0x00F00000 is larger than 0x00000E01, so comparing values would put B2 first.
// Comparing bytes, 00 is below 01 at the first position, so B1 comes first.
constexpr GUID order_bytes_first = guid_of(0x00F00000);  // bytes 00 00 F0 00
constexpr GUID order_bytes_second = guid_of(0x00000E01); // bytes 01 0E 00 00
service_factory_single_t<popup_group, mainmenu_group> f_order_root(order_root, zcl::guid_null, 0, "Order");
// Read as signed, 0xFFFFFFFF is -1 and 0x80000000 is the lowest 32-bit value, so both groups would
// sort ahead of priority 5. Unsigned comparison puts them last, High before Last.
service_factory_single_t<popup_group, mainmenu_group> f_order_last(order_last, order_root, 0xFFFFFFFF,
                                                                   "Last");
service_factory_single_t<popup_group, mainmenu_group> f_order_high(order_high, order_root, 0x80000000,
                                                                   "High");
service_factory_single_t<popup_group, mainmenu_group> f_order_b1(order_bytes_first, order_root, 5, "B1");
service_factory_single_t<popup_group, mainmenu_group> f_order_b2(order_bytes_second, order_root, 5, "B2");
// Each ordering group gets one command, because a popup without items would be dropped from the
// menu and the order couldn't be seen.
service_factory_single_t<command_set, mainmenu_commands>
    f_o1(order_last, 0, std::vector<command_spec>{{guid_of(0x1101), "o1"}});
service_factory_single_t<command_set, mainmenu_commands>
    f_o2(order_high, 0, std::vector<command_spec>{{guid_of(0x1102), "o2"}});
service_factory_single_t<command_set, mainmenu_commands>
    f_o3(order_bytes_first, 0, std::vector<command_spec>{{guid_of(0x1103), "o3"}});
service_factory_single_t<command_set, mainmenu_commands>
    f_o4(order_bytes_second, 0, std::vector<command_spec>{{guid_of(0x1104), "o4"}});

// Two sets share a command name, two sets share a command GUID; they hang
// under a group nobody builds.
constexpr GUID elsewhere = guid_of(0xE00);
// Stands at index 1 in both sets below, which is the index the locator test expects whichever set
// is chosen.
constexpr GUID cmd_twin = guid_of(0x3000);
service_factory_single_t<command_set, mainmenu_commands>
    f_dup1(elsewhere, 0, std::vector<command_spec>{{guid_of(0x2001), "Duplicate"}, {cmd_twin, "Twin"}});
service_factory_single_t<command_set, mainmenu_commands>
    f_dup2(elsewhere, 0, std::vector<command_spec>{{guid_of(0x2002), "Duplicate"}, {cmd_twin, "Twin"}});

// A menu "Bar", hung where no whole-menu build reaches: the popup "Devices"
// whose only item is a dynamic command, the popup "Tools" (Run, and the
// popup "More" with a dynamic command), an empty popup, a dynamic command
// shown inline at the top ("Now") and the command "Quit". Each dynamic
// command counts the times its tree is made.
constexpr GUID bar_root = guid_of(0xB00);
constexpr GUID bar_devices = guid_of(0xB01);
constexpr GUID bar_tools = guid_of(0xB02);
constexpr GUID bar_more = guid_of(0xB03);
constexpr GUID bar_empty = guid_of(0xB04);
constexpr GUID cmd_device_list = guid_of(0x4001);
constexpr GUID cmd_more_list = guid_of(0x4002);
constexpr GUID cmd_now = guid_of(0x4003);
constexpr GUID sub_now = guid_of(0xA3);
// These counters are shared by the whole process, so a test that reads them must set them to zero
// first.
int g_device_trees = 0, g_more_trees = 0, g_now_trees = 0;

// The parent is a GUID for which no group is registered here, so tests reach this menu by making
// bar_root the builder's root.
service_factory_single_t<popup_group, mainmenu_group> f_bar(bar_root, elsewhere, 0, "Bar");
service_factory_single_t<popup_group, mainmenu_group> f_bar_devices(bar_devices, bar_root, 1, "Devices");
service_factory_single_t<popup_group, mainmenu_group> f_bar_tools(bar_tools, bar_root, 2, "Tools");
// Sits one popup deeper than Devices. Its counter therefore shows whether a build went down two
// levels, not just one.
service_factory_single_t<popup_group, mainmenu_group> f_bar_more(bar_more, bar_tools, 1, "More");
service_factory_single_t<popup_group, mainmenu_group> f_bar_empty(bar_empty, bar_root, 3, "Nothing");
// Devices has no static command, so a top-level build has to show the popup without running this
// function to learn what is inside.
service_factory_single_t<command_set, mainmenu_commands> f_bar_device_set(
    bar_devices, 0,
    std::vector<command_spec>{{cmd_device_list, "Device list", 0, true, [] {
                                   ++g_device_trees;
                                   return make_node(
                                       mainmenu_node::type_group, "", zcl::guid_null, 0,
                                       {make_node(mainmenu_node::type_command, "Speakers", guid_of(0xA4))});
                               }}});
service_factory_single_t<command_set, mainmenu_commands>
    f_bar_tools_set(bar_tools, 0, std::vector<command_spec>{{guid_of(0x4004), "Run"}});
// Returns a command node directly, where the other dynamic commands return an unnamed group around
// their items.
service_factory_single_t<command_set, mainmenu_commands>
    f_bar_more_set(bar_more, 0, std::vector<command_spec>{{cmd_more_list, "More list", 0, true, [] {
                                                               ++g_more_trees;
                                                               return make_node(mainmenu_node::type_command,
                                                                                "Extra", guid_of(0xA5));
                                                           }}});
// Priority 4 places this set after Devices (1) and Tools (2). Since "Now" stands in the top level
// itself, its tree has to be made even when popups are left unfilled.
service_factory_single_t<command_set, mainmenu_commands> f_bar_top_set(
    bar_root, 4,
    std::vector<command_spec>{{cmd_now, "Now list", 0, true,
                               [] {
                                   ++g_now_trees;
                                   return make_node(mainmenu_node::type_group, "", zcl::guid_null, 0,
                                                    {make_node(mainmenu_node::type_command, "Now", sub_now)});
                               }},
                              {guid_of(0x4005), "Quit"}});

// A copy of what one tree item reports, so it stays valid after the item's pointer has been
// released.
struct item_view {
    int type;
    std::string name;
    uint32_t flags;
};

// Lists direct children without descending into popups; a test that wants a popup's content calls
// this again on that child. Names go into std::string, so item_name() must not return null, not
// even for separators.
std::vector<item_view> children_of(mainmenu_tree_item& item) {
    std::vector<item_view> out;
    for (std::size_t i = 0; i < item.child_count(); ++i) {
        auto c = item.child(i);
        out.push_back({c->item_type(), c->item_name(), c->item_flags()});
    }
    return out;
}

// Turns a level into one comparable line: popup File, a separator and disabled Save give "File> |
// --- | Save(off)". Flags other than disabled leave no trace, so the radio mark on "R&B" has to be
// checked elsewhere.
std::string describe(const std::vector<item_view>& items) {
    std::string out;
    for (const auto& i : items) {
        if (!out.empty()) out += " | ";
        out += i.type == mainmenu_tree_item::type_separator ? std::string("---") : i.name;
        if (i.type == mainmenu_tree_item::type_popup) out += ">";
        if (i.flags & mainmenu_display_flags::disabled) out += "(off)";
    }
    return out;
}

// Searches depth first, testing an item's own name before its children, and returns the first
// match or an empty pointer. The name of the item passed in isn't tested.
service_ptr_t<mainmenu_tree_item> find_item(mainmenu_tree_item& in, const char* name) {
    for (std::size_t i = 0; i < in.child_count(); ++i) {
        auto c = in.child(i);
        if (std::string(c->item_name()) == name) return c;
        if (auto deeper = find_item(*c, name); deeper.is_valid()) return deeper;
    }
    return {};
}

// Common ground for the tests that need registered groups and commands. It resets the state that
// outlives a test, namely g_ran, the set numbers and the Shift query.
class MainMenuTree : public ::testing::Test {
protected:
    void SetUp() override {
        g_ran.clear();
        // Tell the sets apart by registry position.
        service_enum_t<mainmenu_commands> sets;
        // The counter also advances for sets that aren't command_set, so each number is a position
        // in the full enumeration. The locator test counts the same way and can compare its result
        // with the recorded suffix.
        service_ptr_t<mainmenu_commands> set;
        // The shell's own sets are in the registry too: only the test's count.
        for (int n = 0; sets.next(set); ++n)
            if (auto* own = dynamic_cast<command_set*>(set.get_ptr())) own->set_instance(n);
    }
    // Removes the query that the Shift test installs. Left in place, it would report Shift as held
    // in later tests and could bring "ShiftOnly" into their menus.
    void TearDown() override { set_shift_state_query(nullptr); }

    // Asks the created builder for its v2 interface and sets the root, which may be a group or a
    // single command. EXPECT is used since the ASSERT macros need a function returning void.
    service_ptr_t<mainmenu_builder_v2> builder_for(const GUID& root_guid) {
        service_ptr_t<mainmenu_builder_v2> b;
        EXPECT_TRUE(mainmenu_builder::g_create()->service_query_t(b));
        b->set_root(root_guid);
        return b;
    }

    // As a member it is constructed before SetUp enumerates the registry and destroyed after
    // TearDown.
    shell_test::registry_scope m_registry;
};

} // namespace

// Four things must leave no gap behind: the empty popup, the hidden command, the Shift-only
// command and the empty set. A leftover separator from any of them would show as two "---" in a
// row or as one at an edge.
TEST_F(MainMenuTree, BuildsSectionsWithSeparatorsBetweenVisibleItemsOnly) {
    auto builder = builder_for(root);
    auto tree = builder->build_tree(mainmenu_build_flags::normal);
    EXPECT_EQ(tree->item_type(), mainmenu_tree_item::type_popup);
    EXPECT_STREQ(tree->item_name(), "Root");
    EXPECT_EQ(describe(children_of(*tree)),
              "File> | --- | Play | R&B | --- | Disabled stuff...(off) | --- | Dyn1 | --- | Dyn2");
    EXPECT_EQ(describe(children_of(*tree->child(0))), "Open | Save(off)");
}

TEST_F(MainMenuTree, ShiftOnlyItemsAppearInShiftBuildsAndWhenShiftIsHeld) {
    auto builder = builder_for(root);
    EXPECT_TRUE(find_item(*builder->build_tree(mainmenu_build_flags::shift_held), "ShiftOnly").is_valid());
    // Flags of 0 ask for neither normal nor shift_held. The same call gives the opposite answer
    // once the query below reports Shift as down.
    EXPECT_FALSE(find_item(*builder->build_tree(0), "ShiftOnly").is_valid());
    set_shift_state_query([] { return true; });
    EXPECT_TRUE(find_item(*builder->build_tree(0), "ShiftOnly").is_valid());
}

// Covers both routes to a command: through the builder by identifier, and through the tree item
// itself. A static command ends in command_set::execute_command, a dynamic one in the node's own
// execute.
TEST_F(MainMenuTree, ItemsRunTheirCommandsByIdentifierAndDirectly) {
    auto builder = builder_for(root);
    auto tree = builder->build_tree(mainmenu_build_flags::normal);
    auto play = find_item(*tree, "Play");
    auto dyn2 = find_item(*tree, "Dyn2");
    ASSERT_TRUE(play.is_valid() && dyn2.is_valid());
    EXPECT_TRUE(builder->execute_command(play->command_id(), {}));
    EXPECT_TRUE(builder->execute_command(dyn2->command_id(), {}));
    dyn2->execute({});
    ASSERT_EQ(g_ran.size(), 3u);
    // The entry has the form GUID, "#", set number. Cutting it at 36 characters leaves the GUID.
    EXPECT_EQ(g_ran[0].substr(0, 36), text_of(cmd_play));
    EXPECT_EQ(g_ran[1], "node " + text_of(sub_2));
    EXPECT_EQ(g_ran[2], "node " + text_of(sub_2));
    // A dynamic item is named by two GUIDs: that of the command which made the tree, and that of
    // the node within it. For a static command the second is null.
    EXPECT_TRUE(dyn2->item_guid() == cmd_dynamic);
    EXPECT_TRUE(dyn2->item_sub_guid() == sub_2);
    EXPECT_TRUE(play->item_sub_guid() == zcl::guid_null);

    zcl::stringLite text;
    EXPECT_TRUE(builder->describe_command(play->command_id(), text));
    EXPECT_STREQ(text.c_str(), "About Play");
    // An identifier far beyond those handed out is answered with false, both here and for the
    // description, rather than with an exception.
    EXPECT_FALSE(builder->execute_command(100000, {}));
    EXPECT_FALSE(builder->describe_command(100000, text));
}

TEST_F(MainMenuTree, IdentifiersAreUniqueWithinABuild) {
    // The builder's pointer is a temporary that ends with this statement, so the tree is walked
    // without it.
    auto tree = builder_for(root)->build_tree(mainmenu_build_flags::shift_held);
    std::vector<uint32_t> ids;
    // The lambda calls itself, so it needs a named std::function to capture by reference; a lambda
    // held in auto couldn't refer to itself.
    std::function<void(mainmenu_tree_item&)> walk = [&](mainmenu_tree_item& item) {
        for (std::size_t i = 0; i < item.child_count(); ++i) {
            auto c = item.child(i);
            if (c->item_type() == mainmenu_tree_item::type_command && !(c->item_flags() & 1))
                ids.push_back(c->command_id());
            walk(*c);
        }
    };
    walk(*tree);
    // adjacent_find compares neighbours, so equal identifiers must first be brought together.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(ids.size(), 6u); // Open, Play, ShiftOnly, R&B, Dyn1, Dyn2
}

TEST_F(MainMenuTree, OrdersByUnsignedPriorityThenGuidBytes) {
    auto tree = builder_for(order_root)->build_tree(mainmenu_build_flags::normal);
    EXPECT_EQ(describe(children_of(*tree)), "B1> | B2> | High> | Last>");
}

// The root may be a command's GUID. The result is still a container with one child, and the other
// commands of the same set, such as "R&B", stay out.
TEST_F(MainMenuTree, RootedAtACommandYieldsThatCommandAlone) {
    auto builder = builder_for(cmd_play);
    auto tree = builder->build_tree(mainmenu_build_flags::normal);
    EXPECT_EQ(describe(children_of(*tree)), "Play");
    EXPECT_TRUE(builder->execute_command(tree->child(0)->command_id(), {}));
    ASSERT_EQ(g_ran.size(), 1u);
}

TEST_F(MainMenuTree, UnknownRootIsARuntimeError) {
    // Setting an unknown root must succeed, since this line is outside EXPECT_THROW; the error
    // belongs to the build.
    auto builder = builder_for(guid_of(0xDEAD));
    EXPECT_THROW(builder->build_tree(mainmenu_build_flags::normal), std::runtime_error);
}

TEST_F(MainMenuTree, AllDisabledPopupAtTheRootStaysAPopup) {
    auto tree = builder_for(disabled_group)->build_tree(mainmenu_build_flags::normal);
    EXPECT_EQ(tree->item_type(), mainmenu_tree_item::type_popup);
    EXPECT_STREQ(tree->item_name(), "Disabled stuff");
    EXPECT_EQ(describe(children_of(*tree)), "X(off)");
}

namespace {

// Stands in for a native menu and writes down each call. Commands become "name=id/flags" and
// popups "name>/flags", so a popup line can be told by its ">/". The k-th popup line belongs to
// popups[k].
struct recorded_menu : mainmenu_menu_target {
    std::vector<std::string> lines;
    // Held through unique_ptr so that the raw pointers given out by append_popup stay valid when
    // the vector grows.
    std::vector<std::unique_ptr<recorded_menu>> popups;
    void append_separator() override { lines.push_back("---"); }
    void append_command(uint32_t id, const char* name, uint32_t flags) override {
        lines.push_back(std::string(name) + "=" + std::to_string(id) + "/" + std::to_string(flags));
    }
    mainmenu_menu_target* append_popup(const char* name, uint32_t flags) override {
        lines.push_back(std::string(name) + ">/" + std::to_string(flags));
        popups.push_back(std::make_unique<recorded_menu>());
        return popups.back().get();
    }
};

} // namespace

// The numbers passed to build_menu are the base added to each identifier and the count of
// identifiers available. In menu text a single "&" marks the access key, so "R&B" has to arrive as
// "R&&B" to show one ampersand.
TEST_F(MainMenuTree, BuildMenuDoublesAmpersandsAndLeavesOutIdentifiersBeyondTheCount) {
    auto builder = builder_for(root);
    recorded_menu all;
    builder->build_menu(&all, 1000, 1000, mainmenu_build_flags::normal);
    // rfind with position 0 can match at the start alone, which makes it a prefix test.
    const auto rnb = std::find_if(all.lines.begin(), all.lines.end(),
                                  [](const std::string& l) { return l.rfind("R&&B=", 0) == 0; });
    ASSERT_NE(rnb, all.lines.end());
    EXPECT_EQ(rnb->substr(rnb->size() - 2), "/4"); // the radio mark is handed on
    EXPECT_EQ(all.lines.front(), "File>/0");

    // With room for no identifier only popups and separators remain.
    recorded_menu none;
    builder->build_menu(&none, 1000, 0, mainmenu_build_flags::normal);
    for (const std::string& line : none.lines)
        EXPECT_TRUE(line == "---" || line.find(">/") != std::string::npos) << line;
    // File is the one popup: the all-disabled one became a command and was left out with the
    // others. File itself stays even though none of its commands got an identifier.
    ASSERT_EQ(none.popups.size(), 1u);
    EXPECT_TRUE(none.popups[0]->lines.empty());
}

// A menu bar builds its top level before anyone opens it: the items and
// their states are those of a whole build, but no popup's content (nor a
// dynamic command inside one) is made.
TEST_F(MainMenuTree, TopLevelOnlyBuildShowsTheWholeBuildsTopItemsWithEmptyPopups) {
    g_device_trees = g_more_trees = g_now_trees = 0;
    auto builder = builder_for(bar_root);
    recorded_menu top;
    // Base 1 means that a recorded number is the builder's identifier plus one.
    builder->build_menu(&top, 1, 1000, mainmenu_build_flags::normal | mainmenu_build_flags::top_level_only);
    EXPECT_EQ(g_device_trees, 0);
    EXPECT_EQ(g_more_trees, 0);
    EXPECT_EQ(g_now_trees, 1); // its items stand at the top
    for (const auto& popup : top.popups)
        EXPECT_TRUE(popup->lines.empty());
    ASSERT_EQ(top.popups.size(), 2u);

    // The top item built without its tree runs the node it stands for.
    const auto now = std::find_if(top.lines.begin(), top.lines.end(),
                                  [](const std::string& l) { return l.rfind("Now=", 0) == 0; });
    ASSERT_NE(now, top.lines.end());
    // substr(4) skips "Now=" and stoul stops at the slash. A line "Now=5/0" would give 5, and
    // taking off the base leaves 4, the identifier execute_command expects. This runs before the
    // next build, while the identifier belongs to the latest one.
    EXPECT_TRUE(builder->execute_command(std::stoul(now->substr(4)) - 1, {}));
    EXPECT_EQ(g_ran, std::vector<std::string>{"node " + text_of(sub_now)});

    recorded_menu whole;
    builder->build_menu(&whole, 1, 1000, mainmenu_build_flags::normal);
    // One whole build makes each tree exactly once; a second call to the same dynamic command
    // would show here as 2.
    EXPECT_EQ(g_device_trees, 1);
    EXPECT_EQ(g_more_trees, 1);
    std::vector<std::string> whole_top;
    // Cutting at "=" drops the identifiers, which needn't agree between the two builds. Popup
    // lines contain no "=", so find returns npos and substr keeps all of "Devices>/0".
    for (const std::string& line : whole.lines)
        whole_top.push_back(line.substr(0, line.find('=')));
    std::vector<std::string> only_top;
    for (const std::string& line : top.lines)
        only_top.push_back(line.substr(0, line.find('=')));
    EXPECT_EQ(only_top, whole_top);
    // The empty popup "Nothing" is missing from the top-level build as well, so emptiness is
    // judged even where popup content isn't made.
    EXPECT_EQ(only_top, (std::vector<std::string>{"Devices>/0", "Tools>/0", "Now", "---", "Quit"}));
    ASSERT_EQ(whole.popups.size(), 2u);
    EXPECT_EQ(whole.popups[0]->lines.size(), 1u);

    // A tree asked for the same way ends at the top too.
    auto tree = builder->build_tree(mainmenu_build_flags::normal | mainmenu_build_flags::top_level_only);
    EXPECT_EQ(describe(children_of(*tree)), "Devices> | Tools> | Now | --- | Quit");
    EXPECT_EQ(tree->child(0)->child_count(), 0u);
    // Still 1 from the whole build above: the top-level tree didn't make the device list again.
    EXPECT_EQ(g_device_trees, 1);
}

TEST_F(MainMenuTree, IdentifierOverflowIsReported) {
    recorded_menu menu;
    // The base is already the largest 32-bit value, so adding an identifier of 1 would wrap around
    // to 0. Root has several commands, so the build is bound to get there, and it must throw
    // instead of handing out wrapped numbers.
    EXPECT_THROW(builder_for(root)->build_menu(&menu, UINT32_MAX, 10, mainmenu_build_flags::normal),
                 zcl::exception_overflow);
}

TEST_F(MainMenuTree, LocatorAnswersTheLaterOfTwoCommandsWithOneGuid) {
    // The later set in registry order owns the shared GUID.
    int later = -1;
    service_enum_t<mainmenu_commands> sets;
    service_ptr_t<mainmenu_commands> set;
    // Each match overwrites the previous one, so the position of the last set with this GUID
    // remains.
    for (int n = 0; sets.next(set); ++n) {
        for (uint32_t i = 0; i < set->command_count(); ++i) {
            if (set->command_guid(i) == cmd_twin) later = n;
        }
    }
    service_impl_single_t<command_locator_impl> locator;
    service_ptr_t<mainmenu_commands> owner;
    // A starting value other than the expected 1 proves that the locator wrote the index.
    uint32_t index = 99;
    ASSERT_TRUE(locator.find_main_command(cmd_twin, owner, index));
    EXPECT_EQ(index, 1u);
    // Both twins have the same GUID and index, so running the command is what reveals the owner,
    // through the number after "#".
    owner->execute_command(index, {});
    EXPECT_EQ(g_ran.at(0), text_of(cmd_twin) + "#" + std::to_string(later));
    EXPECT_FALSE(locator.find_main_command(guid_of(0xDEAD), owner, index));
}

TEST_F(MainMenuTree, ExecuteByGuidRunsTheCommandAndReportsUnknownOnes) {
    EXPECT_TRUE(mainmenu_commands::g_execute(cmd_open));
    ASSERT_EQ(g_ran.size(), 1u);
    EXPECT_EQ(g_ran[0].substr(0, 36), text_of(cmd_open));
    // An unknown GUID gives false, and the unchanged size of g_ran shows that nothing was run in
    // its place.
    EXPECT_FALSE(mainmenu_commands::g_execute(guid_of(0xDEAD)));
    EXPECT_EQ(g_ran.size(), 1u);
}

// Works out the expected answer by its own walk through the registry. Names resolve to the first
// match, whereas a shared GUID resolves to the last set that has it.
TEST_F(MainMenuTree, FindByNameTakesTheFirstInRegistryOrder) {
    GUID first = zcl::guid_null;
    service_enum_t<mainmenu_commands> sets;
    service_ptr_t<mainmenu_commands> set;
    // After a match, next() runs once more before the second condition ends the loop. That does no
    // harm, because the GUID has already been copied into first.
    while (sets.next(set) && first == zcl::guid_null) {
        for (uint32_t i = 0; i < set->command_count(); ++i) {
            zcl::stringLite name;
            set->command_name(i, name);
            if (name.view() == "Duplicate") {
                first = set->command_guid(i);
                break;
            }
        }
    }
    GUID found = zcl::guid_null;
    ASSERT_TRUE(mainmenu_commands::g_find_by_name("duplicate", found));
    EXPECT_TRUE(found == first);
}

// A path starts at the root menu's name, so "file/open" fails while "root/file/open" works. An
// inline group adds no step, hence "Root/Play". Being disabled doesn't stop Save from being found,
// and "r&b" is matched with its single ampersand.
TEST_F(MainMenuTree, FindByNameIgnoresCaseButNotSpacesAndAcceptsPaths) {
    const struct {
        const char* name;
        bool found;
        GUID guid;
    } cases[] = {
        {"OPEN", true, cmd_open},      {"open ", false, {}},     {"root/file/open", true, cmd_open},
        {"Root/Play", true, cmd_play}, {"file/open", false, {}}, {"root/file/save", true, cmd_save},
        {"r&b", true, cmd_rnb},        {"", false, {}},
    };
    for (const auto& c : cases) {
        GUID found = zcl::guid_null;
        EXPECT_EQ(mainmenu_commands::g_find_by_name(c.name, found), c.found) << c.name;
        if (c.found) {
            EXPECT_TRUE(found == c.guid) << c.name;
        }
    }
}

// command_set doesn't override execute_dynamic, so the implementation inherited from the v2
// interface is what runs. It has to look inside the unnamed group and past Dyn1 and the separator
// to reach sub_2; an unknown sub-GUID gives false and leaves no record.
TEST_F(MainMenuTree, ExecuteDynamicFindsTheNodeBySubGuid) {
    service_ptr_t<mainmenu_commands> owner;
    uint32_t index = 0;
    ASSERT_TRUE(command_locator::get()->find_main_command(cmd_dynamic, owner, index));
    service_ptr_t<mainmenu_commands_v2> v2;
    ASSERT_TRUE(owner->service_query_t(v2));
    EXPECT_TRUE(v2->execute_dynamic(index, sub_2, {}));
    EXPECT_FALSE(v2->execute_dynamic(index, guid_of(0xDEAD), {}));
    EXPECT_EQ(g_ran, std::vector<std::string>{"node " + text_of(sub_2)});
}

// Interfaces are found by these identifiers, so a changed digit would make queries from separately
// built components fail. The comparison is exact, including upper case and the absence of braces.
// No fixture is needed, since the registry isn't used.
TEST(MainMenuInterfaces, ClassGuidsMatchTheirPublishedTexts) {
    const struct {
        GUID guid;
        const char* text;
    } cases[] = {
        {mainmenu_group::class_guid, "21656AB9-0255-4F8C-8FB9-1A7748BCE93A"},
        {mainmenu_group_popup::class_guid, "2E673A2E-A4EE-419C-94C8-9C838660414C"},
        {mainmenu_group_popup_v2::class_guid, "77D2B792-BF39-4B80-AE34-3BF69DA70160"},
        {mainmenu_commands::class_guid, "35077B8C-6E70-47BA-B9DD-D51500E12F2E"},
        {mainmenu_commands_v2::class_guid, "E682E810-41F3-434D-B0C7-D49690E65F87"},
        {mainmenu_commands_v3::class_guid, "3A6A3DE9-5FC1-4328-9355-62A07991AEE3"},
        {mainmenu_node::class_guid, "ABBA6512-377D-414F-813E-6806C22D4DB1"},
        {mainmenu_builder::class_guid, "350B3EA8-6B3E-4346-B6D2-799E98EFC920"},
        {mainmenu_builder_v2::class_guid, "722FD952-9159-4C8E-B56D-613E5C3E6582"},
        {mainmenu_tree_item::class_guid, "34ED0541-ADC8-4384-AD0B-2C4B2ABD3065"},
        {command_locator::class_guid, "AC70ECDC-0E1D-4DB2-9CD0-C9B8A9CD28FA"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(c.guid), c.text);
}
