// The tree of actions a shortcut can run and the table of their full names,
// over menu services described by each test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/zcl/exceptions.h"
#include "player/shell/keyboard/action_tree.h"
#include "player/shell/keyboard/shortcut_table.h"
#include "player/shell/menus/context/contextmenu_groups.h"
#include "player/shell/menus/context/contextmenu_model.h"
#include "player/shell/tests/support/fake_menus.h"
#include "player/shell/tests/support/shell_env.h"

using namespace tlyn_shell;
using namespace shell_test;

namespace {

// The ids fall into blocks: 0x100 on for main menu groups, 0x200 on for main menu commands and
// their entries, 0x300 for the context popup, 0x400 on for context commands and the nodes inside
// them. They must stay distinct, because the tests identify a leaf by its ids as well as by its
// place.
const GUID playback = fake_guid(0x100);
const GUID view = fake_guid(0x101);
const GUID empty_inner = fake_guid(0x102);
const GUID section = fake_guid(0x103);
const GUID play = fake_guid(0x200);
const GUID stop = fake_guid(0x201);
const GUID order = fake_guid(0x202);
const GUID shuffle = fake_guid(0x203);
const GUID repeat = fake_guid(0x204);
const GUID order_inner = fake_guid(0x205);
const GUID twin = fake_guid(0x206);
const GUID in_section = fake_guid(0x207);
const GUID tools = fake_guid(0x300);
const GUID copy = fake_guid(0x400);
const GUID convert = fake_guid(0x401);
const GUID to_flac = fake_guid(0x402);
const GUID rate = fake_guid(0x403);
const GUID stars_5 = fake_guid(0x404);

// The tree as text: inner nodes "name{...}", leaves "name".
std::string shape(shortcut_action_node& node) {
    // Only the children are written, not the node passed in, so the root's own name needs a
    // separate check. An inner node without children still gets its braces: an empty popup reads
    // "View{}" and a leaf "View".
    std::string out;
    for (std::size_t i = 0; i < node.child_count(); ++i) {
        auto c = node.get_child(i);
        if (!out.empty()) out += " ";
        out += c->get_name();
        if (!c->is_leaf()) out += "{" + shape(*c) + "}";
    }
    return out;
}

// An Order popup with Shuffle directly in it and Repeat one level down, inside a group without a
// name. The expected text "Order{Shuffle Repeat}" therefore holds only if the builder lifts the
// content of the unnamed group into its parent.
std::shared_ptr<const dynamic_spec> order_menu() {
    dynamic_spec root{0, "Order", {}, {}};
    root.children.push_back({1, "Shuffle", shuffle, {}});
    dynamic_spec unnamed{0, "", {}, {}};
    unnamed.children.push_back({1, "Repeat", repeat, {}});
    // This entry has neither name nor id, and the expected tree has nothing in its place, so the
    // builder has to pass over it.
    unnamed.children.push_back({2, "", {}, {}});
    root.children.push_back(unnamed);
    return std::make_shared<const dynamic_spec>(root);
}

class action_tree_test : public ::testing::Test {
protected:
    // The context menu state and the group indexes are not members of the fixture, so what an
    // earlier test left has to be dropped before this one registers its own services.
    action_tree_test() {
        contextmenu_state_unload();
        contextmenu_groups_forget_indexes();
    }
    // Members are destroyed after this body has run, so both calls still happen while env exists.
    ~action_tree_test() override {
        contextmenu_state_unload();
        contextmenu_groups_forget_indexes();
    }

    // Builds Playback and View at the top, an empty popup inside View, and a section inside
    // Playback. Two command sets share Playback as parent and a third belongs to the section.
    void add_main_menu() {
        add_fake<mainmenu_group, fake_main_group>(env.api, playback, zcl::guid_null, 1u, "Playback");
        add_fake<mainmenu_group, fake_main_group>(env.api, view, zcl::guid_null, 2u, "View");
        // A popup whose only content is a popup without commands.
        add_fake<mainmenu_group, fake_main_group>(env.api, empty_inner, view, 0u, "Nothing");
        // The section has no name and sorts at 5, while the command set added next to it sorts at
        // 0. That is why "Sectioned" comes last in Playback, after Play, Stop and Order.
        add_fake<mainmenu_group, fake_main_section>(env.api, section, playback, 5u);
        std::vector<main_command_spec> transport;
        transport.push_back({play, "Play", "Starts playing", nullptr});
        transport.push_back({stop, "Stop", "", nullptr});
        // The fourth value turns this command into a popup. Its leaves are then addressed by two
        // ids, that of the command and that of the entry.
        transport.push_back({order, "Order", "", order_menu()});
        add_fake<mainmenu_commands, fake_main_commands>(env.api, playback, 0u, std::move(transport));
        // Same parent, priority and first command: not listed again.
        std::vector<main_command_spec> copy_of_it;
        copy_of_it.push_back({play, "Play again", "", nullptr});
        // Twin has an id of its own. If only the repeated Play were filtered out, Twin would still
        // show up in the tree, so its absence proves that the whole set is dropped.
        copy_of_it.push_back({twin, "Twin", "", nullptr});
        add_fake<mainmenu_commands, fake_main_commands>(env.api, playback, 0u, std::move(copy_of_it));
        std::vector<main_command_spec> sectioned;
        sectioned.push_back({in_section, "Sectioned", "", nullptr});
        add_fake<mainmenu_commands, fake_main_commands>(env.api, section, 0u, std::move(sectioned));
    }

