// The playlists module's dialogs as a user sees them: each opened headless,
// its layout checked, and a picture of it written for review.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/playlists/res/dialogs.h"
#include "player/playlists/tests/playlist_test_support.h"
#include "player/playlists/ui/location_dialogs.h"
#include "player/playlists/ui/send_to_playlist.h"
#include "sdk/playlist/playlist_loader.h"

namespace {

using namespace tlyn_playlists::res;

// Opens each dialog of the module headless with sample contents, checks its layout and saves a
// picture. The two setups report to quiet_notify, which ignores the outcome, and format_loader
// supplies writable formats for the list. Each test fills its data first, opens the dialog, pumps
// messages, points the driver at it and only then checks and draws. The fixture's destructor
// closes the dialogs, which the tests leave open.
class quiet_notify : public tlyn::fileDialogNotify {
public:
    void dialogCancelled() override {}
    void dialogDone(const tlyn::array::ptr&) override {}
};

class format_loader : public playlist_loader {
public:
    // Stores the pointer only, so the text must outlive the loader; the test passes literals.
    explicit format_loader(const char* extension) : m_extension(extension) {}
    void open(const char*, const tamberlyne_io::file_ptr&, playlist_loader_callback&,
              tamberlyne_io::abort_callback&) override {}
    void write(const char*, const tamberlyne_io::file_ptr&, const metadb_handle_list_t&,
               tamberlyne_io::abort_callback&) override {}
    const char* get_extension() override { return m_extension; }
    // Needed for the format to appear, as the dialog leaves out loaders that cannot write.
    bool can_write() override { return true; }
    bool is_our_content_type(const char*) override { return false; }
    bool is_associatable() override { return true; }

private:
    const char* m_extension;
};

class UiDialogsDemo : public playlist_test::fixture {
protected:
    ~UiDialogsDemo() override {
        std::vector<ui::HWND> open;
        // The handles are copied out first, so destroying the dialogs cannot disturb the walk over
        // the window list.
        for (const auto& w : ui::detail::state().windows)
            if (!w->gone && ui::dialog_template_id(w->hwnd) != 0) open.push_back(w->hwnd);
        for (ui::HWND hwnd : open)
            ui::DestroyWindow(hwnd);
        drv.pump();
    }
    // Returns the first live window made from the template, or null, which the tests check before
    // they use it. Windows marked gone are skipped.
    ui::HWND dialog_with(int template_id) {
        for (const auto& w : ui::detail::state().windows)
            if (!w->gone && ui::dialog_template_id(w->hwnd) == template_id) return w->hwnd;
        return nullptr;
    }
    ui::test::Driver drv;
};

} // namespace

TEST_F(UiDialogsDemo, AddLocation) {
    // The history is shared within the process, so it is wiped to keep entries from other tests
    // out of the picture.
    tlyn_playlists::add_location_history().wipe();
    tlyn_playlists::add_location_history().add("http://127.0.0.1:8000/stream.ogg");
    service_ptr_t<tlyn_playlists::add_location_setup> setup = new tlyn_playlists::add_location_setup();
    // Becomes the text in the box and the newest entry, so the list holds it above the stream
    // added before.
    setup->setFileName("http://127.0.0.1:8000/a.flac");
    // The test keeps no reference to the notify, as it reads nothing back from it.
    setup->run(new service_impl_t<quiet_notify>());
    drv.pump();
    ui::HWND dialog = dialog_with(add_location_dialog);
    ASSERT_TRUE(dialog);
    drv.use(dialog);
    drv.lint_layout();
    drv.snapshot(dialog, "UiAddLocation");
}

TEST_F(UiDialogsDemo, PlaylistFormat) {
    // Added before the setup runs, since the dialog takes its choices from the loaders registered
    // by then.
    for (const char* extension : {"kbl", "m3u", "m3u8", "pls"})
        core.add<playlist_loader>(playlist_loader::ptr(new service_impl_t<format_loader>(extension)));
    service_ptr_t<tlyn_playlists::playlist_format_setup> setup = new tlyn_playlists::playlist_format_setup();
    setup->setFileName("m3u8");
    setup->run(new service_impl_t<quiet_notify>());
    drv.pump();
    ui::HWND dialog = dialog_with(playlist_format_dialog);
    ASSERT_TRUE(dialog);
    drv.use(dialog);
    // The extension is set in lower case and shown in upper case. It must pick "M3U8" and not
    // "M3U", which begins the same way.
    EXPECT_EQ(drv.text(playlist_format_combo), "M3U8");
    drv.lint_layout();
    drv.snapshot(dialog, "UiPlaylistFormat");
}

TEST_F(UiDialogsDemo, SendToPlaylist) {
    make({{"Rock", {"r1"}}, {"Jazz", {}}});
    // Gives the dialog a name to start with when no guess is made.
    manager->set_active_playlist(0);
    metadb_handle_list_t tracks;
    tracks.add_item(playlist_test::track("a"));
    ui::HWND dialog = tlyn_playlists::show_send_to_playlist(tracks, nullptr);
    ASSERT_TRUE(dialog);
    drv.use(dialog);
    // Lets pending messages finish before the layout is checked and the picture is taken.
    drv.pump();
    drv.lint_layout();
    drv.snapshot(dialog, "UiSendToPlaylist");
}
