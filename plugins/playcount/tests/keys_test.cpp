// Track keys: the MD5 unit stream of each mapping against python3's hashlib
// over the same units, written out case by case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/services/md5_hasher.h"
#include "plugins/playcount/stats_keys.h"
#include "plugins/playcount/tests/support/playcount_test_env.h"
#include "sdk/metadb/file_info.h"
#include "sdk/testing/md5_oracle.h"
#include "sdk/testing/test_core_api.h"

namespace {

using playcount::key_variant;
using playcount_test::tags_t;
using tam_testing::md5_unit_part;

// An empty text is still a part of its own. The table expects T("") for a track number of 000,
// which strips to nothing, but no part at all where the number is left out.
md5_unit_part T(const char* text) {
    return md5_unit_part::text(text);
}
// No Unicode code point is as large as this unit, so a separator cannot be mistaken for a
// character of a value. It is defined ahead of the table because the rows copy it during start-up,
// and objects in one source file are initialised in order of definition.
const md5_unit_part SEP = md5_unit_part::unit(0xFFFFFFFF);
md5_unit_part U(uint32_t unit) {
    return md5_unit_part::unit(unit);
}

// One row: the input to a mapping and the units its key must be made of. The name also becomes
// part of the test's name, so it may hold only letters, digits and underscores and must not occur
// twice. The length is in seconds, and a negative one stands for a track without a known length.
struct key_case {
    const char* name;
    key_variant variant;
    tags_t tags;
    double length;
    const char* path;
    std::vector<md5_unit_part> units;
};

// GoogleTest finds this through the namespace of key_case, so it has to stay beside the type. A
// failing case then shows its name and not a dump of the struct's bytes.
void PrintTo(const key_case& c, std::ostream* os) {
    *os << c.name;
}

// Builds the info, then registers the hasher, then asks the mapping for the key. The core lives
// only for this call, so no key depends on services left over from an earlier one.
uint64_t key_of(key_variant variant, const tags_t& tags, double length, const char* path) {
    file_info_impl info;
    playcount_test::fill_info(info, tags, length);
    tam_testing::scoped_test_core_api core;
    core.add<md5_hasher>(service_ptr_t<md5_hasher>(new service_impl_t<md5_hasher_impl>()));
    service_impl_t<playcount::stats_mapping> mapping(variant);
    return mapping.hash_of_track(info, playable_location(path, 0));
}

// The path for rows in which the file name plays no part, since a title or a track number fills
// the last place in the stream.
const char* const music = "file:///music/a/song.flac";

// 200.5 seconds in 75ths, rounded half away from zero.
constexpr uint32_t length_units = 15038;

// For variant a, the units are artist, album, date, track number, disc number and title, with a
// separator between them. Missing artist, album or date still leave their separators, but a track
// number without an album, or a disc number of 1, goes together with its separator. A file name
// replaces a missing title. The length follows when artist or title is missing: 200.5 * 75 =
// 15037.5, rounded to 15038. Variant c puts the track number in the title's place, and variant b
// uses the second disc and track values.
const key_case key_cases[] = {
    {"TrackAndDiscWithLeadingZeros",
     key_variant::a,
     {{"artist", {"Band"}},
      {"album", {"Record"}},
      {"tracknumber", {"03"}},
      {"discnumber", {"01"}},
      {"title", {"Song"}}},
     200.5,
     music,
     {T("Band"), SEP, T("Record"), SEP, SEP, T("3"), SEP, T("Song")}},
    {"TrackAndDiscWithoutZeros",
     key_variant::a,
     {{"artist", {"Band"}},
      {"album", {"Record"}},
      {"tracknumber", {"3"}},
      {"discnumber", {"1"}},
      {"title", {"Song"}}},
     200.5,
     music,
     {T("Band"), SEP, T("Record"), SEP, SEP, T("3"), SEP, T("Song")}},
    {"SecondDiscCounts",
     key_variant::a,
     {{"artist", {"Band"}},
      {"album", {"Record"}},
      {"tracknumber", {"3"}},
      {"discnumber", {"2"}},
      {"title", {"Song"}}},
     200.5,
     music,
     {T("Band"), SEP, T("Record"), SEP, SEP, T("3"), SEP, T("2"), SEP, T("Song")}},
    {"TrackZerosStripToEmpty",
     key_variant::a,
     {{"artist", {"Band"}}, {"album", {"Record"}}, {"tracknumber", {"000"}}, {"title", {"Song"}}},
     200.5,
     music,
     {T("Band"), SEP, T("Record"), SEP, SEP, T(""), SEP, T("Song")}},
    {"TrackNumberWithoutAlbumIsLeftOut",
     key_variant::a,
     {{"artist", {"Band"}}, {"tracknumber", {"3"}}, {"title", {"Song"}}},
     200.5,
     music,
     {T("Band"), SEP, SEP, SEP, T("Song")}},
    {"NoArtistButTitleAddsLength",
     key_variant::a,
     {{"date", {"1999"}}, {"title", {"Song"}}},
     200.5,
     music,
     {SEP, SEP, T("1999"), SEP, T("Song"), U(length_units)}},
    {"NoArtistAndNoLengthAddsZero",
     key_variant::a,
     {{"title", {"Song"}}},
     -1,
     music,
     {SEP, SEP, SEP, T("Song"), U(0)}},
    {"ComposerStandsInForArtist",
     key_variant::a,
     {{"composer", {"Writer"}}, {"performer", {"Player"}}, {"title", {"Song"}}},
     200.5,
     music,
     {T("Writer"), SEP, SEP, SEP, T("Song")}},
    {"AlbumArtistComesFirst",
     key_variant::a,
     {{"artist", {"Band"}}, {"album artist", {"Various"}}, {"title", {"Song"}}},
     200.5,
     music,
     {T("Various"), SEP, SEP, SEP, T("Song")}},
    {"NoTitleHashesTheFileName",
     key_variant::a,
     {{"artist", {"Band"}}},
     200.5,
     "file:///music/a/Song.flac",
     {T("Band"), SEP, SEP, SEP, T("Song.flac"), U(length_units)}},
    {"BackslashCutsTheFileName",
     key_variant::a,
     {{"artist", {"Band"}}},
     200.5,
     "C:\\Music\\Song.flac",
     {T("Band"), SEP, SEP, SEP, T("Song.flac"), U(length_units)}},
    {"BarCutsTheFileName",
     key_variant::a,
     {{"artist", {"Band"}}},
     200.5,
     "unpack://zip|/music/a.zip|Song.flac",
     {T("Band"), SEP, SEP, SEP, T("Song.flac"), U(length_units)}},
    {"ColonCutsTheFileName",
     key_variant::a,
     {{"artist", {"Band"}}},
     200.5,
     "cdda:Song.cda",
     {T("Band"), SEP, SEP, SEP, T("Song.cda"), U(length_units)}},
    {"FieldNamesInCapitalsCount",
     key_variant::a,
     {{"ARTIST", {"Band"}}, {"Album", {"Record"}}, {"TITLE", {"Song"}}},
     200.5,
     music,
     {T("Band"), SEP, T("Record"), SEP, SEP, T("Song")}},
    {"ValuesInCapitals",
     key_variant::a,
     {{"artist", {"THE BAND"}}, {"title", {"Song"}}},
     200.5,
     music,
     {T("the band"), SEP, SEP, SEP, T("song")}},
    {"ValuesInSmallLetters",
     key_variant::a,
     {{"artist", {"the band"}}, {"title", {"song"}}},
     200.5,
     music,
     {T("the band"), SEP, SEP, SEP, T("song")}},
    {"LatinOneCapitals",
     key_variant::a,
     {{"artist", {"\xC3\x89LAN \xC3\x98ST"}}, {"title", {"\xC3\x80 BIENT\xC3\x94T"}}},
     200.5,
     music,
     {T("\xC3\xA9lan \xC3\xB8st"), SEP, SEP, SEP, T("\xC3\xA0 bient\xC3\xB4t")}},
    {"EveryValueEndsWithItsZero",
     key_variant::a,
     {{"artist", {"One", "Two", "Three"}}, {"title", {"Song"}}},
     200.5,
     music,
     {T("One"), T("Two"), T("Three"), SEP, SEP, SEP, T("Song")}},
    {"InvalidByteEndsTheValueEarly",
     key_variant::a,
     {{"artist", {"Ba\xFFnd"}}, {"title", {"So\xC3ng"}}},
     200.5,
     music,
     {T("Ba"), SEP, SEP, SEP, T("So")}},
    {"VariantARepeatsNothing",
     key_variant::a,
     {{"artist", {"Band"}},
      {"album", {"Record"}},
      {"tracknumber", {"03", "07"}},
      {"discnumber", {"2", "3"}},
      {"title", {"Song"}}},
     200.5,
     music,
     {T("Band"), SEP, T("Record"), SEP, SEP, T("3"), SEP, T("2"), SEP, T("Song")}},
    {"VariantCRepeatsTheTrackNumberForTheTitle",
     key_variant::c,
     {{"artist", {"Band"}},
      {"album", {"Record"}},
      {"tracknumber", {"03", "07"}},
      {"discnumber", {"2", "3"}},
      {"title", {"Song"}}},
     200.5,
     music,
     {T("Band"), SEP, T("Record"), SEP, SEP, T("3"), SEP, T("2"), SEP, T("3")}},
    {"VariantCWithoutArtistAddsLength",
     key_variant::c,
     {{"album", {"Record"}}, {"tracknumber", {"5"}}, {"discnumber", {"1"}}},
     200.5,
     music,
     {SEP, T("Record"), SEP, SEP, T("5"), SEP, T("5"), U(length_units)}},
    {"VariantCWithoutTrackNumberHashesTheTitle",
     key_variant::c,
     {{"artist", {"Band"}}, {"album", {"Record"}}, {"title", {"Song"}}},
     200.5,
     music,
     {T("Band"), SEP, T("Record"), SEP, SEP, T("Song")}},
    {"VariantBTakesSecondValuesDiscFirst",
     key_variant::b,
     {{"artist", {"Band"}},
      {"album", {"Record"}},
      {"tracknumber", {"03", "07"}},
      {"discnumber", {"2", "3"}},
      {"title", {"Song"}}},
     200.5,
     music,
     {T("Band"), SEP, T("Record"), SEP, SEP, T("3"), SEP, T("7")}},
    {"VariantBOnOneTrackNumberHashesTheTitle",
     key_variant::b,
     {{"artist", {"Band"}}, {"album", {"Record"}}, {"tracknumber", {"03"}}, {"title", {"Song"}}},
     200.5,
     music,
     {T("Band"), SEP, T("Record"), SEP, SEP, T("Song")}},
    {"VariantBWithOneDiscNumberLeavesItOut",
     key_variant::b,
     {{"album", {"Record"}}, {"tracknumber", {"03", "007"}}, {"discnumber", {"2"}}},
     200.5,
     music,
     {SEP, T("Record"), SEP, SEP, T("7"), U(length_units)}},
};

// Holds no state: each case builds its own info, core and mapping inside key_of.
class TrackKey : public ::testing::TestWithParam<key_case> {};

// The expected key is worked out by python3 from the units written in the row, so a mistake in the
// C++ hasher or in the order of the units cannot cancel itself out.
TEST_P(TrackKey, EqualsTheReferenceOverTheUnits) {
    const key_case& c = GetParam();
    const uint64_t expected = tam_testing::python_md5_units_halves_xor(c.units);
    // A key of 0 means that the reference could not be computed. The assertion reports that cause
    // directly, before a comparison that would only show two different numbers.
    ASSERT_NE(expected, 0u) << "python3 gave no key";
    EXPECT_EQ(key_of(c.variant, c.tags, c.length, c.path), expected);
}

// The case's own name replaces the running number in the test name, so a single row can be picked
// with a filter and keeps its name when rows are inserted above it.
INSTANTIATE_TEST_SUITE_P(Cases, TrackKey, ::testing::ValuesIn(key_cases),
                         [](const ::testing::TestParamInfo<key_case>& info) { return info.param.name; });

// Without a title the file name goes into the key, but not the folders before it. Artist, album
// and length are equal in all three calls, so only the path can make a difference: one.flac in
// another folder gives the same key, two.flac in the same folder does not.
TEST(TrackKeys, MovingKeepsTheKeyAndRenamingChangesIt) {
    const tags_t untitled = {{"artist", {"Band"}}, {"album", {"Record"}}};
    const uint64_t here = key_of(key_variant::a, untitled, 100, "file:///music/a/one.flac");
    EXPECT_EQ(key_of(key_variant::a, untitled, 100, "file:///elsewhere/b/one.flac"), here);
    EXPECT_NE(key_of(key_variant::a, untitled, 100, "file:///music/a/two.flac"), here);
}

TEST(TrackKeys, NonLatinValuesLowerPerCodePoint) {
    // Greek and Cyrillic capitals; the key was computed once from the units
    // of the lower-cased letters.
    const tags_t upper = {{"artist", {"\xCE\x91\xCE\xA6\xCE\xA1\xCE\x9F\xCE\x94\xCE\x99\xCE\xA4\xCE\x97"}},
                          {"title", {"\xD0\x9F\xD0\x95\xD0\xA1\xD0\x9D\xD0\xAF"}}};
    // The same words as above, already in small letters, so lowering must leave them as they are
    // and both sets must lead to one key.
    const tags_t lower = {{"artist", {"\xCE\xB1\xCF\x86\xCF\x81\xCE\xBF\xCE\xB4\xCE\xB9\xCF\x84\xCE\xB7"}},
                          {"title", {"\xD0\xBF\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F"}}};
    const uint64_t key = key_of(key_variant::a, upper, 100, music);
    EXPECT_EQ(key, key_of(key_variant::a, lower, 100, music));
    // The comparison above would also hold if both spellings went wrong in the same way, for
    // example by dropping every letter outside Latin. The fixed value rules that out.
    EXPECT_EQ(key, 0x36460B34212030F0ull);
}

// Checks the table's order, the lookup by id, and that create in each row makes the mapping of the
// matching variant.
TEST(TrackKeys, TableNamesTheThreeMappingsInOrder) {
    tam_testing::scoped_test_core_api core;
    core.add<md5_hasher>(service_ptr_t<md5_hasher>(new service_impl_t<md5_hasher_impl>()));
    std::size_t count = 0;
    const playcount::mapping_row* rows = playcount::mapping_table(count);
    // Stops the test on a wrong count, because the lines below index the rows up to 2.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(rows[0].index_id, playcount::playcount_index_id);
    EXPECT_EQ(rows[1].index_id, playcount::playcount_index_id_alt1);
    EXPECT_EQ(rows[2].index_id, playcount::playcount_index_id_alt2);
    // Compares addresses: the lookup must return the table's own row and not an equal copy.
    EXPECT_EQ(playcount::find_mapping(playcount::playcount_index_id_alt2), &rows[2]);
    // Each row's mapping computes its own variant.
    file_info_impl info;
    info.append_meta_field("album", "Record");
    // Appends a second value to the field just made, through the index that the inner call
    // returns. With the two numbers, the variants hash different units: a uses 1 and the title, b
    // uses 2, and c uses 1 twice. A row that creates the wrong variant therefore gives a different
    // key.
    info.append_meta_value(info.append_meta_field("tracknumber", "1"), "2");
    info.append_meta_field("title", "Song");
    const playable_location where(music, 0);
    // The order has to match the table's rows, since the loop pairs them by index.
    const key_variant variants[] = {key_variant::a, key_variant::b, key_variant::c};
    for (std::size_t i = 0; i < count; ++i) {
        service_impl_t<playcount::stats_mapping> direct(variants[i]);
        // Both sides hash the same info and location with the same hasher, so the variant behind
        // the row is all that can differ. The index is printed to show which row failed.
        EXPECT_EQ(rows[i].create()->hash_of_track(info, where), direct.hash_of_track(info, where)) << i;
    }
}

} // namespace