    // Four commands in one popup, with the states default on, default off and never between them.
    // All four are expected in the tree, so a command can be given a shortcut even when its state
    // keeps it out of the menu.
    void add_context_menu() {
        add_fake<contextmenu_group, fake_context_popup>(env.api, tools, contextmenu_groups::root, 1.0, "Tools");
        std::vector<context_command_spec> commands;
        commands.push_back({copy, "Copy names", contextmenu_item::state_default_on, "", nullptr});
        // A root popup without a label: its commands go under Tools itself.
        context_node_spec unlabelled{contextmenu_item_node::type_group, "", true, {}, "", {}};
        unlabelled.children.push_back({1, "To FLAC", true, to_flac, "Converts", {}});
        commands.push_back({convert, "Convert", contextmenu_item::state_default_on, "",
                            std::make_shared<const context_node_spec>(unlabelled)});
        // Shows nothing for an empty selection: listed under its own name.
        context_node_spec hidden{1, "Rate", false, {}, "", {}};
        // The command is called "Rating" and its node "Rate", so the expected text tells which of
        // the two names was used.
        commands.push_back({rate, "Rating", contextmenu_item::state_default_off, "",
                            std::make_shared<const context_node_spec>(hidden)});
        // Unlike the root popup of Convert, this one has a label and so becomes a popup of its own
        // inside Tools.
        context_node_spec labelled{0, "Stars", true, {}, "", {}};
        labelled.children.push_back({1, "Five", true, stars_5, "", {}});
        // Marked as not shown, so "Five" is left as the only entry of Stars. Its id is looked up
        // again in the name table test, where it must have no name.
        labelled.children.push_back({1, "None", false, fake_guid(0x405), "", {}});
        commands.push_back({fake_guid(0x406), "Stars", contextmenu_item::state_never, "",
                            std::make_shared<const context_node_spec>(labelled)});
        add_fake<contextmenu_item, fake_context_item>(env.api, tools, 0.0, std::move(commands));
    }

    service_ptr_t<shortcut_action_node> tree(uint32_t flags = action_tree_all) {
        return action_tree_service().build_action_tree(flags);
    }

