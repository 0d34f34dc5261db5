// The repository dialog as a user meets it through the driver: its title
// and list, duplicate names, a refused rename, an unnamed new row, Modify in
// the criteria dialog, Reset, and the repository written only on OK or Yes;
// a deferred name check that outlives the dialog.
#include "plugins/video/ui/criteria/repo_dlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/program_services.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/criteria/criteria_dlg.h"
#include "sdk/config/config_object.h"
#include "sdk/filesystem/file.h"
#include "sdk/service/service.h"
#include "sdk/testing/main_thread_fakes.h"

namespace {

using namespace ui;
using cr::repo::RepoDlg;

// Both the repository dialog and the criteria dialog opened from it are expected under this one
// value, so a test tells them apart by title, not by id.
constexpr int kInMemory = 0;

// The player's switch that window sizes are remembered: on.
class remember_sizes : public config_object {
public:
    GUID get_guid() override {
        return {0xE91F618C, 0x5741, 0x470F, {0xA1, 0x78, 0x21, 0x27, 0x2C, 0x3E, 0xCA, 0x90}};
    }
    // The whole stored value is one byte, 1, written afresh on each read.
    void get_data(tamberlyne_io::stream_writer* stream, tamberlyne_io::abort_callback& abort) override {
        const unsigned char on = 1;
        stream->write(&on, 1, abort);
    }
    // Incoming data is dropped, so the switch stays on for every test in the program.
    void set_data(tamberlyne_io::stream_reader*, tamberlyne_io::abort_callback&, bool) override {}
};
service_factory_single_t<remember_sizes> g_remember_sizes;

// The main thread's queue: the dialog's deferred tasks run when the test
// says so, as after the message that queued them.
service_factory_single_t<tam_testing::held_queue> g_queue;
// The tests follow this with pump(): the task runs first, then the messages it caused are handled.
void run_deferred() {
    g_queue.get_static_instance().run_all();
}

// Texts of the boxes shown so far, and the answers still to give. Both are globals, so SetUp
// clears them before each test.
std::vector<std::string> g_boxes;
std::vector<int> g_answers;
// Takes the place of the real message box. It records the text, then hands out the queued answers
// in order; once they run out it answers IDCANCEL, so an unexpected box cannot hang a test and
// still shows up in g_boxes. With g_answers = {IDYES} the first box gets Yes and a second one
// Cancel.
int answer_box(const std::string& text, unsigned, void*, const std::string&) {
    g_boxes.push_back(text);
    if (g_answers.empty()) return IDCANCEL;
    const int answer = g_answers.front();
    g_answers.erase(g_answers.begin());
    return answer;
}

// Builds a list in the form the repository stores. The entries differ in name alone; their shared
// criterion is the one the criteria dialog shows as "media is live".
util::json::Array entries(const std::vector<std::string>& names) {
    util::json::Array out;
    for (const auto& name : names)
        out.emplace_back(util::json::Object{{"name", name}, {"type", "boolean"}, {"mapping", "media.live"}});
    return out;
}

TEST(RepoDuplicateName, NumbersTheCopyAfterTheTakenOnes) {
    struct name_case {
        const char* name;
        std::vector<std::string> taken;
        const char* copy;
    };
    // A trailing number in parentheses is counted up, not nested: "Best (9)" gives "Best (10)".
    // Taken numbers are skipped, so "Best (3)" with "Best (4)" present gives "Best (5)". "(x)" is
    // no number and stays part of the name, and an empty name still gets its suffix.
    const name_case cases[] = {
        {"Best", {"Best"}, "Best (1)"},
        {"Best", {"Best", "Best (1)"}, "Best (2)"},
        {"Best (9)", {"Best (9)"}, "Best (10)"},
        {"A (x)", {"A (x)"}, "A (x) (1)"},
        {"Best (3)", {"Best (3)", "Best (4)"}, "Best (5)"},
        {"", {""}, " (1)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cr::repo::DuplicateName(c.name, entries(c.taken)), c.copy) << c.name;
}

class RepositoryDialog : public ::testing::Test {
protected:
    // The signal is connected last, so the fixture's own set() is not counted and assigned == 0
    // means that the dialog wrote nothing. Default and stored list start out equal, which is why
    // Reset begins disabled.
    void SetUp() override {
        video_test::core();
        register_controls();
        g_boxes.clear();
        g_answers.clear();
        SetMessageBoxRunner(&answer_box);
        storage.set_default(entries({"Best", "Worst"}));
        storage.set(entries({"Best", "Worst"}));
        connection = storage.changed.connect([this] { ++assigned; });
    }
    // The slot captures this fixture and the runner is global, so both are undone before the
    // fixture goes away.
    void TearDown() override {
        connection.disconnect();
        SetMessageBoxRunner(nullptr);
    }
    // Reads the stored repository, not the list on screen, so it shows what was really written.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& e : storage.get())
            out.push_back(e.get_obj().at("name").get_str());
        return out;
    }
    // Searching from -1 includes the first row; the result is -1 when no row has the focus. This
    // asks for focus, not selection.
    int focused(test::Driver& d) {
        return static_cast<int>(
            SendMessage(d.item(cr::repo::kRepoList), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    }
    // Null while no label is being edited.
    HWND label_edit(test::Driver& d) {
        return reinterpret_cast<HWND>(SendMessage(d.item(cr::repo::kRepoList), LVM_GETEDITCONTROL, 0, 0));
    }
    // With enter false the label stays open, so that the test's next action is what ends the edit.
    // A failed ASSERT leaves this helper only; the calling test goes on.
    void type_label(test::Driver& d, const char* text, bool enter = true) {
        HWND edit = label_edit(d);
        ASSERT_NE(edit, nullptr) << "a label is being edited";
        SetWindowText(edit, text);
        if (enter) {
            d.key("Enter");
            d.pump();
        }
    }

    test::Driver drv;
    cr::repo::cfgex_repo storage{
        {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x77}}};
    boost::signals2::connection connection;
    int assigned = 0;
};

TEST_F(RepositoryDialog, TheTitleListAndADuplicateByKey) {
    RepoDlg dlg("Video Quality", storage, {}, nullptr);
    drv.expect_modal(kInMemory, [&](test::Driver& d) {
        EXPECT_EQ(d.title(), "Criteria Repository: Video Quality");
        EXPECT_EQ(d.rows(cr::repo::kRepoList), (std::vector<std::string>{"Best", "Worst"}));
        EXPECT_FALSE(d.enabled(cr::repo::kRepoReset));
        // One column, "Criteria", whose header is not shown: the first row
        // is the list's top line.
        HWND list = d.item(cr::repo::kRepoList);
        const auto header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
        ASSERT_EQ(SendMessage(header, HDM_GETITEMCOUNT, 0, 0), 1);
        char title[32] = "";
        // The mask names the fields in use, so the remaining ones can stay unset.
        HDITEM column;
        column.mask = HDI_TEXT;
        column.pszText = title;
        column.cchTextMax = sizeof title;
        ASSERT_TRUE(SendMessage(header, HDM_GETITEM, 0, reinterpret_cast<LPARAM>(&column)));
        EXPECT_STREQ(title, "Criteria");
        EXPECT_FALSE(GetWindowLongPtr(header, GWL_STYLE) & WS_VISIBLE);
        RECT first{};
        ASSERT_TRUE(SendMessage(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first)));
        EXPECT_EQ(first.top, 0);
        d.snapshot();
        d.lint_layout();
        d.list(cr::repo::kRepoList).select(0);
        d.key("Ctrl+D");
        type_label(d, "Best (1)");
        // Two selects of one row in quick succession could count as a double click, which opens
        // the criteria dialog, and no such modal is expected here.
        d.advance(1000); // no double click
        d.list(cr::repo::kRepoList).select(0);
        d.key("Ctrl+D");
        type_label(d, "Best (2)");
        // Each copy lands directly below its source. Both were made from row 0, so the later "Best
        // (2)" pushes "Best (1)" one row down.
        EXPECT_EQ(d.rows(cr::repo::kRepoList),
                  (std::vector<std::string>{"Best", "Best (2)", "Best (1)", "Worst"}));
        EXPECT_TRUE(d.enabled(cr::repo::kRepoReset));
        d.click(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), IDOK);
    EXPECT_EQ(names(), (std::vector<std::string>{"Best", "Best (2)", "Best (1)", "Worst"}));
}

TEST_F(RepositoryDialog, ARenameToATakenNameIsRefusedAndEditedAgain) {
    RepoDlg dlg("Video Quality", storage, {}, nullptr);
    drv.expect_modal(kInMemory, [&](test::Driver& d) {
        d.list(cr::repo::kRepoList).select(1);
        d.key("F2");
        type_label(d, "Best");
        // The refusal is not reported while the label closes but from a queued task, so no box
        // exists until the queue has run.
        run_deferred();
        d.pump();
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_EQ(g_boxes[0], "Criterion with this name already exists.");
        HWND edit = label_edit(d);
        ASSERT_NE(edit, nullptr) << "editing opens again";
        // The reopened edit keeps the refused text for correction, while the row itself still
        // carries its old name, "Worst".
        EXPECT_EQ(get_window_text(edit), "Best");
        EXPECT_EQ(d.rows(cr::repo::kRepoList), (std::vector<std::string>{"Best", "Worst"}));
        // Ends the reopened edit without a new name. The list then equals the stored one, so
        // Cancel has nothing to save.
        d.key("Escape");
        d.click(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), IDCANCEL);
    EXPECT_EQ(assigned, 0);
}

TEST_F(RepositoryDialog, AnAddLeftUnnamedGoesAndFocusesThePreviousRow) {
    RepoDlg dlg("Video Quality", storage, {}, nullptr);
    drv.expect_modal(kInMemory, [&](test::Driver& d) {
        d.list(cr::repo::kRepoList).select(0);
        d.key("Ctrl+N");
        // The row is added at once, before it has a name; only its label is still open.
        EXPECT_EQ(d.rows(cr::repo::kRepoList).size(), 3u);
        d.key("Escape");
        // Removing the unnamed row is deferred as well, so the count goes back to two only after
        // this.
        run_deferred();
        d.pump();
        EXPECT_EQ(d.rows(cr::repo::kRepoList), (std::vector<std::string>{"Best", "Worst"}));
        EXPECT_EQ(focused(d), 0);
        d.click(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), IDCANCEL);
    // Adding and dropping a row leaves the list equal to the stored one, so Cancel does not ask
    // "Save changes?".
    EXPECT_TRUE(g_boxes.empty()) << "nothing changed";
}

TEST_F(RepositoryDialog, ModifyOpensTheCriteriaDialogAndResetGoesBack) {
    RepoDlg dlg("Video Quality", storage, {}, nullptr);
    drv.expect_modal(kInMemory, [&](test::Driver& d) {
        d.list(cr::repo::kRepoList).select(0);
        // The handler has to be in place before F4 is pressed, because the criteria dialog runs
        // its own modal loop inside that key press.
        d.expect_modal(kInMemory, [&](test::Driver& c) {
            EXPECT_EQ(c.title(), "Best");
            EXPECT_EQ(c.rows(cr::repo::kCriteriaTree), (std::vector<std::string>{"media is live"}));
            c.tree(cr::repo::kCriteriaTree).select("media is live");
            // In this dialog the key changes the selected criterion instead of adding a row. The
            // change is seen from outside by Reset becoming enabled.
            c.key("Ctrl+N");
            c.click(IDOK);
        });
        d.key_down(0x73); // F4
        d.key_up(0x73);
        d.pump();
        EXPECT_TRUE(d.enabled(cr::repo::kRepoReset));
        d.click(cr::repo::kRepoReset);
        EXPECT_FALSE(d.enabled(cr::repo::kRepoReset));
        d.click(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), IDOK);
    // OK compares contents, not whether edits took place: the change was undone by Reset, so the
    // result is IDOK but the changed signal never fires.
    EXPECT_EQ(assigned, 0) << "OK with the list unchanged writes nothing";
}

TEST_F(RepositoryDialog, ADoubleClickOnARowModifiesIt) {
    RepoDlg dlg("Video Quality", storage, {}, nullptr);
    // Lives outside the handlers because it is checked after both dialogs have closed. It stays
    // empty, and the test fails, if the criteria dialog never opens.
    std::string opened;
    drv.expect_modal(kInMemory, [&](test::Driver& d) {
        HWND list = d.item(cr::repo::kRepoList);
        RECT row{};
        ASSERT_TRUE(SendMessage(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row)));
        d.expect_modal(kInMemory, [&](test::Driver& c) {
            opened = c.title();
            c.click(IDCANCEL);
        });
        d.mouse_move(list, row.left + 8, (row.top + row.bottom) / 2);
        // No time is advanced between the two press and release pairs, so they count as one double
        // click on row 1.
        d.mouse_down();
        d.mouse_up();
        d.mouse_down();
        d.mouse_up();
        d.pump();
        d.click(IDCANCEL);
    });
    dlg.DoModal(nullptr);
    EXPECT_EQ(opened, "Worst");
}

TEST_F(RepositoryDialog, CancelWithChangesAsksAndYesWrites) {
    RepoDlg dlg("Video Quality", storage, {}, nullptr);
    // Set before DoModal, since the question comes up inside it when Cancel is clicked.
    g_answers = {IDYES};
    drv.expect_modal(kInMemory, [&](test::Driver& d) {
        d.list(cr::repo::kRepoList).select(1);
        d.key("Delete");
        d.click(IDCANCEL);
    });
    // Yes turns Cancel into a save, so the caller sees IDOK, and the whole change arrives as one
    // assignment.
    EXPECT_EQ(dlg.DoModal(nullptr), IDOK);
    EXPECT_EQ(g_boxes, (std::vector<std::string>{"Save changes?"}));
    EXPECT_EQ(names(), (std::vector<std::string>{"Best"}));
    EXPECT_EQ(assigned, 1);
}

TEST_F(RepositoryDialog, TheContextMenuHasModifyAsItsDefault) {
    RepoDlg dlg("Video Quality", storage, {}, nullptr);
    drv.expect_modal(kInMemory, [&](test::Driver& d) {
        d.list(cr::repo::kRepoList).select(0);
        d.expect_menu([&](test::Menu& m) {
            const auto items = ui::detail::menu_items(m.handle());
            // Stops before items[5] could be read past the end of a shorter menu.
            ASSERT_EQ(items.size(), 6u);
            EXPECT_EQ(items[0].text, "Add");
            EXPECT_EQ(items[1].text, "Modify");
            EXPECT_TRUE(items[1].state & MFS_DEFAULT);
            EXPECT_EQ(items[5].text, "Remove");
            m.dismiss();
        });
        d.context_menu(cr::repo::kRepoList);
        d.click(IDCANCEL);
    });
    dlg.DoModal(nullptr);
}

TEST_F(RepositoryDialog, ANameCheckQueuedBeforeOkFindsTheDialogGone) {
    {
        // The inner block destroys the dialog object while its check is still queued. Running the
        // queue inside the block would no longer test a task that outlives its dialog.
        RepoDlg dlg("Video Quality", storage, {}, nullptr);
        drv.expect_modal(kInMemory, [&](test::Driver& d) {
            d.list(cr::repo::kRepoList).select(1);
            d.key("F2");
            // The refused name queues its check; OK ends the dialog first.
            SetWindowText(label_edit(d), "Best");
            // The click takes the focus from the label: the edit ends there.
            d.click(IDOK);
        });
        EXPECT_EQ(dlg.DoModal(nullptr), IDOK);
        // This counts the whole shared queue, so it holds only if earlier tests left nothing in
        // it.
        EXPECT_EQ(g_queue.get_static_instance().size(), 1u) << "the check is still queued";
    }
    run_deferred();
    drv.pump();
    EXPECT_TRUE(g_boxes.empty()) << "the check found no dialog to report to";
}

TEST_F(RepositoryDialog, ASecondDuplicateCommitsTheOpenLabelFirst) {
    RepoDlg dlg("Video Quality", storage, {}, nullptr);
    drv.expect_modal(kInMemory, [&](test::Driver& d) {
        d.list(cr::repo::kRepoList).select(0);
        d.key("Ctrl+D");
        // Left open without Enter, so "Mine" is so far only text in the edit, not yet a row name.
        type_label(d, "Mine", false);
        // The command goes straight to the dialog, with no key press or click that could end the
        // edit beforehand.
        SendMessage(d.current(), WM_COMMAND, cr::repo::kRepoDuplicate, 0);
        d.pump();
        type_label(d, "Mine (1)");
        // "Mine" is in the list only because the open label was committed, not discarded. The
        // second copy was then made from that row, so it stands below "Mine" and not below "Best".
        EXPECT_EQ(d.rows(cr::repo::kRepoList),
                  (std::vector<std::string>{"Best", "Mine", "Mine (1)", "Worst"}));
        d.click(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), IDOK);
    EXPECT_EQ(names(), (std::vector<std::string>{"Best", "Mine", "Mine (1)", "Worst"}));
}

} // namespace
