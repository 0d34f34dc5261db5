// The criteria dialog as a user meets it through the driver: its caption,
// the hidden Test button without a tester, Reset, the "Save changes?"
// question of a cancel after a change, the size it cannot go below and the
// size it comes back with; its picture and layout with a four-row chain.
#include "plugins/video/ui/criteria/criteria_dlg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/program_services.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/criteria/props.h"
#include "sdk/config/config_object.h"
#include "sdk/filesystem/file.h"
#include "sdk/service/service.h"

namespace {

using namespace ui;
using cr::repo::CriteriaDlg;

constexpr int kInMemory = 0; // a template made in memory has no number

// The chain's root and its three members give the four rows. Tests reach members by position, so
// the order counts: index 0 is the height with threshold 10, index 1 the live flag, index 2 the
// title. Moving one breaks both the row texts and the lookups in the saved criterion.
const std::string kFourRows =
    R"({"type":"chain","condition":"AND","chain":[)"
    R"({"type":"numeric","mapping":"property","source":"video","property":"height","condition":"is_equal_to",)"
    R"("value":720,"threshold":10},)"
    R"({"type":"boolean","mapping":"media.live"},)"
    R"({"type":"textual","mapping":"property","source":"container","property":"title","condition":"contains",)"
    R"("value":"live"}]})";

// The player's switch that window sizes are remembered: on.
class remember_sizes : public config_object {
public:
    GUID get_guid() override {
        return {0xE91F618C, 0x5741, 0x470F, {0xA1, 0x78, 0x21, 0x27, 0x2C, 0x3E, 0xCA, 0x90}};
    }
    // The stored form of the switch is a single byte, 1 for on. Since set_data drops what it is
    // given, nothing read back can turn it off during the tests.
    void get_data(tamberlyne_io::stream_writer* stream, tamberlyne_io::abort_callback& abort) override {
        const unsigned char on = 1;
        stream->write(&on, 1, abort);
    }
    void set_data(tamberlyne_io::stream_reader*, tamberlyne_io::abort_callback&, bool) override {}
};
// Registered as a static service, so it is there before the first test runs. The size test below
// depends on it.
service_factory_single_t<remember_sizes> g_remember_sizes;

// The boxes the dialog asks, answered by the test.
std::vector<std::string> g_questions;
// Answers are taken from the front, so a test lists them in the order the boxes appear.
std::vector<int> g_answers;
// A plain function taking no context, hence the file-level lists. The text is recorded before an
// answer is looked for, so an unplanned box still shows up in g_questions; it gets IDCANCEL and
// does not block the test.
int answer_box(const std::string& text, unsigned, void*, const std::string&) {
    g_questions.push_back(text);
    if (g_answers.empty()) return IDCANCEL;
    const int answer = g_answers.front();
    g_answers.erase(g_answers.begin());
    return answer;
}

// Stands in for the test window: it counts the calls of Show and keeps each criterion passed to
// Update, oldest first, so back() is the latest one heard.
class Tester : public cr::Test {
public:
    void Show(HWND) override { ++shown; }
    void Update(const util::json::Value& criteria) override { updates.push_back(criteria); }
    int shown = 0;
    std::vector<util::json::Value> updates;
};

// Tests here share one pattern: make a dialog, hand the driver a script with expect_modal, then
// call DoModal, which runs the script while it blocks. What the script captures by reference must
// outlive DoModal, and results are checked after it returns.
class CriteriaDialog : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        register_controls();
        // These lists are globals that outlive a test, so leftovers of the last one would be
        // counted or used as answers here.
        g_questions.clear();
        g_answers.clear();
        SetMessageBoxRunner(&answer_box);
    }
    void TearDown() override { SetMessageBoxRunner(nullptr); }
    // Builds the dialog without showing it. The template list is empty, and without a tester
    // argument the dialog gets a null one.
    std::unique_ptr<CriteriaDlg> make(const std::string& json, std::shared_ptr<cr::Test> tester = nullptr,
                                      std::string name = "Best") {
        auto dlg = std::make_unique<CriteriaDlg>("Video Quality", std::move(name), util::json::read(json),
                                                 cr::repo::Templates{}, std::move(tester));
        dlg->Tree().SetNameSource([] { return std::vector<std::string>{"Best", "Worst"}; });
        return dlg;
    }
    test::Driver drv;
};

