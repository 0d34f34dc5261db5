/*
 * Drives a playlist manager through play() in its shuffled orders and checks the answers,
 * "playlist:item:track" or "-" for no step, against the sequence that the shuffle state holds for
 * playlist 0. A test makes its playlist, usually plays once so that there is a sequence, changes
 * tracks, settings or the title-formatting compiler, and steps again before it compares. As the
 * order itself is random, the expectations are about groups, relative order and rotations of the
 * sequence, not about fixed positions.
 */
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "player/playlists/tests/playlist_test_support.h"
#include "player/titleformat/titleformat_compiler_impl.h"
#include "sdk/config/config_store.h"
#include "sdk/titleformat/titleformat.h"

using namespace playlist_test;

namespace {

// Typed as std::size_t so that the values fit playback_order_set_active and the loop over several
// orders without a cast.
enum : std::size_t { shuffle_tracks = 4, shuffle_albums = 5, shuffle_folders = 6 };

// Cuts 7 characters off the front of the path and 5 off its end (12 = 7 + 5): a path of 15
// characters gives the 3 from index 7 on. A path shorter than 7 would make substr throw.
std::string name_of(const metadb_handle_ptr& h) {
    const std::string path = h->get_location().get_path();
    return path.substr(7, path.size() - 12);
}

// The constructor registers the title-formatting compiler but makes no manager, so a test can
// first put the settings it needs into the store.
class Shuffle : public fixture {
protected:
    // A track whose (empty) information is at hand, so that formatting it
    // reads no database; kept alive, and with it what it holds.
    metadb_handle_ptr known(const std::string& name) {
        metadb_handle_ptr h = track(name);
        static_cast<metadb_handle_impl*>(h.get_ptr())->store_record(metadb_v2_rec_t{});
        m_known.push_back(h);
        return h;
    }
    std::vector<metadb_handle_ptr> m_known;

    Shuffle() { core.add(titleformat_compiler::class_guid, &titleformat_compiler_instance()); }

