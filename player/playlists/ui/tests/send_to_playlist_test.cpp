// Send to playlist over the playlist manager, with an incoming filter that
// names and sorts as the test says, met through the dialog as a user meets
// it.
#include "player/playlists/ui/send_to_playlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/playlists/res/dialogs.h"
#include "player/playlists/tests/playlist_test_support.h"
#include "platform/ui/theme/theme.h"
#include "sdk/playlist/playlist_incoming.h"
#include "uilib/dark_mode.h"
#include "uilib/tests/support/dark_hooks_fakes.h"

namespace {

using namespace tlyn_playlists::res;

// Guesses the name it is given; sorts by reversing and dropping repeats.
class scripted_filter : public playlist_incoming_item_filter_v4 {
public:
    // Empty means no guess, which makes the dialog fall back to the active playlist's name.
    std::string guess;
    // Lets a test tell whether the dialog asked for sorting at all.
    int sorts = 0;

    // Makes sorting visible in the result: {a, b, a} is read from the end as a, b, a, and the last
    // is dropped as a repeat, giving {a, b}. An input of {a, b} would give {b, a}.
    bool sort_incoming(const metadb_handle_list_t& in, metadb_handle_list_t& out) override {
        ++sorts;
        // The test runs before the decrement, so the unsigned index goes from count - 1 down to 0
        // and an empty list is skipped.
        for (std::size_t i = in.get_count(); i-- > 0;) {
            bool seen = false;
            for (std::size_t k = 0; k < out.get_count(); ++k)
                seen = seen || out[k] == in[i];
            if (!seen) out.add_item(in[i]);
        }
        return out.get_count() > 0;
    }
    bool guess_playlist_name(const metadb_handle_list_t&, zcl::string_base& out) override {
        if (guess.empty()) return false;
        out.set_bounded(guess.c_str());
        return true;
    }
    // The dialog uses only the sorting and the guess; a call that strayed here would throw and
    // fail the test.
    bool process_locations(const zcl::list_base_const_t<const char*>&, metadb_handle_list_t&, bool,
                           const char*, const char*, platform::window_handle) override {
        throw zcl::exception_not_implemented();
    }
    bool process_dropped_files(tracks_data_object*, metadb_handle_list_t&, bool,
                               platform::window_handle) override {
        throw zcl::exception_not_implemented();
    }
    bool check_dropped_data(tracks_data_object*) override { return false; }
    bool dropped_data_is_native(tracks_data_object*) override { return false; }
    data_object::ptr make_tracks_dataobject(const metadb_handle_list_t&) override { return {}; }
    bool check_dropped_data_effect(tracks_data_object*, uint32_t&) override { return false; }
    bool read_dropped_data(dropped_items_receiver&, tracks_data_object*) override { return false; }
    // Does nothing and never calls its notify, so nothing may wait on it.
    void process_locations_async(const zcl::list_base_const_t<const char*>&, uint32_t, const char*,
                                 const char*, platform::window_handle,
                                 process_locations_notify::ptr) override {}
    void process_dropped_files_async(tracks_data_object*, uint32_t, platform::window_handle,
                                     process_locations_notify::ptr) override {}
    void get_incoming_sort_pattern(zcl::string_base& out) override { out.set_bounded(""); }
    service_ptr_t<titleformat_object> get_incoming_sort_script() override { return {}; }
};

// Refuses every change, as a locked playlist's lock does.
class refusing_lock : public playlist_lock {
public:
    bool query_items_add(std::size_t, const metadb_handle_list_t&, const zcl::bit_array&) override {
        return false;
    }
    bool query_items_reorder(const std::size_t*, std::size_t) override { return false; }
    bool query_items_remove(const zcl::bit_array&, bool) override { return false; }
    bool query_item_replace(std::size_t, const metadb_handle_ptr&, const metadb_handle_ptr&) override {
        return false;
    }
    bool query_playlist_rename(const char*, std::size_t) override { return false; }
    bool query_playlist_remove() override { return false; }
    bool execute_default_action(std::size_t) override { return false; }
    void on_playlist_index_change(std::size_t) override {}
    void on_playlist_remove() override {}
    void get_lock_name(zcl::string_base& out) override { out.set_bounded("locked"); }
    void show_ui() override {}
    uint32_t get_filter_mask() override { return 0xFF; }
};

class SendToPlaylist : public playlist_test::fixture {
protected:
    SendToPlaylist() {
        // Registered before a dialog opens, as the dialog looks the filter up while it fills its
        // controls.
        core.add<playlist_incoming_item_filter>(filter.get_ptr());
        // Index 0 is "Rock" with one track, 1 is an empty "rock" that differs only in case, and 2
        // is "Jazz". The tests rely on these positions.
        make({{"Rock", {"r1"}}, {"rock", {}}, {"Jazz", {"j1"}}});
        // Installed after the playlist has its track, since the lock refuses additions.
        manager->playlist_lock_install(2, new service_impl_t<refusing_lock>());
        // Makes "Rock" the name the dialog starts from when the filter has no guess.
        manager->set_active_playlist(0);
    }
    ~SendToPlaylist() override {
        // Collected before destroying, so the window list is not changed while it is being walked.
        std::vector<ui::HWND> open;
        for (const auto& w : ui::detail::state().windows)
            if (!w->gone && ui::dialog_template_id(w->hwnd) != 0) open.push_back(w->hwnd);
        for (ui::HWND hwnd : open)
            ui::DestroyWindow(hwnd);
        drv.pump();
    }

