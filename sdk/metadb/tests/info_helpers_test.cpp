#include "sdk/metadb/file_info_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/metadb/file_info_compact.h"
#include "sdk/service/playback_helpers.h"
#include "sdk/testing/recording_playback.h"
#include "sdk/testing/test_core_api.h"

namespace {

// Keeps stored order and spelling in the result, so one comparison covers position, case and value
// together.
std::vector<std::string> info_names(const file_info& info) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < info.count_info_fields(); ++i)
        out.push_back(std::string(info.info_field_name_at(i)) + "=" + info.info_value_at(i));
    return out;
}

// Returns an empty list when the name is absent. The lookup ignores case, which lets tests ask for
// "GENRE" and get the values of "genre".
std::vector<std::string> meta_values(const file_info& info, const char* name) {
    std::vector<std::string> out;
    const std::size_t at = info.find_meta_field(name);
    if (at == field_not_found) return out;
    for (std::size_t v = 0; v < info.count_meta_values(at); ++v)
        out.push_back(info.meta_value_at(at, v));
    return out;
}

// ---- Compact read-only info ----

file_info_impl record_with_fields(std::size_t count) {
    // The artist takes index 0 and the loop starts at 1, so the number in each later name equals
    // its index: "field7" sits at 7. A count of 0 or 1 gives the artist alone.
    file_info_impl info;
    info.append_meta_field("ARTIST", "Someone");
    for (std::size_t i = 1; i < count; ++i)
        info.append_meta_field(("field" + std::to_string(i)).c_str(), std::to_string(i).c_str());
    return info;
}

TEST(FileInfoConst, NameIndexOnlyFromTwentyOneFields) {
    // The counts lie on both sides of the threshold, so the same lookups run with and without the
    // name index and must give the same answers.
    for (std::size_t count : {20u, 21u, 40u}) {
        SCOPED_TRACE(count);
        file_info_const_impl compact(record_with_fields(count));
        EXPECT_EQ(compact.has_name_index(), count > file_info_const_impl::index_threshold);
        EXPECT_EQ(compact.find_meta_field("artist"), 0u);
        EXPECT_EQ(compact.find_meta_field("FIELD7"), 7u);
        EXPECT_EQ(compact.find_meta_field("field7", 5), field_not_found); // "field" only
        EXPECT_EQ(compact.find_meta_field("fiel"), field_not_found);
        // A stored name followed by extra text must not match, just as the shortened "fiel" above
        // must not.
        EXPECT_EQ(compact.find_meta_field("field1x"), field_not_found);
    }
}

TEST(FileInfoConst, CopiesEverythingAndStoresWellKnownNamesByReference) {
    file_info_impl source;
    // These two names differ only in case, yet appending keeps them as separate entries. Only the
    // first has the spelling held in the well-known table.
    source.append_meta_field("Album Artist", "A");
    source.append_meta_field("ALBUM artist", "B");
    const std::size_t multi = source.append_meta_field("genre", "rock");
    source.append_meta_value(multi, "pop");
    source.append_info_field("codec", "FLAC");
    source.append_info_field("my_field", "x");
    source.set_duration(200.5);
    replaygain_record rg;
    rg.track_gain = -3.5f;
    source.store_replaygain(rg);

    file_info_const_impl compact(source);
    // Compares addresses, not text: equal pointers prove that the name refers to the table's own
    // string. The next name is not in the table, so its text is compared with EXPECT_STREQ
    // instead.
    EXPECT_EQ(compact.meta_field_name_at(0), file_info_const_impl::well_known_meta_name("Album Artist"));
    EXPECT_EQ(file_info_const_impl::well_known_meta_name("ALBUM artist"), nullptr);
    EXPECT_STREQ(compact.meta_field_name_at(1), "ALBUM artist");
    EXPECT_EQ(compact.info_field_name_at(0), file_info_const_impl::well_known_info_name("codec"));
    EXPECT_EQ(meta_values(compact, "GENRE"), (std::vector<std::string>{"rock", "pop"}));
    EXPECT_EQ(info_names(compact), (std::vector<std::string>{"codec=FLAC", "my_field=x"}));
    EXPECT_EQ(compact.get_duration(), 200.5);
    EXPECT_EQ(compact.load_replaygain(), rg);

    // Names held in the block: "ALBUM artist", "my_field"; values A B rock pop FLAC x;
    // one two-value array of pointers; three meta entries and two info entries.
    const std::size_t texts = 13 + 9 + 2 + 2 + 5 + 4 + 5 + 2;
    // Each text counts its terminating zero, so "ALBUM artist" takes 12 + 1 = 13. The sum is 72 +
    // 32 + 16 + 42 = 162 bytes, with 8-byte pointers. "Album Artist", "genre" and "codec" add
    // nothing because their names stay in the tables.
    EXPECT_EQ(compact.block_size(), 3 * 24 + 2 * 16 + 2 * 8 + texts);

    // Building from another compact record must carry the two-value array over as well, hence the
    // lookup of the field with several values.
    file_info_const_impl copy(compact);
    EXPECT_EQ(meta_values(copy, "genre"), (std::vector<std::string>{"rock", "pop"}));
}

