// The import and export dialogs in a headless session, driven as a user
// drives them, with scripted file dialogs and the real store: what OK writes
// or reads, the beep of an empty selection, the failure messages, Cancel,
// and the modal-dialog registry.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/playcount/stats_dialogs.h"
#include "plugins/playcount/stats_keys.h"
#include "plugins/playcount/stats_menu.h"
#include "plugins/playcount/tests/support/list_library.h"
#include "plugins/playcount/tests/support/playcount_test_env.h"
#include "plugins/playcount/tests/support/scripted_file_dialogs.h"
#include "sdk/ui/modal_dialog.h"
#include "uilib/separator.h"

namespace {

namespace res = playcount::stats_dialog_res;
using playcount::rating_none;
using playcount_test::rec;

// Plays the part of a program in which another modal dialog is already open: it refuses a new one
// and counts how often it was asked to bring the old one forward.
class refusing_modal_state : public modal_dialog_state {
public:
    bool can_create_new() override { return false; }
    void poke_existing() override { ++pokes; }
    int pokes = 0;
};

// Reads the bytes as they are. A file that cannot be opened gives an empty string, so a check that
// some text is absent means something only beside one that finds a text.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string hex_key(uint64_t key) {
    // Sixteen digits and the ending zero. The key is padded to full width in lower case, as in
    // 0000000000001a2b for 0x1a2b, to match the form of the entry IDs in the exported file.
    char id[17];
    std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(key));
    return id;
}

class StatsDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        env.core->add(library_manager::class_guid, library.get_ptr());
        env.core->add(tlyn::fileDialogProvider::class_guid, files.get_ptr());
        env.add_config_store();
        env.register_index();
        // The beep counter outlives a single test, so it is set back here and a test can expect an
        // exact number.
        ui::detail::reset_beeps();
    }
    // A closed dialog is destroyed, after which its handle no longer names a window.
    bool open(ui::HWND dialog) { return ui::IsWindow(dialog); }
    // Goes through the field boxes by number and so relies on their ids being consecutive from
    // first_field to last_field.
    void untick_all() {
        for (int id = res::first_field; id <= res::last_field; ++id)
            driver.check(id, false);
    }

    // Destroyed in reverse order: the references to the file dialogs and the library first, then
    // env, and the driver last.
    ui::test::Driver driver;
    playcount_test::statistics_env env;
    service_ptr_t<playcount_test::list_library> library = new service_impl_t<playcount_test::list_library>();
    service_ptr_t<playcount_test::scripted_file_dialogs> files =
        new service_impl_t<playcount_test::scripted_file_dialogs>();
};

TEST_F(StatsDialogs, ExportDialogOffersTheLibraryOnlyWhenEnabled) {
    ui::HWND dialog = playcount::open_export_dialog();
    driver.use(dialog);
    driver.pump();
    EXPECT_EQ(driver.title(), "Export playback statistics");
    EXPECT_TRUE(driver.checked(res::library_only));
    EXPECT_FALSE(driver.checked(res::full_backup));
    for (int id = res::first_field; id <= res::last_field; ++id)
        EXPECT_TRUE(driver.checked(id)) << id;
    EXPECT_EQ(driver.text(res::separator_fields), "Export fields");
    // The separators hold their own bold font, not the dialog's.
    const auto separator_font = ui::SendMessage(driver.item(res::separator_type), ui::WM_GETFONT, 0, 0);
    EXPECT_NE(separator_font, 0);
    EXPECT_NE(separator_font, ui::SendMessage(dialog, ui::WM_GETFONT, 0, 0));
    // The size is given in dialog units. MapDialogRect turns it into pixels by the dialog's own
    // font, so the check holds whatever the font measures.
    ui::RECT units{0, 0, 224, 175};
    ui::MapDialogRect(dialog, &units);
    ui::RECT client{};
    ui::GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, units.right);
    EXPECT_EQ(client.bottom, units.bottom);
    driver.lint_layout();
    driver.click(ui::IDCANCEL);
    EXPECT_FALSE(open(dialog));
    EXPECT_TRUE(files->asked.empty()) << "Cancel asks for nothing and writes nothing";

    // The dialog looks at the library when it opens, so a second one is needed to see the change.
    // With the library off, the choice falls to the full backup.
    library->enabled = false;
    dialog = playcount::open_export_dialog();
    driver.use(dialog);
    EXPECT_FALSE(driver.enabled(res::library_only));
    EXPECT_TRUE(driver.checked(res::full_backup));
    driver.click(ui::IDCANCEL);
}

