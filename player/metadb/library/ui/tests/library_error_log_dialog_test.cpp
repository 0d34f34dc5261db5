// The library error log window over real log files in a test profile,
// driven as a user drives it.
#include "player/metadb/library/ui/library_error_log_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/zcl/format.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/tests/support/fake_desktop_opener.h"
#include "player/metadb/library/library_error_log.h"
#include "player/metadb/res/metadb_dialogs.h"
#include "player/metadb/tests/support/library_test_env.h"
#include "sdk/ui/popup_message.h"
#include "uilib/clipboard.h"

using namespace tlyn_library;
namespace r = tlyn_library::res;

namespace {

// Takes the place of the message box service and flattens each popup to one string,
// "title|icon|message", so a test can compare it in one go. Both length arguments are ignored, so
// title and message must end in a null.
class popup_recorder : public popup_message_service {
public:
    void show(const char* message, std::ptrdiff_t, const char* title, std::ptrdiff_t,
              unsigned icon) override {
        shown.push_back(std::string(title) + "|" + std::to_string(icon) + "|" + message);
    }
    std::vector<std::string> shown;
};

// Each test writes log files into the profile, opens the window and drives it through the driver.
// Entries logged later go through the queue of the environment before the window can show them.
class LibraryErrorLogWindow : public ::testing::Test {
protected:
    // The log is reset first so that nothing from an earlier test counts here. The popup class is
    // cleared before the recorder is added, which leaves the recorder as its one service.
    LibraryErrorLogWindow() {
        library_error_log_reset_for_tests();
        env.api.add<console_sink>(service_ptr_t<console_sink>(&console));
        env.api.clear_class(popup_message_service::class_guid);
        env.api.add<popup_message_service>(service_ptr_t<popup_message_service>(&popups));
    }
    // Runs after the test body, whose local variables are gone by then. The chooser lambdas hold
    // references to such locals, so the chooser is replaced by an empty one here.
    ~LibraryErrorLogWindow() override {
        if (ui::HWND w = library_error_log_window()) ui::DestroyWindow(w);
        library_error_log_set_save_chooser({});
        library_error_log_reset_for_tests();
    }

    // Tests fill this file and the previous one by hand, one entry a line: path, tab, reason, tab,
    // time as a decimal number, newline.
    std::string current() const { return env.profile + "/library-error-log.txt"; }
    std::string previous() const { return env.profile + "/library-error-log-previous.txt"; }

    // The driver must be pointed at the window after it is shown, since a test may open several
    // windows in turn.
    void open() {
        library_error_log_show(nullptr);
        drv.use(library_error_log_window());
        drv.pump();
    }
    // Adds rows to the selection and leaves the other rows as they are. The mask limits the change
    // to the selected bit. SendMessage returns once the list has handled the message, so passing
    // the address of a local item is fine.
    void select(const std::vector<int>& rows) {
        ui::HWND list = drv.item(r::error_log_list);
        for (int row : rows) {
            ui::LVITEM it;
            it.stateMask = ui::LVIS_SELECTED;
            it.state = ui::LVIS_SELECTED;
            ui::SendMessage(list, ui::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(row),
                            reinterpret_cast<ui::LPARAM>(&it));
        }
    }
    // Needs the log window to be open, because the clipboard is opened in its name. The scope has
    // to outlive the read.
    std::string clipboard_text() {
        std::string out;
        clipboard_scope scope(library_error_log_window());
        clipboard_get_text(out);
        return out;
    }
    // Running the queue carries the entry on from the logging call; the pump then lets the window
    // handle what that caused. Checks made before both steps could see the old rows.
    void log_and_deliver(const char* path, const char* reason) {
        tlyn::libraryLog::logLibraryError(path, reason);
        env.queue().run_all();
        drv.pump();
    }

    // Before the registry, which lets go of them when it ends.
    service_impl_single_t<library_test::console_capture> console;
    service_impl_single_t<popup_recorder> popups;
    library_test::library_env env;
    ui::test::Driver drv;
};

// The row text as the driver gives it, columns joined by " | ". The time goes through the
// library's own formatter, so the tests don't depend on how a date is written.
std::string row(const std::string& path, const std::string& reason, uint64_t time) {
    return "... | " + path + " | " + reason + " | " + zcl::filetime_to_text(time).c_str();
}

// Three lines go in and two rows come out: "broken line" has no tabs, so it gives no row and isn't
// counted in "2 errors".
TEST_F(LibraryErrorLogWindow, ListsThePreviousFileFirstThenTheCurrentOne) {
    library_test::write_bytes(previous(), "/music/old.mp3\tunreadable\t132000000000000000\n");
    library_test::write_bytes(current(), "/music/a.flac\ttoo long\t133000000000000000\nbroken line\n");
    open();
    EXPECT_EQ(drv.title(), "Media Library error log");
    EXPECT_EQ(drv.rows(r::error_log_list),
              (std::vector<std::string>{row("/music/old.mp3", "unreadable", 132000000000000000),
                                        row("/music/a.flac", "too long", 133000000000000000)}));
    EXPECT_EQ(drv.text(r::error_log_status), "2 errors");
    drv.lint_layout();
}

TEST_F(LibraryErrorLogWindow, TheStatusCountsTheRows) {
    struct count_case {
        std::string file;
        const char* status;
    };
    // Covers the three wordings: none, singular and plural. The window is closed at the end of
    // each pass so that the next one opens over the rewritten file.
    for (const count_case& c : {count_case{"", "No errors"}, count_case{"a\tx\t1\n", "1 error"},
                                count_case{"a\tx\t1\nb\ty\t2\nc\tz\t3\n", "3 errors"}}) {
        SCOPED_TRACE(c.status);
        library_test::write_bytes(current(), c.file);
        open();
        EXPECT_EQ(drv.text(r::error_log_status), c.status);
        ui::DestroyWindow(library_error_log_window());
        EXPECT_EQ(library_error_log_window(), nullptr);
    }
}

// The first entry can come only from the file, the second arrives while the window is open. Two
// rows after three calls show that neither path doubles an entry.
TEST_F(LibraryErrorLogWindow, AnEntryLoggedWhileOpenAppearsOnce) {
    log_and_deliver("/music/before.mp3", "bad header"); // in the file before the window opens
    open();
    EXPECT_EQ(drv.rows(r::error_log_list).size(), 1u);
    log_and_deliver("/music/while.mp3", "crashed");
    log_and_deliver("/music/while.mp3", "crashed"); // the same path and reason: not logged again
    const auto rows = drv.rows(r::error_log_list);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[1].find("/music/while.mp3 | crashed"), std::string::npos);
    EXPECT_EQ(drv.text(r::error_log_status), "2 errors");
}

