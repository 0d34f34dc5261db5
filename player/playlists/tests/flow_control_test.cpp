/*
 * Drives a playlist manager through its playback orders and its queue, and checks which item each
 * command picks. A test builds playlists with make, asks next or play for an item, and compares
 * the answer as playlist:item:name text; "-" means nothing to play, and "-1:-1" a track without a
 * place in a playlist. The answers depend on what earlier calls left behind (cursor, focus, active
 * order, queue), so the lines within a test can't be reordered. The queue tests build on the same
 * fixture and add a callback that records the reason of each queue change.
 */
#include "player/playlists/tests/playlist_test_support.h"

#include <string>
#include <vector>

#include "foundation/zcl/format.h"
#include "sdk/config/config_store.h"

using namespace playlist_test;

namespace {

class Flow : public fixture {};

TEST_F(Flow, DefaultOrderEndsAtTheEdges) {
    make({{"a", {"x", "y", "z"}}, {"b", {"p", "q"}}});
    manager->set_active_playlist(0);
    manager->playlist_set_cursor(0, 2);
    EXPECT_EQ(next(0), "-");
    manager->playlist_set_cursor(0, 0);
    EXPECT_EQ(next(3), "-");
    // A playlist whose cursor never moved starts at its first item.
    manager->set_playing_playlist(1);
    // The items come from the playing playlist, although playlist 0 is still the active one. Each
    // answer moves the position on, so three equal calls give 0, 1 and then the end.
    EXPECT_EQ(next(2), "1:0:p");
    EXPECT_EQ(next(2), "1:1:q");
    EXPECT_EQ(next(2), "-");
}

TEST_F(Flow, RemovingThePlayingItemPlaysTheOneThatFollowed) {
    make({{"a", {"w", "x", "y", "z"}}});
    EXPECT_EQ(play(2), "0:0:w");
    EXPECT_EQ(play(0), "0:1:x");
    manager->playlist_remove_items(0, zcl::bit_array_one(1));
    size_t playlist, item;
    EXPECT_FALSE(manager->get_playing_item_location(&playlist, &item));
    // The removal moved y from index 2 to 1. Counting on from the old index 1 would give 2 and
    // skip y.
    EXPECT_EQ(play(0), "0:1:y");
    EXPECT_EQ(play(0), "0:2:z");
}

TEST_F(Flow, RepeatTrackReplaysUntilTheUserMovesOn) {
    make({{"a", {"x", "y", "z"}}});
    manager->playback_order_set_active(2);
    EXPECT_EQ(next(1), "0:0:x");
    EXPECT_EQ(next(0), "0:0:x");
    EXPECT_EQ(next(0), "0:0:x");
    EXPECT_EQ(next(2), "0:1:y");
    EXPECT_EQ(next(2), "0:2:z");
    // The user's moves wrap at both ends in this order: forward from 2 to 0, then back from 0 to
    // 2.
    EXPECT_EQ(next(2), "0:0:x");
    EXPECT_EQ(next(3), "0:2:z");
}

TEST_F(Flow, RepeatPlaylistWrapsBothWays) {
    make({{"a", {"x", "y"}}});
    manager->playback_order_set_active(1);
    EXPECT_EQ(next(3), "0:0:x") << "an unset cursor starts at the first item";
    // Back from index 0 wraps to the last item, 1, and the automatic advance then wraps from 1 to
    // 0.
    EXPECT_EQ(next(3), "0:1:y");
    EXPECT_EQ(next(0), "0:0:x");
    EXPECT_EQ(next(0), "0:1:y");
}

TEST_F(Flow, RandomOverOneItemAlwaysPicksIt) {
    make({{"a", {"x"}}});
    manager->playback_order_set_active(3);
    // Alternates the user's next (k even) with the automatic advance (k odd). Passing over the
    // item at the cursor would leave nothing to pick here, so a single item has to repeat.
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(next(k % 2 ? 0 : 2), "0:0:x");
    EXPECT_EQ(next(3), "-") << "the user's previous has nothing to go back to";
    EXPECT_EQ(next(5), "0:0:x");
}

TEST_F(Flow, RandomNeverRepeatsTheItemAtTheCursor) {
    make({{"a", {"x", "y", "z"}}});
    manager->playback_order_set_active(3);
    std::string last = next(2);
    // A uniform pick free to repeat would do so one time in three, and would survive 200 rounds
    // with a chance of (2/3)^200, so a pass isn't luck.
    for (int k = 0; k < 200; ++k) {
        const std::string now = next(0);
        ASSERT_NE(now, last);
        last = now;
    }
}

TEST_F(Flow, StopAfterCurrentEndsOnlyTheAutomaticAdvance) {
    make({{"a", {"x", "y", "z"}}});
    EXPECT_EQ(play(1), "0:0:x");
    config_object::g_set_data_bool(stop_after_current, true);
    EXPECT_EQ(next(0), "-");
    EXPECT_EQ(next(0, true), "0:1:y") << "a look-ahead still answers";
    // The same item as the look-ahead gave, which shows that looking ahead didn't move the
    // position.
    EXPECT_EQ(next(2), "0:1:y");
    EXPECT_TRUE(config_object::g_get_data_bool(stop_after_current, false)) << "the setting stays";
}

TEST_F(Flow, PlaybackFollowsTheCursorTheUserMoved) {
    make({{"a", {"v", "w", "x", "y", "z"}}, {"b", {"p", "q"}}});
    EXPECT_EQ(play(1), "0:0:v");
    manager->playlist_set_focus_item(0, 3);
    EXPECT_EQ(play(0), "0:1:w") << "the setting is off";

    config_object::g_set_data_bool(follows_cursor, true);
    manager->playlist_set_focus_item(0, 3);
    // Going back from item 1 would give 0; the focused item 3 is taken instead.
    EXPECT_EQ(play(3), "0:3:y") << "the focus wins over the direction";
    EXPECT_EQ(play(0), "0:4:z") << "then the order goes on from there";
    // Another active playlist becomes the playing one.
    manager->set_active_playlist(1);
    manager->playlist_set_focus_item(1, 1);
    // Playlist 0 stood on its last item, 4. The answer comes from the focus in the newly active
    // playlist.
    EXPECT_EQ(play(0), "1:1:q");
}

TEST_F(Flow, AnUnknownOrderLeavesOnlyTheCursorCommands) {
    const GUID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Stored before make, because the manager made there takes its order from the store.
    tlyn::setConfigGUID(*store, "core.playbackOrderID", unknown);
    make({{"a", {"x", "y", "z"}}});
    manager->playlist_set_focus_item(0, 1);
    for (int command : {0, 1, 2, 3, 5})
        EXPECT_EQ(next(command), "-") << command;
    // No order matches the stored identifier, so there is no index to give. The identifier itself
    // is kept and still reported by get_next_item below.
    EXPECT_EQ(manager->playback_order_get_active(), SIZE_MAX);
    EXPECT_EQ(next(4), "0:1:y");
    EXPECT_EQ(next(6), "0:1:y");
    metadb_handle_ptr h;
    std::size_t p, i;
    GUID reported{};
    manager->get_next_item(h, 0, p, i, false, reported);
    EXPECT_EQ(reported, unknown);
}

TEST_F(Flow, TheChosenOrderIsKept) {
    make({{"a", {"x"}}});
    EXPECT_EQ(manager->playback_order_get_active(), 0u);
    struct order_listener : recorder {
        std::vector<std::size_t> orders;
        order_listener() : recorder(playlist_flag_playback_order_changed) {}
        void on_playback_order_changed(std::size_t order) override { orders.push_back(order); }
    } rec;
    manager->playback_order_set_active(2);
    manager->playback_order_set_active(2);
    manager->playback_order_set_active(9);
    // Setting the same order again still notifies, while index 9 names no order and changes
    // nothing: three calls, two notifications.
    EXPECT_EQ(rec.orders, (std::vector<std::size_t>{2, 2}));
    // The store keeps the identifier in braces, and guid_to_text gives it without them.
    const std::string braced =
        "{" + std::string(zcl::guid_to_text(manager->playback_order_get_guid(2)).c_str()) + "}";
    EXPECT_EQ(store->getConfigStringText("core.playbackOrderID"), braced);
    EXPECT_STREQ(manager->playback_order_get_name(2), "Repeat (track)");
    EXPECT_EQ(manager->playback_order_get_name(7), nullptr);
    // An index out of range gets a null name but the identifier of order 0.
    EXPECT_EQ(manager->playback_order_get_guid(7), manager->playback_order_get_guid(0));
    // Dropping the manager and making another acts as a restart: order 2 can now come only from
    // the store.
    core.clear_class(playlist_manager::class_guid);
    make({{"a", {"x"}}});
    EXPECT_EQ(manager->playback_order_get_active(), 2u);

    // The identifier without braces names the same order.
    store->setConfigString("core.playbackOrderID", braced.substr(1, 36).c_str());
    core.clear_class(playlist_manager::class_guid);
    make({{"a", {"x"}}});
    EXPECT_EQ(manager->playback_order_get_active(), 2u);
}

// ---- the queue

class Queue : public Flow {
protected:
    Queue() { core.add<playback_queue_callback>(&counter); }
    // The counter is a member of the test, so it has to be unregistered here, before it is
    // destroyed.
    ~Queue() override { core.clear_class(playback_queue_callback::class_guid); }
    service_impl_single_t<queue_counter> counter;
};

TEST_F(Queue, StopsAddingAtItsCapacity) {
    make({{"a", {}}});
    for (int k = 0; k < 250; ++k)
        manager->queue_add_handle(track("q" + std::to_string(k)));
    // Forgets the 250 reasons so far. Six places are left of 256, so late0 to late5 fit, late5
    // gets index 255, and the other four are refused.
    counter.reasons.clear();
    for (int k = 0; k < 10; ++k)
        manager->queue_add_handle(track("late" + std::to_string(k)));
    EXPECT_EQ(manager->queue_count(), 256u);
    zcl::list_t<playlist_queue_entry> all;
    manager->queue_get_items(all);
    ASSERT_EQ(all.get_count(), 256u);
    EXPECT_STREQ(all[255].handle->get_location().get_path(), "/music/late5.flac");
    EXPECT_EQ(counter.reasons, (std::vector<uint32_t>(6, 0))) << "a full queue sends nothing";
}

TEST_F(Queue, OneRowQueuedTwiceIsTwoEntries) {
    make({{"a", {"x", "y"}}});
    recorder rec(playlist_flag_items_modified_fromplayback);
    manager->queue_add_playlist_item(0, 1);
    manager->queue_add_playlist_item(0, 1);
    // The playlist has two rows, so row 5 doesn't exist and nothing is queued.
    manager->queue_add_playlist_item(0, 5);
    EXPECT_EQ(manager->queue_count(), 2u);
    EXPECT_EQ(manager->queue_find({track("y"), 0, 1}), 0u);
    // The place counts in the comparison: the same track without one is a different entry.
    EXPECT_EQ(manager->queue_find({track("y"), SIZE_MAX, SIZE_MAX}), SIZE_MAX);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"playback 0 010000 1", "playback 0 010000 1"}));
    EXPECT_EQ(play(0), "0:1:y");
    EXPECT_EQ(manager->queue_count(), 1u);
    EXPECT_EQ(play(2), "0:1:y");
    EXPECT_EQ(manager->queue_count(), 0u);
    EXPECT_EQ(play(2), "-") << "the cursor stands on the last item";
}

