// Track fields and info functions as scripts see them through a handle, and
// the display field providers ahead of them.
#include "foundation/zcl/format.h"
#include "player/metadb/metadb_display_fields.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/metadb/tests/support/metadb_test_env.h"
#include "player/titleformat/titleformat_compiler_impl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// One row of the table: the script is run on a track at path whose info was filled by fill, and
// has to give expected. A null fill leaves the info empty. The name becomes part of the test's
// name, so it must be unique and made of letters, digits and underscores.
struct field_case {
    const char* name;
    const char* path;
    std::function<void(file_info_impl&)> fill;
    const char* script;
    const char* expected;
};

// GoogleTest finds this by the namespace of its argument, so it has to stay beside field_case.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const field_case& c, std::ostream* os) {
    *os << c.name;
}

// Formats with a record handed in directly, so the result does not depend on what the track
// database holds for the path. There is no caller's hook, which leaves the display field providers
// and the track's own fields to answer.
std::string format_record(const char* path, const metadb_info_container::ptr& record, const char* script) {
    metadb_test::ensure_core();
    // Every case runs on subsong 3. The sort fields end in that number, which is where
    // "0000000003" in the table comes from.
    metadb_handle_ptr h = metadb_handle_create(playable_location(path, 3));
    zcl::stringLite out;
    // The compiled script is a temporary that lives until the end of this statement, so the plain
    // pointer is good for the whole call.
    metadb_handle_impl::from(h).format_title_record({record, nullptr, nullptr}, nullptr, out,
                                                    titleformat_compile(script).get_ptr(), nullptr);
    return out.c_str();
}

std::string format(const char* path, const file_info& info, const char* script,
                   tamberlyne_io::t_filestats2 stats = {}) {
    return format_record(path, metadb_info_record_create(info, stats), script);
}

// The same info as the store reads it back: a blob under a read-only info.
std::string format_stored(const char* path, const file_info& info, const char* script) {
    // Writes the info to a blob and loads it into a stored record. The blob stays alive until the
    // formatting is done, since both happen before this function returns.
    std::vector<uint8_t> blob;
    metadb_info_blob_write(info, blob);
    service_ptr_t<metadb_info_record_stored> record(new service_impl_t<metadb_info_record_stored>());
    EXPECT_TRUE(record->load_blob(blob.data(), blob.size()));
    return format_record(path, record, script);
}

class TrackFields : public testing::TestWithParam<field_case> {};

// Each case runs twice, on a record made from the info and on one loaded from a blob, and both
// have to give the same text. A failure marked "stored" concerns the second kind.
TEST_P(TrackFields, FormatAsExpected) {
    file_info_impl info;
    if (GetParam().fill) GetParam().fill(info);
    EXPECT_EQ(format(GetParam().path, info, GetParam().script), GetParam().expected);
    EXPECT_EQ(format_stored(GetParam().path, info, GetParam().script), GetParam().expected) << "stored";
}

// The default path of the cases. Its folder name, file name and extension are what fields such as
// %directoryname%, %title% and %codec% fall back to when the info is empty.
const char* song = "file:///music/Some Album/song.flac";

