/*
 * Drives the playlist manager through the shared fixture and checks the indexes, selection, focus,
 * cursor and queue it keeps, along with the notifications it sends. A test builds playlists with
 * make(), attaches a recorder where events matter, calls the manager and compares the recorder's
 * text log and the state left behind. A recorder is attached after make(), so the log starts with
 * the calls under test, and loops that build a manager per case clear its registration at the end
 * of each round. Later tests turn to the listeners: which events reach them, in what order, and
 * what they may not do while being notified.
 */
#include "player/playlists/tests/playlist_test_support.h"

#include <algorithm>
#include <array>
#include <map>
#include <thread>

#include "foundation/zcl/stringLite.h"

using namespace playlist_test;

namespace {

// The number in a name is the item's first position, so after moves and removals the name still
// tells where an item came from.
std::vector<std::string> names(int n) {
    std::vector<std::string> out;
    for (int k = 0; k < n; ++k)
        out.push_back("t" + std::to_string(k));
    return out;
}

using Manager = fixture;

// A surviving index drops by the number of removed items before it. A removed index goes to the
// next survivor, or to the last one if none follows. With 1 and 2 removed from five, old 3 lands
// at 1, so 1, 2 and 3 all map to 1 and 4 maps to 2. With 3 and 4 removed nothing follows, and both
// map to 2.
TEST(RemovalRule, MapsIndexesToTheNextOrTheLastSurvivor) {
    struct {
        std::vector<std::size_t> removed;
        std::array<std::size_t, 5> expected;
    } cases[] = {
        {{1, 2}, {0, 1, 1, 1, 2}},
        {{3, 4}, {0, 1, 2, 2, 2}},
        {{0, 1, 2, 3, 4}, {SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX}},
        {{0}, {0, 0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        zcl::bit_array_bytes mask(5);
        for (std::size_t r : c.removed)
            mask.set(r, true);
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(playlist_removal_remap(i, mask, 5), c.expected[i]) << "index " << i;
    }
    // SIZE_MAX means "no index" and passes through unchanged, so a missing focus does not turn
    // into a real position.
    EXPECT_EQ(playlist_removal_remap(SIZE_MAX, zcl::bit_array_one(0), 5), SIZE_MAX);
}

// The focus is cleared before the removal and set again after it, so listeners are not left with a
// focus on an item that is going away. In the first case the focus leaves 1, four items remain,
// and it comes back at 1, on old item 2. In the last case the focused item survives: its index
// slides from 3 to 2 and no focus event is sent.
TEST_F(Manager, RemovingTheFocusedItemMovesTheFocusInTwoSteps) {
    struct {
        int count;
        std::size_t focus;
        std::vector<std::size_t> removed;
        std::vector<std::string> events;
        std::size_t focus_after;
    } cases[] = {
        {5, 1, {1}, {"focus 0 1 -1", "removing 0 01000 4", "removed 0 01000 4", "focus 0 -1 1"}, 1},
        {4, 3, {3}, {"focus 0 3 -1", "removing 0 0001 3", "removed 0 0001 3", "focus 0 -1 2"}, 2},
        {4, 2, {0, 1, 2, 3}, {"focus 0 2 -1", "removing 0 1111 0", "removed 0 1111 0"}, SIZE_MAX},
        {4, 3, {0}, {"removing 0 1000 3", "removed 0 1000 3"}, 2},
    };
    for (const auto& c : cases) {
        make({{"a", names(c.count)}});
        manager->playlist_set_focus_item(0, c.focus);
        // Attached after the focus is set, so that the setup does not appear in the log.
        recorder rec(playlist_flag_item_focus_change | playlist_flag_items_removing |
                     playlist_flag_items_removed);
        // The mask is longer than any of the playlists. The events still show one digit per item,
        // such as 01000 for five.
        zcl::bit_array_bytes mask(8);
        for (std::size_t r : c.removed)
            mask.set(r, true);
        EXPECT_TRUE(manager->playlist_remove_items(0, mask));
        EXPECT_EQ(rec.log, c.events);
        EXPECT_EQ(manager->playlist_get_focus_item(0), c.focus_after);
        // Takes this round's manager out of the core before the next make() registers another.
        core.clear_class(playlist_manager::class_guid);
    }
}

TEST_F(Manager, RemovalLeavesAGapCursorAtTheNextItem) {
    make({{"a", names(5)}});
    manager->playlist_set_cursor(0, 2);
    // Removes the very item under the cursor. Unlike the focus, the cursor does not move on to a
    // neighbour.
    manager->playlist_remove_items(0, zcl::bit_array_one(2));
    EXPECT_EQ(manager->playlist_get_cursor(0), SIZE_MAX) << "the cursor is a gap";
    // The gap stands before old item 3, now at 2: "next" lands on it.
    metadb_handle_ptr h;
    std::size_t p, i;
    GUID order;
    // The next item is looked up in the playing playlist, so one has to be named first.
    manager->set_playing_playlist(0);
    ASSERT_TRUE(manager->get_next_item(h, 2, p, i, false, order));
    EXPECT_EQ(i, 2u);
    EXPECT_STREQ(h->get_location().get_path(), "/music/t3.flac");

    // With every item gone the gap has nothing after it, and the lookup reports failure instead of
    // an index.
    manager->playlist_set_cursor(0, 1);
    manager->playlist_remove_items(0, zcl::bit_array_true());
    EXPECT_EQ(manager->playlist_get_cursor(0), SIZE_MAX);
    EXPECT_FALSE(manager->get_next_item(h, 2, p, i, false, order));
}

TEST_F(Manager, InsertingClampsTheBaseAndIgnoresAnEmptyList) {
    make({{"a", names(2)}});
    recorder rec;
    metadb_handle_list_t two;
    two.add_item(track("x"));
    two.add_item(track("y"));
    // Base 9 lies past the two items and is clamped to 2. The return value is where the first new
    // item landed, and the event carries the clamped base as well.
    EXPECT_EQ(manager->playlist_insert_items(0, 9, two, zcl::bit_array_one(1)), 2u);
    EXPECT_EQ(items(0), (std::vector<std::string>{"t0", "t1", "x", "y"}));
    EXPECT_EQ(rec.log, (std::vector<std::string>{"added 0 2 2"}));
    rec.log.clear();
    // Nothing to insert: the base comes back as given and listeners hear nothing.
    EXPECT_EQ(manager->playlist_insert_items(0, 1, metadb_handle_list_t(), zcl::bit_array_true()), 1u);
    EXPECT_TRUE(rec.log.empty());
    // A playlist that does not exist gives SIZE_MAX, which cannot be taken for a position.
    EXPECT_EQ(manager->playlist_insert_items(7, 0, two, zcl::bit_array_true()), SIZE_MAX);
}

TEST_F(Manager, InsertingMovesFocusCursorAndQueueEntries) {
    make({{"a", names(3)}});
    manager->playlist_set_focus_item(0, 1);
    manager->playlist_set_cursor(0, 2);
    manager->queue_add_playlist_item(0, 2);
    metadb_handle_list_t one;
    one.add_item(track("x"));
    // Inserting at 1 pushes everything from 1 on by one. The focus stood exactly at the insertion
    // point and goes with its item, 1 to 2, and the cursor goes from 2 to 3.
    manager->playlist_insert_items(0, 1, one, zcl::bit_array_true());
    EXPECT_EQ(manager->playlist_get_focus_item(0), 2u);
    EXPECT_EQ(manager->playlist_get_cursor(0), 3u);
    // The queue entry is looked up by track, playlist and item. It is found under item 3, so the
    // entry was moved along with t2 and does not still point at 2.
    EXPECT_EQ(manager->queue_find({track("t2"), 0, 3}), 0u);
}

TEST_F(Manager, SelectionReportsOnlyTheChangedPositions) {
    make({{"a", names(4)}});
    recorder rec(playlist_flag_items_selection_change);
    // The first mask names the positions that may change, the second their new state. This call
    // selects 0 and 1. The next one covers 0 to 3, but 0 and 1 are selected already, so its event
    // names 2 and 3. The third changes nothing and sends no event. The log prints six digits, the
    // last two lying beyond the four items.
    manager->playlist_set_selection(0, zcl::bit_array_range(0, 2), zcl::bit_array_true());
    manager->playlist_set_selection(0, zcl::bit_array_range(0, 4), zcl::bit_array_true());
    manager->playlist_set_selection(0, zcl::bit_array_range(0, 4), zcl::bit_array_true());
    EXPECT_EQ(rec.log, (std::vector<std::string>{"selection 0 110000", "selection 0 001100"}));
}

// A mask that counts how often the manager asks it anything.
class counted_mask final : public zcl::bit_array {
public:
    // Keeps a reference, so the inner mask has to outlive this one.
    explicit counted_mask(const zcl::bit_array& inner) : m_inner(inner) {}
    bool get(std::size_t n) const override {
        ++asked;
        return m_inner.get(n);
    }
    // A whole search counts as one question, however far the inner mask looks. A caller that tests
    // position after position through get() runs the count up instead.
    std::size_t find(bool val, std::size_t start, zcl::t_ssize count) const override {
        ++asked;
        return m_inner.find(val, start, count);
    }
    // Mutable because the counting happens inside const methods.
    mutable std::size_t asked = 0;

private:
    const zcl::bit_array& m_inner;
};

// Writes down "position:selected" of each item the walk hands over; stops
// after `limit` of them.
struct walk_log final : playlist_enum_callback {
    explicit walk_log(std::size_t l = SIZE_MAX) : limit(l) {}
    // The item that reaches the limit is still written down before the walk is told to stop: a
    // limit of 2 leaves two entries.
    bool on_item(std::size_t position, const metadb_handle_ptr&, bool selected) override {
        seen.push_back(std::to_string(position) + (selected ? ":1" : ":0"));
        return seen.size() < limit;
    }
    std::size_t limit;
    std::vector<std::string> seen;
};

TEST_F(Manager, AWalkHandsOverTheMasksPositionsInOrderUntilTold) {
    make({{"a", names(6)}});
    // Positions 1 and 2 are selected, which gives the ":1" entries below. The mask of a walk
    // chooses positions and has no bearing on the selection.
    manager->playlist_set_selection(0, zcl::bit_array_true(), zcl::bit_array_range(1, 2));
    zcl::bit_array_bytes bytes(6);
    bytes.set(0, true);
    bytes.set(2, true);
    bytes.set(5, true);
    const zcl::bit_array_true all;
    const zcl::bit_array_not none(all);
    // Position 6 is the first one past the six items, so that walk hands over nothing.
    const zcl::bit_array_one one(4), outside(6);
    const zcl::bit_array_range range(1, 3);
    const zcl::bit_array_not not_range(range);
    // The indices are given out of order, yet the walk hands over 1 before 5.
    const zcl::bit_array_sorted_indices sorted({5, 1});
    struct {
        const char* name;
        // Holds a reference, since the masks are of different classes. They are locals of the test
        // and outlive the table.
        const zcl::bit_array& mask;
        std::size_t limit;
        std::vector<std::string> seen;
    } const cases[] = {
        {"all", all, SIZE_MAX, {"0:0", "1:1", "2:1", "3:0", "4:0", "5:0"}},
        {"all, stopped", all, 2, {"0:0", "1:1"}},
        {"none", none, SIZE_MAX, {}},
        {"one", one, SIZE_MAX, {"4:0"}},
        {"one past the end", outside, SIZE_MAX, {}},
        {"range", range, SIZE_MAX, {"1:1", "2:1", "3:0"}},
        {"not the range", not_range, SIZE_MAX, {"0:0", "4:0", "5:0"}},
        {"bytes", bytes, SIZE_MAX, {"0:0", "2:1", "5:0"}},
        {"bytes, stopped", bytes, 1, {"0:0"}},
        {"sorted indices", sorted, SIZE_MAX, {"1:1", "5:0"}},
    };
    for (const auto& c : cases) {
        walk_log log(c.limit);
        manager->playlist_enum_items(0, log, c.mask);
        EXPECT_EQ(log.seen, c.seen) << c.name;
    }
}

// A walk or a selection change of one position costs a step, not a pass
// over the playlist: callers that ask entry by entry stay linear.
TEST_F(Manager, OnePositionIsFoundWithoutAPassOverThePlaylist) {
    // Large enough that a pass over the items would ask the mask thousands of times. The bound of
    // 2 leaves room for one search that finds 7000 and one that finds nothing after it.
    make({{"a", names(10000)}});
    const zcl::bit_array_one one(7000);
    counted_mask walked(one);
    walk_log log;
    manager->playlist_enum_items(0, log, walked);
    EXPECT_EQ(log.seen, (std::vector<std::string>{"7000:0"}));
    EXPECT_LE(walked.asked, 2u);

    // The same bound for a selection change, counted on the mask of affected positions. The mask
    // of new states is not counted.
    counted_mask affected(one);
    manager->playlist_set_selection(0, affected, zcl::bit_array_true());
    EXPECT_LE(affected.asked, 2u);
    walk_log after;
    // Reads the neighbours too, to show that the cheap path changed 7000 and nothing beside it.
    manager->playlist_enum_items(0, after, zcl::bit_array_range(6999, 3));
    EXPECT_EQ(after.seen, (std::vector<std::string>{"6999:0", "7000:1", "7001:0"}));
}

TEST_F(Manager, FocusOnTheCurrentItemStillAsksToShowIt) {
    make({{"a", names(3)}});
    recorder rec(playlist_flag_item_focus_change | playlist_flag_item_ensure_visible);
    // Three calls leave one focus event. Repeating position 1 changes nothing but still sends a
    // request to show the item, so a view that was scrolled away can return to it. Position 5 lies
    // past the three items and leaves no trace of its own in the log.
    manager->playlist_set_focus_item(0, 1);
    manager->playlist_set_focus_item(0, 1);
    manager->playlist_set_focus_item(0, 5);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"focus 0 -1 1", "visible 0 1", "visible 0 1"}));
}

