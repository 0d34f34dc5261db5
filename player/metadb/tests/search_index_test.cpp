// Search indexes: the library's index following the library, narrowing by
// the indexed fields, stored records, tag edits moving tracks between value
// maps, playlist indexes, list indexes and the low-memory mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "player/metadb/metadb_display_fields.h"
#include "player/metadb/metadb_hint_list_impl.h"
#include "player/metadb/tests/support/search_library_env.h"
#include "player/titleformat/search/search_index_manager.h"
#include "sdk/service/abort_callback.h"
#include "sdk/metadb/search_index.h"
#include "sdk/testing/empty_playlist_manager.h"

using namespace search_test;
using search_tools::search_index_impl;
using tamberlyne_io::g_abort_dummy;

namespace {

// Drops the order, for searches run without a sort. Duplicates collapse as well, so compare the
// vector itself where a repeated track would matter.
std::set<std::string> set_of(const std::vector<std::string>& names) {
    return {names.begin(), names.end()};
}

// Flags of 3 let time-relative queries compile although no refresh callback is given.
search_filter::ptr filter(const char* query) {
    return search_filter_manager_v2::get()->create_ex(query, {}, 3);
}

// The cast is not checked at run time, so pass only indexes built on search_index_impl. The
// reference does not keep the index alive; the caller's pointer has to.
search_index_impl& impl(const search_index::ptr& index) {
    return static_cast<search_index_impl&>(*index);
}

// The tracks a search over every indexed track would test for the query.
std::set<std::string> considered(const search_index::ptr& index, const char* query) {
    // candidates stops short of running the filter, so this set can be larger than what found
    // returns for the same query. The gap between the two shows how far the index alone narrows a
    // search.
    return set_of(names(impl(index).candidates(filter(query), g_abort_dummy)));
}

// A null track list searches the whole index. The names keep the order of the result, which means
// something only when flags ask for a sort.
std::vector<std::string> found(const search_index::ptr& index, const char* query, uint32_t flags = 0) {
    return names(index->search(filter(query), nullptr, flags, g_abort_dummy));
}

class LibraryIndex : public ::testing::Test {
protected:
    // The values are picked for the edges: Jazz in two spellings, ratings 2 to 5 with none on
    // lib-pop1, and two artists on lib-pop1, one of them accented. The date of lib-jazz1 moves
    // with the clock to stay inside a two-week window, while the fixed one of lib-jazz2 stays
    // outside.
    LibraryIndex() {
        library.add(list_of({
            track("lib-jazz1.flac", {{"genre", {"Jazz"}},
                                     {"artist", {"Miles Davis"}},
                                     {"rating", {"2"}},
                                     {"added", {days_ago(2)}}}),
            track("lib-jazz2.flac", {{"genre", {"JAZZ"}},
                                     {"artist", {"John Coltrane"}},
                                     {"rating", {"5"}},
                                     {"added", {"2020-01-01 10:00:00"}}}),
            track("lib-rock1.flac", {{"genre", {"Rock"}},
                                     {"artist", {"The Beatles"}},
                                     {"rating", {"4"}},
                                     {"title", {"All You Need Is Love"}}}),
            track("lib-rock2.flac",
                  {{"genre", {"Rock"}}, {"artist", {"Beatles Tribute Band"}}, {"rating", {"3"}}}),
            track("lib-pop1.flac", {{"genre", {"Pop"}},
                                    {"artist", {"Bétlesque", "The BEATLES revival"}},
                                    {"title", {"Lovely"}}}),
        }));
    }
    // A destructor's body runs before its members are destroyed, so the library index is reset
    // while the library it follows still exists.
    ~LibraryIndex() { search_tools::library_index_reset_for_tests(); }
    library_with_tracks library;
};

TEST_F(LibraryIndex, IndexedFieldsNarrowWhatIsTested) {
    search_index::ptr index = search_index_manager::get()->get_library_index();
    // Genre is indexed and compares without regard to case, so Jazz and JAZZ both remain. The date
    // clause does not narrow the set; it is applied when the two candidates are tested, which
    // drops the 2020 track in the next check.
    EXPECT_EQ(considered(index, "genre IS jazz AND %added% DURING LAST 2 WEEKS"),
              (std::set<std::string>{"lib-jazz1.flac", "lib-jazz2.flac"}));
    EXPECT_EQ(found(index, "genre IS jazz AND %added% DURING LAST 2 WEEKS"),
              (std::vector<std::string>{"lib-jazz1.flac"}));
    // A value that no track has leaves nothing to test; it must not fall back to testing all
    // tracks.
    EXPECT_EQ(considered(index, "genre IS blues"), std::set<std::string>{});
    // Values whose folded text holds the word; each track once.
    EXPECT_EQ(considered(index, "artist HAS beatles"),
              (std::set<std::string>{"lib-rock1.flac", "lib-rock2.flac", "lib-pop1.flac"}));
    // Only the ratings 5 and 4 pass. The value maps answer numeric comparisons as well as text
    // ones.
    EXPECT_EQ(considered(index, "%rating% GREATER 3"),
              (std::set<std::string>{"lib-jazz2.flac", "lib-rock1.flac"}));
    // A track without a rating formats "?", which reads as 0.
    EXPECT_EQ(considered(index, "%rating% LESS 3"),
              (std::set<std::string>{"lib-jazz1.flac", "lib-pop1.flac"}));
    EXPECT_EQ(considered(index, "%rating% EQUAL 3"), (std::set<std::string>{"lib-rock2.flac"}));
    // Beatles gives rock1, rock2 and pop1, and a rating above 3 gives jazz2 and rock1; only rock1
    // is in both.
    EXPECT_EQ(found(index, "artist HAS beatles AND %rating% GREATER 3"),
              (std::vector<std::string>{"lib-rock1.flac"}));
    // No operand on an indexed field: every track is tested.
    EXPECT_EQ(considered(index, "title HAS love").size(), 5u);
    // HAS also matches inside a word, so "Lovely" is found along with "Love".
    EXPECT_EQ(set_of(found(index, "title HAS love")),
              (std::set<std::string>{"lib-rock1.flac", "lib-pop1.flac"}));
    // The track with two artists sorts by the first, so Bétlesque falls between Beatles Tribute
    // Band and John Coltrane. The leading "The" is not skipped, which puts The Beatles last.
    EXPECT_EQ(found(index, "ALL SORT BY %artist%", search_filter_v4::flag_sort),
              (std::vector<std::string>{"lib-rock2.flac", "lib-pop1.flac", "lib-jazz2.flac", "lib-jazz1.flac",
                                        "lib-rock1.flac"}));
    // The same object for every caller.
    EXPECT_EQ(search_index_manager::get()->get_library_index(), index);
}

// A display field that counts how often a track is formatted with it, so
// that a query naming it first counts the tracks tested.
class counting_field : public metadb_display_field_provider {
public:
    uint32_t get_field_count() override { return 1; }
    void get_field_name(uint32_t, zcl::string_base& out) override { out.set_bounded("search_probe"); }
    bool process_field(uint32_t, metadb_handle*, titleformat_text_out* out) override {
        ++calls;
        // The text never contains zzz, so a condition of NOT ... HAS zzz on this field holds for
        // each track: it counts the test without changing the result.
        out->write(titleformat_inputtypes::unknown, "probe", 5);
        return true;
    }
    // Atomic because a search may format tracks on several pool threads at once.
    std::atomic<int> calls{0};
};

TEST_F(LibraryIndex, OnlyTracksOfTheIndexedValueAreTested) {
    service_ptr_t<counting_field> probe = new service_impl_t<counting_field>();
    library.env.api.add<metadb_display_field_provider>(
        service_ptr_t<metadb_display_field_provider>(probe.get_ptr()));
    // Comes after the provider is registered and before a query naming its field is compiled. The
    // second reset at the end keeps the probe from lingering in the field table for later tests.
    metadb2::display_fields_reset();
    // The probe stands first in the AND chain so that it is formatted for each tested track,
    // before another condition can reject the track and end the evaluation.
    const char* query = "NOT %search_probe% HAS zzz AND genre IS jazz AND %added% DURING LAST 2 WEEKS";
    search_index::ptr index = search_index_manager::get()->get_library_index();
    EXPECT_EQ(found(index, query), (std::vector<std::string>{"lib-jazz1.flac"}));
    // One call for each of the two jazz tracks, although only one of them is in the result.
    EXPECT_EQ(probe->calls, 2);
    // Without the index every track is tested.
    probe->calls = 0;
    // The same query run as a plain filter over the full library list gives the same single hit,
    // but has to format all five tracks.
    metadb_handle_list_t all;
    library_manager::get()->get_all_items(all);
    search_filter_v4::ptr v4;
    service_query_forced(v4, filter(query));
    EXPECT_EQ(v4->search(all, 0, 0, g_abort_dummy)->count(), 1u);
    EXPECT_EQ(probe->calls, 5);
    metadb2::display_fields_reset();
}

TEST_F(LibraryIndex, SearchesUseTheStoredRecordsAndFollowTheLibrary) {
    search_index::ptr index = search_index_manager::get()->get_library_index();
    // Searching waits for the fill, which reads the records once.
    EXPECT_EQ(set_of(found(index, "title HAS love")),
              (std::set<std::string>{"lib-rock1.flac", "lib-pop1.flac"}));
    // A record that changes without a notification is not seen: searches
    // read the index's own records.
    const metadb_handle_ptr rock1 = track("lib-rock1.flac", {{"title", {"Hate"}}});
    EXPECT_EQ(set_of(found(index, "title HAS love")),
              (std::set<std::string>{"lib-rock1.flac", "lib-pop1.flac"}));

    // The database record of rock1 no longer names an artist, so the index has to find the value
    // map to clean from its own stored record. The artist check below would still list the track
    // if the current record were used.
    library.remove(list_of({rock1}));
    EXPECT_EQ(set_of(found(index, "title HAS love")), (std::set<std::string>{"lib-pop1.flac"}));
    EXPECT_EQ(considered(index, "artist HAS beatles"),
              (std::set<std::string>{"lib-rock2.flac", "lib-pop1.flac"}));
    // The lower-case genre must join the tracks filed under Jazz and JAZZ, and the index has to
    // pick up the addition without being fetched again.
    library.add(list_of({track("lib-new.flac", {{"genre", {"jazz"}}})}));
    EXPECT_EQ(set_of(found(index, "genre IS jazz")),
              (std::set<std::string>{"lib-jazz1.flac", "lib-jazz2.flac", "lib-new.flac"}));
}

TEST_F(LibraryIndex, TagEditMovesATrackBetweenValueMaps) {
    search_index::ptr index = search_index_manager::get()->get_library_index();
    // Made from the location because track() would store a new record and spoil the one under
    // test. The same location leads to the library's own track.
    const metadb_handle_ptr jazz1 =
        metadb_handle_create(playable_location("file:///music/lib-jazz1.flac", 0));
    // Pins down the starting point; without it the later absence from jazz could hold for the
    // wrong reason.
    ASSERT_EQ(considered(index, "genre IS jazz").count("lib-jazz1.flac"), 1u);
    auto hints = metadb2::create_hint_list();
    // The edit changes the genre and keeps the artist.
    hints->add_hint_record(jazz1, record_of({{"genre", {"Blues"}}, {"artist", {"Miles Davis"}}}).info, true);
    hints->on_done();
    // The change notice waits in the environment's queue until it is run by hand. Checking the
    // index before this call would still show the old genre.
    library.env.queue().run_all();
    // Both sides of the move are checked: the track must leave the jazz map and enter the blues
    // map. Left in both, it would be tested needlessly; left in neither, it would never be found.
    EXPECT_EQ(considered(index, "genre IS jazz"), (std::set<std::string>{"lib-jazz2.flac"}));
    EXPECT_EQ(considered(index, "genre IS blues"), (std::set<std::string>{"lib-jazz1.flac"}));
    EXPECT_EQ(found(index, "genre IS blues"), (std::vector<std::string>{"lib-jazz1.flac"}));
}

TEST_F(LibraryIndex, TracksTheLibraryOwnsCannotBeAddedByHand) {
    search_index::ptr index = search_index_manager::get()->get_library_index();
    // A death test runs its statement in a child process, so the index here survives for the
    // second check. The pattern looks for the method's name in the error output, so dying for some
    // other reason does not pass.
    EXPECT_DEATH(index->add_tracks(list_of({track("lib-x.flac", {})}), nullptr),
                 "search_index_library_impl::add_tracks");
    EXPECT_DEATH(index->remove_tracks(list_of({track("lib-x.flac", {})})),
                 "search_index_library_impl::remove_tracks");
}

// The folder of the library's black-box check, as its tag reader reports it:
// two tagged FLAC files and an untagged WAV.
TEST(LibraryIndexEndToEnd, MusicFolderIsSearchable) {
    library_with_tracks library;
    library.add(list_of({track("e2e/a.flac", {{"artist", {"The Beatles"}}, {"rating", {"4"}}}),
                         track("e2e/b.flac", {{"artist", {"Miles Davis"}}, {"rating", {"2"}}}),
                         track("e2e/c.wav", {})}));
    search_index::ptr index = search_index_manager::get()->get_library_index();
    EXPECT_EQ(found(index, "artist HAS beatles AND %rating% GREATER 3"),
              (std::vector<std::string>{"a.flac"}));
    // Words without a field or operator are searched too, and here they find the track by its
    // artist.
    EXPECT_EQ(found(index, "miles davis"), (std::vector<std::string>{"b.flac"}));
    // The untagged track's artist reads "?", which sorts first.
    EXPECT_EQ(found(index, "ALL SORT BY %artist%", search_filter_v4::flag_sort),
              (std::vector<std::string>{"c.wav", "b.flac", "a.flac"}));
    // This test has no fixture destructor to do the reset, so it happens here while library is
    // still alive. The EXPECT checks above do not leave the function when they fail, so a failed
    // check does not skip it.
    search_tools::library_index_reset_for_tests();
}

class ListIndex : public ::testing::Test {
protected:
    search_env env;
};

// Records handed with the tracks, as a change notification would.
class given_records : public metadb_io_callback_v2_data {
public:
    explicit given_records(std::vector<metadb_v2_rec_t> records) : m_records(std::move(records)) {}
    // The index is the track's position in the list passed along, so the records must be in the
    // same order as the tracks. Asking past the end throws.
    metadb_v2_rec_t get(std::size_t index) override { return m_records.at(index); }

private:
    std::vector<metadb_v2_rec_t> m_records;
};

TEST_F(ListIndex, AcceptsTracksByHandAndTestsOnlyIndexedOnes) {
    const metadb_handle_ptr a = track("list-a.flac", {{"genre", {"rock"}}});
    const metadb_handle_ptr b = track("list-b.flac", {{"genre", {"rock"}}});
    // The records given with the tracks win over the database's.
    given_records records({record_of({{"genre", {"jazz"}}})});
    // The database says rock for this track and the given record says jazz, so a hit on jazz
    // proves which one was stored.
    search_index::ptr index = search_index_manager::get()->create_index(list_of({a}), &records);
    EXPECT_EQ(found(index, "genre IS jazz"), (std::vector<std::string>{"list-a.flac"}));
    // Without given records the index takes the database's record, so b is filed under rock.
    index->add_tracks(list_of({b}), nullptr);
    EXPECT_EQ(found(index, "genre IS rock"), (std::vector<std::string>{"list-b.flac"}));

    // All start as true, so a false afterwards must have been written by the call.
    bool out[3] = {true, true, true};
    const metadb_handle_ptr outsider = track("list-c.flac", {{"genre", {"rock"}}});
    // Track a fails because the index still holds jazz for it. The outsider has the right genre
    // but is not in the index, and that alone makes its answer false.
    index->test(filter("genre IS rock"), list_of({a, b, outsider}), out, g_abort_dummy);
    EXPECT_FALSE(out[0]);
    EXPECT_TRUE(out[1]);
    EXPECT_FALSE(out[2]);
    // A given list limits the search but cannot widen it: the matching outsider is dropped again.
    const metadb_handle_list_t given = list_of({outsider, b});
    EXPECT_EQ(names(index->search(filter("genre IS rock"), &given, 0, g_abort_dummy)),
              (std::vector<std::string>{"list-b.flac"}));

    index->remove_tracks(list_of({b}));
    EXPECT_TRUE(found(index, "genre IS rock").empty());
    // The removal must clear the value map too, not just the list of tracks; a leftover entry
    // would show up here.
    EXPECT_TRUE(considered(index, "genre IS rock").empty());
}

TEST_F(ListIndex, LowMemoryKeepsHandlesAndReadsTheDatabase) {
    const metadb_handle_ptr a = track("low-a.flac", {{"genre", {"rock"}}});
    // The last argument selects the low-memory mode. The two indexes differ in nothing else, so
    // any difference in their answers comes from it.
    search_index::ptr low = search_tools::make_list_index(list_of({a}), nullptr, true);
    search_index::ptr normal = search_tools::make_list_index(list_of({a}), nullptr, false);
    EXPECT_EQ(found(low, "genre IS rock"), (std::vector<std::string>{"low-a.flac"}));
    EXPECT_EQ(found(normal, "genre IS rock"), (std::vector<std::string>{"low-a.flac"}));
    // The database's record changes behind the indexes' back: only the
    // low-memory index, which holds no records, sees it.
    metadb_handle_impl::from(a).store_record(record_of({{"genre", {"jazz"}}}));
    EXPECT_EQ(found(low, "genre IS jazz"), (std::vector<std::string>{"low-a.flac"}));
    EXPECT_TRUE(found(normal, "genre IS jazz").empty());
    low->remove_tracks(list_of({a}));
    // ALL accepts any track, so an empty result means that the handle itself is gone and not
    // merely its match.
    EXPECT_TRUE(found(low, "ALL").empty());
}

// One playlist, the active one, whose items the test changes.
class one_playlist : public tam_testing::empty_playlist_manager {
public:
    std::size_t get_playlist_count() override { return 1; }
    std::size_t get_active_playlist() override { return 0; }
    std::size_t playlist_get_item_count(std::size_t) override { return items.get_count(); }
    // The mask is ignored and each item is offered as unselected, until the callback returns
    // false.
    void playlist_enum_items(std::size_t, playlist_enum_callback& callback, const zcl::bit_array&) override {
        for (std::size_t i = 0; i < items.get_count(); ++i)
            if (!callback.on_item(i, items[i], false)) break;
    }
    // The flags are ignored, so a listener hears of every change made here. The pointers are not
    // owned; a listener has to unregister before it is destroyed.
    void register_callback(playlist_callback* callback, uint32_t) override { listeners.push_back(callback); }
    void unregister_callback(playlist_callback* callback) override { std::erase(listeners, callback); }