// How to read the scripts: a part in square brackets disappears when the field in it is not found,
// while a missing field outside brackets prints a placeholder, mostly "?". So
// "[%channels%]|%channels%" on an empty info gives "|N/A": nothing before the bar and the
// placeholder after it.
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
        field_case{"AlbumArtistFallsBackToArtistThenComposer", song,
                   [](file_info_impl& i) { i.append_meta_field("composer", "C"); },
                   "%Album Artist%|[%album artist% - ]%title%", "C|C - song"},
        field_case{"AlbumArtistMissingEverywhere", song, nullptr, "[%album artist% - ]%title%|%album artist%",
                   "song|?"},
        field_case{"AlbumFallsBackToVenue", song,
                   [](file_info_impl& i) { i.append_meta_field("venue", "V"); }, "%album%", "V"},
        // Spelled apart, the track and disc numbers are the tags as written:
        // no padding, and no "0" for an empty disc.
        field_case{"TrackNumberSpelledApartIsTheTag", song,
                   [](file_info_impl& i) { i.append_meta_field("track", "3"); },
                   "%track number%|%tracknumber%", "3|03"},
        field_case{"DiscNumberSpelledApartIsTheTag", song,
                   [](file_info_impl& i) { i.append_meta_field("disc", "2"); },
                   "%DISC NUMBER%|[%disc number2%]", "2|"},
        field_case{"SeveralValuesJoined", song,
                   [](file_info_impl& i) {
                       // Three values, the middle one empty. It is kept when they are joined, so
                       // both separators stay: "A, , C".
                       const std::size_t f = i.append_meta_field("title", "A");
                       i.append_meta_value(f, "");
                       i.append_meta_value(f, "C");
                       // append_meta_field returns the index of the new field, which the outer
                       // call uses to add a second value to it.
                       i.append_meta_value(i.append_meta_field("genre", "G1"), "G2");
                   },
                   "%title%|%genre%|%album artist%", "A, , C|G1, G2|?"},
        field_case{"EmptyValueIsFound", song, [](file_info_impl& i) { i.append_meta_field("genre", ""); },
                   "[x%genre%y]|%genre%|$meta_num(genre)", "xy||1"},
        field_case{"TrackArtistWhenDifferent", song,
                   [](file_info_impl& i) {
                       // The track artist is shown because "A" differs from the album artist "AA".
                       // The next case has the same name in both fields, and there %track artist%
                       // counts as missing.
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
                       // With three values both separators are used: "+" between the first two and
                       // "&" before the last, giving "A+B&C".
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
                   "%length%|%length_seconds%", "2:05|125"},
        field_case{"LengthMissing", song, nullptr, "[%length%]|%length%|%_length%", "|?|?"}),
    [](const auto& p) { return std::string(p.param.name); });

// A duration in seconds and the text %length% has to show for it.
struct length_case {
    double seconds;
    const char* text;
};

void PrintTo(const length_case& c, std::ostream* os) {
    *os << c.seconds;
}

class TrackLength : public testing::TestWithParam<length_case> {};

// Rounding comes first, then the split into units: 59.49 shows "0:59", while 59.5 becomes 60 and
// shows "1:00". A length of 0.4 rounds to zero but is still positive, so it shows "0:00" and not
// the "?" of a missing length. For larger units, 694861 is 604800 + 86400 + 3600 + 60 + 1, which
// gives "1wk 1d 1:01:01".
TEST_P(TrackLength, ShowsWholeSecondsWithLargerUnitsAsNeeded) {
    file_info_impl info;
    info.set_duration(GetParam().seconds);
    EXPECT_EQ(format(song, info, "%length%"), GetParam().text);
    EXPECT_EQ(format_stored(song, info, "%length%"), GetParam().text) << "stored";
}

