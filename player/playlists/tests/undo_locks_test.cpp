/*
 * Drives the playlist manager through its public calls and checks returned values, playlist
 * contents and recorded notifications for locks, undo and redo, the recycler and changes to track
 * files. The usual path is to build playlists with make, attach a lock or listener, change
 * something through manager, then compare plain strings. Log entries are compared whole and in
 * order, so an extra or missing callback fails a test as surely as a wrong one. Recorders are
 * created after the setup steps, which keeps those steps out of their logs.
 */
#include <string>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "player/playlists/playlist_hooks.h"
#include "player/playlists/tests/playlist_test_support.h"
#include "sdk/testing/recording_playback.h"

using namespace playlist_test;

namespace {

// A lock whose answers the test sets; it writes down what it is told.
class test_lock : public playlist_lock {
public:
    // Everything is allowed by default, so a test switches off just the answers it is about. The
    // flags are read at each query, which lets a test change them after the lock is installed.
    bool add = true, reorder = true, remove = true, replace = true, rename = true, remove_playlist = true;
    bool handles_action = false;
    std::vector<std::string> log;

    bool query_items_add(std::size_t, const metadb_handle_list_t&, const zcl::bit_array&) override { return add; }
    bool query_items_reorder(const std::size_t*, std::size_t) override { return reorder; }
    // Logs before answering, so a refused removal leaves an entry too. The forced flag is only
    // recorded; the answer is the same either way, and it is up to the caller to respect or
    // override it.
    bool query_items_remove(const zcl::bit_array&, bool forced) override {
        log.push_back(forced ? "remove forced" : "remove");
        return remove;
    }
    bool query_item_replace(std::size_t, const metadb_handle_ptr&, const metadb_handle_ptr&) override {
        return replace;
    }
    bool query_playlist_rename(const char*, std::size_t) override { return rename; }
    bool query_playlist_remove() override { return remove_playlist; }
    // The item is logged even when the lock declines it, which is how a test can tell that the
    // lock was asked before playback was.
    bool execute_default_action(std::size_t item) override {
        log.push_back("action " + std::to_string(item));
        return handles_action;
    }
    void on_playlist_index_change(std::size_t index) override { log.push_back("index " + std::to_string(index)); }
    void on_playlist_remove() override { log.push_back("gone"); }
    void get_lock_name(zcl::string_base& out) override { out.set_bounded("test lock"); }
    void show_ui() override { log.push_back("ui"); }
    uint32_t get_filter_mask() override { return 6; }
};

// Returns the concrete type instead of playlist_lock, because the tests go on setting flags and
// reading the log while the manager uses the same object.
service_ptr_t<test_lock> make_lock() {
    return new service_impl_t<test_lock>();
}

// Keeps the order of the names and any repeats, so expected contents can be written as the same
// list.
metadb_handle_list_t list_of(const std::vector<std::string>& names) {
    metadb_handle_list_t out;
    for (const std::string& n : names)
        out.add_item(track(n));
    return out;
}

class Locks : public fixture {};

TEST_F(Locks, OneLockPerPlaylistAndOnlyItsOwnerTakesItOff) {
    make({{"a", {"x"}}, {"b", {}}});
    recorder rec(playlist_flag_playlist_locked);
    const service_ptr_t<test_lock> first = make_lock(), second = make_lock();
    EXPECT_TRUE(manager->playlist_lock_install(0, first));
    // Refusals come in four kinds: a playlist that already has a lock, an index past the two
    // playlists, a null lock, and an uninstall by a lock that is not the installed one.
    EXPECT_FALSE(manager->playlist_lock_install(0, second));
    EXPECT_FALSE(manager->playlist_lock_install(5, second));
    EXPECT_FALSE(manager->playlist_lock_install(1, nullptr));
    EXPECT_FALSE(manager->playlist_lock_uninstall(0, second));
    zcl::stringLite name;
    EXPECT_TRUE(manager->playlist_lock_query_name(0, name));
    EXPECT_STREQ(name.c_str(), "test lock");
    EXPECT_FALSE(manager->playlist_lock_query_name(1, name));
    // Three answers have to stay distinct: the lock's own mask, 0 for a playlist without a lock,
    // and UINT32_MAX for an index that does not exist.
    EXPECT_EQ(manager->playlist_lock_get_filter_mask(0), 6u);
    EXPECT_EQ(manager->playlist_lock_get_filter_mask(1), 0u);
    EXPECT_EQ(manager->playlist_lock_get_filter_mask(9), UINT32_MAX);
    EXPECT_TRUE(manager->playlist_lock_uninstall(0, first));
    EXPECT_FALSE(manager->playlist_lock_is_present(0));
    // Taking a lock off is not the same as losing the playlist, so on_playlist_remove must not
    // have been called.
    EXPECT_EQ(first->log, std::vector<std::string>{});
    // Six install and uninstall calls were made but two succeeded, and just those two are
    // announced.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"locked 0 1", "locked 0 0"}));
}

TEST_F(Locks, RefusedChangesLeaveThePlaylistAsItWas) {
    make({{"a", {"x", "y"}}});
    const service_ptr_t<test_lock> lock = make_lock();
    lock->add = lock->reorder = lock->remove = lock->replace = lock->rename = false;
    ASSERT_TRUE(manager->playlist_lock_install(0, lock));
    // Insertion normally returns a position, so a refusal shows as SIZE_MAX where the calls below
    // return false.
    EXPECT_EQ(manager->playlist_insert_items(0, 0, list_of({"z"}), zcl::bit_array_true()), SIZE_MAX);
    const std::size_t order[] = {1, 0};
    EXPECT_FALSE(manager->playlist_reorder_items(0, order, 2));
    EXPECT_FALSE(manager->playlist_remove_items(0, zcl::bit_array_one(0)));
    EXPECT_FALSE(manager->playlist_replace_item(0, 0, track("z")));
    EXPECT_FALSE(manager->playlist_rename(0, "c", 1));
    EXPECT_EQ(items(0), (std::vector<std::string>{"x", "y"}));
    // Selection and focus are no business of the lock.
    manager->playlist_set_focus_item(0, 1);
    EXPECT_EQ(manager->playlist_get_focus_item(0), 1u);
}

TEST_F(Locks, ForcedRemovalIgnoresTheLock) {
    make({{"a", {}}, {"b", {}}, {"c", {}}, {"d", {}}});
    const service_ptr_t<test_lock> locked_b = make_lock(), locked_d = make_lock();
    locked_b->remove_playlist = false;
    ASSERT_TRUE(manager->playlist_lock_install(1, locked_b));
    ASSERT_TRUE(manager->playlist_lock_install(3, locked_d));
    zcl::bit_array_bytes mask(4);
    mask.set(0, true);
    mask.set(1, true);
    // The mask selects a and b. The refusal from b's lock stops the whole call, so the unlocked a
    // stays as well and the count is still 4.
    EXPECT_FALSE(manager->remove_playlists(mask));
    EXPECT_EQ(manager->get_playlist_count(), 4u);
    EXPECT_TRUE(manager->remove_playlists_forced(mask));
    EXPECT_EQ(manager->get_playlist_count(), 2u);
    EXPECT_EQ(locked_b->log, std::vector<std::string>{"gone"});
    // With a and b gone, d moves from 3 to 1. Its lock hears the final index once, with no
    // intermediate "index 2".
    EXPECT_EQ(locked_d->log, std::vector<std::string>{"index 1"});
    // A playlist inserted before it moves it again; a reorder too.
    manager->create_playlist("new", 3, 0);
    // Each entry names the old index that goes to that place. The playlists are now new, c, d, so
    // the leading 2 brings d to the front and its lock hears "index 0".
    const std::size_t order[] = {2, 0, 1};
    manager->reorder_playlists(order, 3);
    EXPECT_EQ(locked_d->log, (std::vector<std::string>{"index 1", "index 2", "index 0"}));
}

TEST_F(Locks, DefaultActionGoesToTheLockFirst) {
    make({{"a", {"x", "y"}}});
    std::vector<std::string> played;
    // The lambda holds a reference to the local vector, so the old hooks must be back in place
    // before that vector is destroyed.
    const playlist_playback_hooks old = playlist_set_playback_hooks(
        {[&](const metadb_handle_ptr& h, std::size_t p, std::size_t i) {
             played.push_back(std::string(h->get_location().get_path()) + " " + std::to_string(p) + ":" +
                              std::to_string(i));
         },
         nullptr});
    const service_ptr_t<test_lock> lock = make_lock();
    lock->handles_action = true;
    ASSERT_TRUE(manager->playlist_lock_install(0, lock));
    // SIZE_MAX asks for the focused item. With none, the call fails before reaching the lock,
    // which is why the lock's log below starts with "action 1".
    EXPECT_FALSE(manager->playlist_execute_default_action(0, SIZE_MAX)) << "no focus";
    EXPECT_TRUE(manager->playlist_execute_default_action(0, 1));
    EXPECT_TRUE(played.empty());
    lock->handles_action = false;
    // The lock is asked again but declines, so the action falls through to the playback hook and
    // the call still returns true.
    EXPECT_TRUE(manager->playlist_execute_default_action(0, 0));
    playlist_set_playback_hooks(old);
    EXPECT_EQ(lock->log, (std::vector<std::string>{"action 1", "action 0"}));
    EXPECT_EQ(played, std::vector<std::string>{"/music/x.flac 0:0"});
}

// ---- undo and redo

class Undo : public fixture {
protected:
    // The backup has to come before the insertion, since it stores the state an undo goes back to.
    // SIZE_MAX as the position appends.
    void add(std::size_t playlist, const std::string& name) {
        manager->playlist_undo_backup(playlist);
        manager->playlist_insert_items(playlist, SIZE_MAX, list_of({name}), zcl::bit_array_range(0, 0));
    }
};

TEST_F(Undo, KeepsTwentyOneSteps) {
    make({{"a", {}}});
    // Backup k is taken while the list holds k items, so the first of the 22 is the empty list.
    // With 21 kept, that one is dropped and the last undo stops at t0 instead of an empty
    // playlist.
    for (int k = 0; k < 22; ++k)
        add(0, "t" + std::to_string(k));
    int undone = 0;
    while (manager->playlist_undo_restore(0))
        ++undone;
    EXPECT_EQ(undone, 21);
    EXPECT_EQ(items(0), std::vector<std::string>{"t0"});
    EXPECT_FALSE(manager->playlist_is_undo_available(0));
    EXPECT_TRUE(manager->playlist_redo_restore(0));
    EXPECT_EQ(items(0), (std::vector<std::string>{"t0", "t1"}));
    // A new step forgets what could be redone.
    add(0, "other");
    EXPECT_FALSE(manager->playlist_is_redo_available(0));
    EXPECT_FALSE(manager->playlist_redo_restore(0));
}

TEST_F(Undo, TheActivePlaylistIsSwitchedAwayAndBack) {
    make({{"a", {"x"}}});
    manager->set_active_playlist(0);
    add(0, "y");
    recorder rec(playlist_flag_playlist_activate | playlist_flag_items_added | playlist_flag_items_removed);
    EXPECT_TRUE(manager->playlist_undo_restore(0));
    // The playlist is deactivated before its contents change and activated again afterwards. Both
    // rows are removed and the one stored item added, rather than just y being taken out.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"activate 0 -1", "removed 0 11 0", "added 0 0 1",
                                                 "activate -1 0"}));
    EXPECT_EQ(items(0), std::vector<std::string>{"x"});
}

