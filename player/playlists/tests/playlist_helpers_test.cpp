// The conveniences every caller uses over the playlist manager, on the real
// manager.
#include "player/playlists/tests/playlist_test_support.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/testing/captured_console.h"

using namespace playlist_test;

namespace {

class PlaylistHelpers : public fixture {
protected:
    // The console member is built before this body runs, so it can be registered here as the sink.
    // What the helpers report then lands in it, and a test can count the messages with take().
    PlaylistHelpers() {
        core.add(console_sink::class_guid, console.get_ptr());
        services_available = true;
    }

    // Names come back in playlist order, so back() is the playlist at the highest index.
    std::vector<std::string> playlist_names() {
        std::vector<std::string> out;
        zcl::stringLite name;
        for (std::size_t p = 0; p < manager->get_playlist_count(); ++p) {
            manager->playlist_get_name(p, name);
            out.emplace_back(name.c_str());
        }
        return out;
    }
    // One digit per item in position order, read through the helper under test: "01110" means that
    // items 1 to 3 of five are selected.
    std::string selection(std::size_t playlist) {
        std::string out;
        for (std::size_t k = 0; k < manager->playlist_get_item_count(playlist); ++k)
            out += playlist_helpers::is_entry_selected(*manager, playlist, k) ? '1' : '0';
        return out;
    }
    // The comparisons below rely on track() giving an equal handle for an equal name.
    static metadb_handle_list_t list_of(const std::vector<std::string>& names) {
        metadb_handle_list_t out;
        for (const std::string& name : names) out.add_item(track(name));
        return out;
    }

