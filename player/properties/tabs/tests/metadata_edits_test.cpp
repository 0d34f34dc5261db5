// The Metadata tab's edits on a dialog state: removing and cropping with
// standard fields kept, clean-up, the disc-number fix, new field names and
// cell texts.
#include "player/properties/tabs/metadata_edits.h"

#include "player/properties/tests/support/imaging_env.h"
#include "sdk/tests/support/loader_test_services.h"

#include <gtest/gtest.h>

namespace MultiProperties {
namespace {

using values_t = metaField_t::values_t;

// Each path becomes a location with subsong index 0, in the order given, so a track's index in a
// test is its position in this list.
metadb_handle_list_t handles(const std::vector<std::string>& paths) {
    metadb_handle_list_t list;
    for (const std::string& path : paths)
        list.add_item(new service_impl_t<sdk_test::location_handle>(playable_location(path.c_str(), 0)));
    return list;
}

class MetadataEdits : public ::testing::Test {
protected:
    imaging_test::env env;

    // A state over n tracks whose standard fields are ARTIST and TITLE.
    CPropertiesState::ptr state(std::size_t n) {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < n; ++i)
            paths.push_back("file:///m/" + std::to_string(i) + ".flac");
        auto s = std::make_shared<CPropertiesState>(handles(paths), 0);
        s->fieldInfo = fieldInfo_t::parse("Artist=ARTIST;Title=TITLE;", "COMMENT", "ARTIST");
        s->fields = std::make_shared<fieldList_t>();
        // A second call replaces the token but does not reset the counter, so a test that counts
        // notices should build one state only.
        modified = s->modifiedChanged->subscribe([this] { ++modifiedFired; });
        return s;
    }
    // Appends a field with one value list per track. perTrack may be shorter than the track list,
    // and the tracks left over then have no values, but it must not be longer. The returned
    // reference holds as long as the state's list keeps the field.
    metaField_t& add(CPropertiesState& s, const char* name, std::vector<values_t> perTrack) {
        auto f = std::make_shared<metaField_t>(name, s.tracks.get_count());
        for (std::size_t t = 0; t < perTrack.size(); ++t)
            f->setValues(t, perTrack[t]);
        s.fields->push_back(f);
        return *f;
    }
    std::vector<std::string> names(const CPropertiesState& s) {
        std::vector<std::string> out;
        for (const auto& f : *s.fields)
            out.push_back(f->name());
        return out;
    }