TEST_F(Undo, ALockThatOnlyAllowsReorderingStillUndoesAReorder) {
    make({{"a", {"x", "y", "z"}}});
    manager->playlist_undo_backup(0);
    // Turns x, y, z into z, x, y. The tracks are the same before and after, so undo can be done as
    // a pure reorder.
    const std::size_t order[] = {2, 0, 1};
    manager->playlist_reorder_items(0, order, 3);
    const service_ptr_t<test_lock> lock = make_lock();
    // Undo by removing and re-adding would be refused by this lock, so the success below shows
    // that only the reorder permission was needed.
    lock->remove = lock->add = false;
    ASSERT_TRUE(manager->playlist_lock_install(0, lock));
    EXPECT_TRUE(manager->playlist_undo_restore(0));
    EXPECT_EQ(items(0), (std::vector<std::string>{"x", "y", "z"}));
    lock->reorder = false;
    // Redo is a reorder too, so it now fails, and the step must survive the failure.
    EXPECT_FALSE(manager->playlist_redo_restore(0));
    EXPECT_TRUE(manager->playlist_is_redo_available(0));
}

TEST_F(Undo, ALockThatRefusesAddingKeepsTheItemsAndTheRedoStep) {
    make({{"a", {"x"}}});
    add(0, "y");
    add(0, "z");
    EXPECT_TRUE(manager->playlist_undo_restore(0));
    const service_ptr_t<test_lock> lock = make_lock();
    lock->add = false;
    ASSERT_TRUE(manager->playlist_lock_install(0, lock));
    // Going back from x, y to x looks like a plain removal, yet it is refused: the restore takes
    // the old rows out and adds the stored ones, so it needs permission to add. The refusal must
    // come before anything is removed, or the playlist would be left empty.
    EXPECT_FALSE(manager->playlist_undo_restore(0));
    EXPECT_EQ(items(0), (std::vector<std::string>{"x", "y"}));
    EXPECT_FALSE(manager->playlist_redo_restore(0));
    EXPECT_TRUE(manager->playlist_is_redo_available(0)) << "a failed redo keeps its snapshot";
    EXPECT_TRUE(manager->playlist_is_undo_available(0));
    EXPECT_TRUE(manager->playlist_lock_uninstall(0, lock));
    // With the lock gone the same redo step works, so the earlier failures did not use it up.
    EXPECT_TRUE(manager->playlist_redo_restore(0));
    EXPECT_EQ(items(0), (std::vector<std::string>{"x", "y", "z"}));
}