TEST_F(CriteriaDialog, TheCaptionIsTheNameAndTestHidesWithoutATester) {
    // The bytes C3 A9 are one accented letter in UTF-8, so the caption is checked beyond ASCII.
    auto dlg = make(kFourRows, nullptr, "Qualit\xC3\xA9 \xC3\xA9");
    drv.expect_modal(kInMemory, [&](test::Driver& d) {
        EXPECT_EQ(d.title(), "Qualit\xC3\xA9 \xC3\xA9");
        EXPECT_FALSE(d.visible(cr::repo::kCriteriaTest));
        EXPECT_FALSE(d.enabled(cr::repo::kCriteriaReset));
        // Members are indented by two spaces under their chain. The literal is split after \xB1
        // because a hex escape takes in all hex digits that follow: "\xB110%" would be read as one
        // oversized character.
        EXPECT_EQ(d.rows(cr::repo::kCriteriaTree),
                  (std::vector<std::string>{"AND",
                                            "  video.height is equal to 720\xC2\xB1"
                                            "10%",
                                            "  media is live", "  container.title contains live"}));
        d.snapshot();
        d.lint_layout();
        d.click(IDCANCEL);
    });
    EXPECT_EQ(dlg->DoModal(nullptr), IDCANCEL);
    EXPECT_TRUE(g_questions.empty()) << "nothing changed, nothing asked";
}

TEST_F(CriteriaDialog, AnEmptyCriterionGivesAnEmptyTreeAndResetDisabled) {
    auto tester = std::make_shared<Tester>();
    auto dlg = make("{}", tester);
    drv.expect_modal(kInMemory, [&](test::Driver& d) {
        EXPECT_TRUE(d.rows(cr::repo::kCriteriaTree).empty());
        EXPECT_FALSE(d.enabled(cr::repo::kCriteriaReset));
        EXPECT_TRUE(d.visible(cr::repo::kCriteriaTest));
        d.click(cr::repo::kCriteriaTest);
        d.click(IDCANCEL);
    });
    EXPECT_EQ(dlg->DoModal(nullptr), IDCANCEL);
    EXPECT_EQ(tester->shown, 1);
    ASSERT_FALSE(tester->updates.empty());
    // An empty criterion reaches the tester as an empty object, not as null.
    EXPECT_EQ(tester->updates.back(), util::json::Value(util::json::Object{}));
}

// A stored chain whose members are no list opens with the criteria error
// box and an empty tree, never as an empty chain.
TEST_F(CriteriaDialog, AStoredChainWhoseMembersAreNoListShowsTheCriteriaError) {
    auto dlg = make(R"({"type":"chain","condition":"AND","chain":5})");
    // The error box, then the question that Cancel asks of the tree that
    // differs from what was stored: not saved.
    g_answers = {IDOK, IDNO};
    drv.expect_modal(kInMemory, [&](test::Driver& d) {
        EXPECT_TRUE(d.rows(cr::repo::kCriteriaTree).empty());
        d.click(IDCANCEL);
    });
    EXPECT_EQ(dlg->DoModal(nullptr), IDCANCEL);
    ASSERT_EQ(g_questions.size(), 2u);
    EXPECT_EQ(g_questions[0], "Criteria processing error: value is not an array");
}