    // Opens a dialog with no owner and makes it the driver's current one. An earlier dialog stays
    // open, and a test returns to it with drv.use.
    ui::HWND open(std::vector<std::string> names) {
        metadb_handle_list_t tracks;
        for (const std::string& n : names)
            tracks.add_item(playlist_test::track(n));
        ui::HWND dialog = tlyn_playlists::show_send_to_playlist(tracks, nullptr);
        drv.use(dialog);
        drv.pump();
        return dialog;
    }
    // Acts on the driver's current dialog. The name goes into the edit text directly, so it need
    // not be one of the list's rows.
    void send_to(const std::string& name) {
        ui::SetWindowText(drv.item(send_to_name), name.c_str());
        drv.click(ui::IDOK);
    }
    // Gives one digit per track in playlist order, so "011" means three tracks with the last two
    // selected.
    std::string selection(std::size_t playlist) {
        struct grab : playlist_enum_callback {
            std::string marks;
            bool on_item(std::size_t, const metadb_handle_ptr&, bool selected) override {
                marks += selected ? '1' : '0';
                // Going on to the end keeps the string as long as the playlist.
                return true;
            }
        } g;
        manager->playlist_enum_items(playlist, g, zcl::bit_array_true());
        return g.marks;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < manager->get_playlist_count(); ++i) {
            zcl::stringLite n;
            manager->playlist_get_name(i, n);
            out.push_back(n.c_str());
        }
        return out;
    }

    // Created before the constructor's body runs, which hands it to the core; the tests change
    // guess and read sorts through this pointer.
    service_ptr_t<scripted_filter> filter = new service_impl_t<scripted_filter>();
    ui::test::Driver drv;
};

} // namespace

TEST_F(SendToPlaylist, ListsEachNameOnceAndStartsFromTheGuessOrTheActivePlaylist) {
    ASSERT_TRUE(open({"a"}));
    // "rock" is folded into "Rock", the first of the two. "Jazz" is listed although it is locked:
    // the lock matters only when the target is chosen.
    EXPECT_EQ(drv.rows(send_to_name), (std::vector<std::string>{"Jazz", "Rock"}));
    EXPECT_EQ(drv.text(send_to_name), "Rock");
    // The starting values of the two settings: replace off, sort on.
    EXPECT_FALSE(drv.checked(send_to_replace));
    EXPECT_TRUE(drv.checked(send_to_sort));
    // The filter is asked each time a dialog opens, so the change shows in the next one.
    filter->guess = "Album";
    ASSERT_TRUE(open({"a"}));
    EXPECT_EQ(drv.text(send_to_name), "Album");
}

