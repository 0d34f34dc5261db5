// The autoplaylist properties dialog over a playlist bound by the query
// provider, opened as the locked playlist's properties and used as a user
// uses it.
#include "player/titleformat/autoplaylist/ui/ap_edit_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/titleformat/autoplaylist/query_autoplaylist_client.h"
#include "player/titleformat/autoplaylist/tests/support/autoplaylist_test_env.h"
#include "player/titleformat/res/dialogs.h"
#include "sdk/ui/mainmenu.h"
#include "sdk/ui/popup_message.h"

namespace {

using namespace autoplaylist_test;
using namespace tlyn_titleformat::res;

// Writes down which main-menu commands were asked for; knows none.
class recording_locator : public command_locator {
public:
    bool find_context_command(const GUID&, service_ptr_t<contextmenu_item>&, uint32_t&) override {
        return false;
    }
    bool find_main_command(const GUID& command, service_ptr_t<mainmenu_commands>&, uint32_t&) override {
        // The command is noted before it is refused, so a test can see what was asked for although
        // nothing runs.
        asked.push_back(command);
        return false;
    }
    std::vector<GUID> asked;
};

// Tests find the dialog through the global window list, drive it with drv and read the outcome
// from the manager, so what the dialog shows and what is bound are checked separately.
class AutoplaylistEditor : public env {
protected:
    // This body runs before drv and the env base are destroyed, so a dialog that a test left open
    // ends while both still exist.
    ~AutoplaylistEditor() override {
        // The loop walks a copy of the handles, so destroying a window cannot disturb the list
        // being iterated.
        for (ui::HWND hwnd : editors())
            ui::DestroyWindow(hwnd);
        drv.pump();
    }

    std::vector<ui::HWND> editors() {
        std::vector<ui::HWND> out;
        // A closed dialog can still be listed with gone set; counting it would make a single open
        // editor look like two.
        for (const auto& w : ui::detail::state().windows)
            if (!w->gone && ui::dialog_template_id(w->hwnd) == autoplaylist_dialog) out.push_back(w->hwnd);
        return out;
    }

    // Binds playlist 0 and opens its properties.
    ui::HWND open(const char* query, const char* sort, uint32_t flags) {
        make({playlist("auto")});
        manager().bind_query(query, sort, 0, flags);
        // The first refresh is waited for before the dialog opens, so later changes come from the
        // dialog and not from the binding.
        EXPECT_TRUE(settle(0));
        playlists->playlist_lock_show_ui(0);
        drv.pump();
        const std::vector<ui::HWND> open = editors();
        // Null stands for no dialog as well as for several, so a caller's ASSERT_TRUE also stops
        // on a duplicate.
        if (open.size() != 1) return nullptr;
        drv.use(open.front());
        return open.front();
    }

    // Clicks the "?" button of the edit; false when it has none.
    bool click_help(ui::HWND dialog, int edit) {
        // The button is a child of the edit control, not of the dialog, hence the two nested
        // lookups.
        ui::HWND help = ui::GetDlgItem(ui::GetDlgItem(dialog, edit), 100);
        if (!help || ui::get_window_text(help) != "?") return false;
        ui::RECT r;
        ui::GetClientRect(help, &r);
        // A client rectangle starts at 0, 0, so half of right and bottom is the middle of the
        // button.
        drv.mouse_move(help, r.right / 2, r.bottom / 2);
        drv.mouse_down();
        drv.mouse_up();
        drv.pump();
        return true;
    }

    // The texts come from the provider bound to playlist 0, never from the dialog. An empty sort
    // still leaves the separator, as in "genre HAS rock / ".
    std::string bound_query() {
        service_ptr_t<autoplaylist::query_client_settings> settings;
        // A provider of another kind gives a text that no test expects, so the comparison fails
        // with a readable message.
        if (!manager().get_client(0)->service_query_t(settings)) return "<not the query provider>";
        zcl::stringLite query, sort;
        settings->get_query_and_sort(query, sort);
        return std::string(query.c_str()) + " / " + sort.c_str();
    }

    ui::test::Driver drv;
};

} // namespace

TEST_F(AutoplaylistEditor, PropertiesShowTheBindingAndASecondRequestReusesTheDialog) {
    ui::HWND dialog = open("genre HAS rock", "%title%", autoplaylist_flag_keep_sorted);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(drv.text(autoplaylist_query), "genre HAS rock");
    EXPECT_EQ(drv.text(autoplaylist_sort), "%title%");
    EXPECT_TRUE(drv.checked(autoplaylist_keep_sorted));
    playlists->playlist_lock_show_ui(0);
    drv.pump();
    // Comparing the handle and not just the count proves that the first window survived and was
    // not replaced by another.
    EXPECT_EQ(editors(), std::vector<ui::HWND>{dialog});
}

TEST_F(AutoplaylistEditor, TheBoxIsClearWithoutTheKeepSortedBit) {
    ASSERT_TRUE(open("genre HAS rock", "", 0));
    EXPECT_FALSE(drv.checked(autoplaylist_keep_sorted));
}