TEST_F(Manager, PlayingPlaylistTakesAnyNumberSilently) {
    make({{"a", {}}, {"b", {}}});
    recorder rec;
    // There are just two playlists, and 17 is stored unchecked. Code that reads the playing index
    // therefore cannot assume that such a playlist exists.
    EXPECT_EQ(manager->set_playing_playlist(17), 17u);
    EXPECT_EQ(manager->get_playing_playlist(), 17u);
    EXPECT_TRUE(rec.log.empty());
}

TEST_F(Manager, ReorderingPlaylistsNeedsAFullPermutation) {
    make({{"a", {}}, {"b", {}}, {"c", {}}});
    manager->set_active_playlist(0);
    manager->set_playing_playlist(2);
    // Both bad orders are refused: one is too short, the other names 0 twice and leaves out 2,
    // which would lose a playlist.
    const std::size_t short_order[] = {1, 0};
    const std::size_t repeated[] = {0, 0, 1};
    EXPECT_FALSE(manager->reorder_playlists(short_order, 2));
    EXPECT_FALSE(manager->reorder_playlists(repeated, 3));
    // Each entry gives the old index for that new position: position 0 takes old 2, which is "c".
    // The active playlist, old 0, is then found at 1, and the playing one, old 2, at 0.
    const std::size_t order[] = {2, 0, 1};
    EXPECT_TRUE(manager->reorder_playlists(order, 3));
    zcl::stringLite name;
    manager->playlist_get_name(0, name);
    EXPECT_STREQ(name.c_str(), "c");
    EXPECT_EQ(manager->get_active_playlist(), 1u);
    EXPECT_EQ(manager->get_playing_playlist(), 0u);
}