    int modifiedFired = 0;
    // Declared after the counter, so it is destroyed first and the subscription's token is gone
    // before the counter it increments.
    std::unique_ptr<callback_registry::token> modified;
};

TEST_F(MetadataEdits, RemovingKeepsStandardRowsEmptyAndDropsTheOthers) {
    auto s = state(2);
    add(*s, "ARTIST", {{"a"}, {"b"}});
    add(*s, "MOOD", {{"calm"}});
    add(*s, "TITLE", {{"t"}, {"t"}});
    add(*s, "YEAR", {{"1999"}});
    // Both rows are emptied, but only MOOD leaves the list. The result names removed rows by their
    // position before the removal, so MOOD is 1. ARTIST is standard and stays as an empty row.
    EXPECT_EQ((std::vector<std::size_t>{1}), remove_field_rows(*s, {0, 1}));
    EXPECT_EQ((std::vector<std::string>{"ARTIST", "TITLE", "YEAR"}), names(*s));
    EXPECT_TRUE((*s->fields)[0]->allTracksEmpty());
    EXPECT_TRUE(s->metadataModified);
    // One notice for the whole edit, although two rows were touched.
    EXPECT_EQ(1, modifiedFired);

    // Crop keeps YEAR; TITLE is standard and is only emptied.
    EXPECT_TRUE(crop_field_rows(*s, {2}).empty());
    // No row is removed this time: the two rows outside the selection, ARTIST and TITLE, are both
    // standard, so the list keeps its length and the crop's result is empty.
    EXPECT_EQ((std::vector<std::string>{"ARTIST", "TITLE", "YEAR"}), names(*s));
    EXPECT_TRUE((*s->fields)[1]->allTracksEmpty());
    EXPECT_EQ("1999", (*s->fields)[2]->joined(0));
    EXPECT_EQ(1, modifiedFired); // the flag was already on
}

TEST_F(MetadataEdits, NothingSelectedRemovesNothingAndMarksNothing) {
    auto s = state(1);
    add(*s, "MOOD", {{"calm"}});
    // An empty selection has to leave the modified flag off, or the dialog would count as changed
    // without an edit.
    EXPECT_TRUE(remove_field_rows(*s, {}).empty());
    EXPECT_TRUE(remove_field_rows(*s, {7}).empty()); // past the list
    EXPECT_FALSE(s->metadataModified);
}

TEST_F(MetadataEdits, CleanUpDropsBlankValuesAndRowsLeftEmptyExceptStandardOnes) {
    auto s = state(3);
    // Spaces, underscores, tabs and line breaks alone make a blank value. The third track gets no
    // values at all.
    add(*s, "ARTIST", {{" _ "}, {"\t"}});
    add(*s, "MOOD", {{"__", "\r\n"}, {}, {" "}});
    add(*s, "STYLE", {{"__a__b__", "a b"}, {"x"}, {"  "}});
    // MOOD, row 1, has only blank values and is dropped. ARTIST ends just as empty but is
    // standard, and STYLE still has text on two tracks.
    EXPECT_EQ((std::vector<std::size_t>{1}), clean_up_field_rows(*s, {0, 1, 2}));
    EXPECT_EQ((std::vector<std::string>{"ARTIST", "STYLE"}), names(*s));
    EXPECT_TRUE((*s->fields)[0]->allTracksEmpty());
    // Runs of underscores read as one space and the ends are trimmed, so "__a__b__" becomes "a b".
    // It then equals the second value, and the pair ends as one.
    EXPECT_EQ((values_t{"a b"}), (*s->fields)[1]->values(0));
    EXPECT_TRUE((*s->fields)[1]->values(2).empty());
}

TEST_F(MetadataEdits, DiscNumbersGoWhereTotalDiscsReadsAsOne) {
    auto s = state(5);
    // Tracks 0 to 2 are the ones to fix: their totals "1", "01" and "1/1" all start with the
    // integer 1. Track 3 has a total of 2, and track 4 has a disc number but no total.
    add(*s, "DISCNUMBER", {{"1"}, {"1"}, {"1"}, {"2"}, {"1"}});
    add(*s, "totaldiscs", {{"1"}, {"01"}, {"1/1"}, {"2"}, {}});
    // The result counts tracks, not values: three tracks lose two values each and the answer is 3.
    EXPECT_EQ(3u, fix_bogus_disc_numbers(*s));
    EXPECT_EQ("Removed disc number information from 3 tracks.", s->statusText);
    for (std::size_t t = 0; t < 3; ++t) {
        EXPECT_TRUE((*s->fields)[0]->values(t).empty()) << t;
        EXPECT_TRUE((*s->fields)[1]->values(t).empty()) << t;
    }
    EXPECT_EQ("2", (*s->fields)[1]->joined(3));
    EXPECT_EQ("1", (*s->fields)[0]->joined(4)); // no totaldiscs: left alone
    // Both rows stay, though neither is standard, because track 3 still has values in each.
    EXPECT_EQ(2u, s->fields->size());

    // A second run finds no total of 1 left, so it reports 0 and replaces the earlier message.
    EXPECT_EQ(0u, fix_bogus_disc_numbers(*s));
    EXPECT_EQ("No disc number information was removed.", s->statusText);
}

TEST_F(MetadataEdits, DiscNumberRowsEmptiedOnEveryTrackDisappearUnlessStandard) {
    auto s = state(2);
    // ALBUM is not a standard field in this state. It survives because the fix touches only the
    // two disc rows.
    add(*s, "ALBUM", {{"x"}, {"x"}});
    add(*s, "discnumber", {{"1"}, {"1"}});
    add(*s, "TOTALDISCS", {{"1"}, {"1"}});
    EXPECT_EQ(2u, fix_bogus_disc_numbers(*s));
    // Both disc rows are now empty on every track and not standard, so they go. The lower-case
    // "discnumber" shows that names match without regard to case.
    EXPECT_EQ((std::vector<std::string>{"ALBUM"}), names(*s));

    auto standard = state(1);
    // With both names made standard, the same fix empties the rows but must leave them in the
    // list, hence the two fields below.
    standard->fieldInfo = fieldInfo_t::parse("Disc=DISCNUMBER;Discs=TOTALDISCS;", "", "");
    add(*standard, "DISCNUMBER", {{"1"}});
    add(*standard, "TOTALDISCS", {{"1"}});
    EXPECT_EQ(1u, fix_bogus_disc_numbers(*standard));
    EXPECT_EQ("Removed disc number information from 1 track.", standard->statusText);
    EXPECT_EQ(2u, standard->fields->size());

    auto missing = state(1);
    add(*missing, "DISCNUMBER", {{"1"}});
    EXPECT_EQ(0u, fix_bogus_disc_numbers(*missing));
    EXPECT_EQ("", missing->statusText); // no message without both rows
}

TEST_F(MetadataEdits, NewFieldNamesAreCheckedBeforeAFieldIsAdded) {
    auto s = state(2);
    add(*s, "artist", {{"a"}, {"b"}});
    struct row {
        std::string name;
        new_field_result::kind_t kind;
    };
    // Percent signs, angle brackets, control characters, bytes outside ASCII and the empty name
    // are refused. The untouched prompt text has a kind of its own, so a caller can tell it from a
    // bad name.
    const row rows[] = {
        {"50%", new_field_result::invalid},           {"<x>", new_field_result::invalid},
        {"a>b", new_field_result::invalid},           {"", new_field_result::invalid},
        {"tab\there", new_field_result::invalid},     {"\xC3\xA9t\xC3\xA9", new_field_result::invalid},
        {new_field_prompt, new_field_result::prompt},
    };
    for (const row& r : rows) {
        // Cleared for each row, so that the text checked below can only come from this call.
        s->setStatusText("");
        EXPECT_EQ(r.kind, add_new_field(*s, r.name, "v").kind) << r.name;
        if (r.kind == new_field_result::invalid) {
            EXPECT_EQ("\"" + r.name + "\" is not a valid field name.", s->statusText);
        }
    }
    // Neither a refused name nor the prompt may add a row or set the modified flag.
    EXPECT_EQ(1u, s->fields->size());
    EXPECT_FALSE(s->metadataModified);

    // "ARTIST" collides with the existing "artist" because case is ignored. The result carries the
    // row of the existing field, here 0, and the message quotes the name as it was typed.
    const new_field_result dup = add_new_field(*s, "ARTIST", "v");
    EXPECT_EQ(new_field_result::exists, dup.kind);
    EXPECT_EQ(0u, dup.row);
    EXPECT_EQ("A field named \"ARTIST\" already exists.", s->statusText);

    const new_field_result made = add_new_field(*s, "MOOD", "calm");
    EXPECT_EQ(new_field_result::added, made.kind);
    // The new field goes to the end, after row 0. Its value is set on each track, which is why the
    // next check reads the second one.
    EXPECT_EQ(1u, made.row);
    EXPECT_EQ("calm", (*s->fields)[1]->joined(1));
    // The name was added as "MOOD" and is found as "mood", so this lookup ignores case too.
    EXPECT_EQ(1u, s->addedFields.count("mood"));
    EXPECT_TRUE(s->metadataModified);
}

TEST_F(MetadataEdits, AFieldOnSomeTracksShowsTheirValuesAsMultipleValues) {
    auto s = state(3);
    // Track 1 has no value, so the tracks differ and the marker comes first. The empty track adds
    // nothing to the joined text.
    metaField_t& some = add(*s, "MOOD", {{"calm"}, {}, {"loud"}});
    EXPECT_EQ(std::string(multiple_values_marker) + " calm; loud", metadata_value_cell_text(some));
    // All three tracks agree, so there is no marker. The cell shows the text up to the first line
    // break and marks the cut.
    metaField_t& lines = add(*s, "COMMENT", {{"one\ntwo"}, {"one\ntwo"}, {"one\ntwo"}});
    EXPECT_EQ("one (...)", metadata_value_cell_text(lines));
    // A single long line is cut as well: 500 of the 600 characters stay, followed by the same
    // mark.
    metaField_t& longer =
        add(*s, "LONG", {{std::string(600, 'x')}, {std::string(600, 'x')}, {std::string(600, 'x')}});
    EXPECT_EQ(std::string(500, 'x') + " (...)", metadata_value_cell_text(longer));
}

TEST_F(MetadataEdits, AutoTrackNumbersReplaceRowsOfTheirNamesAndAppendTheOthers) {
    // The third file interrupts folder A, so the tracks form three runs: A with two files, B with
    // one, and A again with one.
    auto s = std::make_shared<CPropertiesState>(
        handles({"file:///m/A/1.flac", "file:///m/A/2.flac", "file:///m/B/1.flac", "file:///m/A/3.flac"}), 0);
    s->fields = std::make_shared<fieldList_t>();
    add(*s, "TRACKNUMBER", {{"9"}});
    auto_track_numbers_into_list(*s);
    // Asserted rather than expected, because the checks below index the second row.
    ASSERT_EQ(2u, s->fields->size());
    // Numbers count within a run of neighbouring tracks from one folder. A/2 gets 2, while A/3
    // comes after B and starts again at 1. The old "9" row is replaced in its place.
    EXPECT_EQ("2", (*s->fields)[0]->joined(1));
    EXPECT_EQ("1", (*s->fields)[0]->joined(3));
    EXPECT_EQ("totaltracks", (*s->fields)[1]->name());
    // The total is that of the run, not of the folder: A has three files in the list, but its
    // first run has two.
    EXPECT_EQ("2", (*s->fields)[1]->joined(0));
    EXPECT_EQ("1", (*s->fields)[1]->joined(2));
}

TEST(LeadingInteger, ReadsAsTheCLibraryDoes) {
    // Leading blanks and a sign are accepted, reading stops at the first character that is not a
    // digit, and text without a leading number gives 0. That is why "01" and "1/1" count as one
    // disc in the fix above, while an empty total does not.
    const std::pair<const char*, long long> cases[] = {
        {"1", 1}, {"01", 1}, {"1/1", 1}, {" +1", 1}, {"2", 2}, {"-1", -1}, {"x1", 0}, {"", 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(value, leading_integer(text)) << text;
}

} // namespace
} // namespace MultiProperties
