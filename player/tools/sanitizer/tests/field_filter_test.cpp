/*
 * Checks the keep filter on file infos held in memory. The fields of a table row are built into an
 * info, a filter made from a keep list and three switches edits that info in place, and what is
 * left is read back and compared. Field order, the case of names and the order of values all
 * count, since both sides are plain vectors. The table covers the list, date shortening and disc
 * numbers; the single tests cover the shortening switch, ReplayGain and questions about the list
 * itself.
 */
#include "player/tools/sanitizer/field_filter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sdk/metadb/file_info.h"

using tag_sanitizer::keep_filter;
using tag_sanitizer::sanitizer_options;

namespace {

using fields = std::vector<std::pair<std::string, std::vector<std::string>>>;

file_info_impl make_info(const fields& content) {
    file_info_impl info;
    for (const auto& [name, values] : content) {
        // The first value creates the field and gives its index, and the others are appended to
        // that index. A field listed without values makes at(0) throw, so a row cannot describe an
        // empty field.
        const std::size_t index = info.append_meta_field(name.c_str(), values.at(0).c_str());
        for (std::size_t v = 1; v < values.size(); ++v)
            info.append_meta_value(index, values[v].c_str());
    }
    return info;
}

fields read_fields(const file_info& info) {
    fields out;
    for (std::size_t i = 0; i < info.count_meta_fields(); ++i) {
        std::vector<std::string> values;
        for (std::size_t v = 0; v < info.count_meta_values(i); ++v)
            values.push_back(info.meta_value_at(i, v));
        out.emplace_back(info.meta_field_name_at(i), values);
    }
    return out;
}

// With the defaults dates are shortened, disc numbers stay and ReplayGain stays, so a call names a
// switch only when it departs from that or sets a later one.
keep_filter make_filter(const char* keep, bool shorten = true, bool drop_disc = false, bool keep_rg = true) {
    auto options = std::make_shared<sanitizer_options>();
    options->fields_to_keep = keep;
    options->shorten_dates = shorten;
    options->drop_single_disc = drop_disc;
    options->keep_replaygain = keep_rg;
    return keep_filter(options);
}

struct filter_case {
    const char* name;
    const char* keep;
    bool drop_disc;
    fields before;
    fields after;
};

class SanitizerFilter : public ::testing::TestWithParam<filter_case> {};

TEST_P(SanitizerFilter, KeepsOnlyListedFieldsWithTheirFixes) {
    const filter_case& c = GetParam();
    file_info_impl info = make_info(c.before);
    // Shortening is on for every row, so the date rows differ only in their values.
    make_filter(c.keep, true, c.drop_disc).fix_fields(info);
    EXPECT_EQ(read_fields(info), c.after);
}

// A date is cut only when it starts with a year: "2001-05-17" becomes "2001", "May 2001" stays
// whole. With the disc option on, disc 1 of 1 goes although both names are on the list, while 1 of
// 2 stays. The row's name becomes part of the test's name, so it must be unique and free of blanks
// and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, SanitizerFilter,
    ::testing::Values(
        filter_case{"NamesInAnyCase",
                    "title,artist",
                    false,
                    {{"TITLE", {"t"}}, {"artist", {"a"}}, {"album", {"b"}}, {"comment", {"c"}}},
                    {{"TITLE", {"t"}}, {"artist", {"a"}}}},
        filter_case{"BlanksAroundNamesDropped",
                    "title, artist",
                    false,
                    {{"title", {"t"}}, {"artist", {"a"}}, {"album", {"b"}}},
                    {{"title", {"t"}}, {"artist", {"a"}}}},
        filter_case{"PatternsAlone",
                    "replaygain_*",
                    false,
                    {{"replaygain_track_gain", {"-3.00 dB"}}, {"title", {"t"}}},
                    {{"replaygain_track_gain", {"-3.00 dB"}}}},
        filter_case{"FullDateCutToYear", "date", false, {{"date", {"2001-05-17"}}}, {{"date", {"2001"}}}},
        filter_case{"YearStays", "date", false, {{"date", {"2001"}}}, {{"date", {"2001"}}}},
        filter_case{
            "DateWithoutLeadingYearStays", "date", false, {{"date", {"May 2001"}}}, {{"date", {"May 2001"}}}},
        filter_case{
            "OnlyFirstDateValueKept", "date", false, {{"date", {"2001", "2002"}}}, {{"date", {"2001"}}}},
        filter_case{"SingleDiscNumbersDropped",
                    "discnumber,totaldiscs,title",
                    true,
                    {{"title", {"t"}}, {"discnumber", {"1"}}, {"totaldiscs", {"1"}}},
                    {{"title", {"t"}}}},
        filter_case{"TwoDiscsKeepNumbers",
                    "discnumber,totaldiscs",
                    true,
                    {{"discnumber", {"1"}}, {"totaldiscs", {"2"}}},
                    {{"discnumber", {"1"}}, {"totaldiscs", {"2"}}}},
        filter_case{"DiscNumbersKeptWithoutTheOption",
                    "discnumber,totaldiscs",
                    false,
                    {{"discnumber", {"1"}}, {"totaldiscs", {"1"}}},
                    {{"discnumber", {"1"}}, {"totaldiscs", {"1"}}}},
        filter_case{"EmptyListKeepsNothing", "", false, {{"title", {"t"}}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SanitizerFilter, DatesLeftAloneWhenShorteningIsOff) {
    file_info_impl info = make_info({{"date", {"2001-05-17", "2002"}}});
    make_filter("date", false).fix_fields(info);
    // The second value survives too: cutting a date field to its first value is part of the
    // shortening.
    EXPECT_EQ(read_fields(info), (fields{{"date", {"2001-05-17", "2002"}}}));
}

// The keep list here is "title" in both rounds, so the switch alone decides about the gains.
TEST(SanitizerFilter, ReplayGainClearedOrKept) {
    replaygain_record gains;
    gains.track_gain = -6.5f;
    gains.track_peak = 0.9f;
    for (bool keep : {false, true}) {
        file_info_impl info;
        info.store_replaygain(gains);
        info.append_info_field("codec", "MP3");
        info.append_info_field("iTunNORM", " 0000");
        make_filter("title", true, false, keep).fix_fields(info);
        EXPECT_EQ(info.load_replaygain() == gains, keep);
        EXPECT_EQ(info.load_replaygain() == replaygain_record{}, !keep);
        // The iTunNORM info field shares the fate of the gains, while a technical field such as
        // codec stays either way.
        EXPECT_EQ(info.find_info_field("iTunNORM") != field_not_found, keep);
        EXPECT_NE(info.find_info_field("codec"), field_not_found);
    }
}

TEST(SanitizerFilter, ReportsWhetherTheListHasEntries) {
    EXPECT_FALSE(make_filter("").has_entries());
    // A pattern counts as an entry even with no plain name beside it.
    EXPECT_TRUE(make_filter("replaygain_*").has_entries());
    EXPECT_TRUE(make_filter("title").has_entries());
    // The "?" stands for one character, here the "a", and patterns ignore case as plain names do.
    EXPECT_TRUE(make_filter("tr?cknumber").is_field_kept("TRACKNUMBER"));
}

} // namespace