    service_ptr_t<tam_testing::captured_console> console = new service_impl_t<tam_testing::captured_console>();
};

TEST_F(PlaylistHelpers, NamesIgnoreCaseAndDefaultNamesCountUp) {
    make({{"New Playlist", {}}, {"Rock", {}}});
    // The search spells the name in another case than the stored one. SIZE_MAX stands for "not
    // found".
    EXPECT_EQ(playlist_helpers::find_by_name(*manager, "new playlist"), 0u);
    EXPECT_EQ(playlist_helpers::find_by_name(*manager, "ROCK"), 1u);
    EXPECT_EQ(playlist_helpers::find_by_name(*manager, "Jazz"), SIZE_MAX);

    struct nameCase {
        std::vector<std::string> existing;
        const char* expected;
    } cases[] = {
        {{"New Playlist", "New Playlist (2)"}, "New Playlist (3)"},
        {{"New Playlist (2)"}, "New Playlist"},
        {{}, "New Playlist"},
    };
    // The number is the first free one, not one above the highest: with just "New Playlist (2)"
    // present the plain name is free and is taken. With the plain name and (2) present the answer
    // is (3).
    for (const nameCase& c : cases) {
        std::vector<std::pair<std::string, std::vector<std::string>>> lists;
        for (const std::string& name : c.existing) lists.push_back({name, {}});
        make(lists);
        EXPECT_STREQ(playlist_helpers::default_name(*manager).c_str(), c.expected);
        // The new playlist goes to the end, so its index equals the count before the call: 2 in
        // the first case, 0 in the empty one.
        EXPECT_EQ(playlist_helpers::make_with_default_name(*manager), c.existing.size());
        EXPECT_EQ(playlist_names().back(), c.expected);
    }
}

// A lock that refuses nothing.
class open_lock : public playlist_lock {
public:
    bool query_items_add(std::size_t, const metadb_handle_list_t&, const zcl::bit_array&) override { return true; }
    bool query_items_reorder(const std::size_t*, std::size_t) override { return true; }
    bool query_items_remove(const zcl::bit_array&, bool) override { return true; }
    bool query_item_replace(std::size_t, const metadb_handle_ptr&, const metadb_handle_ptr&) override { return true; }
    bool query_playlist_rename(const char*, std::size_t) override { return true; }
    bool query_playlist_remove() override { return true; }
    bool execute_default_action(std::size_t) override { return false; }
    void on_playlist_index_change(std::size_t) override {}
    void on_playlist_remove() override {}
    void get_lock_name(zcl::string_base& out) override { out.set_bounded("lock"); }
    void show_ui() override {}
    // No operation is filtered and each query above agrees, so a playlist under this lock is
    // skipped because it has a lock, not because the lock would refuse something.
    uint32_t get_filter_mask() override { return 0; }
};

TEST_F(PlaylistHelpers, FindOrMakeSkipsLockedPlaylists) {
    make({{"Inbox", {"a"}}, {"Outbox", {}}});
    // An unlocked match is returned as it is, whatever its case, and nothing is made.
    EXPECT_EQ(playlist_helpers::find_or_make_by_name(*manager, "inbox"), 0u);
    ASSERT_TRUE(manager->playlist_lock_install(1, new service_impl_t<open_lock>()));
    // Index 1 matches by name but is locked, so a second playlist is made at the end, index 2,
    // spelled as the caller asked.
    EXPECT_EQ(playlist_helpers::find_or_make_by_name(*manager, "OUTBOX"), 2u);
    EXPECT_EQ(playlist_names(), (std::vector<std::string>{"Inbox", "Outbox", "OUTBOX"}));
}

TEST_F(PlaylistHelpers, RemoveActiveKeepsTheLastPlaylistAndActivatesTheNext) {
    make({{"only", {"a"}}});
    manager->set_active_playlist(0);
    // Drops what the setup may have written, so that the count below covers the refusal alone.
    console->take();
    EXPECT_FALSE(playlist_helpers::remove_active(*manager));
    EXPECT_EQ(manager->get_playlist_count(), 1u);
    EXPECT_EQ(console->take().size(), 1u);

    make({{"a", {}}, {"b", {}}, {"c", {}}});
    // The active playlist is the last one here. Nothing follows it, so after the removal the new
    // last playlist, index 1, becomes active.
    manager->set_active_playlist(2);
    EXPECT_TRUE(playlist_helpers::remove_active(*manager));
    EXPECT_EQ(playlist_names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(manager->get_active_playlist(), 1u);
    // With a successor the index stays the same: "b" moves from 1 to 0 and is active there.
    manager->set_active_playlist(0);
    EXPECT_TRUE(playlist_helpers::remove_active(*manager));
    EXPECT_EQ(manager->get_active_playlist(), 0u);
    EXPECT_EQ(playlist_names(), (std::vector<std::string>{"b"}));
}

TEST_F(PlaylistHelpers, SyncContentAddsRemovesAndOrdersOnlyWhenSomethingChanged) {
    make({{"p", {"a", "b", "c"}}});
    // The same items in another order count as no change: the call returns false and the playlist
    // keeps its own order.
    EXPECT_FALSE(playlist_helpers::sync_content(*manager, 0, list_of({"c", "a", "b"})));
    EXPECT_EQ(items(0), (std::vector<std::string>{"a", "b", "c"}));

    // Everything is selected first, so that the result shows which items were kept and which were
    // inserted.
    manager->playlist_set_selection(0, zcl::bit_array_true(), zcl::bit_array_true());
    EXPECT_TRUE(playlist_helpers::sync_content(*manager, 0, list_of({"d", "c", "a", "b", "e"})));
    EXPECT_EQ(items(0), (std::vector<std::string>{"d", "c", "a", "b", "e"}));
    // The kept items c, a and b carry their selection to positions 1 to 3, while the added d and e
    // come in unselected.
    EXPECT_EQ(selection(0), "01110");

    // A removal counts as a change too, so the survivors are also put in the given order, e before
    // a.
    EXPECT_TRUE(playlist_helpers::sync_content(*manager, 0, list_of({"e", "a"})));
    EXPECT_EQ(items(0), (std::vector<std::string>{"e", "a"}));

    make({{"empty", {}}});
    // Empty against empty is no change, while filling an empty playlist is one.
    EXPECT_FALSE(playlist_helpers::sync_content(*manager, 0, {}));
    EXPECT_TRUE(playlist_helpers::sync_content(*manager, 0, list_of({"x", "y"})));
    EXPECT_EQ(items(0), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(selection(0), "00");
}

TEST_F(PlaylistHelpers, ReplaceFileRunsSwapsARunOfOneFileInPlace) {
    make({{"p", {"x"}}, {"locked", {}}});
    // The handles share one path and differ in the subsong, which makes neighbours among them a
    // run of one file.
    auto sub = [](uint32_t subsong) { return metadb_handle_create(playable_location("/music/A.flac", subsong)); };
    metadb_handle_list_t run;
    run.add_item(sub(0));
    run.add_item(sub(1));
    // SIZE_MAX as the base appends. The mask counts within the inserted list, so of the two
    // subsongs the second one is selected.
    manager->playlist_insert_items(0, SIZE_MAX, run, zcl::bit_array_one(1));
    manager->playlist_insert_items(0, SIZE_MAX, list_of({"y"}), zcl::bit_array_true());
    manager->playlist_insert_items(0, SIZE_MAX, list_of({"A"}), zcl::bit_array_true()); // a second run
    ASSERT_EQ(items(0), (std::vector<std::string>{"x", "A", "A", "y", "A"}));

    metadb_handle_list_t fresh;
    for (uint32_t s : {0u, 1u, 2u}) fresh.add_item(sub(s));
    // Each run gives way to the full set of three: positions 1 and 2 become 1 to 3, y moves from 3
    // to 4, and the single item at the end becomes 5 to 7.
    playlist_helpers::replace_file_runs(*manager, fresh);
    EXPECT_EQ(items(0), (std::vector<std::string>{"x", "A", "A", "A", "y", "A", "A", "A"}));
    // One selected item in the old run is enough to select the whole new run. x was not selected
    // and stays so.
    EXPECT_EQ(selection(0), "01111111");
    // The names are alike for every subsong, so the handles are compared, from the first position
    // of each run.
    for (std::size_t k : {1u, 5u})
        for (uint32_t s = 0; s < 3; ++s)
            EXPECT_EQ(playlist_helpers::item_handle_at(*manager, 0, k + s), fresh[s]) << k << " " << s;
}

TEST_F(PlaylistHelpers, ItemsAndEntriesByPositionAndSelection) {
    make({{"p", {"a", "b", "c", "b"}}, {"q", {"d"}}});
    // Selects positions 2 and 3, which are c and the second b.
    manager->playlist_set_selection(0, zcl::bit_array_true(), zcl::bit_array_range(2, 2));
    // The form that returns the handle throws on a bad position, while the form with an out
    // parameter returns false.
    EXPECT_THROW(playlist_helpers::item_handle_at(*manager, 0, 9), zcl::exception_invalid_params);
    metadb_handle_ptr out;
    EXPECT_FALSE(playlist_helpers::item_handle_at(*manager, 5, 0, out));
    EXPECT_FALSE(playlist_helpers::is_entry_selected(*manager, 0, 9));

    metadb_handle_list_t list;
    playlist_helpers::items_selected(*manager, 0, list);
    ASSERT_EQ(list.get_count(), 2u);
    EXPECT_EQ(list[0], track("c"));
    // The list still holds the two selected items. A count of 5, four from p and one from q, shows
    // that it is emptied before it is filled.
    playlist_helpers::all_playlists_items(*manager, list);
    EXPECT_EQ(list.get_count(), 5u);
    std::size_t at = 0;
    EXPECT_TRUE(playlist_helpers::find_entry(*manager, 0, track("b"), at));
    EXPECT_EQ(at, 1u);
    // The same track is found at 1 by the plain search and at 3 by this one, because the b at 1 is
    // not selected.
    EXPECT_TRUE(playlist_helpers::find_selected_entry(*manager, 0, track("b"), at));
    EXPECT_EQ(at, 3u);
    EXPECT_FALSE(playlist_helpers::find_entry(*manager, 1, track("b"), at));

    manager->set_active_playlist(SIZE_MAX);
    playlist_helpers::active_items(*manager, list);
    EXPECT_EQ(list.get_count(), 0u);
    // Without an active playlist the mask has every bit set, so a caller that tests for a lock bit
    // takes the operation as barred.
    EXPECT_EQ(playlist_helpers::active_lock_mask(*manager), ~uint32_t(0));
    EXPECT_FALSE(playlist_helpers::append_to_active(*manager, list_of({"z"}), zcl::bit_array_true()));
    // Appending does not choose a playlist by itself. Once this call has made the first one
    // active, the same append succeeds.
    playlist_helpers::ensure_active(*manager);
    EXPECT_EQ(manager->get_active_playlist(), 0u);
    EXPECT_TRUE(playlist_helpers::append_to_active(*manager, list_of({"z"}), zcl::bit_array_true()));
    EXPECT_EQ(items(0).back(), "z");
}

} // namespace