TEST_F(Manager, StoredActiveIndexOutOfRangeActivatesTheFirst) {
    struct {
        int64_t stored;
        std::size_t active;
    } cases[] = {{5, 0}, {-2, 0}, {2, 2}, {1, 1}};
    for (const auto& c : cases) {
        // Written before make(), so that the value is there when the new manager looks for it.
        // With three playlists 0 to 2 are valid; 5 and -2 both fall back to 0.
        store->setConfigInt("core.activePlaylistIndex", c.stored);
        make({{"a", {}}, {"b", {}}, {"c", {}}});
        EXPECT_EQ(manager->get_active_playlist(), c.active) << c.stored;
        core.clear_class(playlist_manager::class_guid);
    }
}

TEST_F(Manager, AStaleFocusMarkerIsDropped) {
    struct {
        int64_t marker;
        std::size_t focus;
    } cases[] = {{7, SIZE_MAX}, {3, SIZE_MAX}, {2, 2}, {0, 0}};
    for (const auto& c : cases) {
        // The third value is the stored focus position. The playlist has three items, so 3 is the
        // first marker out of range; it gives no focus at all and is not clamped to 2.
        std::vector<memory_playlist_store::stored> all{{"a", {track("a"), track("b"), track("c")}, c.marker}};
        make_over(std::make_unique<memory_playlist_store>(std::move(all)));
        EXPECT_EQ(manager->playlist_get_focus_item(0), c.focus) << c.marker;
        core.clear_class(playlist_manager::class_guid);
    }
}