// The rows sit on both sides of each change of unit, such as 3599 and 3600 or 86399 and 86400. The
// last one is 2 to the power of 53, up to which a double holds every whole number exactly.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrackLength,
    testing::Values(length_case{0.4, "0:00"}, length_case{0.5, "0:01"}, length_case{59.49, "0:59"},
                    length_case{59.5, "1:00"}, length_case{599, "9:59"}, length_case{600, "10:00"},
                    length_case{3599, "59:59"}, length_case{3600, "1:00:00"}, length_case{36000, "10:00:00"},
                    length_case{86399, "23:59:59"}, length_case{86400, "1d 0:00:00"},
                    length_case{90061, "1d 1:01:01"}, length_case{604799, "6d 23:59:59"},
                    length_case{604800, "1wk 0d 0:00:00"}, length_case{694861, "1wk 1d 1:01:01"},
                    length_case{1e12, "1653439wk 1d 1:46:40"},
                    length_case{9007199254740992.0, "14892855910wk 4d 7:36:32"}),
    [](const auto& p) {
        // Builds the test's name from the expected text, with an underscore for anything but
        // letters and digits: "1d 0:00:00" becomes "Shows_1d_0_00_00". Names have to be unique, so
        // two rows must not have the same text.
        std::string name = "Shows_";
        for (const char* c = p.param.text; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// Every length of the first two days and a wide stride beyond reads as the
// general time formatter writes it.
TEST(TrackLength, AgreesWithTheTimeFormatter) {
    // Compiled once and used for every length below, since the loops make more than 170000 runs.
    const auto script = titleformat_compile("%length%");
    metadb_test::ensure_core();
    metadb_handle_ptr h = metadb_handle_create(playable_location(song, 0));
    zcl::stringLite out;
    // Returns nothing, as ASSERT_STREQ requires. A failed check leaves this lambda, and the loops
    // go on with the next length.
    const auto check = [&](uint64_t s) {
        file_info_impl info;
        info.set_duration(double(s));
        metadb_handle_impl::from(h).format_title_record(
            {metadb_info_record_create(info, tamberlyne_io::t_filestats2{}), nullptr, nullptr}, nullptr, out,
            script.get_ptr(), nullptr);
        // Zero is the one exception: a track with length 0 has no length to show and gives "?",
        // whatever the formatter writes for it.
        ASSERT_STREQ(out.c_str(), s == 0 ? "?" : zcl::format_time_span(s).c_str()) << s;
    };
    // Covers 0 to 172799, so each change of second, minute, hour and the first day is seen.
    for (uint64_t s = 0; s < 2 * 86400; ++s)
        check(s);
    // Goes from 172800 to 518407, then 1555228 and so on, roughly three times as far with each
    // step. It stops below 2 to the power of 50, where the conversion to double is still exact.
    for (uint64_t s = 2 * 86400; s < (uint64_t(1) << 50); s = s * 3 + 7)
        check(s);
}

TEST(DisplayFields, FileStatisticsComeFromTheRecord) {
    file_info_impl info;
    tamberlyne_io::t_filestats2 stats;
    // The other statistics stay at their defaults. The file attributes then print as empty text
    // without a placeholder, and the bracketed timestamp disappears, so the expected text ends in
    // two bars.
    stats.m_size = 12345;
    EXPECT_EQ(format(song, info, "%filesize%|%FILESIZE%|%file_attributes%|[%_timestamp%]", stats),
              "12345|12345||");
}

TEST(DisplayFields, VersionField) {
    file_info_impl info;
    // The concurrent formatting test at the end expects the same version text, so both have to
    // change together.
    EXPECT_EQ(format(song, info, "%_tamberlyne_version%"), "tamberlyne v2.25.10");
}

// Two providers derive from this and claim the same field name with different values, so the
// output tells which one answered.
class rating_provider : public metadb_display_field_provider {
public:
    uint32_t get_field_count() override { return 1; }
    void get_field_name(uint32_t, zcl::string_base& out) override { out.set_bounded("rating"); }
    // Does not look at the handle, so the test below can call it with a null one to learn the
    // expected text.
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
// These objects register their providers when the program starts, so %rating% has two candidates
// in every test of this program, not just in the one below.
service_factory_single_t<rating_first, metadb_display_field_provider> g_first;
service_factory_single_t<rating_second, metadb_display_field_provider> g_second;

TEST(DisplayFields, LaterProviderOfTheSameNameWins) {
    metadb_test::ensure_core();
    // Has the registry of fields rebuilt, so that it reflects the providers as they are enumerated
    // now.
    metadb2::display_fields_reset();
    // Which of the two the registry enumerates later decides.
    service_enum_t<metadb_display_field_provider> e;
    // last_rating is overwritten at each match and ends up with the provider enumerated last. The
    // test thus works out the winner itself and does not rely on the order in which the two
    // factories were registered.
    service_ptr_t<metadb_display_field_provider> p, last_rating;
    while (e.next(p)) {
        zcl::stringLite name;
        // Looking at field 0 is enough, as each rating provider has exactly one field.
        p->get_field_name(0, name);
        if (std::string(name.c_str()) == "rating") last_rating = p;
    }
    ASSERT_TRUE(last_rating.is_valid());
    struct capture final : titleformat_text_out {
        std::string text;
        // The count is an upper limit: the text ends at its terminating zero or after n bytes,
        // whichever comes first.
        void write(const GUID&, const char* t, std::size_t n) override { text.append(t, ::strnlen(t, n)); }
    } expected;
    last_rating->process_field(0, nullptr, &expected);
    file_info_impl info;
    EXPECT_EQ(format(song, info, "%rating%"), expected.text);
}

// Every standard field reads the same however its name is cased: written
// as the track fields spell it, a script hands their own copy of the name,
// and spelled otherwise it is looked up by its text.
TEST(TrackFieldNames, EverySpellingOfAStandardFieldReadsTheSame) {
    // The info is filled so that every name in the list below has something to show. A field that
    // is missing would be empty in all spellings, and comparing them would prove nothing.
    file_info_impl info;
    info.append_meta_field("title", "Song");
    info.append_meta_field("album artist", "Band");
    info.append_meta_field("artist", "Singer");
    // There is no album tag, so %album% takes its value from the venue.
    info.append_meta_field("venue", "Hall");
    info.append_meta_field("track", "4");
    info.append_meta_field("discnumber", "2");
    info.append_meta_field("totaltracks", "9");
    info.append_meta_field("date", "1999-02-03");
    info.append_info_field("channels", "2");
    info.append_info_field("bitrate", "320");
    info.append_info_field("samplerate", "44100");
    info.append_info_field("codec", "FLAC");
    info.append_info_field("codec_profile", "CBR");
    // Together with the sample rate of 44100 this makes a whole number of samples: 3725.25 * 44100
    // = 164283525.
    info.set_duration(3725.25);
    // All four values are set because the list asks for each gain and peak by name.
    replaygain_record gain;
    gain.album_gain = -3.5f;
    gain.track_gain = 1.25f;
    gain.album_peak = 0.9f;
    gain.track_peak = 0.5f;
    info.store_replaygain(gain);
    const char* names[] = {"codec", "filename", "_filename", "filename_ext", "_filename_ext", "filename_sort",
                           "path", "_path", "path_sort", "directoryname", "_directoryname", "directory",
                           "subsong", "_subsong", "channels", "channel_mask", "bitrate", "samplerate",
                           "codec_profile", "codec_long", "length", "_length", "length_ex", "_length_ex",
                           "length_seconds", "_length_seconds", "length_seconds_fp", "_length_seconds_fp",
                           "length_samples", "_length_samples", "_path_raw", "title", "tracknumber", "track",
                           "discnumber", "disc", "totaltracks", "replaygain_album_gain",
                           "__replaygain_album_gain", "replaygain_track_gain", "__replaygain_track_gain",
                           "replaygain_album_peak", "__replaygain_album_peak", "replaygain_track_peak",
                           "__replaygain_track_peak", "replaygain_album_peak_db", "replaygain_track_peak_db",
                           "year", "album", "artist", "album artist", "track artist", "track number",
                           "disc number"};
    for (const char* name : names) {
        std::string upper = name, mixed = name;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // For a name that begins with an underscore this changes nothing, so there the upper-case
        // form is the one that tests a different spelling.
        mixed[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[0])));
        // The brackets turn a field that is not found into empty text, which the check on
        // as_written then catches.
        const std::string exact = std::string("[") + "%" + name + "%]";
        const std::string as_written = format(song, info, exact.c_str());
        EXPECT_NE(as_written, "") << name;
        EXPECT_EQ(format(song, info, ("[%" + upper + "%]").c_str()), as_written) << name;
        EXPECT_EQ(format(song, info, ("[%" + mixed + "%]").c_str()), as_written) << name;
        // The upper-case spelling is also tried on a record loaded from a blob, and has to match
        // the text from the record made directly from the info.
        EXPECT_EQ(format_stored(song, info, ("[%" + upper + "%]").c_str()), as_written) << name;
    }
}

// A caller's hook that answers %title%, %filesize% and $shout(x), and
// declines everything else.
class caller_hook final : public titleformat_hook {
public:
    // Returning false declines the field, and the next in line is asked. The length is an upper
    // limit for the name, which may end sooner at a zero byte. The comparison here respects case,
    // so the script has to spell the two names in lower case.
    bool process_field(titleformat_text_out* out, const char* name, std::size_t length, bool& found) override {
        const std::string field(name, ::strnlen(name, length));
        if (field != "title" && field != "filesize") return false;
        out->write(titleformat_inputtypes::meta, ("caller's " + field).c_str());
        found = true;
        return true;
    }
    bool process_function(titleformat_text_out* out, const char* name, std::size_t length,
                          titleformat_hook_function_params* params, bool& found) override {
        // A call with any number of parameters other than one is declined, just like an unknown
        // function name.
        if (std::string(name, ::strnlen(name, length)) != "shout" || params->get_param_count() != 1) return false;
        const char* text = nullptr;
        std::size_t size = 0;
        params->get_param(0, text, size);
        // The parameter arrives as a pointer and a size, so the string is built from both and does
        // not count on a terminating zero.
        std::string loud(text, size);
        for (char& c : loud)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out->write(titleformat_inputtypes::unknown, loud.c_str());
        found = true;
        return true;
    }
};

// A handle asks the caller's hook first, then the display field providers,
// then the track's own fields, for fields and functions alike; what one
// declines the next one answers.
TEST(DisplayFields, TheCallersHookComesBeforeProvidersAndTrackFields) {
    metadb_test::ensure_core();
    file_info_impl info;
    info.append_meta_field("title", "Song");
    info.append_meta_field("artist", "Band");
    tamberlyne_io::t_filestats2 stats;
    stats.m_size = 77;
    const metadb_v2_rec_t record{metadb_info_record_create(info, stats), nullptr, nullptr};
    metadb_handle_ptr h = metadb_handle_create(playable_location(song, 0));
    // Runs the same script on the same record each time, so the two results below differ by
    // nothing but the hook.
    const auto run = [&](titleformat_hook* hook) {
        zcl::stringLite out;
        metadb_handle_impl::from(h).format_title_record(
            record, hook, out,
            titleformat_compile("%title%|%filesize%|%artist%|$shout(%artist%)|$meta(title)|%nothing%").get_ptr(),
            nullptr);
        return std::string(out.c_str());
    };
    caller_hook hook;
    // The caller answers the first two fields and $shout, whose parameter %artist% comes from the
    // track: "Band" turns into "BAND". $meta(title) is a function the caller declines, and it
    // reads the tag itself, so it gives "Song" and not the caller's title.
    EXPECT_EQ(run(&hook), "caller's title|caller's filesize|Band|BAND|Song|?");
    // Without a hook the file size comes from the record's statistics, and $shout is known to
    // nobody.
    EXPECT_EQ(run(nullptr), "Song|77|Band|[UNKNOWN FUNCTION]|Song|?");
}

// A name longer than 63 bytes, in mixed case.
class notes_provider : public metadb_display_field_provider {
public:
    uint32_t get_field_count() override { return 1; }
    void get_field_name(uint32_t, zcl::string_base& out) override {
        // The name has 70 characters, which is more than the 63 a short buffer would take.
        out.set_bounded("Listening_Notes_Written_Beside_This_Track_By_Whoever_Keeps_The_Library");
    }
    bool process_field(uint32_t, metadb_handle*, titleformat_text_out* out) override {
        out->write(titleformat_inputtypes::unknown, "noted");
        return true;
    }
};
service_factory_single_t<notes_provider, metadb_display_field_provider> g_notes;

// Besides two spellings of the full name, the script tries the name without its last letter and a
// short beginning of it. Both have to stay unknown. The first of these agrees with the real name
// far beyond 63 bytes, so a comparison cut off at that length would wrongly answer "noted".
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
    // Done before any thread starts, as are the handle, the record and the compiled script. The
    // threads share those three and each writes to a string of its own.
    metadb_test::ensure_core();
    file_info_impl info;
    tamberlyne_io::t_filestats2 stats;
    stats.m_size = 42;
    auto script = titleformat_compile("%filesize%|%_tamberlyne_version%");
    metadb_handle_ptr h = metadb_handle_create(playable_location(song, 0));
    const metadb_v2_rec_t record{metadb_info_record_create(info, stats), nullptr, nullptr};
    // The threads count wrong results here, and the test checks the sum once at the end. It is
    // atomic because several threads may add to it at the same time.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            zcl::stringLite out;
            // With four threads this makes 800 runs, while the main thread rebuilds the registry
            // 20 times. A run that met a half-built registry would print a placeholder and count
            // as wrong.
            for (int i = 0; i < 200; ++i) {
                metadb_handle_impl::from(h).format_title_record(record, nullptr, out, script.get_ptr(),
                                                                nullptr);
                if (std::string(out.c_str()) != "42|tamberlyne v2.25.10") ++wrong;
            }
        });
    for (int i = 0; i < 20; ++i)
        metadb2::display_fields_reset();
    // The threads hold references to the locals of this test, so they have to end before it
    // returns and before the count is read.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
