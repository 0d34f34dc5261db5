// The field settings, the multi-track field and the edit filter, over plain
// info records.
#include "player/properties/fields/field_model.h"

#include "player/properties/tests/support/imaging_env.h"
#include "sdk/config/advconfig.h"
#include "sdk/tests/support/loader_test_services.h"

#include <gtest/gtest.h>

using namespace MultiProperties;

namespace {

// Checks the path from field settings to edited tags: parsing the settings, building a field list
// from info records, editing its fields, and applying the list to records through
// field_edit_filter. The helpers build plain in-memory records and handles, so no media file is
// read. Tests that load settings or suggestions first create an imaging_test::env. Most of the
// others share these settings, where ARTIST splits into several values and TITLE does not.
const fieldInfo_t g_defaults =
    fieldInfo_t::parse("Artist=ARTIST;Title=TITLE;Album=ALBUM;Comment=COMMENT;", "COMMENT;LYRICS",
                       "ARTIST;ALBUM ARTIST;PRODUCER;COMPOSER;PERFORMER;GENRE;STYLE");

metadb_handle_ptr handle(const char* path) {
    return new service_impl_t<sdk_test::location_handle>(playable_location(path, 0));
}

// Each field needs at least one value, because values[0] is read without a check.
file_info_impl record(std::vector<std::pair<const char*, std::vector<const char*>>> fields) {
    file_info_impl info;
    for (const auto& [name, values] : fields) {
        const std::size_t index =
            info.append_meta_field(name, text_zero_terminated, values[0], text_zero_terminated);
        // The first value came with the field itself; the others are inserted at their own index,
        // which keeps their order.
        for (std::size_t i = 1; i < values.size(); ++i)
            info.insert_meta_value(index, i, values[i], text_zero_terminated);
    }
    return info;
}

std::vector<std::string> values_of(const file_info& info, const char* name) {
    std::vector<std::string> out;
    const std::size_t index = info.find_meta_field(name);
    // A missing field gives an empty vector, so comparing with a non-empty list fails cleanly
    // instead of reading a bad index.
    if (index == field_not_found) return out;
    for (std::size_t v = 0; v < info.count_meta_values(index); ++v)
        out.emplace_back(info.meta_value_at(index, v));
    return out;
}

} // namespace

TEST(FieldSettings, InvalidEmptyAndDuplicateNamesAreSkipped) {
    // Of the five entries only the first is kept: the bare ARTIST repeats its name, "X<Y" is not a
    // valid name, one entry is empty, and "Name=" names no field.
    const fieldInfo_t info = fieldInfo_t::parse("Artist=ARTIST;ARTIST;Odd=X<Y;;Name=", "", "");
    ASSERT_EQ(info.standardFields.size(), 1u);
    EXPECT_EQ(info.standardFields[0].name, "ARTIST");
    EXPECT_EQ(info.standardFields[0].display, "Artist");
}

TEST(FieldSettings, DisplayNames) {
    // A name outside the standard fields is shown in upper case in angle brackets; a standard one
    // is found whatever its case and shows its display name.
    EXPECT_EQ(field_display_name(g_defaults, "mood"), "<MOOD>");
    EXPECT_EQ(field_display_name(g_defaults, "artist"), "Artist");
    EXPECT_EQ(field_editor_title(g_defaults, "artist"), "Edit value : Artist");
    // A null name stands for a field that does not exist yet.
    EXPECT_EQ(field_editor_title(g_defaults, nullptr), "Add new field");
}

TEST(FieldSettings, TheDefaultsListThirteenStandardFields) {
    imaging_test::env env; // the configuration store the settings live in
    const fieldInfo_t info = fieldInfo_t::load();
    ASSERT_EQ(info.standardFields.size(), 13u);
    // The position is checked too, since the field list shows standard fields in the order of the
    // settings.
    EXPECT_EQ(info.standardFields[7].name, "ALBUM ARTIST");
    EXPECT_EQ(info.standardFields[7].display, "Album artist");
    EXPECT_TRUE(info.isMultiValue("genre"));
    EXPECT_TRUE(info.isMultiLine("unsynced lyrics"));
    EXPECT_EQ(properties_title_display(), "%TITLE%");
}

