// The search-options popup: how the model is laid out in either layout,
// where long lists are cut into columns, and what a chosen or dismissed
// menu does to the search.
#include "plugins/video/search/ui/options_popup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/search/site_search.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using ss::popup::Node;
using ss::popup::Plan;

// Looks at one level only, not into children, and counts kBarBreak but not the plain kBreak that
// the first caption carries.
std::vector<std::size_t> breaks(const Plan& plan) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].flags & ss::popup::kBarBreak) at.push_back(i);
    }
    return at;
}

// A flat list without captions, separators or breaks, so any break found later was put there by
// Split.
Plan rows(int count) {
    Plan plan;
    for (int i = 0; i < count; ++i) {
        Node n;
        n.id = static_cast<uint32_t>(100 + i);
        n.text = "Region " + std::to_string(i);
        plan.push_back(n);
    }
    return plan;
}

// "Provider" with a filler and "R&B", "Limit" stacked under it, and
// "Region" whose long list sits in a submenu.
ss::OptionMenu model(int regions) {
    ss::OptionMenu menu;
    auto& provider = menu.Column("Provider");
    provider.AddItem(1, ss::kItemRadioMarked, "R&B");
    provider.AddItem(2, ss::kItemNormal, "Web");
    menu.Column("Limit").AddItem(3, ss::kItemNormal, "50");
    menu.Stack("Provider", "Limit", 2);
    auto& region = menu.Column("Region");
    region.AddItem(4, ss::kItemNormal, "Any");
    auto& list = region.AddSubmenu("All regions...");
    for (int i = 0; i < regions; ++i)
        list.AddItem(static_cast<uint32_t>(200 + i), ss::kItemNormal, "R" + std::to_string(i));
    return menu;
}

TEST(OptionsPopupSplit, RowsFollowTheAlgorithmNotTheWorkedExample) {
    EXPECT_EQ(ss::popup::RowsPerColumn(900, 20), 45);
    // The row count shrinks until the last column is nearly full: 250 / 45 = 5.56, / 44 = 5.68 and
    // / 43 = 5.81 fall short, and / 42 = 5.95 is accepted.
    EXPECT_EQ(ss::popup::ColumnRows(45, 250), 42);
    Plan plan = rows(250);
    ASSERT_TRUE(ss::popup::Split(plan, 45));
    // Five breaks make six columns; the last holds 250 - 210 = 40 rows against 42 in the others.
    EXPECT_EQ(breaks(plan), (std::vector<std::size_t>{42, 84, 126, 168, 210}));
    // A list that fits in one column keeps the full height. 60 items at 30 rows divide evenly, yet
    // the search goes on: 60 / 21 = 2.86 is still short, and it ends at the floor of 20. A height
    // already below the floor, such as 10, is left alone, and 99 / 50 = 1.98 is accepted at once.
    struct Case {
        int rows, count, expected;
    } cases[] = {{45, 40, 45}, {45, 45, 45}, {30, 60, 20}, {21, 1000, 20}, {10, 100, 10}, {50, 99, 50}};
    for (const Case& c : cases)
        EXPECT_EQ(ss::popup::ColumnRows(c.rows, c.count), c.expected) << c.rows << " " << c.count;
}

TEST(OptionsPopupSplit, RefusedWithoutARowOrWithABreakAlready) {
    // A height smaller than one row gives 0 by whole division, and a row height of 0 gives 0
    // instead of dividing by it. Split refuses that 0 and leaves the plan unchanged.
    EXPECT_EQ(ss::popup::RowsPerColumn(19, 20), 0);
    EXPECT_EQ(ss::popup::RowsPerColumn(900, 0), 0);
    Plan plan = rows(50);
    EXPECT_FALSE(ss::popup::Split(plan, 0));
    EXPECT_TRUE(breaks(plan).empty());
    // A plain break is enough for a refusal, though breaks() does not list it.
    plan[3].flags |= ss::popup::kBreak;
    EXPECT_FALSE(ss::popup::Split(plan, 20));
    EXPECT_TRUE(breaks(plan).empty());
    // Half the separators count: 250 items and 10 separators are 255 rows.
    Plan with = rows(250);
    for (int i = 0; i < 10; ++i) {
        Node separator;
        separator.flags = ss::popup::kSeparator;
        // Each insertion lies behind the earlier ones, so those do not move and the separators end
        // up at 0, 20, 40 and so on to 180.
        with.insert(with.begin() + 20 * i, separator);
    }
    ASSERT_TRUE(ss::popup::Split(with, 45));
    ASSERT_FALSE(breaks(with).empty());
    // Separators stand at 0, 20 and 40, before this break, so halving applies to choosing the
    // height; when breaks are placed, a separator counts as a whole row.
    EXPECT_EQ(breaks(with)[0], 43u) << "255 / 43 = 5.93; counting all 260 would stop at 44";
}

