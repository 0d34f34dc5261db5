// The Add Location and playlist-format dialogs met as a user meets them: a
// driver session over a test core with a configuration store (the history)
// and scripted playlist loaders.
#include "player/playlists/ui/location_dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/playlists/res/dialogs.h"
#include "player/playlists/tests/playlist_test_support.h"
#include "sdk/playlist/playlist_loader.h"

namespace {

using tlyn_playlists::res::add_location_combo;
using tlyn_playlists::res::playlist_format_combo;

// Drives the Add Location and playlist format dialogs and checks what they report. A recorder
// passed to a setup's run counts cancels and results and gathers the returned texts, while
// named_loader supplies formats for the format dialog to list. The fixture clears the shared
// history and the beep count before each test, and destroys dialogs left open afterwards. Its open
// helper runs a setup, pumps messages and points the driver at the dialog, which must happen
// before the driver can type or click.
class recorder : public tlyn::fileDialogNotify {
public:
    void dialogCancelled() override { ++cancels; }
    // Appends without clearing, so a second report would show both in dones and as extra items.
    void dialogDone(const tlyn::array::ptr& result) override {
        ++dones;
        for (std::size_t i = 0; i < result->count(); ++i)
            items.push_back(result->item_t<tlyn::string>(i)->c_str());
    }
    int cancels = 0;
    int dones = 0;
    std::vector<std::string> items;
};

// A playlist format that only says what it is.
class named_loader : public playlist_loader {
public:
    // Keeps the pointer and not a copy of the text, so the extension must outlive the loader; the
    // tests pass literals.
    named_loader(const char* extension, bool writes) : m_extension(extension), m_writes(writes) {}
    void open(const char*, const tamberlyne_io::file_ptr&, playlist_loader_callback&,
              tamberlyne_io::abort_callback&) override {}
    void write(const char*, const tamberlyne_io::file_ptr&, const metadb_handle_list_t&,
               tamberlyne_io::abort_callback&) override {}
    const char* get_extension() override { return m_extension; }
    // The format dialog lists only loaders that answer true here.
    bool can_write() override { return m_writes; }
    bool is_our_content_type(const char*) override { return false; }
    bool is_associatable() override { return true; }

private:
    const char* m_extension;
    bool m_writes;
};

class LocationDialogs : public playlist_test::fixture {
protected:
    LocationDialogs() {
        // The history is one object shared by the tests, so entries left by an earlier test would
        // change the row counts.
        tlyn_playlists::add_location_history().wipe();
        ui::detail::reset_beeps();
    }
    ~LocationDialogs() override {
        // Dialogs left open go while their messages still reach them.
        std::vector<ui::HWND> open;
        // Handles are gathered first, as destroying a window while walking this list could change
        // it under the loop. A template id of 0 marks a window that is not a dialog.
        for (const auto& w : ui::detail::state().windows)
            if (!w->gone && ui::dialog_template_id(w->hwnd) != 0) open.push_back(w->hwnd);
        for (ui::HWND hwnd : open)
            ui::DestroyWindow(hwnd);
        // Delivers what the destroyed windows left in the queue before the fixture goes.
        drv.pump();
    }

    // Runs the setup and makes its dialog the driver's current one.
    ui::HWND open(tlyn_core::file_dialog_setup_impl& setup, recorder& r) {
        // The caller keeps its own reference to the recorder, so the counts can still be read
        // after the dialog has let go of it.
        setup.run(&r);
        drv.pump();
        // The dialog is found through the focused control, so this works only for a dialog that
        // takes the focus when it opens.
        ui::HWND dialog = ui::dialog_of(ui::GetFocus());
        drv.use(dialog);
        return dialog;
    }

    service_ptr_t<recorder> notify() { return new service_impl_t<recorder>(); }

    // Must be called before the setup runs for the format to be in the dialog's list.
    void add_loader(const char* extension, bool writes) {
        core.add<playlist_loader>(playlist_loader::ptr(new service_impl_t<named_loader>(extension, writes)));
    }

    ui::test::Driver drv;
};

} // namespace

TEST_F(LocationDialogs, ALocationOfSpacesBeepsAndStaysOpen) {
    service_ptr_t<tlyn_playlists::add_location_setup> setup = new tlyn_playlists::add_location_setup();
    auto r = notify();
    ui::HWND dialog = open(*setup, *r);
    ASSERT_TRUE(dialog);
    drv.type(add_location_combo, "   ");
    drv.click(ui::IDOK);
    // Trimming leaves an empty text, which OK refuses with one beep instead of a report.
    EXPECT_EQ(ui::detail::beep_count(), 1);
    EXPECT_TRUE(ui::IsWindow(dialog));
    // The refusal must leave the controls usable, so the user can correct the text and try again.
    for (int id : {ui::IDOK, ui::IDCANCEL, add_location_combo})
        EXPECT_TRUE(drv.enabled(id)) << id;
    // A sum of 0 shows that neither kind of report was made.
    EXPECT_EQ(r->cancels + r->dones, 0);
}