TEST_F(Undo, TheCursorFindsThePlayingTrackOnlyOnThePlayingPlaylist) {
    make({{"a", {"w", "x", "y"}}, {"b", {"p", "q"}}});
    manager->playlist_set_cursor(0, 1);
    manager->set_playing_item(track("x"), 0, 1, false, false);
    manager->playlist_undo_backup(0);
    // Removing w shifts x to row 0. Undo puts w back, and both the cursor and the playing position
    // must follow x to row 1 again.
    manager->playlist_remove_items(0, zcl::bit_array_one(0));
    EXPECT_TRUE(manager->playlist_undo_restore(0));
    EXPECT_EQ(manager->playlist_get_cursor(0), 1u);
    std::size_t playlist, item;
    // The two variables start uninitialised, so the test has to stop here if the call fails,
    // before item is read.
    ASSERT_TRUE(manager->get_playing_item_location(&playlist, &item));
    EXPECT_EQ(item, 1u);

    manager->playlist_set_cursor(1, 1);
    manager->playlist_undo_backup(1);
    manager->playlist_remove_items(1, zcl::bit_array_one(0));
    EXPECT_TRUE(manager->playlist_undo_restore(1));
    // The playing track belongs to playlist 0, so there is nothing to locate the cursor by in
    // playlist 1 and it ends up unset.
    EXPECT_EQ(manager->playlist_get_cursor(1), SIZE_MAX);
}

