// The media description: the one-line summary, fitting and alignment, the
// full listing and the statistics.
#include <gtest/gtest.h>

#include <sstream>

#include "plugins/video/criteria/mdesc/description.h"
#include "plugins/video/criteria/tests/support/criteria_fixtures.h"
#include "plugins/video/criteria/values/media_values.h"

namespace {

using criteria_test::MakeMedia;
using namespace cr::mdesc;

// The stream list has no subtitle, so the summary's subtitle group stays without a value in each
// test that uses this media.
cr::MediaPtr VideoAndAudio() {
    return MakeMedia({{"format_name", "mp4"}, {"dash", "1"}},
                     {{{"media_type", "video"}, {"codec_name", "h264"}, {"height", "720"}, {"framerate", "50"}},
                      {{"media_type", "audio"}, {"codec_name", "aac"}, {"channels", "2"}}});
}

TEST(CriteriaDescription, SummaryLines) {
    const auto& summary = MediaSummary();
    // A media without a single value gives "?" and not an empty line.
    EXPECT_EQ(summary.Describe(*MakeMedia({}), false, ", "), "?");
    // The given separator stands between groups and a space between the values of one group. Flags
    // print as their name ("dash"), numbers with their unit ("720p", "2ch").
    EXPECT_EQ(summary.Describe(*VideoAndAudio(), false, ", "), "mp4 dash, h264 720p 50fps, aac 2ch");
    const auto plain = MakeMedia({{"format_name", "webm"}}, {{{"media_type", "audio"}, {"codec_name", "opus"}}});
    // The missing video group leaves no doubled separator behind.
    EXPECT_EQ(summary.Describe(*plain, false, " | "), "webm | opus");
}

TEST(CriteriaDescription, FitAndAlignedColumns) {
    const auto a = VideoAndAudio();
    const auto b = MakeMedia({{"format_name", "webm"}}, {{{"media_type", "audio"}, {"codec_name", "vorbis"}}});
    // Taken before the clone is fitted. The same call is repeated afterwards to prove that fitting
    // the clone leaves the shared summary's widths alone.
    const std::string unfitted = MediaSummary().Describe(*a, true, ", ");
    auto clone = MediaSummary().Clone();
    clone->Fit({a, b});
    // No candidate has a subtitle value: that group is gone from the clone.
    const auto& groups = static_cast<const GroupedDescription&>(*clone).Groups();
    EXPECT_EQ(groups.size(), 3u);
    EXPECT_EQ(static_cast<const GroupedDescription&>(MediaSummary()).Groups().size(), 4u);
    EXPECT_EQ(MediaSummary().Describe(*a, true, ", "), unfitted);
    // Each column is as wide as its longest value among a and b: "mp4" is padded to the 4 of
    // "webm", "aac" to the 6 of "vorbis".
    EXPECT_EQ(clone->Describe(*a, true, ", "), "mp4  dash, h264 720p 50fps, aac    2ch");
    // A group that is empty here but filled in another candidate keeps its place as blanks: "h264
    // 720p 50fps" leaves 15 of them.
    EXPECT_EQ(clone->Describe(*b, true, ", "), "webm     ,                , vorbis    ");
}

TEST(CriteriaDescription, Widths) {
    PresenterImpl<cr::value::Num> number(cr::value::MakeNumberProperty("n", std::nullopt));
    PresenterImpl<cr::value::Str> text(cr::value::MakeTextProperty("t", std::nullopt));
    const auto media = MakeMedia({{"n", "123"}, {"t", "abc"}, {"u", "\xC3\xA9"}});
    // Numbers are aligned to the right, texts to the left. The width is a minimum, so a longer
    // value is never cut.
    EXPECT_EQ(number.Present(*media, 6), "   123");
    EXPECT_EQ(text.Present(*media, 6), "abc   ");
    EXPECT_EQ(text.Present(*media, 2), "abc");
    // Width counts characters and not bytes: this one takes two bytes in UTF-8 and one column.
    EXPECT_EQ(Width("\xC3\xA9"), 1u);
    PresenterImpl<cr::value::Str> accented(cr::value::MakeTextProperty("u", std::nullopt));
    EXPECT_EQ(accented.Present(*media, 3), "\xC3\xA9  ");
    // An empty text counts as no value, even when no padding is asked for.
    EXPECT_FALSE(text.Present(*MakeMedia({{"t", ""}}), 0).has_value());
}

TEST(CriteriaDescription, DetailsSkipEmptySectionsAndShareOneNameWidth) {
    std::ostringstream out;
    // A false flag is left out of the summary line but listed as "false" among the details.
    WriteDetails(*MakeMedia({{"format_name", "webm"}, {"dash", "0"}},
                            {{{"media_type", "audio"}, {"codec_name", "opus"}, {"channels", "2"}}}),
                 out);
    // The longest name of all rows is "format_long_name" (16).
    EXPECT_EQ(out.str(),
              "webm, opus 2ch\n"
              "\nAudio\n"
              "codec_name       : opus\n"
              "streams_count    : 1\n"
              "channels         : 2\n"
              "\nContainer\n"
              "format_name      : webm\n"
              "dash             : false\n");
}

TEST(CriteriaDescription, Statistics) {
    std::ostringstream empty;
    WriteStatistics({}, {}, empty);
    EXPECT_EQ(empty.str(), "Total : 0\n");
    std::ostringstream one;
    WriteStatistics({VideoAndAudio()}, {}, one);
    EXPECT_EQ(one.str(), "Total   : 1\nRegular : 1\nDASH    : 1\n");
    std::ostringstream out;
    // One media can count in several rows: the first is both Regular and DASH, the second both
    // DASH and DASH (audio), so the rows add up to more than the total of 3. The caller's own rows
    // come first, and rows that count zero are left out.
    WriteStatistics({VideoAndAudio(), MakeMedia({{"dash", "1"}}, {{{"media_type", "audio"}}}),
                     MakeMedia({{"streams_count", "1"}}, {{{"media_type", "subtitle"}}})},
                    {{"Filtered", "2"}}, out);
    EXPECT_EQ(out.str(),
              "Filtered     : 2\n"
              "Total        : 3\n"
              "Subtitles    : 1\n"
              "Regular      : 1\n"
              "DASH         : 2\n"
              "DASH (audio) : 1\n");
}

} // namespace
