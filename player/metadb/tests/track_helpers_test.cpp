// The small helpers that ask a track handle questions, on real handles of
// the track database.
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/metadb/tests/support/metadb_test_env.h"
#include "sdk/input/track_stream_helpers.h"

#include <gtest/gtest.h>

using metadb_test::temp_store;
using metadb_test::unique_path;

namespace {

// The record goes straight into the handle, so the tests need no audio file behind the path. The
// size and timestamp kept with it are what a reload check compares against, and the single title
// tag is what a script reads as %title%.
metadb_handle_ptr with_info(const char* stem, double seconds, uint64_t size, uint64_t timestamp) {
    metadb_handle_ptr h = metadb_handle_create(playable_location(unique_path(stem).c_str(), 0));
    file_info_impl info;
    info.set_duration(seconds);
    info.append_meta_field("title", "Song");
    tamberlyne_io::t_filestats2 stats;
    stats.m_size = size;
    stats.m_timestamp = timestamp;
    metadb_handle_impl::from(h).store_record({metadb_info_record_create(info, stats), nullptr, nullptr});
    return h;
}

TEST(TrackHelpers, NeedsReloadComparesTheCachedStatistics) {
    temp_store store;
    const metadb_handle_ptr h = with_info("reload", 10, 100, 1000);
    struct reloadCase {
        uint64_t size, timestamp;
        bool exact, expected;
    } cases[] = {
        {100, 1000, true, false}, {100, 1000, false, false}, // unchanged
        {101, 1000, true, true},  {101, 1000, false, false}, // size only counts when exact
        {100, 999, true, true},   {100, 999, false, false},  // older file: only exact reloads
        {100, 1001, true, true},  {100, 1001, false, true},  // newer file
        {100, 0, true, true},     {100, 0, false, false},    // unknown time: the caller's choice
    };
    // The rows all ask the same handle, so they are independent only while the question leaves the
    // cached 100 bytes and time 1000 as they were.
    for (const reloadCase& c : cases) {
        tamberlyne_io::t_filestats stats;
        stats.m_size = c.size;
        stats.m_timestamp = c.timestamp;
        EXPECT_EQ(metadb_handle_needs_reload(h, stats, c.exact), c.expected)
            << c.size << " " << c.timestamp << " " << c.exact;
    }
    // This handle has no record, so there is nothing to compare with: the answer is true even
    // though exact is false, where the same statistics gave false for the handle above.
    const metadb_handle_ptr bare = metadb_handle_create(playable_location(unique_path("bare").c_str(), 0));
    EXPECT_TRUE(metadb_handle_needs_reload(bare, {100, 1000}, false));
}

TEST(TrackHelpers, LengthAndScriptOfAHandle) {
    temp_store store;
    const metadb_handle_ptr h = with_info("length", 123.5, 1, 1);
    EXPECT_DOUBLE_EQ(metadb_handle_get_length(h), 123.5);
    const metadb_handle_ptr bare = metadb_handle_create(playable_location(unique_path("nolength").c_str(), 0));
    EXPECT_DOUBLE_EQ(metadb_handle_get_length(bare), 0);

    zcl::stringLite out("stale");
    // The output held "stale" before, so the exact match also shows that the old text is replaced,
    // not appended to. %length_seconds% rounds halves away from zero, which turns 123.5 into 124.
    EXPECT_TRUE(metadb_handle_format_from_script(h, nullptr, out, "[%title%]/%length_seconds%", nullptr));
    EXPECT_STREQ(out.c_str(), "Song/124");
}

TEST(TrackHelpers, MarksTracksWhosePathIsListed) {
    metadb_test::ensure_core();
    metadb_handle_list tracks;
    // The tracks are in no order; only the list of paths is sorted. a.flac is there twice.
    for (const char* path : {"/m/b.flac", "/m/\xC3\xA9.flac", "/m/a.flac", "/m/c.flac", "/m/a.flac"})
        tracks.add_item(metadb_handle_create(playable_location(path, 0)));
    // Sorted by byte value: "\xC3" comes after every ASCII letter.
    const std::vector<std::string> paths{"/m/a.flac", "/m/c.flac", "/m/\xC3\xA9.flac"};
    zcl::bit_array_bytes marks(tracks.get_count());
    // Marks go by position in the track list, so both entries of a.flac count: positions 1 to 4
    // are marked and only b.flac, which no path names, stays clear.
    EXPECT_EQ(track_list_mark_in_paths(tracks, paths, marks), 4u);
    const bool expected[] = {false, true, true, true, true};
    for (std::size_t i = 0; i < tracks.get_count(); ++i) EXPECT_EQ(marks.get(i), expected[i]) << i;
}

} // namespace