TEST_F(Undo, SyncCursorTakesTheCursorOfAMatchingSnapshotAndThePlayingTrack) {
    make({{"a", {"w", "x", "y"}}});
    service_impl_single_t<tam_testing::recording_playback> playback;
    playback.now_playing = track("x");
    // Registers a local object by address, so clear_class at the end has to remove it before the
    // function returns.
    core.add<playback_control>(&playback);
    manager->playlist_set_cursor(0, 1);
    manager->set_playing_item(track("x"), 0, 1, false, false);
    manager->playlist_undo_backup(0);
    // The items leave and come back: cursor and playing row are lost.
    manager->playlist_remove_items(0, zcl::bit_array_true());
    // The same tracks in the same order make the contents equal to the snapshot again, which is
    // what lets the sync below take over its cursor.
    manager->playlist_insert_items(0, 0, list_of({"w", "x", "y"}), zcl::bit_array_range(0, 0));
    std::size_t playlist, item;
    EXPECT_FALSE(manager->get_playing_item_location(&playlist, &item));
    recorder rec(playlist_flag_items_modified_fromplayback);
    manager->playlist_sync_cursor(0);
    EXPECT_EQ(manager->playlist_get_cursor(0), 1u);
    ASSERT_TRUE(manager->get_playing_item_location(&playlist, &item));
    EXPECT_EQ(item, 1u);
    // The bit for row 1 alone is set: the sync reports the row where the playing track was found.
    EXPECT_EQ(rec.log, std::vector<std::string>{"playback 0 010000 1"});
    core.clear_class(playback_control::class_guid);
}