TEST_F(Manager, CreatingAndRemovingPlaylistsKeepsTheIndexes) {
    make({{"a", {}}, {"b", {}}, {"c", {}}});
    manager->set_active_playlist(2);
    manager->set_playing_playlist(1);
    recorder rec(playlist_flag_playlist_created | playlist_flag_playlist_activate |
                 playlist_flag_playlists_removed);
    // The length of 8 covers the zero byte and the text behind it, but the name ends at the zero:
    // listeners hear "new". Inserting at 1 moves the active index from 2 to 3 and the playing
    // index from 1 to 2, without an activate event, as the active playlist is still the same.
    EXPECT_EQ(manager->create_playlist("new\0junk", 8, 1), 1u);
    EXPECT_EQ(manager->get_active_playlist(), 3u);
    EXPECT_EQ(manager->get_playing_playlist(), 2u);
    // SIZE_MAX as the length takes the name up to its terminator, and position 99 is clamped to
    // the end, 4.
    EXPECT_EQ(manager->create_playlist("end", SIZE_MAX, 99), 4u);
    zcl::bit_array_bytes mask(5);
    mask.set(3, true);
    mask.set(4, true);
    // Takes out 3, the active playlist, and 4 behind it. As with the focus, the active index is
    // cleared first, then the playlists go, then the last survivor is activated.
    EXPECT_TRUE(manager->remove_playlists(mask));
    EXPECT_EQ(manager->get_playlist_count(), 3u);
    EXPECT_EQ(manager->get_active_playlist(), 2u) << "the last survivor";
    EXPECT_EQ(rec.log, (std::vector<std::string>{"created 1 new", "created 4 end", "activate 3 -1",
                                                 "playlists removed 00011", "activate -1 2"}));
}