TEST_F(Queue, ARemovedRowStillPlaysWithoutAPlace) {
    make({{"a", {"w", "x", "y", "z"}}});
    EXPECT_EQ(play(1), "0:0:w");
    manager->queue_add_playlist_item(0, 2);
    manager->playlist_remove_items(0, zcl::bit_array_one(2));
    EXPECT_EQ(manager->queue_count(), 1u);
    // The entry keeps its track and playlist and loses only its row.
    EXPECT_EQ(manager->queue_find({track("y"), 0, SIZE_MAX}), 0u);
    EXPECT_EQ(play(0), "-1:-1:y");
    EXPECT_EQ(manager->playlist_get_cursor(0), 0u) << "the cursor stays";
    EXPECT_EQ(manager->queue_count(), 0u);
    EXPECT_EQ(play(0), "0:1:x");
}

TEST_F(Queue, FollowsThePlaylistEdits) {
    make({{"a", {"x"}}, {"b", {"p", "q", "r"}}});
    manager->queue_add_playlist_item(1, 2);
    const std::size_t order[] = {2, 0, 1};
    manager->playlist_reorder_items(1, order, 3);
    // The order lists old rows by new position: new row 0 is old row 2, so r moves from 2 to 0.
    EXPECT_EQ(manager->queue_find({track("r"), 1, 0}), 0u);
    manager->remove_playlists(zcl::bit_array_one(0));
    EXPECT_EQ(manager->queue_find({track("r"), 0, 0}), 0u);
    manager->create_playlist("c", 1, 0);
    EXPECT_EQ(manager->queue_find({track("r"), 1, 0}), 0u);
    manager->remove_playlists(zcl::bit_array_one(1));
    // With its playlist gone the entry loses only the playlist index; the row stays 0.
    EXPECT_EQ(manager->queue_find({track("r"), SIZE_MAX, 0}), 0u);
}