TEST(FileInfoConst, EmptySourceGivesAnEmptyBlock) {
    // Starts with 30 fields so that the assignment has both a filled block and a name index to
    // drop.
    file_info_const_impl compact(record_with_fields(30));
    compact = file_info_impl();
    EXPECT_EQ(compact.block_size(), 0u);
    EXPECT_FALSE(compact.has_name_index());
    EXPECT_EQ(compact.count_meta_fields(), 0u);
}

// A null result means the exact spelling is not in the table, so a name such as "tRACKNUMBER" has
// to be stored as text.
TEST(FileInfoConst, WellKnownTablesAreExactAndCaseSensitive) {
    EXPECT_NE(file_info_const_impl::well_known_meta_name("TotalTracks"), nullptr);
    EXPECT_NE(file_info_const_impl::well_known_meta_name("tracknumber"), nullptr);
    EXPECT_EQ(file_info_const_impl::well_known_meta_name("tRACKNUMBER"), nullptr);
    EXPECT_NE(file_info_const_impl::well_known_info_name("tool"), nullptr);
    EXPECT_EQ(file_info_const_impl::well_known_info_name("Tool"), nullptr);
}

TEST(FileInfoConstDeathTest, ChangesEndInTheFatalCheck) {
    file_info_const_impl compact(record_with_fields(2));
    // EXPECT_DEATH runs the statement in a child process and matches its error output, so the
    // record in this process stays usable for the next check.
    EXPECT_DEATH(compact.set_duration(1), "file_info_readonly::verboten");
    EXPECT_DEATH(compact.replace_meta_field("a", "b"), "file_info_readonly::verboten");
    EXPECT_DEATH(compact.copy_meta_fields_from(file_info_impl()), "file_info_readonly::verboten");
}

// ---- Empty info record ----

TEST(NoInfo, ReadsAsEmpty) {
    EXPECT_EQ(tlyn::noInfo.get_duration(), 0.0);
    EXPECT_EQ(tlyn::noInfo.find_meta_field("artist"), field_not_found);
    EXPECT_EQ(tlyn::noInfo.find_info_field("codec"), field_not_found);
    EXPECT_EQ(tlyn::noInfo.count_meta_fields(), 0u);
    EXPECT_EQ(tlyn::noInfo.load_replaygain(), replaygain_record{});
}

// Searches and counts have a valid answer on an empty record, but no index is valid, so reading a
// name by index is fatal like a write. Copying in another empty record is fatal too.
TEST(NoInfoDeathTest, SettersAndIndexedReadsEndInTheFatalCheck) {
    EXPECT_DEATH(tlyn::noInfo.set_duration(1), "TLYN_BugCheck: tlyn::noInfo_t::verboten");
    EXPECT_DEATH(tlyn::noInfo.meta_field_name_at(0), "TLYN_BugCheck: tlyn::noInfo_t::verboten");
    EXPECT_DEATH(tlyn::noInfo.copy_from(file_info_impl()), "TLYN_BugCheck: tlyn::noInfo_t::verboten");
}

// ---- Merging records ----