TEST_F(Manager, ShuffleGivesEveryOrderAlike) {
    make({{"a", {"a", "b", "c"}}});
    std::map<std::string, int> seen;
    std::vector<std::string> before = items(0);
    // Three items have six orders, so a fair shuffle gives about 10000 of each. The standard
    // deviation is about 91, which puts the bounds of 500 either way more than five deviations
    // out: chance hardly fails the test, a skewed shuffle does.
    for (int k = 0; k < 60000; ++k) {
        // A null pattern asks for a shuffle instead of a sort. The last argument limits it to the
        // selection.
        ASSERT_TRUE(manager->playlist_sort_by_format(0, nullptr, false));
        const std::vector<std::string> now = items(0);
        // The permutation this round applied, whatever order it started from:
        // rounds chained one after another would hide a skewed shuffle.
        std::string applied;
        // Writes, for each item, the position it had before the round: from a, b, c to c, a, b
        // gives "201". This needs distinct names, because the search stops at the first match.
        for (const std::string& item : now)
            applied += char('0' + (std::find(before.begin(), before.end(), item) - before.begin()));
        seen[applied]++;
        before = now;
    }
    ASSERT_EQ(seen.size(), 6u);
    for (const auto& [order, count] : seen) {
        EXPECT_GT(count, 9500) << order;
        EXPECT_LT(count, 10500) << order;
    }
}

TEST_F(Manager, ShuffleOfTheSelectionLeavesTheRestInPlace) {
    make({{"a", names(6)}});
    zcl::bit_array_bytes odd(6);
    // Selects every second item, so that each unselected one has a moving neighbour.
    for (std::size_t k : {1, 3, 5})
        odd.set(k, true);
    manager->playlist_set_selection(0, zcl::bit_array_true(), odd);
    // One shuffle could leave the even positions alone by chance; twenty in a row make that very
    // unlikely.
    for (int round = 0; round < 20; ++round) {
        manager->playlist_sort_by_format(0, nullptr, true);
        const std::vector<std::string> now = items(0);
        EXPECT_EQ(now[0], "t0");
        EXPECT_EQ(now[2], "t2");
        EXPECT_EQ(now[4], "t4");
    }
}

// ---- listeners