TEST(FieldSettings, FieldNameSuggestionsEntryEditsTheHistory) {
    imaging_test::env env;
    service_ptr_t<advconfig_string_item_v2> entry;
    service_enum_t<advconfig_item> items;
    // The entry is looked up by its GUID among all registered items, so the test does not depend
    // on registration order or on the label.
    for (service_ptr_t<advconfig_item> item; items.next(item);)
        if (item->get_guid() == GUID{0x41ADD099, 0xC0D9, 0x4098, {0xB9, 0xAC, 0x9A, 0x50, 0x17, 0x2E, 0xD2, 0xA6}})
            ASSERT_TRUE(item->service_query_t(entry));
    ASSERT_TRUE(entry.is_valid());
    zcl::stringLite text;
    entry->get_name(text);
    EXPECT_STREQ(text.c_str(), "Field name suggestions");
    EXPECT_EQ(entry->get_parent(),
              (GUID{0x5D59D46E, 0x6B72, 0x48D1, {0xAE, 0xB4, 0x55, 0x86, 0x85, 0x10, 0x27, 0x0E}}));
    const char* defaults = "artist,title,album,genre,tracknumber,composer,date,comment,performer,"
                           "album artist,discnumber,totaltracks,totaldiscs";
    // The entry presents the history as one comma-separated line, while field_name_suggestions
    // returns the separate names; both views must agree after each change below.
    entry->get_state(text);
    EXPECT_STREQ(text.c_str(), defaults);
    EXPECT_EQ(field_name_suggestions().size(), 13u);

    entry->set_state("mood,style");
    entry->get_state(text);
    EXPECT_STREQ(text.c_str(), "mood,style");
    EXPECT_EQ(field_name_suggestions(), (std::vector<std::string>{"mood", "style"}));

    // Added names come first, without duplicates; the stored lines each end
    // in a line feed, so the entry shows no trailing comma.
    field_name_suggestions_add("style");
    // Starting from "mood,style", adding "style" moves it to the front and adding "rating" puts
    // that before it, which gives "rating,style,mood".
    field_name_suggestions_add("rating");
    entry->get_state(text);
    EXPECT_STREQ(text.c_str(), "rating,style,mood");
    for (int i = 0; i < 300; ++i)
        field_name_suggestions_add("name" + std::to_string(i));
    // Three names and 300 new ones would make 303, but the list is held at 256 with the latest
    // addition in front.
    EXPECT_EQ(field_name_suggestions().size(), 256u);
    EXPECT_EQ(field_name_suggestions().front(), "name299");

    // Resetting must bring back the default names, not an empty history.
    entry->reset();
    entry->get_state(text);
    EXPECT_STREQ(text.c_str(), defaults);
}

TEST(WindowTitle, OneTrackShowsItsTitleOthersTheCount) {
    EXPECT_EQ(properties_window_title(1, "Song"), "Properties - Song");
    // With more than one track the title argument is not used.
    EXPECT_EQ(properties_window_title(3, "ignored"), "Properties - 3 items");
}

TEST(MetaField, EditedTextSplitsOnlyMultiValueFields) {
    // The same text goes to both fields. ARTIST splits at the semicolons and loses the blank
    // before "B", but the last part keeps its trailing blank; TITLE keeps the text as one value.
    struct {
        const char* name;
        std::vector<std::string> expected;
    } cases[] = {
        {"ARTIST", {"A", "B", "C "}},
        {"TITLE", {"A; B;C "}},
    };
    for (const auto& c : cases) {
        metaField_t field(c.name, 1);
        EXPECT_TRUE(field.setFromText(0, "A; B;C ", g_defaults));
        EXPECT_EQ(field.values(0), c.expected) << c.name;
        EXPECT_FALSE(field.setFromText(0, "A; B;C ", g_defaults)) << "same text changes nothing";
        // Empty text removes the values; it does not store one empty string.
        EXPECT_TRUE(field.setFromText(0, "", g_defaults));
        EXPECT_TRUE(field.values(0).empty());
    }
}

TEST(MetaField, DifferingTracksShowTheMultipleValuesText) {
    metaField_t field("ARTIST", 2);
    field.setValue(0, "X");
    field.setValue(1, "Y");
    EXPECT_FALSE(field.allTracksEqual());
    // The marker comes first, then the tracks' values; once both tracks hold "X" the plain value
    // is shown.
    EXPECT_EQ(field.displayText(), std::string(multiple_values_marker) + " X; Y");
    field.setValue(1, "X");
    EXPECT_EQ(field.displayText(), "X");
}

TEST(MetaField, MultipleValuesTextStopsAfterTwoHundredCharacters) {
    metaField_t field("TITLE", 40);
    for (std::size_t t = 0; t < 40; ++t)
        field.setValue(t, "value-" + std::to_string(100 + t));
    const std::string text = field.multipleValuesText();
    ASSERT_GE(text.size(), 4u);
    EXPECT_EQ(text.substr(text.size() - 4), " ...");
    EXPECT_LT(text.size(), 230u);
}

TEST(FieldList, StandardFieldsFirstThenOthersByName) {
    const file_info_impl a = record({{"mood", {"calm"}}, {"artist", {"X"}}, {"Bpm", {"90"}}});
    const file_info_impl b = record({{"MOOD", {"busy"}}, {"ARTIST", {"Y", "Z"}}});
    // A null record still counts as a track, one without values, so the list covers three tracks.
    const fieldList_t list = build_field_list({&a, &b, nullptr}, g_defaults);
    std::vector<std::string> names;
    for (const auto& f : list)
        names.push_back(f->name());
    // The four standard fields come first in settings order, present or not, and use the settings'
    // spelling. The others follow sorted, spelled as in the first record that has them: "mood"
    // from a, although b says "MOOD".
    EXPECT_EQ(names, (std::vector<std::string>{"ARTIST", "TITLE", "ALBUM", "COMMENT", "Bpm", "mood"}));
    EXPECT_EQ(list[0]->values(1), (std::vector<std::string>{"Y", "Z"}));
    EXPECT_EQ(list[5]->values(1), (std::vector<std::string>{"busy"}));
    EXPECT_TRUE(list[5]->values(2).empty());
}

