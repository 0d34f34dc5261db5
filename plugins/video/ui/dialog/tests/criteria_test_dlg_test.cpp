// The criteria test window as a user meets it: no window but an error box
// without test sets, one window however often Test is pressed, the check
// marks that follow the criterion and ignore the user, the context menu's
// rules, the pseudo-table switch kept across windows, and a bad criterion.
#include "plugins/video/criteria/test/test_dlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/json/json.h"
#include "plugins/video/core/program_services.h"

namespace {

using namespace ui;

// The texts of the message boxes in the order they came up. The list outlives a single test, so
// SetUp empties it.
std::vector<std::string> g_boxes;
// Takes the place of the real message box: it notes the text and answers OK at once, so no test
// waits for a user.
int answer_box(const std::string& text, unsigned, void*, const std::string&) {
    g_boxes.push_back(text);
    return IDOK;
}

// One line per candidate: its title.
class TitleOnly : public cr::mdesc::Description {
public:
    std::shared_ptr<Description> Clone() const override { return std::make_shared<TitleOnly>(); }
    // Ignores the two other arguments, so a row's text depends on the title alone; a candidate
    // without a title would read as a question mark.
    std::string Describe(const sa::Media& media, bool, const std::string&) const override {
        return ctx::GetStringOr(media.props, "title", "?");
    }
};

// The title set here serves twice: the textual criterion matches it, and the description prints it
// as the row.
cr::MediaPtr titled(const std::string& title) {
    auto media = std::make_shared<sa::Media>();
    media->props.Set("title", title);
    return media;
}

// The text is pasted into the JSON unescaped, so it must not contain a quote or a backslash.
util::json::Value contains(const std::string& text) {
    return util::json::read(
        R"({"type":"textual","mapping":"property","source":"container","property":"title",)"
        R"("condition":"contains","value":")" +
        text + R"("})");
}

class CriteriaTestWindow : public ::testing::Test {
protected:
    void SetUp() override {
        register_controls();
        g_boxes.clear();
        // Installed before a test can bring up a box, and taken out again in TearDown so that
        // later tests do not end up in this one's list.
        SetMessageBoxRunner(&answer_box);
        owner = CreateWindowEx(0, "Static", "Owner", WS_POPUP | WS_VISIBLE, 50, 50, 400, 300, nullptr,
                               nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        // The tester goes first, while the owner of its window still exists. The last pump clears
        // what the destroyed windows left in the queue.
        tester.reset();
        if (IsWindow(owner)) DestroyWindow(owner);
        SetMessageBoxRunner(nullptr);
        drv.pump();
    }
    // Builds one set of three titles, with berry first although it has no letter a. A list that
    // puts matches first must therefore change this order. Without entries the tester has just its
    // error text to show.
    void make(bool with_entries = true) {
        std::vector<cr::TestEntry> entries;
        if (with_entries)
            entries.push_back({"three fruits", {titled("berry"), titled("apple"), titled("avocado")}});
        tester = cr::MakeTestDlg(std::move(entries), std::make_shared<TitleOnly>(),
                                 "There are no tracks in analysis cache");
    }
    // The test window: the one top-level window besides the owner.
    HWND window() {
        HWND active = GetActiveWindow();
        // The list control tells the test window from other windows that might be active.
        return active && active != owner && GetDlgItem(active, cr::kTestList) ? active : nullptr;
    }
    // Reads the marks row by row in display order. A list view keeps a check box as a state image,
    // where 1 is empty and 2 is checked.
    std::vector<bool> checks() {
        std::vector<bool> out;
        HWND list = GetDlgItem(window(), cr::kTestList);
        const int count = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i)
            out.push_back((SendMessage(list, LVM_GETITEMSTATE, i, LVIS_STATEIMAGEMASK) &
                           LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2));
        return out;
    }

    test::Driver drv;
    HWND owner = nullptr;
    std::shared_ptr<cr::Test> tester;
};

TEST_F(CriteriaTestWindow, NoTestSetsGiveAnErrorBoxAndNoWindow) {
    make(false);
    tester->Show(owner);
    drv.pump();
    EXPECT_EQ(g_boxes, (std::vector<std::string>{"There are no tracks in analysis cache"}));
    EXPECT_EQ(window(), nullptr);
}

