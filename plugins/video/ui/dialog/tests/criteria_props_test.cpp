// The criteria editors in a criteria tree as its owner meets them: rows
// made from JSON, a chain's members in order, the labels and menus, the
// commands and their change messages, the numeric target edited whole and
// the threshold refreshing its row, and the include variants.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/controls/common/up_down.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/wtl/CWindowImpl.h"
#include "plugins/video/core/json/json.h"
#include "plugins/video/criteria/chain.h"
#include "plugins/video/criteria/editor/markup.h"
#include "plugins/video/ui/criteria/props.h"
#include "plugins/video/ui/criteria/props_tree.h"
#include "plugins/video/ui/dialog/tests/support/criteria_tree_fixture.h"

namespace {

using namespace ui;

// Has neither threshold nor applicability, so the tests that start from it also rely on the
// defaults for both. Source and property together give the name video.height in the label.
const char* kHeight = R"({"type":"numeric","mapping":"property","source":"video","property":"height",)"
                      R"("condition":"is_equal_to","value":720})";
const char* kLive = R"({"type":"boolean","mapping":"media.live"})";
const char* kTitle = R"({"type":"textual","mapping":"property","source":"container","property":"title",)"
                     R"("condition":"contains","value":"live"})";

// Drives the editors through the tree's window messages, as the keyboard and menus would. After a
// posted message the queue must be pumped before a result is read, and the helpers below do this
// themselves.
class CriteriaProps : public criteria_test::CriteriaTreeTest {
protected:
    CriteriaProps() : CriteriaTreeTest(500, 400) {}
    // Asks the tree for the row's text. The tree fills the caller's buffer, so the pointer and its
    // size must both be set; the buffer starts zeroed, so a request that fills in nothing gives an
    // empty string.
    std::string text(HTREEITEM row) {
        char buffer[1024] = {};
        TVITEM tv;
        tv.mask = TVIF_TEXT | TVIF_HANDLE;
        tv.hItem = row;
        tv.pszText = buffer;
        tv.cchTextMax = sizeof buffer;
        tree.SendMessage(TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv));
        return buffer;
    }
    // The command message carries an id and no row, so the row is selected first. The pump
    // afterwards delivers change messages that were posted to the owner.
    void command(HTREEITEM row, UINT id) {
        tree.SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(row));
        tree.SendMessage(WM_COMMAND, id, 0);
        drv.pump();
    }
    util::json::Object json(HTREEITEM row) { return tree.ItemJson(row); }
    // Finds an open in-place box by focus: the focused window counts if its class is Edit. Null
    // therefore means that no edit box has the focus, which is how a refused edit is recognised.
    HWND editor() {
        HWND focus = GetFocus();
        char name[32] = {};
        if (focus) GetClassName(focus, name, sizeof name);
        return std::string(name) == "Edit" ? focus : nullptr;
    }
    // Opens the row's box, replaces its text unless typed is null, and confirms with Enter. The
    // failed assertion leaves this helper and not the calling test, which goes on with its own
    // checks.
    void edit(HTREEITEM row, const char* typed) {
        tree.SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(row));
        tree.PostMessage(cfgtree::UWM_CFGTREE_EDIT, reinterpret_cast<WPARAM>(row), 0);
        drv.pump();
        HWND box = editor();
        ASSERT_NE(box, nullptr);
        if (typed) SetWindowText(box, typed);
        SendMessage(box, WM_CHAR, '\r', 0);
        drv.pump();
    }
};

TEST_F(CriteriaProps, AChainShowsItsMembersInOrderAndItsJsonFollowsTheRows) {
    // The three members are of different types, so their order can later be read from the type
    // names alone.
    const std::string chain = std::string(R"({"type":"chain","condition":"AND","chain":[)") + kHeight + "," +
                              kLive + "," + kTitle + "]}";
    HTREEITEM root = create(chain);
    ASSERT_NE(root, nullptr);
    const auto rows = children(root);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(text(root), "AND");
    EXPECT_EQ(text(rows[0]), "video.height is equal to 720");
    EXPECT_EQ(text(rows[1]), "media is live");
    EXPECT_EQ(text(rows[2]), "container.title contains live");
    TVITEM tv;
    tv.mask = TVIF_STATE | TVIF_HANDLE;
    tv.hItem = root;
    // The mask names the state bits wanted. The chain must be open as soon as it is made, with its
    // members in view.
    tv.stateMask = TVIS_EXPANDED;
    tree.SendMessage(TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv));
    EXPECT_TRUE(tv.state & TVIS_EXPANDED);

    // The third row moved to the front, as the tree editor moves it: a copy
    // made first, the old row deleted.
    cr::repo::CreateProp(json(rows[2]), tree, root, TVI_FIRST);
    // For a moment the chain has four rows, and deleting the old one brings it back to three. The
    // handle in rows[2] must not be used after this.
    tree.SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(rows[2]));
    // The array is read again from the tree, so it must follow the present order of the rows:
    // textual, numeric, boolean, where the stored order was numeric, boolean, textual.
    const auto members = json(root).at("chain").get_array();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].get_obj().at("type").get_str(), "textual");
    EXPECT_EQ(members[1].get_obj().at("type").get_str(), "numeric");
    EXPECT_EQ(members[2].get_obj().at("type").get_str(), "boolean");
    // What the rows write out must also be accepted where criteria are built from JSON, or an
    // edited tree could not be used.
    EXPECT_NO_THROW(cr::MakeCriteria(util::json::Value(json(root))));
}

