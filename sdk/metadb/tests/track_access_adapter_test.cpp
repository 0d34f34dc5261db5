/*
 * Checks the layer that turns track locations into string maps and back, renumbers progress kinds
 * and presents a file as a seekable stream, using a scripted file that counts how often it is
 * reopened.
 */
#include "sdk/metadb/track_access_adapter.h"

#include "foundation/kv/exceptions.h"
#include "sdk/tests/support/scripted_file.h"

#include <gtest/gtest.h>

namespace {

TEST(TrackAccessAdapter, LocationsTravelAsStringMaps) {
    location_map map;
    location_to_map(playable_location("/music/a.flac", 0), map);
    // Subsong 0 is left out of the map, and a map without that key reads back as 0.
    EXPECT_EQ(map, (location_map{{"location", "/music/a.flac"}}));
    EXPECT_EQ(location_from_map(map).get_subsong(), 0u);

    map.clear();
    location_to_map(playable_location("/music/b.cue", 7), map);
    EXPECT_EQ(map.at("subsong"), "7");
    const playable_location back = location_from_map(map);
    EXPECT_STREQ(back.get_path(), "/music/b.cue");
    EXPECT_EQ(back.get_subsong(), 7u);

    // A location is required, and a subsong must be a whole number: trailing text and an empty
    // string are both rejected.
    for (const location_map& bad : {location_map{{"subsong", "1"}}, location_map{{"location", "/x"}, {"subsong", "1x"}},
                                    location_map{{"location", "/x"}, {"subsong", ""}}}) {
        EXPECT_THROW(location_from_map(bad), KV::invalid_input);
    }
}

TEST(TrackAccessAdapter, ProgressKindsMoveUpByOne) {
    EXPECT_EQ(bitcompare_progress_kind(1), 2u);
    EXPECT_EQ(bitcompare_progress_kind(2), 3u);
    EXPECT_EQ(bitcompare_progress_kind(0), 1u);
    // Kinds outside the known ones fall back to 1, the same result as for 0.
    EXPECT_EQ(bitcompare_progress_kind(9), 1u);
}

TEST(TrackAccessAdapter, AStreamThatCannotSeekIsReopenedForASeekBackwards) {
    sdk_test::file_script script;
    script.content = sdk_test::pattern(200000);
    script.seekable = false;
    script.piece = 7000;
    service_ptr_t<sdk_test::scripted_file> file = new service_impl_t<sdk_test::scripted_file>(script);
    tamberlyne_io::abort_callback_impl abort;
    track_stream_adapter stream(file, abort);
    EXPECT_EQ(stream.size(), 200000u);
    stream.seek(150000);
    char byte;
    ASSERT_EQ(stream.read(&byte, 1), 1u);
    EXPECT_EQ(byte, script.content[150000]);
    EXPECT_EQ(file->reopens, 0);
    // Going forward to 150000 needed no reopening, but going back to 1000 takes exactly one.
    stream.seek(1000);
    EXPECT_EQ(file->reopens, 1);
    EXPECT_EQ(stream.tell(), 1000u);
    ASSERT_EQ(stream.read(&byte, 1), 1u);
    EXPECT_EQ(byte, script.content[1000]);
    // A position beyond the 200000 bytes is refused.
    EXPECT_THROW(stream.seek(300000), KV::invalid_input);

    abort.abort();
    EXPECT_THROW(stream.read(&byte, 1), KV::user_abort);
}

} // namespace