TEST_F(LibraryErrorLogWindow, CopyPutsTheSelectedReportsInRowOrder) {
    library_test::write_bytes(current(),
                              "/a.mp3\tone\t132000000000000000\n/b.mp3\ttwo\t1\n/c.mp3\tthree\t2\n");
    open();
    // Selected as 2, then 0, yet the text must hold row 0 before row 2, and row 1 not at all.
    select({2, 0});
    // The menu's answer is set up before the menu opens, because the choice is made while it is
    // showing.
    drv.expect_menu([](ui::test::Menu& m) { m.choose("Copy"); });
    drv.context_menu(r::error_log_list);
    std::vector<library_error_entry> entries;
    uint32_t counter = 0;
    library_error_log_load(entries, counter);
    EXPECT_EQ(clipboard_text(), library_error_report(entries[0]) + library_error_report(entries[2]));
    // Spells out the report format once, with CR LF line ends and an empty line as the end. The
    // other checks build their expected text with library_error_report.
    EXPECT_EQ(library_error_report(entries[0]),
              std::string("File:\r\n/a.mp3\r\nStatus:\r\none\r\nTime of occurrence: \r\n") +
                  zcl::filetime_to_text(132000000000000000).c_str() + "\r\n\r\n");
}

TEST_F(LibraryErrorLogWindow, ShowInTheFileManagerOpensTheFilesFolder) {
    core_test::FakeOpener opener;
    library_test::write_bytes(current(), "file://" + env.profile + "/music/a.mp3\tone\t1\n");
    open();
    select({0});
    drv.expect_menu([](ui::test::Menu& m) { m.choose("Show in file manager"); });
    drv.context_menu(r::error_log_list);
    EXPECT_EQ(opener.opened(), env.profile + "/music|");
}

// Both files have to go, or the entries of the previous one would be listed again at the next
// opening.
TEST_F(LibraryErrorLogWindow, ClearEmptiesTheLogAndTheList) {
    library_test::write_bytes(previous(), "a\tx\t1\n");
    library_test::write_bytes(current(), "b\ty\t2\n");
    open();
    drv.click(r::error_log_clear);
    EXPECT_TRUE(drv.rows(r::error_log_list).empty());
    EXPECT_EQ(drv.text(r::error_log_status), "No errors");
    EXPECT_FALSE(std::filesystem::exists(current()));
    EXPECT_FALSE(std::filesystem::exists(previous()));
    EXPECT_FALSE(library_error_log_has_entries());
}

TEST_F(LibraryErrorLogWindow, SaveWritesEveryReport) {
    library_test::write_bytes(current(), "/a.mp3\tone\t1\n/b.mp3\ttwo\t2\n");
    const std::string target = env.profile + "/saved.txt";
    // Answers in place of the save dialog: it fills in the path and returns true for a choice
    // made.
    library_error_log_set_save_chooser([&](ui::HWND, std::string& path) {
        path = target;
        return true;
    });
    open();
    drv.click(r::error_log_save);
    std::vector<library_error_entry> entries;
    uint32_t counter = 0;
    library_error_log_load(entries, counter);
    // The saved file is the reports one after another in log order, with nothing before or between
    // them. A save that works shows no popup.
    EXPECT_EQ(library_test::read_bytes(target),
              library_error_report(entries[0]) + library_error_report(entries[1]));
    EXPECT_TRUE(popups.shown.empty());
}

TEST_F(LibraryErrorLogWindow, AFailedSaveIsToldAndTheWindowStays) {
    library_test::write_bytes(current(), "/a.mp3\tone\t1\n");
    // A folder nobody may create files in, the superuser included.
    const std::string target = "/proc/tam-error-log-save.txt";
    library_error_log_set_save_chooser([&](ui::HWND, std::string& path) {
        path = target;
        return true;
    });
    open();
    drv.click(r::error_log_save);
    ASSERT_EQ(popups.shown.size(), 1u);
    // rfind with position 0 tests for a prefix. What follows the colon is left open, as the reason
    // for the failure may be worded differently from system to system.
    EXPECT_EQ(
        popups.shown[0].rfind("Save error log|1|Could not save the error log to \"" + target + "\": ", 0),
        0u);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_NE(library_error_log_window(), nullptr);
}

// Makes a picture of the window with two typical entries, the second one selected, after the
// layout check.
TEST_F(LibraryErrorLogWindow, UiPreferencesPagesDemo) {
    library_test::write_bytes(
        current(), "/music/Artist/Album/01 Track.flac\tUnsupported format\t133500000000000000\n"
                   "/music/Artist/Album/02 Track.flac\tDecoding took too long\t133500000000000000\n");
    open();
    select({1});
    drv.lint_layout();
    drv.snapshot(nullptr, "UiLibraryErrorLog");
}

} // namespace