class active_recorder : public active_playlist_callback {
public:
    // These events carry no playlist index, so the entries written here have none either. The
    // methods with empty bodies leave their events out of the log.
    std::vector<std::string> log;
    void on_items_added(std::size_t base, const metadb_handle_list_t&, const zcl::bit_array&) override {
        log.push_back("added " + std::to_string(base));
    }
    void on_items_reordered(const std::size_t*, std::size_t) override {}
    void on_items_removing(const zcl::bit_array&, std::size_t, std::size_t) override {}
    void on_items_removed(const zcl::bit_array&, std::size_t, std::size_t) override {}
    void on_items_selection_change(const zcl::bit_array&, const zcl::bit_array&) override {}
    // Writes the new focus alone and leaves out where it came from.
    void on_item_focus_change(std::size_t, std::size_t to) override {
        log.push_back("focus " + index_text(to));
    }
    void on_items_modified(const zcl::bit_array&) override {}
    void on_items_modified_fromplayback(const zcl::bit_array&, uint32_t) override {}
    void on_items_replaced(const zcl::bit_array&,
                           const zcl::list_base_const_t<playlist_item_replacement>&) override {}
    void on_item_ensure_visible(std::size_t) override {}
    void on_playlist_switch() override { log.push_back("switch"); }
    // The name comes with a length, and the text is built from both instead of relying on a
    // terminator.
    void on_playlist_renamed(const char* name, std::size_t length) override {
        log.push_back("renamed " + std::string(name, length));
    }
    void on_playlist_locked(bool) override {}
    void on_default_format_changed() override {}
    void on_playback_order_changed(std::size_t order) override {
        log.push_back("order " + std::to_string(order));
    }
};

TEST_F(Manager, FlagsChooseTheEvents) {
    make({{"a", names(3)}});
    // Asks for reorder events alone, so the focus change and the removal below do not reach the
    // log.
    recorder rec(playlist_flag_items_reordered);
    manager->playlist_set_focus_item(0, 1);
    const std::size_t order[] = {2, 1, 0};
    manager->playlist_reorder_items(0, order, 3);
    manager->playlist_remove_items(0, zcl::bit_array_one(0));
    EXPECT_EQ(rec.log, (std::vector<std::string>{"reordered 0 3"}));
    // Changes the flags of a recorder that stays registered.
    manager->modify_callback_flags(&rec, playlist_flag_item_focus_change);
    manager->playlist_set_focus_item(0, 1);
    // The old focus in this event is 0: it was set to 1, stayed at 1 when the three items were
    // reversed, and slid to 0 when the first item was removed.
    EXPECT_EQ(rec.log.back(), "focus 0 0 1");
}

TEST_F(Manager, ActiveListenersFollowTheActivePlaylist) {
    make({{"a", names(1)}, {"b", names(1)}, {"c", names(2)}, {"d", names(2)}});
    // Done before the listener is registered, so this switch is not in its log.
    manager->set_active_playlist(2);
    active_recorder act;
    manager->register_active_playlist_callback(&act, active_playlist_flag_all);
    // Playlist 2 is active, so this change is heard and the same one on playlist 3 is not. After
    // the switch it is the other way round, which leaves "focus 1", "switch" and "focus 0" in the
    // log.
    manager->playlist_set_focus_item(2, 1);
    manager->playlist_set_focus_item(3, 1);
    manager->set_active_playlist(3);
    manager->playlist_set_focus_item(2, 0);
    manager->playlist_set_focus_item(3, 0);
    manager->playlist_rename(3, "dd", 2);
    manager->playback_order_set_active(1);
    EXPECT_EQ(act.log, (std::vector<std::string>{"focus 1", "switch", "focus 0", "renamed dd", "order 1"}));
    manager->unregister_active_playlist_callback(&act);
    // The playlist is still the active one, so the count stays at 5 because of the unregistering
    // and nothing else.
    manager->playlist_set_focus_item(3, 1);
    EXPECT_EQ(act.log.size(), 5u);
}

// A static listener with a priority of its own.
class static_listener : public playlist_callback_empty<playlist_callback_static>, public metadb_service_priority {
public:
    using t_service_interfaces = service_interface_list<playlist_callback_static, metadb_service_priority>;

    // The log is shared by reference among the listeners, so the order of its entries is the order
    // in which they were called. It has to outlive them.
    static_listener(std::vector<std::string>& log, std::string name, double priority)
        : m_log(log), m_name(std::move(name)), m_priority(priority) {}

    uint32_t get_flags() override { return playlist_flag_item_focus_change; }
    // Higher values are called earlier: 5.0 hears before 1.0.
    double get_priority() override { return m_priority; }
    void on_item_focus_change(std::size_t, std::size_t, std::size_t) override { m_log.push_back(m_name); }


private:
    std::vector<std::string>& m_log;
    std::string m_name;
    double m_priority;
};