    playlist_manager_impl& make_shuffled(std::size_t order, std::vector<std::string> names) {
        // Takes the manager of an earlier call out of the core, so that one test can call this
        // repeatedly. The tracks get their information before the order is activated, because the
        // activation already starts a refresh, which may format them.
        core.clear_class(playlist_manager::class_guid);
        for (const std::string& n : names)
            known(n);
        make({{"a", std::move(names)}});
        manager->set_active_playlist(0);
        manager->playback_order_set_active(order);
        return *manager;
    }
    // starts, when given, receives the indexes in the returned sequence at which groups begin.
    std::vector<std::string> sequence(std::vector<std::size_t>* starts = nullptr) {
        std::vector<std::string> out;
        for (const metadb_handle_ptr& h : manager->shuffle_states().sequence(0, starts))
            out.push_back(name_of(h));
        return out;
    }
    void set_text(const char* key, const char* value) { store->setConfigString(key, value); }
};

// The track of an answer "playlist:item:track".
std::string track_of(const std::string& answer) {
    // An answer without a colon comes back whole: rfind gives npos, and npos + 1 wraps to 0, so
    // "-" stays "-".
    return answer.substr(answer.rfind(':') + 1);
}

// The sequence turned so that it starts with the given track.
std::vector<std::string> from(std::vector<std::string> cycle, const std::string& first) {
    // {b, c, a} turned to a becomes {a, b, c}. If first is missing, find gives the end and the
    // rotation changes nothing.
    std::rotate(cycle.begin(), std::find(cycle.begin(), cycle.end(), first), cycle.end());
    return cycle;
}

TEST_F(Shuffle, ATrackHeldTwiceIsInTheSequenceOnceAndTheStepsGoRound) {
    make_shuffled(shuffle_tracks, {"a", "b", "a", "c"});
    const std::string first = play(1);
    std::vector<std::string> cycle = sequence();
    ASSERT_EQ(cycle.size(), 3u);
    std::vector<std::string> played{track_of(first)};
    for (int k = 0; k < 5; ++k) {
        const std::string step = play(2);
        ASSERT_NE(step, "-");
        // Track a sits in rows 0 and 2, and only row 0 may be reported for it.
        if (track_of(step) == "a") EXPECT_EQ(step, "0:0:a") << "a plays from its first row";
        played.push_back(track_of(step));
    }
    const std::vector<std::string> turned = from(cycle, played[0]);
    // The first play and five steps make six plays, twice the sequence of three, so the wrap from
    // its end to its start is covered too.
    for (std::size_t k = 0; k < played.size(); ++k)
        EXPECT_EQ(played[k], turned[k % 3]) << "step " << k;
    // Back from the first of the sequence is its last.
    while (track_of(play(2)) != cycle.front()) {
    }
    EXPECT_EQ(track_of(play(3)), cycle.back());
}

TEST_F(Shuffle, AddedTracksKeepTheOrderOfThoseThere) {
    make_shuffled(shuffle_tracks, {"a", "b", "c", "d", "e", "f"});
    play(1);
    const std::vector<std::string> before = sequence();
    // Inserting an empty list must leave the playlist alone; the size expected below is 6 + 3 = 9.
    manager->playlist_insert_items(0, 3, metadb_handle_list_t(), zcl::bit_array_range(0, 0));
    metadb_handle_list_t more;
    for (const char* n : {"x", "y", "z"})
        more.add_item(known(n));
    manager->playlist_insert_items(0, 2, more, zcl::bit_array_range(0, 0));
    play(2);
    std::vector<std::string> after = sequence();
    ASSERT_EQ(after.size(), 9u);
    // With the added tracks taken out, the rest must stand in the old relative order; where x, y
    // and z landed is left open.
    std::erase_if(after, [](const std::string& n) { return n == "x" || n == "y" || n == "z"; });
    EXPECT_EQ(after, before);
}

TEST_F(Shuffle, FoldersPlayWholeAndInNameOrder) {
    make_shuffled(shuffle_folders, {"B/2", "A/3", "C/1", "A/1", "B/1", "A/2", "C/2"});
    play(1);
    std::vector<std::size_t> starts;
    const std::vector<std::string> cycle = sequence(&starts);
    ASSERT_EQ(cycle.size(), 7u);
    EXPECT_EQ(starts.size(), 3u);
    // A group reaches up to the next start, the last one to the end of the sequence. If the
    // folders came as B, A, C, starts would be {0, 2, 5} and the groups 0 to 1, 2 to 4 and 5 to 6.
    for (std::size_t s = 0; s < starts.size(); ++s) {
        const std::size_t end = s + 1 < starts.size() ? starts[s + 1] : cycle.size();
        // Begins one past the start so that cycle[k - 1] stays within the group; names are not
        // ordered across groups.
        for (std::size_t k = starts[s] + 1; k < end; ++k) {
            EXPECT_EQ(cycle[k][0], cycle[starts[s]][0]) << "one folder per group";
            EXPECT_LT(cycle[k - 1], cycle[k]) << "in name order";
        }
    }
}

TEST_F(Shuffle, ManyFoldersAreGroupedWhenFormattedOnSeveralThreads) {
    // As 7 and 30 share no factor, (k * 7) % 30 takes each value from 0 to 29 once but out of
    // order: 0, 7, 14, 21, 28, 5 and so on. Adding 100 gives every number three digits, which
    // makes string order equal to number order.
    std::vector<std::string> names;
    for (int folder = 0; folder < 12; ++folder)
        for (int k = 0; k < 30; ++k)
            names.push_back("F" + std::to_string(100 + folder) + "/" + std::to_string(100 + (k * 7) % 30));
    make_shuffled(shuffle_folders, names);
    play(1);
    std::vector<std::size_t> starts;
    const std::vector<std::string> cycle = sequence(&starts);
    ASSERT_EQ(cycle.size(), names.size());
    ASSERT_EQ(starts.size(), 12u);
    for (std::size_t s = 0; s < starts.size(); ++s) {
        const std::size_t end = s + 1 < starts.size() ? starts[s + 1] : cycle.size();
        EXPECT_EQ(end - starts[s], 30u);
        for (std::size_t k = starts[s] + 1; k < end; ++k)
            EXPECT_LT(cycle[k - 1], cycle[k]);
    }
}

TEST_F(Shuffle, AddedAlbumTracksFormTheirOwnGroupAndALostStartIsNoStart) {
    // Both scripts are stored before the manager is made, so that the first shuffle already groups
    // by directory and sorts by file name.
    set_text("shufle.album.grouping", "$directory_path(%path%)");
    set_text("shuffle.album.sort", "%filename_sort%");
    make_shuffled(shuffle_albums, {"A/1", "A/2", "B/1", "B/2"});
    play(1);
    std::vector<std::size_t> starts;
    sequence(&starts);
    EXPECT_EQ(starts.size(), 2u);
    manager->playlist_insert_items(0, SIZE_MAX, metadb_handle_list_t() , zcl::bit_array_range(0, 0));
    metadb_handle_list_t more;
    // A/3 shares its directory with A/1 and A/2 but arrives when their group is already placed, so
    // it must not be merged into it.
    more.add_item(known("A/3"));
    manager->playlist_insert_items(0, SIZE_MAX, more, zcl::bit_array_range(0, 0));
    play(2);
    const std::vector<std::string> with_added = sequence(&starts);
    EXPECT_EQ(starts.size(), 3u) << "A/3 is a group of its own";
    // Removing A/1 keeps A/2 where it was, without a start of its own.
    const std::size_t row_a1 = 0;
    manager->playlist_remove_items(0, zcl::bit_array_one(row_a1));
    play(2);
    std::vector<std::size_t> after_starts;
    const std::vector<std::string> after = sequence(&after_starts);
    std::vector<std::string> expected = with_added;
    std::erase(expected, "A/1");
    EXPECT_EQ(after, expected);
    // The number of starts falls only if A/1 began a group. From A/1, A/2, B/1, B/2, A/3 with
    // starts 0, 2, 4 the removal leaves A/2, B/1, B/2, A/3 with starts 1 and 3.
    ASSERT_EQ(after_starts.size(), with_added[starts[0]] == "A/1" || with_added[starts[1]] == "A/1" ||
                                           with_added[starts[2]] == "A/1"
                                       ? 2u
                                       : 3u);
    for (std::size_t s : after_starts)
        EXPECT_NE(after[s], "A/2");
}

TEST_F(Shuffle, AChangedAlbumSortReshufflesOnlyTheAlbumMode) {
    set_text("shufle.album.grouping", "$directory_path(%path%)");
    set_text("shuffle.album.sort", "%filename_sort%");
    for (std::size_t order : {shuffle_tracks, shuffle_folders, shuffle_albums}) {
        SCOPED_TRACE(order);
        // The round before left the other sort script in the store, so this one is put back before
        // the new manager shuffles.
        set_text("shuffle.album.sort", "%filename_sort%");
        make_shuffled(order, {"A/1-c", "A/2-b", "A/3-a", "B/1-x"});
        play(1);
        const std::vector<std::string> before = sequence();
        set_text("shuffle.album.sort", "$right(%filename%,1)");
        play(2);
        const std::vector<std::string> after = sequence();
        if (order == shuffle_albums) {
            // Group A may come before or after B, so it is found by its new first track. The last
            // characters of the names are c, b, a, so sorting by them turns the files 1, 2, 3
            // round to 3, 2, 1.
            const auto a = std::find(after.begin(), after.end(), "A/3-a");
            ASSERT_NE(a, after.end());
            ASSERT_LE(a + 3, after.end());
            EXPECT_EQ(std::vector<std::string>(a, a + 3), (std::vector<std::string>{"A/3-a", "A/2-b", "A/1-c"}));
        } else {
            EXPECT_EQ(after, before);
        }
        core.clear_class(playlist_manager::class_guid);
    }
}

TEST_F(Shuffle, WithoutReshufflingAManualStartGoesOnFromItsPlace) {
    store->setConfigInt("shuffle.reshuffleOnManualChange", 0);
    make_shuffled(shuffle_tracks, {"a", "b", "c", "d", "e"});
    play(1);
    const std::vector<std::string> cycle = sequence();
    manager->playlist_set_focus_item(0, 3);
    EXPECT_EQ(play(4), "0:3:d");
    const std::vector<std::string> turned = from(cycle, "d");
    // turned[1] is the track after d even when d ends the cycle; then it is the cycle's first.
    EXPECT_EQ(track_of(play(2)), turned[1]);
    EXPECT_EQ(sequence(), cycle);
}

// Scripts whose every run throws, as a failing title formatting would.
class throwing_script : public titleformat_object {
public:
    void run(titleformat_hook*, zcl::string_base&, titleformat_output_filter*) override {
        throw std::runtime_error("formatting failed");
    }
    const char* get_used_field(std::size_t) override { return nullptr; }
    const char* get_used_function(std::size_t) override { return nullptr; }
    bool needs_info() override { return false; }
};

class throwing_compiler : public titleformat_compiler {
public:
    // Reports success for every script, so that the failure comes when the script runs and not
    // when it is compiled.
    bool compile(service_ptr_t<titleformat_object>& slot, const char*) override {
        slot = new service_impl_t<throwing_script>();
        return true;
    }
    service_ptr_t<titleformat_object>& concatenate(service_ptr_t<titleformat_object>& slot,
                                                  const service_ptr_t<titleformat_object>*, std::size_t) override {
        return slot;
    }
};

TEST_F(Shuffle, FailingFormattingMakesNoStep) {
    service_impl_single_t<throwing_compiler> compiler;
    // Removes the compiler registered by the constructor, so that the throwing one is the only one
    // to be found.
    core.clear_class(titleformat_compiler::class_guid);
    core.add(titleformat_compiler::class_guid, &compiler);
    make_shuffled(shuffle_albums, {"a", "b"});
    EXPECT_EQ(play(1), "-");
    EXPECT_EQ(play(2), "-");
    make_shuffled(shuffle_tracks, {"a", "b"});
    EXPECT_NE(play(1), "-") << "track mode formats nothing";
    // The core was given the address of a local object, so the registration has to end before that
    // object goes out of scope.
    core.clear_class(titleformat_compiler::class_guid);
}

TEST_F(Shuffle, AReshuffleWhileARefreshRunsIsNotUndoneByIt) {
    // The same seed gives the same first shuffle: once adopted as it is, once
    // with a reshuffle coming while its job runs.
    std::vector<std::string> results[2];
    for (int run = 0; run < 2; ++run) {
        core.clear_class(playlist_manager::class_guid);
        // make is used instead of make_shuffled because the job runner must be in place before the
        // activation starts its refresh.
        make({{"a", {"a", "b", "c", "d", "e", "f", "g", "h"}}});
        std::vector<std::function<void()>> held;
        bool hold = true;
        // The runner refers to held and hold, which live for one round only, so it must not be
        // called after the round.
        manager->shuffle_states().set_job_runner([&](std::function<void()> job) {
            if (hold)
                held.push_back(std::move(job));
            else
                job();
        });
        manager->set_active_playlist(0);
        manager->playback_order_set_active(shuffle_tracks);
        ASSERT_EQ(held.size(), 1u) << "the activation starts a refresh";
        if (run == 1) manager->reshuffle();
        // Cleared before the held job runs, so that jobs started from here on run at once instead
        // of piling up unseen in held.
        hold = false;
        held[0]();
        play(1);
        // Turned to start with a in both runs, so that the same cycle entered at another track
        // does not pass for a different shuffle.
        results[run] = from(sequence(), "a");
        core.clear_class(playlist_manager::class_guid);
    }
    ASSERT_EQ(results[0].size(), 8u);
    ASSERT_EQ(results[1].size(), 8u);
    EXPECT_NE(results[0], results[1]) << "the job begun before the reshuffle was adopted";
}

TEST_F(Shuffle, RandomStartsAnywhereAndReshufflesBehind) {
    // A single track leaves the random choice one possible answer, and an empty playlist leaves it
    // none.
    make_shuffled(shuffle_tracks, {"a"});
    EXPECT_EQ(play(5), "0:0:a");
    make_shuffled(shuffle_tracks, {});
    EXPECT_EQ(play(5), "-");
    EXPECT_EQ(play(2), "-");
}

} // namespace
