// Track fields and info functions as scripts see them through a handle, and
// the display field providers ahead of them.
#include "player/metadb/metadb_display_fields.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/metadb/tests/support/metadb_test_env.h"
#include "player/titleformat/titleformat_compiler_impl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct field_case {
    const char* name;
    const char* path;
    std::function<void(file_info_impl&)> fill;
    const char* script;
    const char* expected;
};

void PrintTo(const field_case& c, std::ostream* os) {
    *os << c.name;
}

std::string format(const char* path, const file_info& info, const char* script,
                   tamberlyne_io::t_filestats2 stats = {}) {
    metadb_test::ensure_core();
    metadb_handle_ptr h = metadb_handle_create(playable_location(path, 3));
    zcl::stringLite out;
    metadb_handle_impl::from(h).format_title_record(
        {metadb_info_record_create(info, stats), nullptr, nullptr}, nullptr, out,
        titleformat_compile(script).get_ptr(), nullptr);
    return out.c_str();
}

class TrackFields : public testing::TestWithParam<field_case> {};

TEST_P(TrackFields, FormatAsExpected) {
    file_info_impl info;
    if (GetParam().fill) GetParam().fill(info);
    EXPECT_EQ(format(GetParam().path, info, GetParam().script), GetParam().expected);
}

const char* song = "file:///music/Some Album/song.flac";