TEST_F(CriteriaProps, ObjectsOfNoTypeOrAnUnknownOneMakeNoRow) {
    // The two failures differ: an object without a type is a failed lookup, while a type that is
    // present but unknown is a wrong criterion.
    EXPECT_THROW(cr::repo::CreateProp(util::json::Object{}, tree, TVI_ROOT, TVI_LAST), std::out_of_range);
    EXPECT_THROW(
        cr::repo::CreateProp(util::json::read(R"({"type":"foo"})").get_obj(), tree, TVI_ROOT, TVI_LAST),
        cr::wrong_criteria);
    // Neither the tree nor its table of items may keep anything of a row whose creation failed.
    EXPECT_EQ(next(TVGN_ROOT, nullptr), nullptr);
    EXPECT_TRUE(tree.items().empty());
}

TEST_F(CriteriaProps, ConditionsPostAChangeEvenWhenUnchangedButApplicabilityDoesNot) {
    HTREEITEM numeric = create(kHeight);
    // Condition 0 is what the row already has, yet choosing it counts as a change.
    command(numeric, cr::repo::kCmdCondition0 + 0);
    EXPECT_EQ(owner.changes, 1) << "the marked condition again";
    // This is the default applicability, so the row stays as it is and the count remains 1.
    command(numeric, cr::repo::kCmdMatchCompare);
    EXPECT_EQ(owner.changes, 1) << "the marked applicability again";
    command(numeric, cr::repo::kCmdCompare);
    EXPECT_EQ(owner.changes, 2);
    EXPECT_EQ(json(numeric).at("applicability").get_str(), "compare");

    HTREEITEM chain = create(R"({"type":"chain","condition":"AND","chain":[]})");
    command(chain, cr::repo::kCmdCondition0 + 0);
    // The count stood at 2 before this chain was made, so 1 here means that it started again from
    // zero with the new row.
    EXPECT_EQ(owner.changes, 1);
    command(chain, cr::repo::kCmdCondition0 + 1);
    EXPECT_EQ(text(chain), "OR");
}

TEST_F(CriteriaProps, AStrictNegatedTextualComparedReadsItsFlagsFirst) {
    HTREEITEM row =
        create(R"({"type":"textual","mapping":"property","source":"container","property":"title",)"
               R"("condition":"contains","value":"x","strict":true,"negated":true,)"
               R"("applicability":"compare"})");
    // A search that may match at position 0 alone is a test of the beginning. The flags come in
    // the order Compare, Negated, Strict, whatever their order in the JSON, and the sentence
    // follows them.
    EXPECT_EQ(text(row).rfind("(Compare, Negated, Strict) [Strict] ", 0), 0u) << text(row);
    auto* prop = cr::repo::PropOf(tree, row);
    ASSERT_NE(prop, nullptr);
    // Strict belongs to the sentence and stays inside the negation, while the applicability stands
    // before both.
    EXPECT_EQ(cr::repo::NormalizeMarkup(prop->DrawnMarkup(), false),
              "[Compare] NOT ([Strict] container.title contains x)");
}