TEST(MergeMissingFrom, FillsOnlyWhatTheTargetLacks) {
    file_info_impl target, source;
    target.append_meta_field("Artist", "Mine");
    source.append_meta_field("ARTIST", "Theirs 1");
    source.append_meta_value(0, "Theirs 2");
    const std::size_t album = source.append_meta_field("Album", "a");
    source.append_meta_value(album, "b");
    source.append_meta_value(album, "c");
    target.append_info_field("codec", "MP3");
    source.append_info_field("CODEC", "FLAC");
    source.append_info_field("bitrate", "900");
    source.set_duration(200.5);

    // Names match without regard to case, so "Artist" keeps its single value and gains neither of
    // the source's two. A missing field arrives with all its values, and a missing info field goes
    // to the end.
    merge_missing_from(target, source);
    EXPECT_EQ(target.get_duration(), 200.5);
    EXPECT_EQ(meta_values(target, "artist"), (std::vector<std::string>{"Mine"}));
    EXPECT_EQ(meta_values(target, "album"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(info_names(target), (std::vector<std::string>{"codec=MP3", "bitrate=900"}));

    // A duration already set wins over the source: 10 stays although the source has 200.5.
    file_info_impl keeps;
    keeps.set_duration(10);
    merge_missing_from(keeps, source);
    EXPECT_EQ(keeps.get_duration(), 10);
}

// The four gain and peak values merge one by one, not as a block: the track gain stays at -2, the
// album gain and track peak are filled in, and the album peak stays unset because neither side has
// it.
TEST(MergeMissingFrom, TakesOnlyUnsetReplayGainValues) {
    file_info_impl target, source;
    replaygain_record mine, theirs;
    mine.track_gain = -2;
    theirs.track_gain = -7;
    theirs.album_gain = -6;
    theirs.track_peak = 0.9f;
    target.store_replaygain(mine);
    source.store_replaygain(theirs);
    merge_missing_from(target, source);
    const replaygain_record merged = target.load_replaygain();
    EXPECT_EQ(merged.track_gain, -2);
    EXPECT_EQ(merged.album_gain, -6);
    EXPECT_EQ(merged.track_peak, 0.9f);
    EXPECT_FALSE(merged.is_album_peak_set());
}

TEST(OverwriteInfoFieldsFrom, OverwrittenFieldsMoveBehindTheUntouchedOnes) {
    file_info_impl target, source;
    target.append_info_field("codec", "FLAC");
    target.append_info_field("bitrate", "900");
    target.append_info_field("channels", "2");
    target.append_meta_field("title", "T");
    source.append_info_field("bitrate", "320");
    overwrite_info_fields_from(target, source);
    // The order is part of the result: "bitrate" leaves the middle and returns last with 320,
    // while the other two keep their relative order.
    EXPECT_EQ(info_names(target), (std::vector<std::string>{"codec=FLAC", "channels=2", "bitrate=320"}));
    EXPECT_EQ(target.count_meta_fields(), 1u);
}

TEST(InfoMergeFilter, ReplacesHeldFieldsAndSetValuesOnly) {
    file_info_impl held;
    held.append_meta_field("title", "New title");
    replaygain_record rg;
    rg.track_gain = 1.5f;
    held.store_replaygain(rg);
    service_ptr_t<file_info_filter> filter = info_merge_filter_create(held);
    // Changing the record after creation must not reach the filter, which works from the contents
    // it was given at creation.
    held.replace_meta_field("title", "changed after creation");

    file_info_impl target;
    target.append_meta_field("artist", "A");
    target.append_meta_field("TITLE", "Old");
    target.set_duration(12);
    replaygain_record old;
    old.track_gain = -4;
    old.album_gain = -5;
    target.store_replaygain(old);
    // The first argument is null and the second is empty, so the filter must get its result from
    // the held record and the target alone.
    EXPECT_TRUE(filter->apply_filter(nullptr, {}, target));
    EXPECT_EQ(meta_values(target, "artist"), (std::vector<std::string>{"A"}));
    EXPECT_EQ(meta_values(target, "title"), (std::vector<std::string>{"New title"}));
    EXPECT_EQ(target.get_duration(), 12);
    // The held record sets only the track gain, so 1.5 replaces -4 while the album gain of -5
    // survives. The duration of 12 stays for the same reason.
    EXPECT_EQ(target.load_replaygain().track_gain, 1.5f);
    EXPECT_EQ(target.load_replaygain().album_gain, -5);
}

// ---- Sort keys and services by GUID ----

const GUID key = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

class keyed_v1 : public service_sort_key_source {
public:
    GUID get_sort_key() override { return key; }
};
class keyed_v2 : public service_sort_key_source_v2 {
public:
    void reserved_3() override {}
    void reserved_4() override {}
    GUID get_sort_key() override { return key; }
};
// Derives from a sort key interface but names service_base as its interface, so a query does not
// find the sort key. The expected result is then the zero GUID, even though get_sort_key would
// return a real one.
class unkeyed : public service_sort_key_source_v2 {
public:
    using t_interface = service_base;
    using t_interface_parent = service_base;
    void reserved_3() override {}
    void reserved_4() override {}
    GUID get_sort_key() override { return key; }
};

TEST(ServiceSortKey, AsksEitherInterfaceElseZero) {
    service_ptr_t<service_sort_key_source> a = new service_impl_t<keyed_v1>();
    service_ptr_t<service_sort_key_source_v2> b = new service_impl_t<keyed_v2>();
    EXPECT_EQ(service_sort_key(*a), key);
    EXPECT_EQ(service_sort_key(*b), key);
    service_impl_t<unkeyed> none;
    // The object is a local variable, so this reference keeps the count above zero when the helper
    // takes and drops one of its own.
    none.add_ref();
    EXPECT_EQ(service_sort_key(none), zcl::guid_null);
}

// Counts its calls in an integer owned by the test, which must outlive any call made through the
// service.
class command : public guid_command_service {
public:
    command(const GUID& id, int* calls) : m_id(id), m_calls(calls) {}
    GUID get_guid() override { return m_id; }
    void reserved_4() override {}
    void reserved_5() override {}
    void reserved_6() override {}
    void reserved_7() override {}
    bool call(const void* argument) override {
        ++*m_calls;
        // The result shows whether the argument arrived, so a true return proves the pointer was
        // passed through.
        return argument != nullptr;
    }

private:
    GUID m_id;
    int* m_calls;
};

TEST(ServiceCallByGuid, CallsTheServiceWithThatGuidOnly) {
    tam_testing::scoped_test_core_api registry;
    int first = 0, second = 0;
    GUID other = key;
    other.Data4[7] ^= 1; // differs in the last byte only
    // The near match is registered first, with a last byte of 11 instead of 10. A lookup that took
    // the first service or compared only part of the GUID would raise the wrong counter.
    registry.add<guid_command_service>(new service_impl_t<command>(other, &first));
    registry.add<guid_command_service>(new service_impl_t<command>(key, &second));
    int argument = 0;
    EXPECT_TRUE(service_call_by_guid(key, &argument));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    GUID unknown = key;
    unknown.Data1 = 0;
    // The argument is still non-null, so false here can only come from the failed lookup.
    EXPECT_FALSE(service_call_by_guid(unknown, &argument));
    service_ptr found;
    EXPECT_TRUE(service_find_by_guid(guid_command_service::class_guid, other, found));
}

// ---- Previous or restart ----

using tam_testing::recording_playback;

// The limit itself does not count: 5.0 still goes to the previous track and 5.1 seeks to the
// start. The last two cases are far past it, but each lacks one of the other two conditions.
TEST(PreviousOrRestart, RestartsOnlyAfterFiveSecondsOfSeekablePlay) {
    struct {
        bool playing, seekable;
        double position;
        const char* call;
    } cases[] = {
        {true, true, 5.0, "start 3"},
        {true, true, 5.1, "seek 0"},
        {false, true, 30, "start 3"},
        {true, false, 30, "start 3"},
    };
    for (const auto& c : cases) {
        // A new recorder for each case starts with an empty log, so the exact comparison also
        // shows that no second command was sent.
        service_impl_single_t<recording_playback> playback;
        playback.playing = c.playing;
        playback.seekable = c.seekable;
        playback.position = c.position;
        playback.previous_or_restart();
        EXPECT_EQ(playback.calls, (std::vector<std::string>{c.call}));
    }
}

} // namespace
