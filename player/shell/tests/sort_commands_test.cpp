// The Sort popup's patterns and nodes, the reversal of a selection, and the
// playback order listeners.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "foundation/zcl/format.h"
#include "platform/ui/controls/dialog.h"
#include "player/shell/menus/main/playback_order_commands.h"
#include "player/shell/menus/flows/sort_commands.h"
#include "player/shell/tests/support/test_edit_context.h"
#include "sdk/testing/test_core_api.h"

using namespace tlyn_shell;

namespace {

// Covers sorting from its pattern text to its effect on a list, and the listeners for the playback
// order. Pattern text is parsed into an ordered map, the map becomes a tree of menu nodes, and a
// node hands its pattern to a callback. The reversal is tested first as a bare permutation and
// then through an edit context that counts undo points. This helper flattens the map in its own
// order, so a comparison checks the sorting of the names as well as their values.
std::vector<std::pair<std::string, std::string>> entries(const sort_pattern_map& map) {
    return {map.begin(), map.end()};
}

TEST(SortPatterns, TextsParseIntoNamedPatterns) {
    using list = std::vector<std::pair<std::string, std::string>>;
    struct row {
        std::string text;
        list expected;
    };
    // Empty entries and entries without "=" are dropped, and the first "=" splits name from
    // pattern, so "x=a=b" gives x the value "a=b". Names that differ only in case share one entry,
    // beyond ASCII too: the first spelling stays and the last pattern wins, so "A=%y%;a=%z%"
    // leaves A with "%z%".
    const row rows[] = {
        {sort_patterns_default,
         {{"album", "%album%|%discnumber%|%tracknumber%"},
          {"artist", "%artist%|%date%"},
          {"file path", "%path_sort%"},
          {"title", "%title%"},
          {"track number", "%discnumber%|%tracknumber%"}}},
        {"a=%x%;;b", {{"a", "%x%"}}},
        {"A=%y%;a=%z%", {{"A", "%z%"}}},
        {"x=a=b;=empty name", {{"", "empty name"}, {"x", "a=b"}}},
        // Parsing ends at the first byte that is no UTF-8.
        {"one=%1%;t\xC3wo=%2%;three=%3%", {{"one", "%1%"}}},
        {"\xC3\x84=%a%;\xC3\xA4=%b%;b=%c%", {{"b", "%c%"}, {"\xC3\x84", "%b%"}}},
        {"", {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(entries(parse_sort_patterns(r.text)), r.expected);
    }
}

TEST(SortPatterns, NodesFollowThePatternsWithDigestSubGuids) {
    // The literal pins the derivation of the GUID from the name; a change there would give the
    // same pattern another identity.
    EXPECT_EQ(zcl::guid_to_text(sort_pattern_sub_guid("a")), "B975C10C-F1C0-A8B6-31C3-99E269772661");

    std::vector<std::string> sorted;
    auto tree = make_sort_node_tree(parse_sort_patterns(sort_patterns_default), true,
                                    {.sort = [&](const std::string& p) { sorted.push_back(p); }});
    std::vector<std::string> names;
    for (std::size_t i = 0; i < tree->child_count(); ++i) {
        zcl::stringLite name;
        // Starts at a value no node reports, so a node that left the flags unwritten would fail.
        uint32_t flags = 99;
        tree->child(i)->node_display(name, flags);
        names.push_back(name.c_str());
        EXPECT_EQ(flags, 0u);
        EXPECT_EQ(tree->child(i)->node_type(), mainmenu_node::type_command);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Sort by...", "Randomize", "Reverse", "Sort by album",
                                               "Sort by artist", "Sort by file path", "Sort by title",
                                               "Sort by track number"}));
    EXPECT_EQ(tree->child(2)->node_guid(), reverse_node);
    // Three fixed commands come before the patterns, so child 3 is the first pattern in name
    // order.
    EXPECT_EQ(tree->child(3)->node_guid(), sort_pattern_sub_guid("album"));
    // Child 6 is the fourth pattern, title. The callback gets the pattern text and not the name
    // shown.
    tree->child(6)->execute({});
    EXPECT_EQ(sorted, (std::vector<std::string>{"%title%"}));

    // Nothing to sort: the root and every node are disabled.
    auto off = make_sort_node_tree(parse_sort_patterns("a=%x%"), false, {});
    zcl::stringLite name;
    uint32_t flags = 0;
    off->node_display(name, flags);
    EXPECT_EQ(flags, mainmenu_display_flags::disabled);
    for (std::size_t i = 0; i < off->child_count(); ++i) {
        off->child(i)->node_display(name, flags);
        EXPECT_EQ(flags, mainmenu_display_flags::disabled) << i;
    }
}

TEST(ReverseSelection, SelectedItemsSwapAmongTheirPlaces) {
    // Positions 1, 4 and 6 of 8: 1 and 6 trade places, 4 stays.
    std::vector<bool> selected(8, false);
    selected[1] = selected[4] = selected[6] = true;
    // Entry i names the item that lands at position i. A reversal is its own inverse, so reading
    // the list the other way round gives the same result.
    EXPECT_EQ(reverse_selection_order(selected), (std::vector<std::size_t>{0, 6, 2, 3, 4, 5, 1, 7}));
    EXPECT_EQ(reverse_selection_order({true, true, true, true}), (std::vector<std::size_t>{3, 2, 1, 0}));
    // One selected item, or none, moves nothing.
    EXPECT_TRUE(reverse_selection_order({false, true, false}).empty());
    // An empty result, and not the identity order, is how the function reports that there is
    // nothing to move.
    EXPECT_TRUE(reverse_selection_order({false, false}).empty());
    EXPECT_TRUE(reverse_selection_order({true}).empty());
}

using test_context = shell_test::test_edit_context;

TEST(SortCommands, ReverseOfASelectionSwapsTheOuterItemsWithOneUndoPoint) {
    service_ptr_t<test_context> context = new service_impl_t<test_context>(8, 2);
    context->selected[1] = context->selected[4] = context->selected[6] = true;
    reverse_context(*context, true);
    EXPECT_EQ(context->items, (std::vector<int>{0, 6, 2, 3, 4, 5, 1, 7}));
    EXPECT_EQ(context->undo_points, 1);
    reverse_context(*context, false);
    // Without the selection argument the whole list turns round, starting from the order the first
    // reversal left.
    EXPECT_EQ(context->items, (std::vector<int>{7, 1, 5, 4, 3, 2, 6, 0}));
    EXPECT_EQ(context->undo_points, 2);
}

TEST(SortCommands, WithoutTheReorderFlagTheyBeepAndSortNothing) {
    service_ptr_t<test_context> context = new service_impl_t<test_context>(3, 0);
    // Two selected items would be enough to reverse, so the refusal below comes from the flags
    // alone.
    context->selected = {true, false, true};
    ui::detail::reset_beeps();
    reverse_context(*context, true);
    sort_context(*context, "%title%", false);
    EXPECT_EQ(ui::detail::beep_count(), 2);
    EXPECT_EQ(context->items, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(context->undo_points, 0);
    EXPECT_FALSE(can_sort(*context, false));
}

TEST(SortCommands, OneItemOrOneSelectedItemLeavesNothingToSort) {
    service_ptr_t<test_context> one = new service_impl_t<test_context>(1, 2);
    EXPECT_FALSE(can_sort(*one, false));
    service_ptr_t<test_context> two = new service_impl_t<test_context>(2, 2);
    EXPECT_TRUE(can_sort(*two, false));
    two->selected[0] = true;
    // With the selection argument the selected items count, not the two items of the list.
    EXPECT_FALSE(can_sort(*two, true));
    two->selected[1] = true;
    EXPECT_TRUE(can_sort(*two, true));
}

// Keeps just Data1 of the command, which is where the test's guid_of puts 100 plus the order's
// index.
class recording_listener : public mainmenu_state_listener {
public:
    void state_changed(const GUID& command, const GUID&) override { heard.push_back(command.Data1); }
    std::vector<uint32_t> heard;
};

TEST(PlaybackOrderListeners, AChangeTellsOfTheOldAndTheNewOrderAndARepeatNobody) {
    playback_order_listeners set;
    recording_listener a, b;
    set.add(&a, [] { return std::size_t{2}; });
    set.add(&b, [] { return std::size_t{0}; });
    // The cached order comes from the first listener's reader; the second reader's 0 does not
    // replace it.
    EXPECT_EQ(set.cached(), 2u);
    auto guid_of = [](std::size_t i) { return GUID{static_cast<uint32_t>(100 + i), 0, 0, {}}; };
    // The cache moves from 2 to 5, so both listeners hear 102 and then 105. The repeated call
    // finds 5 already cached and tells nobody.
    set.order_changed(5, 6, guid_of);
    EXPECT_EQ(a.heard, (std::vector<uint32_t>{102, 105}));
    EXPECT_EQ(b.heard, (std::vector<uint32_t>{102, 105}));
    set.order_changed(5, 6, guid_of);
    EXPECT_EQ(a.heard.size(), 2u);
    set.remove(&b);
    // An index past the orders tells only of the old one.
    set.order_changed(9, 6, guid_of);
    EXPECT_EQ(a.heard, (std::vector<uint32_t>{102, 105, 105}));
    EXPECT_EQ(b.heard.size(), 2u);
}

} // namespace

namespace {

TEST(SortPatterns, TheSettingHangsInTheDisplayBranch) {
    const GUID display = {0x6C4BC1C8, 0xBAF4, 0x40C3, {0x9D, 0xB1, 0x09, 0x50, 0x7F, 0x0C, 0x0C, 0xB9}};
    int found = 0;
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next()) {
        if (f->get_class_guid() != advconfig_item::class_guid) continue;
        service_ptr object;
        f->instance_create(object);
        // The cast relies on the class GUID check above. The setting's own GUID can be read only
        // from an instance, so each candidate is created.
        auto* item = static_cast<advconfig_item*>(object.get_ptr());
        if (item->get_guid() != tlyn_shell::sort_patterns_setting) continue;
        ++found;
        EXPECT_EQ(item->get_parent(), display);
    }
    EXPECT_EQ(found, 1);
}

} // namespace