TEST_F(Manager, HigherPrioritiesHearFirst) {
    std::vector<std::string> log;
    const service_ptr_t<playlist_callback_static> low = new service_impl_t<static_listener>(log, "low", 1.0);
    const service_ptr_t<playlist_callback_static> high =
        new service_impl_t<static_listener>(log, "high", 5.0);
    // The low one is registered first, so the expected order cannot come from the order of
    // registration.
    core.add(playlist_callback_static::class_guid, low.get_ptr());
    core.add(playlist_callback_static::class_guid, high.get_ptr());
    make({{"a", names(3)}});
    struct late : recorder {
        std::vector<std::string>* shared;
        // Registered at run time without a priority of its own, it hears after both static
        // listeners.
        late() : recorder(playlist_flag_item_focus_change) {}
        void on_item_focus_change(std::size_t, std::size_t, std::size_t) override {
            shared->push_back("late");
        }
    } run_time;
    // The pointer has no initial value and must be set before the first focus change calls the
    // listener.
    run_time.shared = &log;
    manager->playlist_set_focus_item(0, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"high", "low", "late"}));
    log.clear();
    // A priority can be given to a listener that is already registered: 3.0 places it between 5.0
    // and 1.0 from the next event on.
    manager->set_callback_priority(&run_time, 3.0);
    manager->playlist_set_focus_item(0, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"high", "late", "low"}));
}

TEST_F(Manager, ChangesFromInsideANotificationAreRefused) {
    make({{"a", names(2)}, {"b", {}}});
    struct meddler : recorder {
        playlist_manager_impl* m;
        // Both results start out as the opposite of a refusal. If the listener were not called at
        // all, the checks at the end would fail.
        bool removed = true;
        std::size_t created = 0;
        meddler() : recorder(playlist_flag_items_added) {}
        void on_items_added(std::size_t p, std::size_t, const metadb_handle_list_t&,
                            const zcl::bit_array&) override {
            // Four kinds of change are tried while the insertion is being announced. The first two
            // report the refusal in what they return, false and SIZE_MAX; for the queue and the
            // focus it is read from the manager's state afterwards.
            removed = m->playlist_remove_items(p, zcl::bit_array_true());
            created = m->create_playlist("x", 1, 0);
            m->queue_add_handle(track("q"));
            m->playlist_set_focus_item(p, 0);
        }
    } rec;
    rec.m = manager.get_ptr();
    metadb_handle_list_t one;
    one.add_item(track("x"));
    // The insertion that set off the notice is not undone by the refusals: the playlist ends up
    // with t0, t1 and x.
    manager->playlist_insert_items(0, 2, one, zcl::bit_array_true());
    EXPECT_FALSE(rec.removed);
    EXPECT_EQ(rec.created, SIZE_MAX);
    EXPECT_EQ(items(0), (std::vector<std::string>{"t0", "t1", "x"}));
    EXPECT_EQ(manager->get_playlist_count(), 2u);
    EXPECT_EQ(manager->queue_count(), 0u);
    EXPECT_EQ(manager->playlist_get_focus_item(0), SIZE_MAX);
}

using ManagerDeathTest = fixture;

TEST_F(ManagerDeathTest, RegisteringInsideANotificationIsFatal) {
    // This style starts the test program afresh for the child instead of carrying on from a fork,
    // which matters once threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child process, so its playlists and its fatal end do not touch the
    // parent. The text is matched against what the child writes to its error output.
    EXPECT_DEATH(
        {
            make({{"a", names(2)}});
            struct registrar : recorder {
                playlist_manager_impl* m;
                recorder other;
                // Runs while the manager is handing out the focus change. Unlike the changes in
                // the test before, which are refused, adding a listener at this point ends the
                // program.
                void on_item_focus_change(std::size_t, std::size_t, std::size_t) override {
                    m->register_callback(&other, playlist_flag_all);
                }
            } rec;
            rec.m = manager.get_ptr();
            manager->playlist_set_focus_item(0, 1);
        },
        "TLYN_BugCheck");
}

TEST_F(ManagerDeathTest, DispatchingOffTheMainThreadIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The playlists and the recorder are made on the child's main thread, and the focus call alone
    // runs on another one. The expected text names the main thread check, so dying for some other
    // reason does not pass.
    EXPECT_DEATH(
        {
            make({{"a", names(2)}});
            recorder rec;
            manager->get_playlist_count();
            std::thread([&] { manager->playlist_set_focus_item(0, 1); }).join();
        },
        "TLYN_BugCheck: core_api::ensure_main_thread");
}

} // namespace