    shell_env env;
};

TEST_F(action_tree_test, the_root_holds_the_four_types_and_an_empty_main_menu_still_shows) {
    // Bit 1 gives the main menu and bit 2 the context node. Bit 4 alone gives an empty root, yet 7
    // has two nodes more than 3, so that bit only has an effect together with others. No services
    // are registered here: these top nodes stay when empty, whereas an empty popup below them is
    // removed.
    const struct {
        uint32_t flags;
        const char* shape;
    } cases[] = {
        {7, "[main menu]{} [context]{} [context / playlist]{} [context / now playing]{}"},
        {1, "[main menu]{}"},
        {2, "[context]{}"},
        {3, "[main menu]{} [context]{}"},
        {4, ""},
    };
    for (const auto& c : cases) {
        auto root = tree(c.flags);
        EXPECT_STREQ(root->get_name(), "[root]");
        EXPECT_FALSE(root->is_leaf());
        EXPECT_EQ(shape(*root), c.shape) << c.flags;
    }
}

TEST_F(action_tree_test, main_menu_popups_sections_duplicates_and_dynamic_commands) {
    add_main_menu();
    auto root = tree(1);
    // View holds only an empty popup, so it is gone; the section's command
    // sits in Playback; the twin set is dropped; Order is a dynamic popup
    // with its unnamed group spliced in.
    EXPECT_EQ(shape(*root), "[main menu]{Playback{Play Stop Order{Shuffle Repeat} Sectioned}}");
    // The first step goes to the main menu node, the only child of the root with flags 1, and the
    // second to Playback.
    auto playback_node = root->get_child(0)->get_child(0);
    // An action is the type, the command and the entry inside the command. A plain command has a
    // null third id.
    EXPECT_EQ(playback_node->get_child(0)->query_action(), (shortcut_action{0, play, zcl::guid_null}));
    EXPECT_STREQ(playback_node->get_child(0)->get_description(), "Starts playing");
    EXPECT_STREQ(playback_node->get_child(1)->get_description(), "");
    auto order_node = playback_node->get_child(2);
    // Both leaves keep Order as their command and differ only in the third id. The unnamed group
    // around Repeat leaves no trace in the action.
    EXPECT_EQ(order_node->get_child(0)->query_action(), (shortcut_action{0, order, shuffle}));
    EXPECT_EQ(order_node->get_child(1)->query_action(), (shortcut_action{0, order, repeat}));
    EXPECT_STREQ(order_node->get_child(1)->get_description(), "About Repeat");
}

TEST_F(action_tree_test, context_commands_their_nodes_and_commands_that_show_nothing) {
    add_context_menu();
    auto root = tree();
    const std::string tools_shape = "Tools{Copy names To FLAC Rating Stars{Five}}";
    EXPECT_EQ(shape(*root), "[main menu]{} [context]{" + tools_shape + "} [context / playlist]{" + tools_shape +
                                "} [context / now playing]{" + tools_shape + "}");
    // With all four types present, a type's number is also its position under the root: 0 is the
    // main menu and 1 to 3 are the context types. The same commands appear under each of these
    // three, with only the type in the action changed.
    for (uint32_t type = 1; type <= 3; ++type) {
        auto tools_node = root->get_child(type)->get_child(0);
        EXPECT_EQ(tools_node->get_child(0)->query_action(), (shortcut_action{type, copy, zcl::guid_null}));
        // To FLAC sits directly in Tools, but its action still names Convert as the command that
        // has to run it.
        EXPECT_EQ(tools_node->get_child(1)->query_action(), (shortcut_action{type, convert, to_flac}));
        EXPECT_STREQ(tools_node->get_child(1)->get_description(), "Converts");
        // No node was shown for Rating, so there is no entry id to store and the third id is null.
        EXPECT_EQ(tools_node->get_child(2)->query_action(), (shortcut_action{type, rate, zcl::guid_null}));
        EXPECT_EQ(tools_node->get_child(3)->get_child(0)->query_action(),
                  (shortcut_action{type, fake_guid(0x406), stars_5}));
    }
    // The type takes part in the match: the same two ids are found under type 2 and not under type
    // 0.
    auto leaf = find_action_leaf(*root, {2, convert, to_flac});
    ASSERT_TRUE(leaf.is_valid());
    EXPECT_STREQ(leaf->get_name(), "To FLAC");
    EXPECT_TRUE(find_action_leaf(*root, {0, convert, to_flac}).is_empty());
}

TEST_F(action_tree_test, names_follow_popups_and_unknown_actions_have_none) {
    add_main_menu();
    add_context_menu();
    // A name is the path of popups joined by " / ", without the bracketed node of the type. The
    // plain context command is the exception among the rows: it is just "Copy names", while
    // entries inside a command get the full path, as in "Tools / To FLAC".
    auto names = action_tree_service().create_action_name_table();
    const struct {
        shortcut_action action;
        const char* name;
    } cases[] = {
        {{0, play, zcl::guid_null}, "Playback / Play"},
        {{0, order, shuffle}, "Playback / Order / Shuffle"},
        {{0, order, repeat}, "Playback / Order / Repeat"},
        // Sections add nothing to the path.
        {{0, in_section, zcl::guid_null}, "Playback / Sectioned"},
        {{0, order, fake_guid(0x999)}, nullptr},
        {{0, fake_guid(0x998), zcl::guid_null}, nullptr},
        {{1, copy, zcl::guid_null}, "Copy names"},
        {{3, convert, to_flac}, "Tools / To FLAC"},
        {{2, fake_guid(0x406), stars_5}, "Tools / Stars / Five"},
        // A node the item does not show is no longer offered.
        {{1, fake_guid(0x406), fake_guid(0x405)}, nullptr},
        {{1, play, zcl::guid_null}, nullptr},
    };
    // A row with a null name expects a null pointer back, which is how the table reports an action
    // it does not know.
    for (const auto& c : cases) {
        const char* name = names->find_action_name(c.action);
        if (c.name)
            EXPECT_STREQ(name, c.name) << c.name;
        else
            EXPECT_EQ(name, nullptr) << (name ? name : "");
    }
    // Types run from 0 to 3. A larger one is a caller's error and throws, instead of giving null
    // like an unknown command.
    EXPECT_THROW(names->find_action_name({4, play, zcl::guid_null}), zcl::exception_invalid_params);
}

TEST_F(action_tree_test, asking_an_inner_node_for_an_action_or_a_leaf_for_a_child_is_fatal) {
    add_main_menu();
    auto root = tree(1);
    // EXPECT_DEATH runs the statement in a child process, so the tree is still usable for the
    // checks that follow. The text is matched against what the child writes to its error output.
    EXPECT_DEATH(root->query_action(),
                 "TLYN_BugCheck: keyboard_shortcut_helpers::shortcut_action_node_impl::query_action");
    auto leaf = root->get_child(0)->get_child(0)->get_child(0);
    ASSERT_TRUE(leaf->is_leaf());
    // Asking a leaf for its number of children is allowed and gives 0, so a loop over the children
    // never reaches the fatal get_child.
    EXPECT_EQ(leaf->child_count(), 0u);
    EXPECT_DEATH(leaf->get_child(0), "TLYN_BugCheck: keyboard_shortcut_helpers::shortcut_action_leaf_impl::get_child");
}

} // namespace