TEST(OptionsPopupLayout, TabularStacksUnderASeparatorWithABoldCaption) {
    ss::popup::Layout layout;
    layout.rows = 45;
    // 900 is the first caption id: "Provider" gets 900 and "Limit" 901, apart from the model's
    // item ids, which stay below it here.
    const Plan plan = ss::popup::Arrange(model(250), 900, layout);
    // The expected order is caption, "R&&B", "Web", two fillers, separator, "Limit", "50",
    // "Region", "Any" and last the submenu. The index checks below depend on it.
    ASSERT_GE(plan.size(), 9u);
    EXPECT_EQ(plan[0].text, "Provider");
    EXPECT_EQ(plan[0].id, 900u);
    EXPECT_TRUE(plan[0].flags & ss::popup::kBreak);
    EXPECT_TRUE(plan[0].caption);
    // A single ampersand in menu text would mark the next letter as a shortcut and not be drawn.
    EXPECT_EQ(plan[1].text, "R&&B") << "an ampersand shows as itself";
    // Two fillers, then the stacked column under a separator, no break.
    EXPECT_EQ(plan[3].id, 0u);
    EXPECT_EQ(plan[4].id, 0u);
    EXPECT_TRUE(plan[5].separator());
    EXPECT_EQ(plan[6].text, "Limit");
    EXPECT_EQ(plan[6].id, 901u);
    EXPECT_EQ(plan[6].flags & (ss::popup::kBreak | ss::popup::kBarBreak), 0u);
    EXPECT_EQ(plan[6].data, ss::popup::kStackedCaption);
    EXPECT_TRUE(plan[6].caption);
    EXPECT_EQ(plan[8].text, "Region");
    EXPECT_TRUE(plan[8].flags & ss::popup::kBarBreak);
    // The long list in its submenu is cut into columns; the top level never is.
    const Node& list = plan.back();
    ASSERT_TRUE(list.popup());
    EXPECT_EQ(list.data & ss::popup::kSplitRan, ss::popup::kSplitRan);
    EXPECT_EQ(breaks(list.children), (std::vector<std::size_t>{42, 84, 126, 168, 210}));
    const std::vector<std::size_t> top = breaks(plan);
    // "Provider" starts with kBreak, which breaks() leaves out, and the stacked "Limit" has no
    // break at all, so only "Region" at index 8 remains.
    EXPECT_EQ(top, (std::vector<std::size_t>{8})) << "only the caption of a new column breaks the top level";
}

TEST(OptionsPopupLayout, SubmenusAreNamedAfterTheColumnsAndFillersBecomeOneSeparator) {
    ss::popup::Layout layout;
    // Turns each column into a submenu of its own. "Limit" then stands beside "Provider" instead
    // of being stacked under it.
    layout.inline_lists = true;
    layout.rows = 45;
    const Plan plan = ss::popup::Arrange(model(10), 900, layout);
    std::vector<std::string> titles;
    for (const Node& n : plan) {
        EXPECT_TRUE(n.popup()) << n.text;
        titles.push_back(n.text);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Provider", "Limit", "Region"}));
    const Plan& provider = plan[0].children;
    // "R&&B", "Web" and one separator; the two fillers no longer take a row each.
    ASSERT_EQ(provider.size(), 3u);
    EXPECT_EQ(provider[0].text, "R&&B");
    EXPECT_TRUE(provider[2].separator()) << "two fillers, one separator";
    for (std::size_t i = 1; i < provider.size(); ++i)
        EXPECT_FALSE(provider[i].separator() && provider[i - 1].separator());
    // With the break setting off, submenus are never cut.
    layout.break_lists = false;
    const Plan whole = ss::popup::Arrange(model(250), 900, layout);
    // The columns are submenus here, so the long list is one level deeper: the last child of
    // "Region", which is the last node.
    const Node& list = whole.back().children.back();
    ASSERT_TRUE(list.popup());
    EXPECT_EQ(list.data, ss::popup::kNeverSplit);
    // The same 250 items at 45 rows were cut at 42, 84 and so on in the tabular test, so the
    // setting alone makes the difference.
    EXPECT_TRUE(breaks(list.children).empty());
}

class OptionsPopupShown : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        ui::register_controls();
        anchor = ui::CreateWindowEx(0, "Button", "options", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 120, 24,
                                    nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override { ui::DestroyWindow(anchor); }
    ui::test::Driver drv;
    ui::HWND anchor = nullptr;
};

TEST_F(OptionsPopupShown, EscapeAppliesNothingAndAChoiceReachesTheSearch) {
    pb::SiteSearch message;
    message.set_kind(pb::SITE_SEARCH_MIXED);
    ss::SiteSearch search(message);
    ss::OptionMenu first;
    search.BuildMenu(first, 50000, false); // makes the kind's settings
    // Taken after BuildMenu, which itself fills in settings. An earlier copy would differ even if
    // the dismissed menu applied nothing.
    const std::string before = message.SerializeAsString();
    std::vector<ui::test::menu_item_state> items;
    drv.expect_menu([&](ui::test::Menu& menu) {
        // Copied while the menu is open, because the handler's menu is no longer at hand when the
        // checks run after the call returns.
        items = menu.items();
        drv.snapshot(nullptr, "OptionsPopup.Tabular");
        menu.dismiss();
    });
    EXPECT_FALSE(ss::ShowOptionsMenu(search, anchor, false, ui::POINT{-1, -1}));
    EXPECT_EQ(message.SerializeAsString(), before);
    ASSERT_FALSE(items.empty());
    EXPECT_TRUE(items[0].grayed) << "the caption cannot be chosen";
    // The submenu layout: the provider's submenu, then "web".
    drv.expect_menu([&](ui::test::Menu& menu) {
        items = menu.items();
        drv.snapshot(nullptr, "OptionsPopup.Submenus");
        menu.choose("deridod.web");
    });
    EXPECT_TRUE(ss::ShowOptionsMenu(search, anchor, true, ui::POINT{-1, -1}));
    ASSERT_FALSE(items.empty());
    EXPECT_TRUE(items[0].submenu);
    EXPECT_EQ(items[0].text, "Provider");
    // The search works on the caller's message, so the choice can be read here without asking the
    // search for it.
    EXPECT_NE(message.kind(), pb::SITE_SEARCH_MIXED);
}

} // namespace