TEST_F(CriteriaDialog, ACancelAfterAChangeAsksAndEachAnswerDoesItsPart) {
    struct answer_case {
        int answer;
        ui::INT_PTR result;
        bool stays;
    };
    // Yes saves and ends with IDOK, No drops the edit and ends with IDCANCEL. Cancel keeps the
    // dialog open, so that case needs a second click on Cancel to end, and its IDCANCEL comes from
    // there.
    for (const answer_case c : {answer_case{IDYES, IDOK, false}, answer_case{IDNO, IDCANCEL, false},
                                answer_case{IDCANCEL, IDCANCEL, true}}) {
        SCOPED_TRACE(c.answer);
        g_questions.clear();
        g_answers = {c.answer};
        auto tester = std::make_shared<Tester>();
        auto dlg = make(kFourRows, tester);
        bool stayed = false;
        drv.expect_modal(kInMemory, [&](test::Driver& d) {
            d.tree(cr::repo::kCriteriaTree).select("AND/media is live");
            d.key("Ctrl+N"); // negated
            EXPECT_TRUE(d.enabled(cr::repo::kCriteriaReset));
            d.click(IDCANCEL);
            // Read right after the click, since after Yes or No there is no dialog left whose
            // Reset could be pressed.
            stayed = IsWindow(d.current()) && IsWindowVisible(d.current());
            if (stayed) {
                // Reset goes back to the criterion as opened.
                d.click(cr::repo::kCriteriaReset);
                EXPECT_FALSE(d.enabled(cr::repo::kCriteriaReset));
                d.click(IDCANCEL);
            }
        });
        const ui::INT_PTR result = dlg->DoModal(nullptr);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(stayed, c.stays);
        // One question in all three cases. For the case that stays this also shows that the second
        // Cancel, coming after Reset, asks nothing.
        ASSERT_EQ(g_questions.size(), 1u);
        EXPECT_EQ(g_questions[0], "Save changes?");
        const auto& saved = dlg->Saved().get_obj().at("chain").get_array()[1].get_obj();
        // A criterion that was never negated may lack the key, so its presence is tested before
        // at(), which would throw.
        const bool negated = saved.count("negated") && saved.at("negated").get_bool();
        EXPECT_EQ(negated, c.answer == IDYES) << "only Yes keeps the edit";
        ASSERT_FALSE(tester->updates.empty());
    }
}