// OK is pressed twice on the same dialog: the first press must leave both window and binding
// alone, the second must close the window and apply the query and the box together.
TEST_F(AutoplaylistEditor, AnInvalidQueryKeepsTheDialogAndTheBindingUntilCorrected) {
    ui::HWND dialog = open("genre HAS rock", "", 0);
    ASSERT_TRUE(dialog);
    ui::SetDlgItemText(dialog, autoplaylist_query, "genre HAS (");
    drv.click(ui::IDOK);
    EXPECT_TRUE(ui::IsWindow(dialog));
    // The error is shown as a tooltip; the second half checks that it is gone once a valid query
    // was accepted.
    EXPECT_FALSE(drv.tooltip().empty());
    EXPECT_EQ(bound_query(), "genre HAS rock / ");

    ui::SetDlgItemText(dialog, autoplaylist_query, "genre HAS jazz");
    drv.check(autoplaylist_keep_sorted, true);
    drv.click(ui::IDOK);
    EXPECT_FALSE(ui::IsWindow(dialog));
    EXPECT_TRUE(drv.tooltip().empty());
    ASSERT_TRUE(settle(0));
    EXPECT_EQ(bound_query(), "genre HAS jazz / ");
    // The mask limits the check to the one bit the box stands for.
    EXPECT_EQ(manager().get_flags_at(0) & autoplaylist_flag_keep_sorted, autoplaylist_flag_keep_sorted);
}

TEST_F(AutoplaylistEditor, ClosingFromTheTitleBarChangesNothing) {
    ui::HWND dialog = open("genre HAS rock", "%title%", autoplaylist_flag_keep_sorted);
    ASSERT_TRUE(dialog);
    // The raw property also holds the flags, which bound_query does not show, so comparing it
    // catches a box change that was saved by mistake.
    const std::vector<uint8_t> before = property(0);
    ui::SetDlgItemText(dialog, autoplaylist_query, "genre HAS jazz");
    drv.check(autoplaylist_keep_sorted, false);
    ui::SendMessage(dialog, ui::WM_CLOSE, 0, 0);
    drv.pump();
    EXPECT_FALSE(ui::IsWindow(dialog));
    EXPECT_EQ(bound_query(), "genre HAS rock / %title%");
    EXPECT_EQ(property(0), before);
    // A new request opens a new dialog.
    playlists->playlist_lock_show_ui(0);
    drv.pump();
    EXPECT_EQ(editors().size(), 1u);
}

TEST_F(AutoplaylistEditor, TheSortPatternsHelpButtonRunsTheTitleFormattingHelpCommand) {
    service_ptr_t<recording_locator> locator = new service_impl_t<recording_locator>();
    // The class is emptied first so that the recording locator is the only one that can be asked.
    api().clear_class(command_locator::class_guid);
    api().add<command_locator>(locator);
    ui::HWND dialog = open("genre HAS rock", "", 0);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(click_help(dialog, autoplaylist_sort));
    const GUID help_command = {0x91E349DA, 0x8800, 0x42E5, {0xBC, 0x8C, 0xF3, 0xA9, 0x25, 0x77, 0xAE, 0x84}};
    // Comparing the whole list also proves that one click asks exactly once.
    EXPECT_EQ(locator->asked, std::vector<GUID>{help_command});
    // Nothing else happens when no command has it; the dialog stays.
    EXPECT_TRUE(ui::IsWindow(dialog));
    api().clear_class(command_locator::class_guid);
}

namespace {
// Stands in for the popup service, so a message can be compared as text and no window opens.
class recorded_popups : public popup_message_service {
public:
    void show(const char* message, std::ptrdiff_t, const char* title, std::ptrdiff_t, unsigned) override {
        // Title and message are joined so that one comparison covers both. The two length
        // arguments are ignored, so both texts must be null-terminated.
        shown.push_back(std::string(title) + ": " + message);
    }
    std::vector<std::string> shown;
};
} // namespace

// The query syntax page is not installed beside the test program, so the
// manual says so instead of opening a page on the desktop.
TEST_F(AutoplaylistEditor, TheQuerysHelpButtonShowsTheQuerySyntaxManual) {
    service_ptr_t<recorded_popups> popups = new service_impl_t<recorded_popups>();
    api().clear_class(popup_message_service::class_guid);
    api().add<popup_message_service>(popups);
    ui::HWND dialog = open("genre HAS rock", "", 0);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(click_help(dialog, autoplaylist_query));
    EXPECT_EQ(popups->shown, std::vector<std::string>{"Information: The query syntax help file cannot be opened. "
                                                      "Running the setup again repairs this."});
    EXPECT_TRUE(ui::IsWindow(dialog));
    api().clear_class(popup_message_service::class_guid);
}

namespace {
// The empty subclass gives the demo its own suite name, so a test filter can pick or skip it apart
// from the behaviour tests.
class UiDialogsDemo : public AutoplaylistEditor {};
} // namespace

TEST_F(UiDialogsDemo, AutoplaylistEditor) {
    ui::HWND dialog = open("genre HAS rock", "%album% - %tracknumber%", autoplaylist_flag_keep_sorted);
    ASSERT_TRUE(dialog);
    // The invalid query is there to bring up the error tooltip, so the layout check and the
    // snapshot are taken in the error state.
    ui::SetDlgItemText(dialog, autoplaylist_query, "genre HAS (");
    drv.click(ui::IDOK);
    EXPECT_FALSE(drv.tooltip().empty());
    drv.lint_layout();
    drv.snapshot(nullptr, "UiAutoplaylistEditor");
}