TEST_F(LocationDialogs, OkReturnsTheTrimmedLocationAndKeepsItInTheHistory) {
    service_ptr_t<tlyn_playlists::add_location_setup> setup = new tlyn_playlists::add_location_setup();
    setup->setTitle("Open URL");
    auto r = notify();
    ui::HWND dialog = open(*setup, *r);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(drv.title(), "Open URL");
    ui::SetWindowText(drv.item(add_location_combo), " http://x/a \r\n");
    drv.click(ui::IDOK);
    EXPECT_FALSE(ui::IsWindow(dialog));
    EXPECT_EQ(r->dones, 1);
    // Closing after OK must not add a cancel to the result already reported.
    EXPECT_EQ(r->cancels, 0);
    EXPECT_EQ(r->items, (std::vector<std::string>{"http://x/a"}));
    EXPECT_EQ(tlyn_playlists::add_location_history().entries(), (std::vector<std::string>{"http://x/a"}));
}

TEST_F(LocationDialogs, TheHistoryListsEachLocationOnceNewestFirst) {
    tlyn_playlists::dropdown_history& history = tlyn_playlists::add_location_history();
    // Eleven entries fit with a limit of 10: the limit is applied to the older entries before the
    // new one goes in front, so a full history holds the new entry and ten others.
    for (int i = 0; i < 11; ++i)
        history.add("http://h/" + std::to_string(i));
    ASSERT_EQ(history.entries().size(), 11u);
    // The list runs from 10 down to 0. Adding a new text drops the last entry, 0, and leaves 1 at
    // the end.
    history.add("http://h/new");
    std::vector<std::string> entries = history.entries();
    ASSERT_EQ(entries.size(), 11u);
    EXPECT_EQ(entries.front(), "http://h/new");
    EXPECT_EQ(entries.back(), "http://h/1"); // the oldest, 0, went

    // The initial text goes in first; an equal entry moves to the top.
    service_ptr_t<tlyn_playlists::add_location_setup> setup = new tlyn_playlists::add_location_setup();
    setup->setFileName("http://h/5");
    auto r = notify();
    ASSERT_TRUE(open(*setup, *r));
    const std::vector<std::string> rows = drv.rows(add_location_combo);
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows.front(), "http://h/5");
    // Guards against the entry being put first while its old place is kept.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "http://h/5"), 1);
    EXPECT_EQ(drv.text(add_location_combo), "http://h/5");
    // A line feed inside a text becomes a bar.
    history.add("a\nb");
    EXPECT_EQ(history.entries().front(), "a|b");
}

TEST_F(LocationDialogs, EscapeCancels) {
    service_ptr_t<tlyn_playlists::add_location_setup> setup = new tlyn_playlists::add_location_setup();
    auto r = notify();
    ui::HWND dialog = open(*setup, *r);
    ASSERT_TRUE(dialog);
    // Escape has no handler of its own in the test; it must end in the same cancel as the button,
    // reported exactly once.
    drv.key("Escape");
    EXPECT_FALSE(ui::IsWindow(dialog));
    EXPECT_EQ(r->cancels, 1);
    EXPECT_EQ(r->dones, 0);
}

TEST_F(LocationDialogs, TheContextMenuWipesTheHistory) {
    tlyn_playlists::add_location_history().add("http://old/");
    service_ptr_t<tlyn_playlists::add_location_setup> setup = new tlyn_playlists::add_location_setup();
    // The initial text joins the history when the dialog opens, so with the entry added above the
    // list has two rows.
    setup->setFileName("http://typed/");
    auto r = notify();
    ASSERT_TRUE(open(*setup, *r));
    ASSERT_EQ(drv.rows(add_location_combo).size(), 2u);
    // The expectation is set before the menu is opened, as the choice is made while the menu is
    // showing.
    drv.expect_menu([](ui::test::Menu& menu) {
        // The second item, which removes the shown entry, is there because the box holds text.
        EXPECT_EQ(menu.items().size(), 2u);
        menu.choose("Wipe history");
    });
    drv.context_menu(add_location_combo);
    EXPECT_TRUE(drv.rows(add_location_combo).empty());
    EXPECT_TRUE(tlyn_playlists::add_location_history().entries().empty());
    // Wiping empties the list and the stored history but leaves what the user has in the box.
    EXPECT_EQ(drv.text(add_location_combo), "http://typed/");
}