TEST_F(Queue, StoppingPutsAHandedOutTrackBackInFront) {
    make({{"a", {"x", "y"}}});
    manager->queue_add_handle(track("q"));
    EXPECT_EQ(next(2), "-1:-1:q");
    EXPECT_EQ(next(2), "0:0:x") << "handed out, not started";
    // A stop before q was started makes it wait again, so the next request gets it a second time.
    manager->notify_playback_stop(0);
    EXPECT_EQ(next(2), "-1:-1:q");
}

TEST_F(Queue, AManualStartDropsOnlyAHandedOutHead) {
    make({{"a", {"x", "y", "z"}}});
    manager->queue_add_handle(track("q1"));
    manager->queue_add_handle(track("q2"));
    counter.reasons.clear();
    manager->set_playing_item(track("z"), 0, 2, true, false);
    EXPECT_EQ(manager->queue_count(), 2u) << "the head was still waiting";
    EXPECT_EQ(next(2), "-1:-1:q1");
    manager->set_playing_item(track("x"), 0, 0, true, false);
    EXPECT_EQ(manager->queue_count(), 1u) << "the handed-out head is dropped";
    // The first manual start removed nothing and sent nothing, so the one reason belongs to the
    // second.
    EXPECT_EQ(counter.reasons, (std::vector<uint32_t>{2}));
    EXPECT_EQ(play(2), "-1:-1:q2");
    EXPECT_EQ(manager->queue_count(), 0u);
}