TEST(FieldEditFilter, AFieldMissingFromTheListIsDropped) {
    const metadb_handle_list_t tracks{handle("file:///a.flac")};
    file_info_impl info = record({{"ARTIST", {"X"}}, {"MOOD", {"calm"}}});
    fieldList_t list = build_field_list({&info}, g_defaults);
    // Taking the field out of the list is how a removal is expressed; the filter then drops it
    // from the record.
    list.erase(
        std::remove_if(list.begin(), list.end(), [](const metaFieldPtr& f) { return f->name() == "MOOD"; }),
        list.end());
    const field_edit_filter filter(list, tracks, std::nullopt, false);
    EXPECT_TRUE(filter.apply(tracks[0], info));
    EXPECT_EQ(info.find_meta_field("MOOD"), field_not_found);
    EXPECT_EQ(values_of(info, "ARTIST"), std::vector<std::string>{"X"});
}

TEST(FieldEditFilter, UnchangedRecordsAreLeftAloneUnlessForced) {
    const metadb_handle_list_t tracks{handle("file:///a.flac"), handle("file:///b.flac")};
    const file_info_impl a = record({{"ARTIST", {"X", "Y"}}, {"TITLE", {"One"}}});
    // The lower-case name is deliberate: the list says TITLE, and this difference alone must not
    // count as a change.
    const file_info_impl b = record({{"title", {"Two"}}});
    const fieldList_t list = build_field_list({&a, &b}, g_defaults);
    const field_edit_filter plain(list, tracks, std::nullopt, false);
    file_info_impl a2 = a, b2 = b;
    // apply returns whether the record has to be written, and here the list says just what the
    // records already hold.
    EXPECT_FALSE(plain.apply(tracks[0], a2));
    EXPECT_FALSE(plain.apply(tracks[1], b2));
    EXPECT_FALSE(plain.apply(handle("file:///other.flac"), a2)) << "a track outside the list";
    const field_edit_filter forced(list, tracks, std::nullopt, true);
    // Forcing makes apply ask for a write even though the values stay the same.
    EXPECT_TRUE(forced.apply(tracks[1], b2));
    EXPECT_EQ(values_of(b2, "TITLE"), std::vector<std::string>{"Two"});
}

TEST(FieldEditFilter, AnEditReachesOnlyItsTrack) {
    const metadb_handle_list_t tracks{handle("file:///a.flac"), handle("file:///b.flac")};
    file_info_impl a = record({{"ARTIST", {"X"}}, {"TITLE", {"One"}}});
    file_info_impl b = record({{"ARTIST", {"Q"}}, {"TITLE", {"Two"}}});
    const fieldList_t list = build_field_list({&a, &b}, g_defaults);
    // Index 0 is ARTIST, the first standard field. Only track 0 is edited, so the filter must
    // report no change for b.
    list[0]->setFromText(0, "X; Y", g_defaults);
    const field_edit_filter filter(list, tracks, std::nullopt, false);
    EXPECT_TRUE(filter.apply(tracks[0], a));
    EXPECT_FALSE(filter.apply(tracks[1], b));
    EXPECT_EQ(values_of(a, "ARTIST"), (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(values_of(a, "TITLE"), std::vector<std::string>{"One"});
}

TEST(FieldEditFilter, AReplayGainRecordDifferingInOneValueForcesTheRewrite) {
    const metadb_handle_list_t tracks{handle("file:///a.flac")};
    file_info_impl base = record({{"TITLE", {"One"}}});
    replaygain_record stored;
    stored.album_gain = -6.0f;
    stored.track_gain = -7.0f;
    stored.album_peak = 0.9f;
    stored.track_peak = 0.8f;
    base.store_replaygain(stored);
    const fieldList_t list = build_field_list({&base}, g_defaults);
    // Each pass alters a single one of the four values, so a comparison that overlooked one of
    // them would fail in that pass.
    for (int which = 0; which < 4; ++which) {
        replaygain_record changed = stored;
        float* values[] = {&changed.album_gain, &changed.track_gain, &changed.album_peak,
                           &changed.track_peak};
        *values[which] += 0.5f;
        file_info_impl info = base;
        // The vector holds one record per track, in the order of tracks.
        const field_edit_filter filter(list, tracks, std::vector<replaygain_record>{changed}, false);
        EXPECT_TRUE(filter.apply(tracks[0], info)) << which;
        // The new record must reach the info, and the tags must come through the rewrite intact.
        EXPECT_EQ(info.load_replaygain(), changed) << which;
        EXPECT_EQ(values_of(info, "TITLE"), std::vector<std::string>{"One"});
    }
    file_info_impl same = base;
    // A record equal to the stored one gives no reason to write.
    EXPECT_FALSE(field_edit_filter(list, tracks, std::vector<replaygain_record>{stored}, false)
                     .apply(tracks[0], same));
}