TEST_F(Undo, OutOfRangeCallsAnswerNothing) {
    make({{"a", {"x"}}});
    manager->playlist_undo_backup(4);
    EXPECT_FALSE(manager->playlist_undo_restore(4));
    EXPECT_FALSE(manager->playlist_redo_restore(SIZE_MAX));
    EXPECT_FALSE(manager->playlist_is_undo_available(4));
    // Playlist 0 has no undo step either, so the backup asked for index 4 was dropped and not
    // stored against another playlist.
    EXPECT_FALSE(manager->playlist_is_undo_available(0));
}

// ---- the recycler

class Recycler : public fixture {};

TEST_F(Recycler, KeepsRemovedPlaylistsNewestFirst) {
    make({{"a", {"x"}}, {"b", {"y"}}, {"c", {}}, {"d", {"z", "x"}}});
    zcl::bit_array_bytes mask(4);
    mask.set(0, true);
    mask.set(1, true);
    mask.set(3, true);
    ASSERT_TRUE(manager->remove_playlists(mask));
    ASSERT_EQ(manager->recycler_get_count(), 3u);
    zcl::stringLite name;
    // The playlists a, b and d were removed in one call, and the highest index counts as the
    // newest, so d is entry 0 and a is entry 2. Ids run the other way and grow with each removal.
    manager->recycler_get_name(0, name);
    EXPECT_STREQ(name.c_str(), "d");
    manager->recycler_get_name(2, name);
    EXPECT_STREQ(name.c_str(), "a");
    EXPECT_LT(manager->recycler_get_id(2), manager->recycler_get_id(0));
    metadb_handle_list_t content;
    // Put in beforehand to show that the output list is replaced: appending would give three
    // items, not two.
    content.add_item(track("stale"));
    manager->recycler_get_content(0, content);
    ASSERT_EQ(content.get_count(), 2u);
    EXPECT_TRUE(content[0] == track("z"));
    EXPECT_THROW(manager->recycler_get_name(3, name), zcl::exception_invalid_params);
    EXPECT_THROW(manager->recycler_restore(3), zcl::exception_invalid_params);
    // The mask refers to recycler positions, not playlist indexes, so this drops b.
    manager->recycler_purge(zcl::bit_array_one(1));
    EXPECT_EQ(manager->recycler_get_count(), 2u);
}