TEST_F(Queue, RemovingByMaskMovesTheReadPosition) {
    make({{"a", {"x"}}});
    for (const char* name : {"q0", "q1", "q2"})
        manager->queue_add_handle(track(name));
    EXPECT_EQ(next(2), "-1:-1:q0");
    counter.reasons.clear();
    manager->queue_remove_by_mask(zcl::bit_array_range(0, 2));
    EXPECT_EQ(counter.reasons, (std::vector<uint32_t>{1}));
    // The mask took q0, already handed out, and q1. That leaves q2 at index 0, and a read position
    // still at 1 would pass it over.
    EXPECT_EQ(next(2), "-1:-1:q2");
    manager->queue_remove_by_mask(zcl::bit_array_one(5));
    EXPECT_EQ(counter.reasons.size(), 1u) << "nothing removed, nothing sent";
}

TEST_F(Queue, NotificationsCannotChangeIt) {
    make({{"a", {"x", "y"}}});
    manager->queue_add_handle(track("q"));
    struct meddler : recorder {
        playlist_manager_impl* m;
        // Stays 99 unless the callback runs, so the check for 1 also proves that the notification
        // arrived.
        std::size_t listed = 99;
        meddler() : recorder(playlist_flag_item_focus_change) {}
        void on_item_focus_change(std::size_t, std::size_t, std::size_t) override {
            m->queue_add_playlist_item(0, 0);
            m->queue_remove_by_mask(zcl::bit_array_true());
            zcl::list_t<playlist_queue_entry> out;
            // One entry to begin with, so that emptying the list or appending to it would show in
            // the count.
            out.add_item({});
            m->queue_get_items(out);
            listed = out.get_count();
        }
    } rec;
    rec.m = manager.get_ptr();
    manager->playlist_set_focus_item(0, 1);
    EXPECT_EQ(manager->queue_count(), 1u);
    EXPECT_EQ(rec.listed, 1u) << "the caller's list is left as it was";
}

} // namespace