// A stored value that is no valid UTF-8 is shown with the replacement
// character for its bad byte, in the row and the drawn sentence, and kept
// as it was stored.
TEST_F(CriteriaProps, ATextualValueThatIsNoValidUtf8IsShownValid) {
    // The byte FF never occurs in UTF-8, while C3 A9 is a valid two-byte character and must pass
    // untouched. The literal is cut before the b because b is a hex digit and would be read into
    // the escape.
    HTREEITEM row = create(
        "{\"type\":\"textual\",\"mapping\":\"property\",\"source\":\"container\",\"property\":\"title\","
        "\"condition\":\"contains\",\"value\":\"a\xFF" "b\xC3\xA9\"}");
    ASSERT_NE(row, nullptr);
    const std::string shown = "container.title contains a\xEF\xBF\xBD" "b\xC3\xA9";
    EXPECT_EQ(text(row), shown);
    auto* prop = cr::repo::PropOf(tree, row);
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(cr::repo::NormalizeMarkup(prop->DrawnMarkup(), false), shown);
    // The replacement is for display. Writing it back would change a criterion that the user only
    // looked at.
    EXPECT_EQ(json(row).at("value").get_str(), "a\xFF" "b\xC3\xA9");
}

// A chain whose members are no list is refused, not read as an empty chain.
TEST_F(CriteriaProps, AChainWhoseMembersAreNoListMakesNoRow) {
    // One chain has a number where the list belongs and the other has no such key at all. The
    // check asks for the base exception class, so the two may fail in different ways.
    for (const char* stored : {R"({"type":"chain","condition":"AND","chain":5})",
                               R"({"type":"chain","condition":"OR"})"}) {
        EXPECT_THROW(cr::repo::CreateProp(util::json::read(stored).get_obj(), tree, TVI_ROOT, TVI_LAST),
                     std::exception)
            << stored;
    }
    EXPECT_EQ(next(TVGN_ROOT, nullptr), nullptr);
}

TEST_F(CriteriaProps, TheNumericTargetIsEditedWholeAndRefusedWhenOutOfRange) {
    // The first target does not fit in 32 bits: narrowed, 5368709120 would become 1073741824. The
    // second would turn into a large number if it were read as unsigned.
    for (const char* target : {"5368709120", "-5"}) {
        SCOPED_TRACE(target);
        HTREEITEM row = create(std::string(R"({"type":"numeric","mapping":"property","source":"video",)") +
                               R"("property":"height","condition":"is_equal_to","value":)" + target + "}");
        EXPECT_EQ(text(row), std::string("video.height is equal to ") + target);
        tree.SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(row));
        // The box is opened by hand here, since the edit helper would confirm it before its first
        // text could be read.
        tree.PostMessage(cfgtree::UWM_CFGTREE_EDIT, reinterpret_cast<WPARAM>(row), 0);
        drv.pump();
        ASSERT_NE(editor(), nullptr);
        EXPECT_EQ(get_window_text(editor()), target) << "shown unchanged";
        SendMessage(editor(), WM_CHAR, '\r', 0);
        drv.pump();
        EXPECT_EQ(std::to_string(json(row).at("value").get_int64()), target);
        // Enter on an untouched text keeps the value and tells the owner nothing.
        EXPECT_EQ(owner.changes, 0);

        // Twenty nines are above the 64-bit limit of 9223372036854775807. The old target must
        // stay, neither cut down nor set to the limit.
        edit(row, "99999999999999999999");
        EXPECT_EQ(std::to_string(json(row).at("value").get_int64()), target) << "refused, not narrowed";
        // A number followed by other characters is refused as a whole and not read as 12.
        edit(row, "12x");
        EXPECT_EQ(std::to_string(json(row).at("value").get_int64()), target);
        EXPECT_EQ(owner.changes, 0);
        tree.SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(row));
    }
    HTREEITEM row = create(kHeight);
    edit(row, "1080");
    EXPECT_EQ(json(row).at("value").get_int64(), 1080);
    EXPECT_EQ(text(row), "video.height is equal to 1080");
    EXPECT_EQ(owner.changes, 1);
}