TEST_F(Recycler, RestoringAppendsThePlaylistAndActivatesOneWhenNoneIs) {
    make({{"a", {"x"}}, {"b", {"y", "z"}}});
    manager->set_active_playlist(1);
    ASSERT_TRUE(manager->remove_playlists(zcl::bit_array_one(1)));
    // Makes sure that no playlist is active, the condition under which a restore picks one.
    manager->set_active_playlist(SIZE_MAX);
    manager->recycler_restore(0);
    EXPECT_EQ(manager->recycler_get_count(), 0u);
    ASSERT_EQ(manager->get_playlist_count(), 2u);
    EXPECT_EQ(items(1), (std::vector<std::string>{"y", "z"}));
    EXPECT_EQ(manager->get_active_playlist(), 0u) << "the first playlist, not the restored one";
}

// A listener that tries to restore from inside a notification.
class restoring_listener : public playlist_callback_impl_base {
public:
    explicit restoring_listener(playlist_manager_impl& m) : playlist_callback_impl_base(playlist_flag_all), manager(m) {}
    playlist_manager_impl& manager;
    // SIZE_MAX means the callback never got as far as reading the count, so a result of 1 proves
    // both that it ran and that the restore neither threw nor emptied the recycler.
    std::size_t count_after = SIZE_MAX;
    void on_item_focus_change(std::size_t, std::size_t, std::size_t) override {
        manager.recycler_restore(0);
        count_after = manager.recycler_get_count();
    }
};

TEST_F(Recycler, RestoringInsideANotificationIsRefused) {
    make({{"a", {"x"}}, {"b", {}}});
    ASSERT_TRUE(manager->remove_playlists(zcl::bit_array_one(1)));
    restoring_listener listener(*manager);
    // The focus change sends the notification from which the listener attempts its restore.
    manager->playlist_set_focus_item(0, 0);
    EXPECT_EQ(listener.count_after, 1u);
    EXPECT_EQ(manager->get_playlist_count(), 1u);
}

// ---- track changes

class TrackChanges : public fixture {};

// Masks are printed as five bits whatever the length of the playlist, so rows 0 and 2 of a
// three-item list read as 10100.
class modified_recorder : public playlist_callback_impl_base {
public:
    modified_recorder() : playlist_callback_impl_base(playlist_flag_items_modified | playlist_flag_items_replaced) {}
    std::vector<std::string> log;
    void on_items_modified(std::size_t p, const zcl::bit_array& mask) override {
        log.push_back("modified " + std::to_string(p) + " " + text(mask, 5));
    }
    void on_items_replaced(std::size_t p, const zcl::bit_array& mask,
                           const zcl::list_base_const_t<playlist_item_replacement>& data) override {
        log.push_back("replaced " + std::to_string(p) + " " + text(mask, 5) + " " + std::to_string(data.get_count()));
    }
};

TEST_F(TrackChanges, OneChangeOfARepeatedTrackIsOneEvent) {
    make({{"a", {"x", "y", "x", "z", "x"}}, {"b", {"y"}}, {"c", {"x"}}});
    // Reading the count loads a playlist's items. Playlist c is left out on purpose: it holds x as
    // well, but gets no event.
    manager->playlist_get_item_count(0);
    manager->playlist_get_item_count(1);
    modified_recorder rec;
    // Rows 0, 2 and 4 of playlist a hold x and share one event. Nothing holds q, and b has only y,
    // so neither adds an entry.
    manager->on_tracks_changed(list_of({"x", "q"}));
    EXPECT_EQ(rec.log, std::vector<std::string>{"modified 0 10101"}) << "playlist c was never loaded";
}