TEST_F(StatsDialogs, NoFieldBeepsAndACancelledFileDialogKeepsTheDialog) {
    ui::HWND dialog = playcount::open_export_dialog();
    driver.use(dialog);
    untick_all();
    driver.click(ui::IDOK);
    // The empty selection is caught before the file dialog, which is why nothing has been asked
    // for yet and the dialog stays for another try.
    EXPECT_EQ(ui::detail::beep_count(), 1);
    EXPECT_TRUE(open(dialog));
    EXPECT_TRUE(files->asked.empty());

    driver.check(res::first_field, true);
    // An empty path is how the scripted file dialog reports that the user cancelled it.
    files->paths = {""};
    driver.click(ui::IDOK);
    // Exactly one request: this OK reached the save dialog, and the earlier one with no field
    // ticked did not.
    EXPECT_EQ(files->asked, std::vector<std::string>{"save:Export playback statistics"});
    EXPECT_TRUE(open(dialog));
    driver.click(ui::IDCANCEL);
}

TEST_F(StatsDialogs, LibraryExportWritesOnlyLibraryTracks) {
    metadb_handle_ptr in_library = env.track("In library");
    metadb_handle_ptr elsewhere = env.track("Elsewhere");
    env.put(in_library, rec(3, 0, 0, 0, rating_none));
    env.put(elsewhere, rec(4, 0, 0, 0, rating_none));
    // Both tracks have a record in the store, but only this one is listed by the library, so
    // membership alone decides what is exported.
    library->items.add_item(in_library);

    const std::string path = env.store.folder + "/library.xml";
    ui::HWND dialog = playcount::open_export_dialog();
    driver.use(dialog);
    files->paths = {path};
    // The library choice is ticked from the start, so OK without any other click makes the library
    // export.
    driver.click(ui::IDOK);
    EXPECT_FALSE(open(dialog));
    const std::string text = read_file(path);
    // Entries are looked up by their key. Finding this one also proves that the file was written,
    // without which the next check would pass on an empty text.
    EXPECT_NE(text.find(hex_key(*playcount::key_for_handle(*in_library))), std::string::npos) << text;
    EXPECT_EQ(text.find(hex_key(*playcount::key_for_handle(*elsewhere))), std::string::npos) << text;

    // The full backup has both.
    dialog = playcount::open_export_dialog();
    driver.use(dialog);
    driver.click(res::full_backup);
    // The same path is used again. The second key was absent from the first export, so finding it
    // now shows that the file was replaced by the full one.
    files->paths = {path};
    driver.click(ui::IDOK);
    EXPECT_NE(read_file(path).find(hex_key(*playcount::key_for_handle(*elsewhere))), std::string::npos);
}

TEST_F(StatsDialogs, AFailedExportIsShownAndKeepsTheDialog) {
    ui::HWND dialog = playcount::open_export_selected_dialog({});
    driver.use(dialog);
    // The parent folder does not exist, so the file cannot be created and the export fails after
    // OK.
    files->paths = {env.store.folder + "/no such folder/x.xml"};
    driver.click(ui::IDOK);
    ASSERT_EQ(env.popups.size(), 1u);
    // Finding the text from the end, limited to position 0, means "starts with". The reason that
    // follows is left open, as its wording may vary.
    EXPECT_EQ(env.popups[0].message.rfind("Exporting playback statistics failed: ", 0), 0u)
        << env.popups[0].message;
    EXPECT_EQ(env.popups[0].title, "Information");
    EXPECT_TRUE(open(dialog));
    driver.click(ui::IDCANCEL);
}