TEST_F(CriteriaProps, TheThresholdIsClampedAndRefreshesTheRow) {
    // What is typed, the threshold expected in the JSON with 0 standing for none, and the row's
    // label after it.
    struct threshold_case {
        const char* typed;
        int64_t stored;
        const char* label;
    };
    // The order matters, since the row is carried from case to case: 150 becomes 100, then -1
    // becomes 0 and takes the plus-minus part off the label, then 10 puts it back.
    const threshold_case cases[] = {{"150", 100,
                                     "video.height is equal to 720\xC2\xB1"
                                     "100%"},
                                    {"-1", 0, "video.height is equal to 720"},
                                    {"10", 10,
                                     "video.height is equal to 720\xC2\xB1"
                                     "10%"}};
    HTREEITEM row = create(kHeight);
    int expected_changes = 0;
    bool had_threshold = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        tree.SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(row));
        tree.SendMessage(WM_COMMAND, cr::repo::kCmdThreshold, 0);
        drv.pump();
        ASSERT_NE(editor(), nullptr) << "the threshold box";
        SetWindowText(editor(), c.typed);
        SendMessage(editor(), WM_CHAR, '\r', 0);
        drv.pump();
        const auto stored = json(row);
        // The key may be absent, and an absent threshold counts as 0, so the check holds whether a
        // zero is stored or left out.
        const auto* threshold = cr::json::Optional(stored, "threshold");
        EXPECT_EQ(threshold ? threshold->get_int64() : 0, c.stored);
        EXPECT_EQ(text(row), c.label);
        // A change is expected when a threshold is set or an existing one is cleared. The three
        // cases give 1, 2 and 3; going from none to none would add nothing.
        if ((c.stored != 0) != had_threshold || c.stored != 0) ++expected_changes;
        had_threshold = c.stored != 0;
        EXPECT_EQ(owner.changes, expected_changes);
    }
    // Back in target mode after the threshold's edit.
    edit(row, "480");
    // The value box must open for the target again. Were the row still in threshold mode, 480
    // would not arrive here.
    EXPECT_EQ(json(row).at("value").get_int64(), 480);
}

TEST_F(CriteriaProps, TheMaximumHasNoTargetBoxButItsThresholdCanBeEdited) {
    HTREEITEM row = create(R"({"type":"numeric","mapping":"property","source":"video","property":"height",)"
                           R"("condition":"has_the_maximum_value","value":0})");
    EXPECT_EQ(text(row), "video.height has the maximum value");
    tree.PostMessage(cfgtree::UWM_CFGTREE_EDIT, reinterpret_cast<WPARAM>(row), 0);
    drv.pump();
    // The request to edit was handled and opened nothing, because this condition compares with no
    // target.
    EXPECT_EQ(editor(), nullptr);
    command(row, cr::repo::kCmdThreshold);
    EXPECT_NE(editor(), nullptr);
}

TEST_F(CriteriaProps, KeyCommandsOnAnEnumerationThatIsNotComparableChangeNothing) {
    HTREEITEM row =
        create(R"({"type":"enumerable","mapping":"subtitle.origin","comparable":false,"value":"regular"})");
    ASSERT_NE(row, nullptr);
    // The whole JSON is kept for comparison, so a change to any key would show, not just one to
    // the condition or the strict flag.
    const auto before = json(row);
    EXPECT_NO_THROW(command(row, cr::repo::kCmdCondition0));
    EXPECT_NO_THROW(command(row, cr::repo::kCmdStrict));
    EXPECT_EQ(json(row), before);
    EXPECT_EQ(owner.changes, 0);
}

TEST_F(CriteriaProps, IncludeVariantsLeaveOutTheEditedCriterionAndNestTheirParts) {
    // The names are set before the row is made. A|x and A|y share their first part and should meet
    // in one submenu.
    names = {"Best", "A|x", "A|y", "Other"};
    HTREEITEM row = create(R"({"type":"include","path":"Video Quality.Other"})");
    EXPECT_EQ(text(row), "include Other");
    std::vector<std::string> top, sub;
    // The handler is set before the edit is posted, because the menu opens during the pump below
    // and needs its answer there. It notes both levels and then picks y out of the submenu.
    drv.expect_menu([&](test::Menu& m) {
        for (const auto& item : m.items())
            top.push_back(item.text);
        const auto items = ui::detail::menu_items(m.handle());
        ASSERT_EQ(items.size(), 2u);
        ASSERT_NE(items[0].submenu, nullptr);
        for (const auto& item : ui::detail::menu_items(items[0].submenu))
            sub.push_back(item.text);
        m.choose("y");
    });
    tree.PostMessage(cfgtree::UWM_CFGTREE_EDIT, reinterpret_cast<WPARAM>(row), 0);
    drv.pump();
    // Best is missing from the menu: it is the criterion being edited, and including it would make
    // it refer to itself.
    EXPECT_EQ(top, (std::vector<std::string>{"A", "Other"}));
    EXPECT_EQ(sub, (std::vector<std::string>{"x", "y"}));
    // The stored path has the root and both parts, while the label shows the last part alone.
    EXPECT_EQ(json(row).at("path").get_str(), "Video Quality.A|y");
    EXPECT_EQ(text(row), "include y");
    EXPECT_EQ(owner.changes, 1);
}

} // namespace
