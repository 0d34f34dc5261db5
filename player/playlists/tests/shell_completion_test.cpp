/*
 * Hands finished track lists to the shell's completion callback and checks which playlist they
 * land in. A test lays out playlists, may change the override setting or the target name, and then
 * calls deliver, which completes a fresh notifier on the spot. The outcome is read back as text
 * built from one enumeration of each playlist, while the playback recorder tells whether a start
 * was asked for. The target name is a process-wide setting, so the fixture puts it back after each
 * test.
 */
#include <string>
#include <vector>

#include "player/playlists/incoming_item_filter.h"
#include "player/playlists/shell_completion.h"
#include "player/playlists/tests/playlist_test_support.h"
#include "sdk/testing/recording_playback.h"

using namespace playlist_test;
using tamberlyne_playlists::process_locations_notify_shell;

namespace {

// Refuses additions, like a playlist that an autoplaylist owns.
class no_add_lock : public playlist_lock {
public:
    // The one query about changing items that says no. Reordering, removing and replacing are all
    // allowed, so tracks turned away from a locked playlist were turned away for being added.
    bool query_items_add(std::size_t, const metadb_handle_list_t&, const zcl::bit_array&) override { return false; }
    bool query_items_reorder(const std::size_t*, std::size_t) override { return true; }
    bool query_items_remove(const zcl::bit_array&, bool) override { return true; }
    bool query_item_replace(std::size_t, const metadb_handle_ptr&, const metadb_handle_ptr&) override {
        return true;
    }
    bool query_playlist_rename(const char*, std::size_t) override { return true; }
    bool query_playlist_remove() override { return true; }
    bool execute_default_action(std::size_t) override { return false; }
    void on_playlist_index_change(std::size_t) override {}
    void on_playlist_remove() override {}
    void get_lock_name(zcl::string_base& out) override { out.set_bounded("no adding"); }
    void show_ui() override {}
    // Names adding alone, in step with the queries above.
    uint32_t get_filter_mask() override { return filter_add; }
};

class ShellCompletion : public fixture {
protected:
    ShellCompletion() { core.add<playback_control>(&playback); }
    ~ShellCompletion() override {
        // Members are destroyed after this body has run, so the recorder is taken out of the core
        // while it still exists.
        core.clear_class(playback_control::class_guid);
        tamberlyne_playlists::cfg_shell_playlist_name.set("Default");
    }

    // The callback runs on the calling thread, so the playlists can be checked as soon as this
    // returns. False for enqueue stands for a play request.
    void deliver(bool enqueue, const std::vector<std::string>& names) {
        metadb_handle_list_t tracks;
        for (const std::string& n : names)
            tracks.add_item(track(n));
        service_ptr_t<process_locations_notify_shell> notify = new service_impl_t<process_locations_notify_shell>(enqueue);
        notify->on_processed(tracks);
    }
    // Playlists are joined by bars and items by commas, as in "Default:x|INBOX:y,a". An empty
    // playlist still shows its name and colon.
    std::string playlists() {
        std::string out;
        for (std::size_t p = 0; p < manager->get_playlist_count(); ++p) {
            zcl::stringLite name;
            manager->playlist_get_name(p, name);
            out += (out.empty() ? "" : "|") + std::string(name.c_str()) + ":" + items(p);
        }
        return out;
    }
    // Item names, and the selection as "0"/"1" per item.
    struct contents : playlist_enum_callback {
        std::string names, selected;
        bool on_item(std::size_t, const metadb_handle_ptr& handle, bool is_selected) override {
            const std::string path = handle->get_location().get_path();
            // Cuts seven characters from the front and five from the back, so a path of 13
            // characters leaves the one at index 7. The sizes are unsigned, so a path must have at
            // least 12 characters.
            names += (names.empty() ? "" : ",") + path.substr(7, path.size() - 12);
            selected += is_selected ? '1' : '0';
            return true;
        }
    };
    // Names and flags come from the same pass, so position n in one belongs to item n in the
    // other.
    contents read(std::size_t p) {
        contents c;
        manager->playlist_enum_items(p, c, zcl::bit_array_true());
        return c;
    }
    std::string items(std::size_t p) { return read(p).names; }
    std::string selection(std::size_t p) { return read(p).selected; }

