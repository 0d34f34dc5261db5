// The video site's format numbers: reading and writing "yt_itag", the
// description of a medium from the itag tables (never overwriting what it
// holds), and the values its stream URLs carry in the query or the path.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "plugins/video/extractors/formats/itag_tables.h"
#include "plugins/video/extractors/formats/stream_formats.h"
#include "plugins/video/extractors/formats/stream_props.h"
#include "plugins/video/extractors/framework/media_utils.h"

namespace {

namespace dp = task::extractor::deridod_page;
using Values = std::map<std::string, std::string>;

std::optional<std::string> Prop(const ctx::Context& bag, const std::string& key) {
    std::string value;
    if (!bag.Get(key, value)) return std::nullopt;
    return value;
}

Values All(const ctx::Context& bag) {
    Values values;
    bag.ForEach([&](const std::string& k, const std::string& v) { values[k] = v; });
    return values;
}

sa::Media Described(int32_t itag) {
    sa::Media media;
    dp::SetItag(media, itag);
    dp::DescribeFormat(media);
    return media;
}

sa::Media Described(const std::vector<std::optional<std::string>>& types) {
    sa::Media media;
    for (std::size_t i = 0; i < types.size(); ++i) {
        auto& stream = media.streams.emplace_back();
        if (types[i]) stream.Set("media_type", *types[i]);
    }
    media.props.Set("streams_count", std::to_string(types.size()));
    return media;
}

TEST(StreamProps, ItagReadsOnlyWholeNumbersWithinRange) {
    const std::vector<std::pair<std::optional<std::string>, std::optional<int32_t>>> cases{
        {"139", 139},
        {"+22", 22},
        {"-5", -5},
        {"2147483647", 2147483647},
        {"-2147483648", int32_t(-2147483647 - 1)},
        {"2147483648", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"13 9", std::nullopt},
        {"139x", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.value_or("(missing)"));
        sa::Media media;
        if (text) media.props.Set("yt_itag", *text);
        EXPECT_EQ(dp::GetItag(media), expected);
    }
    sa::Media media;
    dp::SetItag(media, 22);
    EXPECT_EQ(Prop(media.props, "yt_itag"), "22");
    EXPECT_EQ(dp::GetItag(media), 22);
    dp::SetItag(media, -7);
    EXPECT_EQ(dp::GetItag(media), -7);
}

TEST(StreamProps, RemovalsTakeOnlyTheirKey) {
    sa::Media media = Described({"0"});
    auto& video = media.streams[0];
    video.Set("framerate", "-30");
    video.Set("width", "1280");
    video.Set("height", "720");
    video.Set("codec_name", "h264");
    media.props.Set("bitrate", "1000");
    ctx::RemoveFramerate(video);
    ctx::RemoveWidth(video);
    EXPECT_FALSE(video.Has("framerate"));
    EXPECT_FALSE(video.Has("width"));
    EXPECT_EQ(Prop(video, "height"), "720");
    ctx::RemoveHeight(video);
    EXPECT_FALSE(video.Has("height"));
    EXPECT_EQ(ctx::GetCodecName(video), "h264");
    EXPECT_EQ(ctx::GetCodecName(media.props), std::nullopt);
    ctx::RemoveBitrate(media);
    EXPECT_FALSE(media.props.Has("bitrate"));
    // Removing what is missing changes nothing.
    ctx::RemoveBitrate(media);
    EXPECT_EQ(Prop(media.props, "streams_count"), "1");
    dp::SetSignature(media, "s1");
    dp::SetSignatureKey(media, "sig");
    EXPECT_EQ(Prop(media.props, "yt_signature"), "s1");
    EXPECT_EQ(Prop(media.props, "yt_signature_key"), "sig");
}

// Whole stream and item contents, so that a value too many shows as well as
// a wrong one.
TEST(DescribeFormat, RowsGiveTheirNominalValuesNegated) {
    struct Case {
        int32_t itag;
        Values item;                 // besides "yt_itag" and "streams_count"
        std::vector<Values> streams; // in list order
    };
    const std::string hdr = std::to_string(av_get_pix_fmt("yuv420p10le"));
    const std::vector<Case> cases{
        {22,
         {{"format_name", "mp4"},
          {"yt_itag_tip", "#22, MP4, H.264 (High) 720p 2-2.9mbps, AAC 44100Hz Stereo 128(ex-192)kbps"}},
         {{{"media_type", "0"},
           {"codec_name", "h264"},
           {"height", "-720"},
           {"framerate", "-30"},
           {"pix_fmt", "0"}},
          {{"media_type", "1"},
           {"codec_name", "aac"},
           {"sample_rate", "-44100"},
           {"channels", "-2"},
           {"bitrate", "-131072"}}}},
        {140,
         {{"format_name", "mp4"},
          {"dash", "true"},
          {"yt_itag_tip", "#140, MP4 DASH, AAC 44100Hz Stereo 128kbps"}},
         {{{"media_type", "1"},
           {"codec_name", "aac"},
           {"sample_rate", "-44100"},
           {"channels", "-2"},
           {"bitrate", "-131072"}}}},
        {93,
         {{"format_name", "hls"},
          {"hls", "true"},
          {"fragmented", "true"},
          {"yt_itag_tip", "#93, HLS, H.264 360p, AAC 48000Hz Stereo 128kbps"}},
         {{{"media_type", "0"},
           {"codec_name", "h264"},
           {"height", "-360"},
           {"framerate", "-30"},
           {"pix_fmt", "0"}},
          {{"media_type", "1"},
           {"codec_name", "aac"},
           {"sample_rate", "-48000"},
           {"channels", "-2"},
           {"bitrate", "-131072"}}}},
        // Zeros of the table set nothing.
        {34,
         {{"format_name", "flv"}, {"yt_itag_tip", "#34, FLV, H.264 (Main) 360p 0.5mbps, AAC 128kbps"}},
         {{{"media_type", "0"}, {"codec_name", "h264"}, {"height", "-360"}, {"pix_fmt", "0"}},
          {{"media_type", "1"}, {"codec_name", "aac"}, {"bitrate", "-131072"}}}},
        {82,
         {{"format_name", "mp4"},
          {"yt_itag_tip", "#82, MP4, H.264 360p 3D 0.5mbps, AAC 44100Hz Stereo 96/128kbps"}},
         {{{"media_type", "0"},
           {"codec_name", "h264"},
           {"height", "-360"},
           {"framerate", "-30"},
           {"pix_fmt", "0"},
           {"stereo_3d", "1"}},
          {{"media_type", "1"},
           {"codec_name", "aac"},
           {"sample_rate", "-44100"},
           {"channels", "-2"},
           {"bitrate", "-131072"}}}},
        {335,
         {{"format_name", "webm"}, {"dash", "true"}, {"yt_itag_tip", "#335, WebM DASH, VP9 1080p HFR HDR"}},
         {{{"media_type", "0"},
           {"codec_name", "vp9"},
           {"height", "-1080"},
           {"framerate", "-60"},
           {"pix_fmt", hdr}}}},
        {702,
         {{"format_name", "mp4"}, {"dash", "true"}, {"yt_itag_tip", "#702, MP4 DASH, AV1 4320p HDR 42mbps"}},
         {{{"media_type", "0"},
           {"codec_name", "av1"},
           {"height", "-4320"},
           {"framerate", "-30"},
           {"pix_fmt", hdr}}}},
        {233,
         {{"format_name", "hls"},
          {"hls", "true"},
          {"fragmented", "true"},
          {"yt_itag_tip", "#233, HLS, audio-only, AAC 44100Hz Stereo 48kbps"}},
         {{{"media_type", "1"},
           {"codec_name", "aac"},
           {"sample_rate", "-44100"},
           {"channels", "-2"},
           {"bitrate", "-49152"}}}},
        {386,
         {{"format_name", "mp4"}, {"yt_itag_tip", "#386, MP4, MOV text"}},
         {{{"media_type", "3"}, {"codec_name", "mov_text"}}}},
        {256,
         {{"format_name", "mp4"},
          {"dash", "true"},
          {"yt_itag_tip", "#256, MP4 DASH, AAC 48000Hz 5.1 192kbps"}},
         {{{"media_type", "1"},
           {"codec_name", "aac"},
           {"sample_rate", "-48000"},
           {"channels", "-6"},
           {"bitrate", "-196608"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.itag);
        const sa::Media media = Described(c.itag);
        Values item = c.item;
        item["yt_itag"] = std::to_string(c.itag);
        item["streams_count"] = std::to_string(c.streams.size());
        EXPECT_EQ(All(media.props), item);
        ASSERT_EQ(media.streams.size(), c.streams.size());
        for (std::size_t i = 0; i < c.streams.size(); ++i)
            EXPECT_EQ(All(media.streams[i]), c.streams[i]) << "stream " << i;
    }
}

TEST(DescribeFormat, HdrRowsCarryTheLinkedLibrarysTenBitFormat) {
    const int32_t hdr = av_get_pix_fmt("yuv420p10le");
    ASSERT_GT(hdr, 0);
    for (int32_t itag : {330, 337, 694, 702}) {
        SCOPED_TRACE(itag);
        EXPECT_EQ(ctx::GetInt(Described(itag).streams.at(0), "pix_fmt"), hdr);
    }
    // The library's name of the stored number, read back.
    EXPECT_STREQ(av_get_pix_fmt_name(AVPixelFormat(hdr)), "yuv420p10le");
    EXPECT_EQ(ctx::GetInt(Described(315).streams.at(0), "pix_fmt"), 0);
}

TEST(DescribeFormat, UnknownOrUnreadableItagsSetOnlyTheTip) {
    for (int32_t itag : {0, 1, 7, 999, -22}) {
        SCOPED_TRACE(itag);
        const sa::Media media = Described(itag);
        EXPECT_EQ(All(media.props), (Values{{"yt_itag", std::to_string(itag)},
                                            {"yt_itag_tip", "#UNKNOWN, please report this video URL"}}));
        EXPECT_TRUE(media.streams.empty());
    }
    for (const char* text : {"abc", "", "22.0"}) {
        SCOPED_TRACE(text);
        sa::Media media;
        media.props.Set("yt_itag", text);
        dp::DescribeFormat(media);
        EXPECT_EQ(All(media.props), (Values{{"yt_itag", text}}));
        EXPECT_TRUE(media.streams.empty());
    }
    sa::Media none;
    dp::DescribeFormat(none);
    EXPECT_TRUE(All(none.props).empty());
}

TEST(DescribeFormat, MeasuredValuesStayAndNominalOnesGoUnderAlt) {
    sa::Media media = Described({"1", "0"});
    media.streams[1].Set("height", "1080");
    media.streams[1].Set("codec_name", "h264");
    media.props.Set("format_name", "matroska");
    dp::SetItag(media, 136);
    dp::DescribeFormat(media);
    ASSERT_EQ(media.streams.size(), 2u);
    EXPECT_EQ(All(media.streams[1]), (Values{{"media_type", "0"},
                                             {"codec_name", "h264"},
                                             {"height", "1080"},
                                             {"height.alt", "-720"},
                                             {"framerate", "-30"},
                                             {"pix_fmt", "0"}}));
    // The audio stream the DASH video row says nothing about is untouched.
    EXPECT_EQ(All(media.streams[0]), (Values{{"media_type", "1"}}));
    EXPECT_EQ(Prop(media.props, "format_name"), "matroska");
    EXPECT_EQ(Prop(media.props, "format_name.alt"), "mp4");

    // Described again, and then as another row: the same value is not
    // repeated, another one takes the next free name.
    dp::DescribeFormat(media);
    EXPECT_FALSE(media.streams[1].Has("height.alt.2"));
    dp::SetItag(media, 137);
    dp::DescribeFormat(media);
    EXPECT_EQ(Prop(media.streams[1], "height"), "1080");
    EXPECT_EQ(Prop(media.streams[1], "height.alt"), "-720");
    EXPECT_EQ(Prop(media.streams[1], "height.alt.2"), "-1080");
    EXPECT_EQ(media.streams.size(), 2u);
}

TEST(DescribeFormat, MuxedRowsFillTheFirstStreamsOfEachKind) {
    sa::Media media = Described({std::nullopt, "3", "1", "0", "1"});
    media.streams[2].Set("sample_rate", "48000");
    dp::SetItag(media, 18);
    dp::DescribeFormat(media);
    ASSERT_EQ(media.streams.size(), 5u);
    EXPECT_EQ(Prop(media.props, "streams_count"), "5");
    EXPECT_EQ(Prop(media.streams[3], "height"), "-360");
    EXPECT_EQ(Prop(media.streams[2], "sample_rate"), "48000");
    EXPECT_EQ(Prop(media.streams[2], "sample_rate.alt"), "-44100");
    EXPECT_EQ(Prop(media.streams[2], "bitrate"), "-98304");
    EXPECT_EQ(All(media.streams[4]), (Values{{"media_type", "1"}}));
    EXPECT_EQ(All(media.streams[0]), Values{});
    EXPECT_EQ(All(media.streams[1]), (Values{{"media_type", "3"}}));
}

// Copies of the tables are checked against what their rows must say of
// themselves: a tip naming another itag or an itag in two tables is a slip.
TEST(ItagTables, RowsAreConsistent) {
    using dp::FormatTable;
    const std::set<int32_t> heights{144, 240, 360, 480, 720, 1080, 1440, 2160, 3072, 4320};
    const std::map<FormatTable, std::size_t> sizes{{FormatTable::muxed, 24},
                                                   {FormatTable::hls, 41},
                                                   {FormatTable::dashVideo, 59},
                                                   {FormatTable::dashAudio, 17},
                                                   {FormatTable::other, 3}};
    std::set<int32_t> seen;
    for (const auto& [table, size] : sizes) {
        const auto rows = dp::FormatRows(table);
        EXPECT_EQ(rows.size(), size);
        for (const auto& row : rows) {
            SCOPED_TRACE(row.itag);
            EXPECT_TRUE(seen.insert(row.itag).second);
            EXPECT_EQ(std::string(row.tip).rfind("#" + std::to_string(row.itag) + ", ", 0), 0u) << row.tip;
            FormatTable found{};
            EXPECT_EQ(dp::FindFormatRow(row.itag, &found), &row);
            EXPECT_EQ(found, table);
            if (row.video.codec) {
                EXPECT_TRUE(heights.count(row.video.height));
                EXPECT_EQ(row.video.hdr, std::string(row.tip).find("HDR") != std::string::npos);
            }
            EXPECT_EQ(table == FormatTable::hls, std::string(row.container) == "hls");
            const bool video = row.video.codec, audio = row.audio.codec, subtitle = row.subtitleCodec;
            if (table == FormatTable::muxed) EXPECT_TRUE(video && audio && !subtitle);
            if (table == FormatTable::hls) EXPECT_TRUE((video || audio) && !subtitle);
            if (table == FormatTable::dashVideo) EXPECT_TRUE(video && !audio && !subtitle);
            if (table == FormatTable::dashAudio) EXPECT_TRUE(!video && audio && !subtitle);
            if (table == FormatTable::other) EXPECT_TRUE(!video && !audio && subtitle);
        }
    }
}

// ---- stream URLs ----

struct UrlCase {
    const char* name;
    std::string url;
    Values before; // the item's values before
    Values after;  // every value afterwards, "url" aside
};

TEST(PropertiesFromStreamUrl, ReadsQueryAndPathPairs) {
    const std::vector<UrlCase> cases{
        {"query pairs",
         "https://r1.deridod.test/videoplayback?itag=22&clen=123456&dur=212.5&mime=video%2Fmp4",
         {},
         {{"size", "-123456"},
          {"duration", "-212.5"},
          {"mime_type", "video/mp4"},
          {"format_name", "mp4"},
          {"streams_count", "1"},
          {"yt_itag", "22"}}},
        {"a zero clen in the query, the path's pair",
         "https://r1.deridod.test/videoplayback/clen/500/dur/10/itag/140?clen=0",
         {},
         {{"size", "-500"}, {"duration", "-10"}, {"yt_itag", "140"}}},
        {"mime from the path",
         "https://r.deridod.test/v/mime/audio%2Fwebm?mime=",
         {},
         {{"mime_type", "audio/webm"}, {"format_name", "webm"}, {"streams_count", "1"}}},
        {"a zero dur", "https://r.deridod.test/v?dur=0", {}, {}},
        {"unreadable numbers", "https://r.deridod.test/v?clen=abc&dur=x1&itag=1.5", {}, {}},
        {"no signs, no overflow, no infinities",
         "https://r.deridod.test/v/itag/-22?clen=-5&dur=-3&itag=99999999999",
         {},
         {}},
        {"out of range", "https://r.deridod.test/v?clen=99999999999999999999&dur=1e999&dur=inf", {}, {}},
        {"a key as the last segment", "https://r.deridod.test/v/clen", {}, {}},
        {"present values stay",
         "https://r.deridod.test/v?itag=22&clen=7&dur=5&mime=video%2Fmp4",
         {{"size", "1000"}, {"duration", "4.5"}, {"mime_type", "video/webm"}, {"yt_itag", "18"}},
         {{"size", "1000"}, {"duration", "4.5"}, {"mime_type", "video/webm"}, {"yt_itag", "18"}}},
        {"not a URL", "::", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sa::Media media;
        for (const auto& [k, v] : c.before)
            media.props.Set(k, v);
        media.props.Set("url", c.url);
        dp::PropertiesFromStreamUrl(media);
        Values after = All(media.props);
        EXPECT_EQ(after["url"], c.url);
        after.erase("url");
        EXPECT_EQ(after, c.after);
    }
    sa::Media none;
    dp::PropertiesFromStreamUrl(none);
    EXPECT_TRUE(All(none.props).empty());
}

// The HLS reader fills from the URL first and describes afterwards.
TEST(PropertiesFromStreamUrl, TheItagItCarriesDescribesTheStream) {
    sa::Media media;
    media.props.Set("url", "https://r.deridod.test/videoplayback/itag/251/mime/audio%2Fwebm/clen/900");
    dp::PropertiesFromStreamUrl(media);
    dp::DescribeFormat(media);
    EXPECT_EQ(Prop(media.props, "size"), "-900");
    EXPECT_EQ(Prop(media.props, "format_name"), "webm");
    EXPECT_FALSE(media.props.Has("format_name.alt"));
    EXPECT_EQ(Prop(media.props, "dash"), "true");
    EXPECT_EQ(Prop(media.props, "yt_itag_tip"), "#251, WebM DASH, Opus 48000Hz Stereo 128kbps");
    ASSERT_EQ(media.streams.size(), 1u);
    EXPECT_EQ(Prop(media.streams[0], "codec_name"), "opus");
    EXPECT_EQ(Prop(media.streams[0], "bitrate"), "-131072");
}

} // namespace