TEST_F(CriteriaTestWindow, TheChecksFollowTheCriterionAndIgnoreTheUser) {
    make();
    // The criterion is given before there is a window, so the tester has to hold it until Show.
    tester->Update(contains("a"));
    tester->Show(owner);
    drv.pump();
    HWND test = window();
    ASSERT_NE(test, nullptr);
    drv.use(test);
    const auto rows = drv.rows(cr::kTestList);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2], "berry") << "the one that does not match comes last";
    // Apple and avocado contain an a and berry does not, which gives two marks and then an empty
    // box.
    EXPECT_EQ(checks(), (std::vector<bool>{true, true, false}));
    drv.snapshot(test);
    drv.lint_layout();

    // A second Test brings the same window to the front.
    tester->Show(owner);
    drv.pump();
    // The same handle means that the second Show made no new window.
    EXPECT_EQ(window(), test);
    EXPECT_EQ(GetActiveWindow(), test);

    // Space on a row changes no check mark.
    drv.list(cr::kTestList).select(2);
    // In a list view with check boxes Space would normally toggle the focused row. Here a mark
    // states a match, so it must stay.
    drv.key("Space");
    EXPECT_EQ(checks(), (std::vector<bool>{true, true, false}));

    // The criterion changes: the checks follow at once.
    tester->Update(contains("berry"));
    drv.pump();
    // Berry is now the one match: it moves from last to first and takes the single mark with it.
    EXPECT_EQ(drv.rows(cr::kTestList)[0], "berry");
    EXPECT_EQ(checks(), (std::vector<bool>{true, false, false}));
}

TEST_F(CriteriaTestWindow, CompareIsOfferedOnlyForTwoRowsAndPseudoTableStays) {
    make();
    tester->Update(contains("a"));
    tester->Show(owner);
    drv.pump();
    drv.use(window());
    // The switch is shared by all windows, so the test works from whatever it finds and puts that
    // back at the end.
    const bool before = cr::PseudoTable();
    drv.list(cr::kTestList).select(0);
    drv.expect_menu([&](test::Menu& m) {
        const auto items = m.items();
        // The items are checked by position below, so their number is fixed first: position 3 is
        // Compare and position 5 carries the mark of the switch.
        ASSERT_EQ(items.size(), 6u);
        EXPECT_EQ(items[3].text, "Compare");
        EXPECT_TRUE(items[3].grayed) << "one row selected";
        EXPECT_FALSE(items[2].grayed);
        EXPECT_EQ(items[5].checked, before);
        m.choose("Pseudo-table");
    });
    drv.context_menu(cr::kTestList);
    EXPECT_EQ(cr::PseudoTable(), !before);
    // Just the window goes while the tester lives on, so the next Show has to build a new one.
    DestroyWindow(window());
    drv.pump();
    tester->Show(owner);
    drv.pump();
    drv.use(window());
    drv.expect_menu([&](test::Menu& m) {
        EXPECT_EQ(m.items()[5].checked, !before) << "kept for the next window";
        // Choosing the item a second time restores the state read at the start, which the last
        // line checks.
        m.choose("Pseudo-table");
    });
    drv.context_menu(cr::kTestList);
    EXPECT_EQ(cr::PseudoTable(), before);
}

TEST_F(CriteriaTestWindow, ABadCriterionShowsItsErrorAndAnEmptyList) {
    make();
    tester->Show(owner);
    drv.pump();
    drv.use(window());
    // The type is known but everything else that a numeric criterion needs is missing.
    tester->Update(util::json::read(R"({"type":"numeric"})"));
    drv.pump();
    // Exactly one box, and an assertion, because the next line reads the first element.
    ASSERT_EQ(g_boxes.size(), 1u);
    // Just the beginning is compared, as the rest is the wording of the error itself.
    EXPECT_EQ(g_boxes[0].rfind("Criteria processing error: ", 0), 0u) << g_boxes[0];
    EXPECT_TRUE(drv.rows(cr::kTestList).empty());
}

TEST_F(CriteriaTestWindow, TwoSelectedRowsOfferCompareAndAClickChangesNoCheck) {
    make();
    tester->Update(contains("a"));
    tester->Show(owner);
    drv.pump();
    drv.use(window());
    const auto before = checks();
    // A click on a check box.
    HWND list = drv.item(cr::kTestList);
    RECT r{};
    // For this message the rectangle's left field also says which part of the row is wanted. The
    // zero from the initialiser asks for the bounds of the whole row.
    SendMessage(list, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
    // Eight pixels in from the left edge, at half the row's height, on the last row, which has no
    // mark before the click.
    drv.mouse_move(list, r.left + 8, (r.top + r.bottom) / 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(checks(), before);
    // A plain selection replaces the one made by the click. The second is made with Ctrl held,
    // which adds row 1 to row 0.
    drv.list(cr::kTestList).select(0);
    drv.key_down(VK_CONTROL);
    drv.list(cr::kTestList).select(1);
    drv.key_up(VK_CONTROL);
    drv.pump();
    ASSERT_EQ(drv.list(cr::kTestList).selected(), (std::vector<int>{0, 1}));
    drv.expect_menu([&](test::Menu& m) {
        EXPECT_FALSE(m.items()[3].grayed) << "Compare with two rows";
        // The menu is closed without a choice, so Compare is seen to be available but is not run.
        m.dismiss();
    });
    drv.context_menu(cr::kTestList);
}

} // namespace