    service_impl_single_t<tam_testing::recording_playback> playback;
};

TEST_F(ShellCompletion, APlayRequestOnAnEmptyPlayerMakesADefaultNamedPlaylistAndStartsIt) {
    // There is no playlist at all, so the request has to make the one it fills, at index 0.
    make({});
    manager->queue_add_handle(track("queued"));
    deliver(false, {"a", "b"});
    EXPECT_EQ(playlists(), "New Playlist:a,b");
    EXPECT_EQ(manager->get_active_playlist(), 0u);
    EXPECT_EQ(manager->get_playing_playlist(), 0u);
    EXPECT_EQ(manager->playlist_get_focus_item(0), 0u);
    EXPECT_EQ(manager->queue_count(), 0u);
    EXPECT_EQ(playback.calls, (std::vector<std::string>{"start 1"}));
}

TEST_F(ShellCompletion, APlayRequestReplacesTheActivePlaylistsItems) {
    // The second playlist is there to show that the replacement touches the active one alone.
    make({{"Default", {"old1", "old2"}}, {"Other", {"o"}}});
    manager->set_active_playlist(0);
    deliver(false, {"a"});
    EXPECT_EQ(playlists(), "Default:a|Other:o");
    // The old items are not lost: the replacement leaves an undo step behind.
    EXPECT_TRUE(manager->playlist_is_undo_available(0));
    EXPECT_EQ(playback.calls, (std::vector<std::string>{"start 1"}));
}

TEST_F(ShellCompletion, AnEnqueueKeepsTheItemsAndSelectsExactlyTheAddedOnes) {
    make({{"Default", {"x", "y"}}});
    manager->set_active_playlist(0);
    // The first array says which items are affected and the second gives their new state, so the
    // selection starts as "10". Together with the focus on item 1 this is old state that the
    // enqueue must replace.
    manager->playlist_set_selection(0, zcl::bit_array_true(), zcl::bit_array_one(0));
    manager->playlist_set_focus_item(0, 1);
    deliver(true, {"a", "b"});
    EXPECT_EQ(playlists(), "Default:x,y,a,b");
    EXPECT_EQ(selection(0), "0011");
    // Focus moves to the first added track, which is index 2 in x, y, a, b.
    EXPECT_EQ(manager->playlist_get_focus_item(0), 2u);
    EXPECT_TRUE(playback.calls.empty());
}

TEST_F(ShellCompletion, TheAlwaysSendPlaylistIsFoundOrMade) {
    store->setConfigInt("core.shell.playlistOverride.enabled", 1);
    tamberlyne_playlists::cfg_shell_playlist_name.set("Inbox");
    // The setting says Inbox and the playlist is INBOX, so finding it shows that case is ignored.
    // Default is active, yet the track goes to the named playlist.
    make({{"Default", {"x"}}, {"INBOX", {"y"}}});
    manager->set_active_playlist(0);
    deliver(true, {"a"});
    EXPECT_EQ(playlists(), "Default:x|INBOX:y,a");
    EXPECT_EQ(manager->get_active_playlist(), 1u);

    // The name is read anew for each delivery. No playlist is called Fresh, so one is made at the
    // end, at index 2, and becomes active.
    tamberlyne_playlists::cfg_shell_playlist_name.set("Fresh");
    deliver(true, {"b"});
    EXPECT_EQ(playlists(), "Default:x|INBOX:y,a|Fresh:b");
    EXPECT_EQ(manager->get_active_playlist(), 2u);
}

TEST_F(ShellCompletion, ALockedAlwaysSendPlaylistSendsTheTracksToANewDefaultNamedOne) {
    store->setConfigInt("core.shell.playlistOverride.enabled", 1);
    tamberlyne_playlists::cfg_shell_playlist_name.set("Inbox");
    // A New Playlist already exists and is empty. It is not reused: the new one gets the next free
    // name, with (2) added.
    make({{"Inbox", {"y"}}, {"New Playlist", {}}});
    manager->playlist_lock_install(0, new service_impl_t<no_add_lock>());
    deliver(false, {"a"});
    EXPECT_EQ(playlists(), "Inbox:y|New Playlist:|New Playlist (2):a");
    EXPECT_EQ(manager->get_active_playlist(), 2u);
    EXPECT_EQ(manager->get_playing_playlist(), 2u);
}

TEST_F(ShellCompletion, ARequestDuringShutdownChangesNothing) {
    make({{"Default", {"x"}}});
    manager->set_active_playlist(0);
    core.shutting_down = true;
    deliver(false, {"a"});
    // Put back at once, so the checks and the fixture's teardown run with the core in its usual
    // state.
    core.shutting_down = false;
    EXPECT_EQ(playlists(), "Default:x");
    EXPECT_TRUE(playback.calls.empty());
}

} // namespace