TEST_F(SendToPlaylist, ANameFillsTheFirstUnlockedPlaylistOfThatName) {
    drv.use(open({"a", "b"}));
    // With sorting on, the filter would turn a, b into b, a.
    drv.check(send_to_sort, false);
    // Matches both "Rock" and "rock" without regard to case; the lower index wins.
    send_to("ROCK");
    EXPECT_EQ(manager->get_active_playlist(), 0u);
    EXPECT_EQ(items(0), (std::vector<std::string>{"r1", "a", "b"}));
    // The track that was there stays unselected, and the two added ones are selected.
    EXPECT_EQ(selection(0), "011");
    EXPECT_EQ(filter->sorts, 0);
    // Still three: a match must not also create a playlist.
    EXPECT_EQ(manager->get_playlist_count(), 3u);
}

TEST_F(SendToPlaylist, ALockedPlaylistIsPassedOverAndANewOneMade) {
    open({"a"});
    send_to("Jazz");
    // The new playlist takes the typed name and goes to the end, even though the locked one keeps
    // the same name.
    EXPECT_EQ(names(), (std::vector<std::string>{"Rock", "rock", "Jazz", "Jazz"}));
    EXPECT_EQ(manager->get_active_playlist(), 3u);
    EXPECT_EQ(items(3), (std::vector<std::string>{"a"}));
    // The locked playlist keeps its one track.
    EXPECT_EQ(items(2), (std::vector<std::string>{"j1"}));
}

TEST_F(SendToPlaylist, ReplaceAndSortAreAppliedAndStored) {
    // The repeated "a" shows whether the filter's result, and not the original list, was inserted.
    open({"a", "b", "a"});
    drv.check(send_to_replace, true);
    drv.check(send_to_sort, true);
    send_to("Rock");
    EXPECT_EQ(filter->sorts, 1);
    // "r1" is gone through replace, and the filter has turned a, b, a into a, b.
    EXPECT_EQ(items(0), (std::vector<std::string>{"a", "b"}));
    // The boxes come back as they were left.
    open({"c"});
    EXPECT_TRUE(drv.checked(send_to_replace));
    EXPECT_TRUE(drv.checked(send_to_sort));
}

TEST_F(SendToPlaylist, TwoOpenDialogsKeepTheirOwnTracks) {
    ui::HWND first = open({"one"});
    ui::HWND second = open({"two"});
    // The dialogs are used in the reverse of the order they were opened, so tracks shared between
    // them would show up in the result.
    drv.use(second);
    drv.check(send_to_replace, false);
    drv.check(send_to_sort, false);
    send_to("rock");
    drv.use(first);
    // The sort box of this dialog is left as it was; with a single track, sorting cannot change
    // the order.
    drv.check(send_to_replace, false);
    send_to("rock");
    // Each send adds its own track at the end of index 0, the first match for "rock".
    EXPECT_EQ(items(0), (std::vector<std::string>{"r1", "two", "one"}));
}

TEST_F(SendToPlaylist, InThePlayersDarkModeTheDialogAndItsControlsAreDark) {
    static dark_test::switchable_config config; // outlive the registry
    static dark_test::hooks_service hooks(&config);
    // Set before the dialog opens, so that it starts dark.
    config.dark = true;
    core.add<optional_object_service>(service_ptr_t<optional_object_service>(&hooks));
    // The old value is kept and put back at the end, as the flag outlives this test.
    const bool was = services_available.exchange(true);
    ui::HWND dialog = open({"a"});
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dark_colors_probe(dialog));
    EXPECT_STREQ("DarkMode_Explorer", ui::detail::window_theme_name(drv.item(send_to_name)));
    // Switched while the dialog is open: the colours and the control's theme must follow without
    // reopening it.
    config.set(false);
    EXPECT_FALSE(dark_colors_probe(dialog));
    EXPECT_STREQ("Explorer", ui::detail::window_theme_name(drv.item(send_to_name)));
    ui::DestroyWindow(dialog);
    drv.pump();
    // The dialog object holds the hooks and is deleted with its window, so no callback into it may
    // remain in the config.
    EXPECT_TRUE(config.callbacks.empty());
    services_available = was;
}