TEST_F(TrackChanges, DeletedFilesLeavePlaylistsAndTheirHistory) {
    make({{"a", {"x", "y", "z"}}, {"b", {}}});
    // Two subsongs of one file: deletion goes by path, so a single deleted path has to remove
    // both.
    const metadb_handle_ptr sub1 = metadb_handle_create(playable_location("/music/cue.flac", 1));
    const metadb_handle_ptr sub2 = metadb_handle_create(playable_location("/music/cue.flac", 2));
    metadb_handle_list_t cue;
    cue.add_item(sub1);
    cue.add_item(sub2);
    manager->playlist_undo_backup(1);
    manager->playlist_insert_items(1, 0, cue, zcl::bit_array_range(0, 0));
    manager->playlist_undo_backup(1);
    manager->playlist_insert_items(1, 2, list_of({"y"}), zcl::bit_array_range(0, 0));
    manager->playlist_undo_backup(0);
    manager->playlist_remove_items(0, zcl::bit_array_one(1));
    const service_ptr_t<test_lock> lock = make_lock();
    lock->remove = false;
    ASSERT_TRUE(manager->playlist_lock_install(1, lock));

    zcl::list_t<const char*> deleted;
    deleted.add_item("/music/cue.flac");
    deleted.add_item("/music/y.flac");
    manager->remove_deleted_files(deleted);
    EXPECT_EQ(items(0), (std::vector<std::string>{"x", "z"}));
    EXPECT_TRUE(items(1).empty()) << "the lock cannot keep deleted files";
    // All three rows of b go in one forced removal. The lock is asked and answers no, but that
    // answer does not stop it.
    EXPECT_EQ(lock->log, std::vector<std::string>{"remove forced"});
    ASSERT_TRUE(manager->playlist_lock_uninstall(1, lock));
    // The snapshot held x, y, z and has lost y as well, so the undo succeeds without changing the
    // list.
    EXPECT_TRUE(manager->playlist_undo_restore(0));
    EXPECT_EQ(items(0), (std::vector<std::string>{"x", "z"})) << "undo does not bring y back";
    // The newest snapshot of b held just the two subsongs of the deleted file, so it restores an
    // empty list.
    EXPECT_TRUE(manager->playlist_undo_restore(1));
    EXPECT_TRUE(items(1).empty());
}

TEST_F(TrackChanges, MovedFilesAreReplacedOrRemovedWhereALockRefuses) {
    make({{"a", {"x", "y", "x"}}, {"b", {"x", "z"}}});
    const service_ptr_t<test_lock> lock = make_lock();
    lock->replace = false;
    ASSERT_TRUE(manager->playlist_lock_install(1, lock));
    manager->playlist_undo_backup(0);
    modified_recorder rec;
    zcl::list_t<const char*> from, to, too_short;
    from.add_item("/music/x.flac");
    to.add_item("/music/new/x.flac");
    // The lists are matched pairwise, so with one source and no destination nothing is changed.
    manager->relocate_moved_files(from, too_short);
    EXPECT_TRUE(rec.log.empty());
    manager->relocate_moved_files(from, to);
    EXPECT_EQ(rec.log, std::vector<std::string>{"replaced 0 10100 2"});
    // This lock refuses replacing but allows removing, so the row with the old path is dropped
    // instead of pointing at a file that has moved.
    EXPECT_EQ(items(1), std::vector<std::string>{"z"});
    // Empties the playlist so that the handle read below can only have come from the snapshot,
    // which was taken before the move.
    manager->playlist_remove_items(0, zcl::bit_array_true());
    EXPECT_TRUE(manager->playlist_undo_restore(0));
    const metadb_handle_ptr moved = metadb_handle_create(playable_location("/music/new/x.flac", 0));
    // Keeps the first handle it is given and returns false to end the enumeration.
    struct first : playlist_enum_callback {
        metadb_handle_ptr handle;
        bool on_item(std::size_t, const metadb_handle_ptr& h, bool) override {
            handle = h;
            return false;
        }
    } f;
    manager->playlist_enum_items(0, f, zcl::bit_array_true());
    EXPECT_TRUE(f.handle == moved) << "the snapshot follows the move";
}

} // namespace