TEST_F(LocationDialogs, AWindowGoneWithItsOwnerReportsACancel) {
    // A static initialiser registers the class once per process; registering the same class name
    // again would fail.
    static const bool registered = [] {
        ui::WNDCLASS wc{};
        // A main window closes as the program's does.
        wc.lpfnWndProc = [](ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam,
                            ui::LPARAM lparam) -> ui::LRESULT {
            if (msg == ui::WM_CLOSE) {
                ui::DestroyWindow(hwnd);
                return 0;
            }
            return ui::DefWindowProc(hwnd, msg, wparam, lparam);
        };
        wc.lpszClassName = "TamLocationOwner";
        return ui::RegisterClass(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    ui::HWND owner =
        ui::CreateWindowEx(0, "TamLocationOwner", "", 0, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    service_ptr_t<tlyn_playlists::add_location_setup> setup = new tlyn_playlists::add_location_setup();
    setup->setParent(ui::detail::to_handle(owner));
    auto r = notify();
    ui::HWND dialog = open(*setup, *r);
    ASSERT_TRUE(dialog);
    // Destroying an owner destroys the windows it owns. The dialog gets no Cancel command this
    // way, so the report has to come from the end of its window.
    ui::DestroyWindow(owner);
    EXPECT_FALSE(ui::IsWindow(dialog));
    EXPECT_EQ(r->cancels, 1);

    // The same through runSync, which then stops waiting.
    owner =
        ui::CreateWindowEx(0, "TamLocationOwner", "", 0, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    service_ptr_t<tlyn_playlists::add_location_setup> waited = new tlyn_playlists::add_location_setup();
    waited->setParent(ui::detail::to_handle(owner));
    // Posted before runSync because that call does not return until the dialog ends. The close
    // waits in the queue and is delivered by the loop runSync runs.
    ui::PostMessage(owner, ui::WM_CLOSE, 0, 0);
    // An empty result is how runSync tells its caller of a cancel.
    EXPECT_TRUE(waited->runSync().is_empty());
    EXPECT_FALSE(ui::IsWindow(owner));
}

TEST_F(LocationDialogs, TheFormatDialogListsEveryWritableFormatOnce) {
    add_loader("m3u8", true);
    // Differs from the first only in case and must not give a second row.
    add_loader("M3U8", true);
    add_loader("kbl", true);
    // Cannot write, so it must be missing from the list.
    add_loader("pls", false);
    service_ptr_t<tlyn_playlists::playlist_format_setup> setup = new tlyn_playlists::playlist_format_setup();
    // Given in lower case, yet it must select the "KBL" row.
    setup->setFileName("kbl");
    auto r = notify();
    setup->run(r);
    drv.pump();
    ui::HWND dialog = nullptr;
    // Finds the dialog by its template and not by the focus, skipping windows already gone.
    for (const auto& w : ui::detail::state().windows)
        if (!w->gone && ui::dialog_template_id(w->hwnd) == tlyn_playlists::res::playlist_format_dialog)
            dialog = w->hwnd;
    ASSERT_TRUE(dialog);
    drv.use(dialog);
    // Shown in upper case and in alphabetical order, although m3u8 was added first.
    EXPECT_EQ(drv.rows(playlist_format_combo), (std::vector<std::string>{"KBL", "M3U8"}));
    EXPECT_EQ(drv.text(playlist_format_combo), "KBL");
    drv.click(ui::IDOK);
    EXPECT_EQ(r->items, (std::vector<std::string>{"kbl"}));

    // Another choice comes back in lower case.
    auto again = notify();
    service_ptr_t<tlyn_playlists::playlist_format_setup> second = new tlyn_playlists::playlist_format_setup();
    second->run(again);
    drv.pump();
    // The first dialog closed on OK and is marked gone, so only the second one can match.
    for (const auto& w : ui::detail::state().windows)
        if (!w->gone && ui::dialog_template_id(w->hwnd) == tlyn_playlists::res::playlist_format_dialog)
            drv.use(w->hwnd);
    // No file name was set on this setup, so nothing is preselected.
    EXPECT_EQ(drv.text(playlist_format_combo), "");
    drv.select(playlist_format_combo, "M3U8");
    drv.click(ui::IDOK);
    EXPECT_EQ(again->items, (std::vector<std::string>{"m3u8"}));
}