    // Needs at least one item. The mask has only bit 0 set, and keep_mask gets its inverse, so the
    // first item goes. Listeners are told after the change, with a mask in old positions and both
    // counts, which is why the old count is saved first.
    void remove_first() {
        zcl::bit_array_one mask(0);
        const std::size_t old_count = items.get_count();
        items.keep_mask(zcl::bit_array_not(mask));
        for (playlist_callback* l : listeners)
            l->on_items_removed(0, mask, old_count, items.get_count());
    }
    // base is the count before the insertion and so the position of the first new item. The empty
    // range at the end says that none of the added items is selected.
    void append(const metadb_handle_list_t& added) {
        const std::size_t base = items.get_count();
        items.insert_items(added, base);
        for (playlist_callback* l : listeners)
            l->on_items_added(0, base, added, zcl::bit_array_range(0, 0));
    }

    // Writing here directly notifies nobody, so do it only before an index listens; afterwards use
    // remove_first and append.
    metadb_handle_list_t items;
    std::vector<playlist_callback*> listeners;
};

TEST_F(ListIndex, PlaylistIndexNeverReturnsARemovedTrack) {
    service_ptr_t<one_playlist> playlists = new service_impl_t<one_playlist>();
    env.api.clear_class(playlist_manager::class_guid);
    env.api.add<playlist_manager>(service_ptr_t<playlist_manager>(playlists.get_ptr()));
    // Filled before the index exists, so these two tracks can reach it only by its reading the
    // playlist when it is created.
    playlists->items =
        list_of({track("pl-1.flac", {{"genre", {"rock"}}}), track("pl-2.flac", {{"genre", {"rock"}}})});
    search_index::ptr index = search_index_manager::get()->get_playlist_index(GUID{});
    EXPECT_EQ(set_of(found(index, "genre IS rock")), (std::set<std::string>{"pl-1.flac", "pl-2.flac"}));
    playlists->remove_first();
    // The removed track still exists and still matches the query, so only the playlist
    // notification can have taken it out of the index.
    EXPECT_EQ(found(index, "genre IS rock"), (std::vector<std::string>{"pl-2.flac"}));
    playlists->append(list_of({track("pl-3.flac", {{"genre", {"rock"}}})}));
    EXPECT_EQ(set_of(found(index, "genre IS rock")), (std::set<std::string>{"pl-2.flac", "pl-3.flac"}));
    EXPECT_DEATH(index->add_tracks(list_of({track("pl-4.flac", {})}), nullptr),
                 "search_index_current_playlist_impl::add_tracks");
    // Released early so that the listener list can be checked while playlists is still there. A
    // listener left behind would be a dangling pointer.
    index.release();
    EXPECT_TRUE(playlists->listeners.empty());
}

} // namespace