TEST_F(StatsDialogs, ImportOfABadVersionIsShownClosesAndChangesNothing) {
    metadb_handle_ptr song = env.track("Song");
    env.put(song, rec(5, 0, 0, 0, 63));
    const std::string path = env.store.folder + "/import.xml";
    {
        // The inner block closes the stream, so the text is on disk before the import opens the
        // file.
        std::ofstream out(path);
        out << "<PlaybackStatistics Version=\"9.9\"><Entry ID=\""
            << hex_key(*playcount::key_for_handle(*song)) << "\" Count=\"1\"/></PlaybackStatistics>";
    }
    files->paths = {path};
    // Import asks for the file first and shows its dialog afterwards, the other way round from
    // export. The bad version does not prevent the dialog; it is reported on OK.
    ui::HWND dialog = playcount::startStatsImport();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(files->asked, std::vector<std::string>{"open:Import playback statistics"});
    driver.use(dialog);
    EXPECT_EQ(driver.title(), "Import playback statistics");
    driver.click(ui::IDOK);
    // Unlike a failed export, a failed import closes its dialog.
    EXPECT_FALSE(open(dialog));
    ASSERT_EQ(env.popups.size(), 1u);
    EXPECT_EQ(env.popups[0].message.rfind("Importing playback statistics failed: ", 0), 0u);
    EXPECT_NE(env.popups[0].message.find("9.9"), std::string::npos) << env.popups[0].message;
    // The file said 1 and the store had 5, so a refused file must not have been applied even in
    // part.
    EXPECT_EQ(playcount::stats_for_handle(*song).count, 5u);

    // A good file, only the count ticked.
    {
        std::ofstream out(path);
        out << "<PlaybackStatistics Version=\"3.0\" "
               "Mapping=\"{C653739F-14B3-4EF2-819B-A3E2883230AE}\"><Entry ID=\""
            << hex_key(*playcount::key_for_handle(*song))
            << "\" Count=\"9\" Rating=\"234\"/></PlaybackStatistics>";
    }
    files->paths = {path};
    dialog = playcount::startStatsImport();
    driver.use(dialog);
    // Starts one past first_field, which leaves the count as the only field ticked.
    for (int id = res::first_field + 1; id <= res::last_field; ++id)
        driver.check(id, false);
    driver.click(ui::IDOK);
    EXPECT_EQ(playcount::stats_for_handle(*song).count, 9u);
    // The file also offers a rating of 234. Its box is not ticked, so the stored 63 stays while
    // the count goes from 5 to 9.
    EXPECT_EQ(playcount::stats_for_handle(*song).rating, 63u);

    // A file that cannot be opened: the message, no dialog.
    files->paths = {env.store.folder + "/missing.xml"};
    EXPECT_EQ(playcount::startStatsImport(), nullptr);
    // The message about the bad version is still in the list, so the newest one is taken from the
    // back.
    EXPECT_EQ(env.popups.back().message.rfind("Importing playback statistics failed: ", 0), 0u);
}

TEST_F(StatsDialogs, AnOpenModalDialogIsBroughtForwardInstead) {
    service_ptr_t<refusing_modal_state> modal = new service_impl_t<refusing_modal_state>();
    env.core->add(modal_dialog_state::class_guid, modal.get_ptr());
    ui::HWND dialog = playcount::open_export_dialog();
    driver.use(dialog);
    files->paths = {env.store.folder + "/x.xml"};
    driver.click(ui::IDOK);
    // OK asks the modal registry before it opens the file dialog. When refused, it pokes the
    // existing dialog once, asks for no path and leaves the export dialog open.
    EXPECT_EQ(modal->pokes, 1);
    EXPECT_TRUE(files->asked.empty());
    EXPECT_TRUE(open(dialog));
    driver.click(ui::IDCANCEL);

    // Import meets the same refusal at its very start: no file is asked for, no dialog is
    // returned, and the poke count goes from 1 to 2.
    EXPECT_EQ(playcount::startStatsImport(), nullptr);
    EXPECT_EQ(modal->pokes, 2);
    EXPECT_TRUE(files->asked.empty());
}

TEST_F(StatsDialogs, ADialogThatCannotBeMadeIsToldNotThrown) {
    // A thread without a message loop can make no window.
    ui::HWND made = reinterpret_cast<ui::HWND>(1);
    // The join makes the result and the popup list ready to read here. An exception leaving the
    // thread's function would end the whole program, so getting past this line shows that none
    // escaped.
    std::thread([&] { made = playcount::open_export_dialog(); }).join();
    EXPECT_EQ(made, nullptr);
    ASSERT_EQ(env.popups.size(), 1u);
    EXPECT_EQ(env.popups[0].message.rfind("Exporting playback statistics failed: ", 0), 0u)
        << env.popups[0].message;
}

} // namespace