TEST_F(CriteriaDialog, ItCannotShrinkBelowItsFirstSizeAndComesBackWithItsLast) {
    SIZE first{}, grown{};
    drv.expect_modal(kInMemory, [&](test::Driver& d) {
        RECT r{};
        GetWindowRect(d.current(), &r);
        first = {r.right - r.left, r.bottom - r.top};
        MINMAXINFO info{};
        // Sent by hand with a zeroed structure, so the minimum compared below is what the dialog
        // itself fills in.
        SendMessage(d.current(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        EXPECT_EQ(info.ptMinTrackSize.x, first.cx);
        EXPECT_EQ(info.ptMinTrackSize.y, first.cy);
        // With SWP_NOMOVE the two zeros for the position are ignored and just the size changes.
        SetWindowPos(d.current(), nullptr, 0, 0, first.cx + 120, first.cy + 80, SWP_NOMOVE | SWP_NOZORDER);
        d.pump();
        RECT tree{};
        GetWindowRect(d.item(cr::repo::kCriteriaTree), &tree);
        EXPECT_GT(tree.right - tree.left, 0);
        d.lint_layout();
        d.click(IDCANCEL);
    });
    // The temporary dialog lives until DoModal has returned. The next one is a new object, so the
    // size it opens with can't come from a member of this one.
    make(kFourRows)->DoModal(nullptr);
    drv.expect_modal(kInMemory, [&](test::Driver& d) {
        RECT r{};
        GetWindowRect(d.current(), &r);
        grown = {r.right - r.left, r.bottom - r.top};
        d.click(IDCANCEL);
    });
    make(kFourRows)->DoModal(nullptr);
    EXPECT_EQ(grown.cx, first.cx + 120);
    EXPECT_EQ(grown.cy, first.cy + 80);
}

TEST_F(CriteriaDialog, OkHandsBackTheEditedCriterion) {
    auto dlg = make(kFourRows);
    drv.expect_modal(kInMemory, [&](test::Driver& d) {
        d.tree(cr::repo::kCriteriaTree).select("AND/media is live");
        // Moves the selected member to the front of its chain: the boolean goes from index 1 to 0,
        // which is where it is looked up below.
        d.key("Ctrl+Shift+Home");
        d.click(IDOK);
    });
    EXPECT_EQ(dlg->DoModal(nullptr), IDOK);
    EXPECT_EQ(dlg->Saved().get_obj().at("chain").get_array()[0].get_obj().at("type").get_str(), "boolean");
}

// A threshold typed into the row's box is a change like any other: the
// row reads it, Reset is offered and the tester hears the new criterion.
TEST_F(CriteriaDialog, AThresholdEditEnablesResetAndReachesTheTester) {
    auto tester = std::make_shared<Tester>();
    auto dlg = make(kFourRows, tester);
    g_answers = {IDNO};
    drv.expect_modal(kInMemory, [&](test::Driver& d) {
        d.tree(cr::repo::kCriteriaTree)
            .select("AND/video.height is equal to 720\xC2\xB1"
                    "10%");
        // Updates may have come in before the edit, so the count is taken here and just a later
        // one proves that the edit was heard.
        const std::size_t heard = tester->updates.size();
        SendMessage(d.item(cr::repo::kCriteriaTree), WM_COMMAND, cr::repo::kCmdThreshold, 0);
        d.pump();
        HWND box = GetFocus();
        char name[32] = {};
        // With no focused window the name stays empty, and the comparison below fails with a
        // readable message.
        if (box) GetClassName(box, name, sizeof name);
        ASSERT_STREQ(name, "Edit") << "the threshold box";
        // Above the range on purpose: 150 is held to 100, both in the row's text and in the
        // criterion sent to the tester.
        SetWindowText(box, "150");
        // The typed text is taken over on Enter.
        SendMessage(box, WM_CHAR, '\r', 0);
        d.pump();
        EXPECT_EQ(d.rows(cr::repo::kCriteriaTree)[1], "  video.height is equal to 720\xC2\xB1"
                                                      "100%");
        EXPECT_TRUE(d.enabled(cr::repo::kCriteriaReset));
        ASSERT_GT(tester->updates.size(), heard);
        EXPECT_EQ(
            tester->updates.back().get_obj().at("chain").get_array()[0].get_obj().at("threshold").get_int64(),
            100);
        d.click(IDCANCEL);
    });
    EXPECT_EQ(dlg->DoModal(nullptr), IDCANCEL);
    EXPECT_EQ(g_questions, (std::vector<std::string>{"Save changes?"}));
}

TEST_F(CriteriaDialog, ALongNameIsShownWhole) {
    const std::string name(4096, 'n');
    auto dlg = make(kFourRows, nullptr, name);
    drv.expect_modal(kInMemory, [&](test::Driver& d) {
        EXPECT_EQ(d.title(), name);
        d.click(IDCANCEL);
    });
    EXPECT_EQ(dlg->DoModal(nullptr), IDCANCEL);
}

TEST_F(CriteriaDialog, TheAddMenuShowsItsSymbols) {
    auto dlg = make(kFourRows);
    drv.expect_modal(kInMemory, [&](test::Driver& d) {
        d.tree(cr::repo::kCriteriaTree).select("AND");
        // Set up before the right click, because the menu runs its own loop and the script has to
        // be waiting when it opens.
        d.expect_menu([&](test::Menu& m) {
            m.choose("Video");
            // The owner-drawn items were measured and drawn by the tree.
            bool symbols = false;
            for (const auto& [menu, window] : ui::detail::open_menus())
                for (const auto& item : ui::detail::menu_items(menu))
                    symbols = symbols || (item.bitmap_callback && item.text == "height");
            EXPECT_TRUE(symbols);
            d.snapshot();
            m.dismiss();
        });
        HWND tree = d.item(cr::repo::kCriteriaTree);
        auto root = reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        RECT r{};
        // TVM_GETITEMRECT reads the item's handle from the start of the same RECT it then fills,
        // so the handle is copied in first. TRUE asks for the bounds of the text alone, which puts
        // the click on the label.
        std::memcpy(static_cast<void*>(&r), &root, sizeof root);
        SendMessage(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
        // Four pixels into the label at half its height: a row from 0 to 16 is hit at y = 8.
        d.mouse_move(tree, r.left + 4, (r.top + r.bottom) / 2);
        d.mouse_down(test::button::right);
        d.mouse_up(test::button::right);
        d.pump();
        d.click(IDCANCEL);
    });
    dlg->DoModal(nullptr);
}

} // namespace