INSTANTIATE_TEST_SUITE_P(
    Cases, TrackFields,
    testing::Values(
        field_case{"TrackNumberPadded", song,
                   [](file_info_impl& i) { i.append_meta_field("tracknumber", "3"); }, "%tracknumber%", "03"},
        field_case{"TrackNumberKeptWhenLong", song,
                   [](file_info_impl& i) { i.append_meta_field("tracknumber", "3/12"); }, "%tracknumber%",
                   "3/12"},
        field_case{"TrackNumberWidthGiven", song,
                   [](file_info_impl& i) { i.append_meta_field("tracknumber", "3"); }, "$tracknumber(4)",
                   "0003"},
        // A width from the script is capped, so a huge one neither fills
        // memory nor throws out of the run.
        field_case{"TrackNumberHugeWidthCapped", song,
                   [](file_info_impl& i) { i.append_meta_field("tracknumber", "3"); },
                   "$tracknumber(300000000)", "00000000000000000000000000000003"},
        field_case{"TrackNumberWidthBeyondSizeCapped", song,
                   [](file_info_impl& i) { i.append_meta_field("tracknumber", "3"); },
                   "$tracknumber(99999999999999999999999999)|x", "00000000000000000000000000000003|x"},
        field_case{"ChannelsSix", song, [](file_info_impl& i) { i.append_info_field("channels", "6"); },
                   "%channels%", "6ch"},
        field_case{"ChannelsStereo", song, [](file_info_impl& i) { i.append_info_field("channels", "2"); },
                   "%channels%", "stereo"},
        field_case{"ChannelsAbsentIsNotFound", song, nullptr, "[%channels%]|%channels%", "|N/A"},
        field_case{"CodecFromExtension", song, nullptr, "%codec%", "FLAC"},
        field_case{"CodecWithoutExtension", "file:///music/noext", nullptr, "%codec%", "?"},
        field_case{"TitleFromFileName", song, nullptr, "%title%", "song"},
        field_case{"ArtistFallsBackToAlbumArtist", song,
                   [](file_info_impl& i) { i.append_meta_field("album artist", "AA"); }, "%artist%", "AA"},
        field_case{"TrackArtistWhenDifferent", song,
                   [](file_info_impl& i) {
                       i.append_meta_field("artist", "A");
                       i.append_meta_field("album artist", "AA");
                   },
                   "%track artist%", "A"},
        field_case{"TrackArtistMissingWhenSame", song,
                   [](file_info_impl& i) {
                       i.append_meta_field("artist", "A");
                       i.append_meta_field("album artist", "A");
                   },
                   "%track artist%", "?"},
        field_case{"DiscNumberEmptyIsZero", song,
                   [](file_info_impl& i) { i.append_meta_field("discnumber", ""); }, "%discnumber%", "0"},
        field_case{"TotalTracksPadded", song,
                   [](file_info_impl& i) { i.append_meta_field("totaltracks", "7"); }, "%totaltracks%", "07"},
        field_case{"TechnicalFieldByDoubleUnderscore", song,
                   [](file_info_impl& i) { i.append_info_field("bitrate", "320"); },
                   "%__bitrate%|%__nothing%", "320|?"},
        field_case{"SingleUnderscoreIsNotATag", song,
                   [](file_info_impl& i) { i.append_meta_field("_foo", "x"); }, "%_foo%", "?"},
        field_case{"FieldNamesIgnoreCase", song,
                   [](file_info_impl& i) { i.append_meta_field("artist", "A"); }, "%ARTIST%", "A"},
        field_case{"MetaSecondValue", song,
                   [](file_info_impl& i) { i.append_meta_value(i.append_meta_field("artist", "A"), "B"); },
                   "$meta(artist,1)", "B"},
        field_case{"MetaNumOfUntagged", song, nullptr, "[$meta_num(artist)]|$meta_num(artist)", "|0"},
        field_case{"MetaSepWithLast", song,
                   [](file_info_impl& i) {
                       const std::size_t f = i.append_meta_field("artist", "A");
                       i.append_meta_value(f, "B");
                       i.append_meta_value(f, "C");
                   },
                   "$meta_sep(artist,+,&)", "A+B&C"},
        field_case{"YearFromDate", song, [](file_info_impl& i) { i.append_meta_field("date", "1999-05-01"); },
                   "%year%", "1999"},
        field_case{"DirectoryName", song, nullptr, "%directoryname%", "Some Album"},
        field_case{"FilenameSort", song, nullptr, "%filename_sort%", "song|0000000003"},
        field_case{"LocalPathShownWithoutScheme", song, nullptr, "%path%|%_path%",
                   "/music/Some Album/song.flac|/music/Some Album/song.flac"},
        field_case{"PathSortUsesDisplayForm", song, nullptr, "%path_sort%",
                   "/music/Some Album/song.flac|0000000003"},
        field_case{"RawPathKeepsTheScheme", song, nullptr, "%_path_raw%",
                   "file:///music/Some Album/song.flac"},
        field_case{"FileNameWithAndWithoutExtension", song, nullptr, "%filename_ext%|%_filename%",
                   "song.flac|song"},
        field_case{"FileAtTheRootHasNoFolder", "file:///song.flac", nullptr, "%directoryname%|%directory%",
                   "?|?"},
        field_case{"TitleFallsBackToDisplayPathWhenTheNameIsAllExtension", "file:///music/.hidden", nullptr,
                   "%title%", "/music/.hidden"},
        field_case{"UnclaimedPathShownAsStored", "zzz://host/dir/tune.mod?x=1", nullptr,
                   "%path%|%filename_ext%|%title%", "zzz://host/dir/tune.mod?x=1|tune.mod|tune"},
        field_case{"UnclaimedPathHasNoFolder", "zzz://host/dir/tune.mod", nullptr, "%directoryname%", "?"},
        field_case{"EmptyPath", "", nullptr, "%path%|%title%", "n/a|untitled"},
        field_case{"LengthNeedsPositiveLength", song, [](file_info_impl& i) { i.set_duration(125.4); },
                   "%length%|%length_seconds%", "2:05|125"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DisplayFields, FileStatisticsComeFromTheRecord) {
    file_info_impl info;
    tamberlyne_io::t_filestats2 stats;
    stats.m_size = 12345;
    EXPECT_EQ(format(song, info, "%filesize%|%FILESIZE%|%file_attributes%|[%_timestamp%]", stats),
              "12345|12345||");
}

TEST(DisplayFields, VersionField) {
    file_info_impl info;
    EXPECT_EQ(format(song, info, "%_tamberlyne_version%"), "tamberlyne v2.25.10");
}

class rating_provider : public metadb_display_field_provider {
public:
    uint32_t get_field_count() override { return 1; }
    void get_field_name(uint32_t, zcl::string_base& out) override { out.set_bounded("rating"); }
    bool process_field(uint32_t, metadb_handle*, titleformat_text_out* out) override {
        out->write(titleformat_inputtypes::unknown, value());
        return true;
    }
    virtual const char* value() = 0;
};
class rating_first : public rating_provider {
    const char* value() override { return "first"; }
};
class rating_second : public rating_provider {
    const char* value() override { return "second"; }
};
service_factory_single_t<rating_first, metadb_display_field_provider> g_first;
service_factory_single_t<rating_second, metadb_display_field_provider> g_second;

TEST(DisplayFields, LaterProviderOfTheSameNameWins) {
    metadb_test::ensure_core();
    metadb2::display_fields_reset();
    // Which of the two the registry enumerates later decides.
    service_enum_t<metadb_display_field_provider> e;
    service_ptr_t<metadb_display_field_provider> p, last_rating;
    while (e.next(p)) {
        zcl::stringLite name;
        p->get_field_name(0, name);
        if (std::string(name.c_str()) == "rating") last_rating = p;
    }
    ASSERT_TRUE(last_rating.is_valid());
    struct capture final : titleformat_text_out {
        std::string text;
        void write(const GUID&, const char* t, std::size_t n) override { text.append(t, ::strnlen(t, n)); }
    } expected;
    last_rating->process_field(0, nullptr, &expected);
    file_info_impl info;
    EXPECT_EQ(format(song, info, "%rating%"), expected.text);
}

// A name longer than 63 bytes, in mixed case.
class notes_provider : public metadb_display_field_provider {
public:
    uint32_t get_field_count() override { return 1; }
    void get_field_name(uint32_t, zcl::string_base& out) override {
        out.set_bounded("Listening_Notes_Written_Beside_This_Track_By_Whoever_Keeps_The_Library");
    }
    bool process_field(uint32_t, metadb_handle*, titleformat_text_out* out) override {
        out->write(titleformat_inputtypes::unknown, "noted");
        return true;
    }
};
service_factory_single_t<notes_provider, metadb_display_field_provider> g_notes;

TEST(DisplayFields, ProviderNamesMatchInAnyCaseAndAtAnyLength) {
    metadb_test::ensure_core();
    metadb2::display_fields_reset();
    file_info_impl info;
    EXPECT_EQ(
        format(song, info,
               "%listening_notes_written_beside_this_track_by_whoever_keeps_the_library%|"
               "%LISTENING_NOTES_WRITTEN_BESIDE_THIS_TRACK_BY_WHOEVER_KEEPS_THE_LIBRARY%|"
               "%Listening_Notes_Written_Beside_This_Track_By_Whoever_Keeps_The_Librar%|%Listening_Notes%"),
        "noted|noted|?|?");
}

} // namespace

namespace {

// Threads that format at once while the registry is rebuilt all see the
// providers' fields.
TEST(DisplayFields, ConcurrentFormattingAcrossARebuildSeesTheProviders) {
    metadb_test::ensure_core();
    file_info_impl info;
    tamberlyne_io::t_filestats2 stats;
    stats.m_size = 42;
    auto script = titleformat_compile("%filesize%|%_tamberlyne_version%");
    metadb_handle_ptr h = metadb_handle_create(playable_location(song, 0));
    const metadb_v2_rec_t record{metadb_info_record_create(info, stats), nullptr, nullptr};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            zcl::stringLite out;
            for (int i = 0; i < 200; ++i) {
                metadb_handle_impl::from(h).format_title_record(record, nullptr, out, script.get_ptr(),
                                                                nullptr);
                if (std::string(out.c_str()) != "42|tamberlyne v2.25.10") ++wrong;
            }
        });
    for (int i = 0; i < 20; ++i)
        metadb2::display_fields_reset();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
