// Subtitle cues as the subtitle pins deliver them: where delivery starts,
// sample times and texts, the tracks' order and languages, lyrics turned
// into SubRip (read back by ffmpeg), and shifting loaded cues.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "plugins/video/core/text/html.h"
#include "plugins/video/input/graph/filters/lyrics_srt.h"
#include "plugins/video/input/graph/filters/subtitle_cues.h"
#include "plugins/video/input/graph/filters/subtitle_tracks.h"
#include "plugins/video/input/graph/filters/subtitles_shifted.h"
#include "plugins/video/tests/support/video_test_env.h"

using namespace zu::subs;

namespace {

// Checks cue lookup, sample timing, pin format data, lyrics conversion and track ordering against
// values worked out by hand. Cues are parsed from SubRip text into SubtitlesShifted, whose times
// are in milliseconds, while the delivery functions take and return 100-ns units, hence the factor
// 10000. The lyrics tests compare whole SubRip strings, so numbering, blank lines and rounding
// count too. The track tests build media from properties alone and need no files; one lyrics test
// runs the ffmpeg program.
const char* kTwoCues = "1\n00:00:00,000 --> 00:00:01,000\na\n\n2\n00:00:01,000 --> 00:00:02,000\nb\n\n";

SubtitlesShifted two_cues() {
    SubtitlesShifted cues;
    EXPECT_TRUE(cues.Read(kTwoCues));
    return cues;
}

// Text that survives decoding and encoding unchanged is valid UTF-8: the
// decoder drops every invalid byte.
bool valid_utf8(const std::string& s) {
    return util::Utf16ToUtf8(util::Utf8ToUtf16(s)) == s;
}

// A cue's end is exclusive: at 1000 ms the first cue has ended and the second, starting at that
// moment, is chosen. Once all cues have ended the result equals the cue count, 2 here, so it is
// not always a valid index.
TEST(SubtitleCues, DeliveryStartsAtTheFirstCueNotEnded) {
    const SubtitlesShifted cues = two_cues();
    struct Case {
        int64_t start_ms;
        int32_t index;
    } cases[] = {{0, 0}, {500, 0}, {999, 0}, {1000, 1}, {1500, 1}, {2000, 2}, {5000, 2}, {-100, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(FirstEntryNotEnded(cues, c.start_ms * 10000), c.index) << c.start_ms;
    EXPECT_EQ(FirstEntryNotEnded(SubtitlesShifted{}, 0), 0);
}

// Times are relative to the start position and divided by the rate. Starting at 500 ms, the cue
// from 0 to 1000 ms runs from -5000000 to 5000000, so a cue already showing gets a negative start.
// At rate 2.0 the cue from 1000 to 2000 ms runs from 5000000 to 10000000.
TEST(SubtitleCues, SampleTimesFollowStartAndRate) {
    const SubtitlesShifted cues = two_cues();
    SampleTimes a = TimeEntry(cues.At(0), 500 * 10000, 1.0);
    EXPECT_EQ(a.start, -5000000);
    EXPECT_EQ(a.stop, 5000000);
    SampleTimes b = TimeEntry(cues.At(1), 0, 2.0);
    EXPECT_EQ(b.start, 5000000);
    EXPECT_EQ(b.stop, 10000000);
}

// PinLanguage keeps the first three characters as they are, even a hyphen, and falls back to "eng"
// for an empty tag.
TEST(SubtitleCues, PinLanguageAndFormatBlock) {
    EXPECT_EQ(PinLanguage("en-US"), "en-");
    EXPECT_EQ(PinLanguage(""), "eng");
    EXPECT_EQ(PinLanguage("fra"), "fra");
    const auto block = SubtitleInfo("en-", std::u16string(300, u'N'));
    // The block is 4 zero bytes, 4 bytes of language with its terminator, then 256 UTF-16 units of
    // name: 4 + 4 + 512 = 520. Of the 300 characters given, 255 are kept (the last at unit 254),
    // and unit 255 stays zero as the terminator.
    ASSERT_EQ(block.size(), 520u);
    EXPECT_EQ(block[0] | block[1] | block[2] | block[3], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block[4]), 4), std::string("en-\0", 4));
    EXPECT_EQ(block[8 + 2 * 254], 'N');
    EXPECT_EQ(block[8 + 2 * 255] | block[8 + 2 * 255 + 1], 0);
}

// A cue of a MiB of multi-byte characters arrives as at most one sample
// buffer of whole characters.
TEST(SubtitleCues, LongCueIsCutOnACharacterBoundary) {
    std::string text;
    while (text.size() < (1u << 20))
        text += "\xE2\x82\xAC"; // three bytes each: 65536 falls inside one
    SubtitlesShifted cues;
    ASSERT_TRUE(cues.Read("1\n00:00:01,000 --> 00:00:02,000\n" + text + "\n\n"));
    const std::string sample = SampleText(cues.At(0).text);
    // With a limit of 65536 bytes, 21845 whole characters fill 65535 and the next would not fit.
    // The lower bound makes sure that no more than the split character is given up.
    EXPECT_LE(sample.size(), kSampleBytes);
    EXPECT_GE(sample.size(), kSampleBytes - 3);
    EXPECT_TRUE(valid_utf8(sample));
    // Invalid bytes in the file do not reach the sample.
    ASSERT_TRUE(cues.Read("1\n00:00:01,000 --> 00:00:02,000\nx\xFF\xC3y\n\n"));
    EXPECT_TRUE(valid_utf8(SampleText(cues.At(0).text)));
    EXPECT_EQ(SampleText(u"ab\0cd"), "ab");
}

TEST(SubtitleCues, HundredThousandCuesReadInOrder) {
    std::string srt;
    for (int i = 0; i < 100000; ++i) {
        const int64_t ms = int64_t(i) * 100;
        char line[96];
        // Each cue lasts 50 ms and the next starts 100 ms after it, leaving gaps of 50 ms. The
        // last one starts at 9999900 ms, which gives the total of 9999950.
        std::snprintf(line, sizeof line, "%d\n%02lld:%02lld:%02lld,%03lld --> %02lld:%02lld:%02lld,%03lld\nc%d\n\n", i + 1,
                      (long long)(ms / 3600000), (long long)(ms / 60000 % 60), (long long)(ms / 1000 % 60),
                      (long long)(ms % 1000), (long long)((ms + 50) / 3600000), (long long)((ms + 50) / 60000 % 60),
                      (long long)((ms + 50) / 1000 % 60), (long long)((ms + 50) % 1000), i);
        srt += line;
    }
    SubtitlesShifted cues;
    ASSERT_TRUE(cues.Read(srt));
    ASSERT_EQ(cues.Count(), 100000);
    EXPECT_EQ(cues.Duration(), 9999950);
    // Cue 50000 runs from 5000000 to 5000050 ms. Halfway through it is found itself; at its exact
    // end the next cue is found, although that one starts only 50 ms later. The product exceeds 32
    // bits, so the multiplication is done in int64_t.
    EXPECT_EQ(FirstEntryNotEnded(cues, int64_t(5000025) * 10000), 50000);
    EXPECT_EQ(FirstEntryNotEnded(cues, int64_t(5000050) * 10000), 50001);
}

// Apply takes the total shift and extension, not increments: repeating the shift of 1000 leaves
// the second cue at 2000 instead of moving it to 3000, and an extension of 0 takes back the
// earlier 500. The result tells whether anything changed, so the same pair again gives false.
TEST(SubtitleCues, ShiftAndExtensionFollowTheirDifferences) {
    SubtitlesShifted cues = two_cues();
    EXPECT_TRUE(cues.Apply(1000, 500));
    EXPECT_EQ(cues.At(0).start, 1000);
    EXPECT_EQ(cues.At(0).duration, 1500);
    EXPECT_EQ(cues.Duration(), 3500);
    EXPECT_TRUE(cues.Apply(1000, 0));
    EXPECT_EQ(cues.At(1).start, 2000);
    EXPECT_EQ(cues.At(1).duration, 1000);
    EXPECT_EQ(cues.Duration(), 3000);
    EXPECT_FALSE(cues.Apply(1000, 0));
}

TEST(LyricsSrt, OffsetTagsAndEmptyLinesMakeTheCues) {
    // The offset of -500 moves each tag half a second earlier. A line with two tags makes two
    // cues, sorted by time among the others. The empty line at 15.00 only ends the cue before it,
    // at 14.5 s, and the last cue gets 3 seconds when nothing follows.
    const std::string lrc = "[ti:t]\n[offset:-500]\n[00:10.00]a\n[00:12.50][00:20.00] b \n[00:15.00]\n";
    EXPECT_EQ(LrcToSrt(lrc, 0),
              "1\n00:00:09,500 --> 00:00:12,000\na\n\n"
              "2\n00:00:12,000 --> 00:00:14,500\nb\n\n"
              "3\n00:00:19,500 --> 00:00:22,500\nb\n\n");
    // The item's duration ends the last cue, unless it lies before its start.
    EXPECT_NE(LrcToSrt(lrc, 30).find("00:00:19,500 --> 00:00:30,000"), std::string::npos);
    EXPECT_NE(LrcToSrt(lrc, 10).find("00:00:19,500 --> 00:00:22,500"), std::string::npos);
    // A last line without text makes no cue; CR LF line ends read the same.
    EXPECT_EQ(LrcToSrt("[00:01]x\r\n[00:02]\r\n", 0), "1\n00:00:01,000 --> 00:00:02,000\nx\n\n");
    EXPECT_EQ(LrcToSrt("[00:03]\nplain\n", 0), "");
}

// The offsets are the two ends of int64_t, so adding a tag's time to the upper one would overflow
// if done plainly.
TEST(LyricsSrt, OffsetsAndDurationsAtTheEndsOfTheRangeMakeNoCue) {
    const std::string late = "[offset:9223372036854775807]\n[00:01.00]x\n[59:59.99]y\n";
    EXPECT_EQ(LrcToSrt(late, 0), "");
    EXPECT_EQ(LrcToSrt(late, 10), "");
    // At the other end both tags are as early as can be: the later line is
    // shown from the start up to the item's end.
    const std::string early = "[offset:-9223372036854775808]\n[00:01.00]x\n[59:59.99]y\n";
    EXPECT_EQ(LrcToSrt(early, 0), "");
    // Both lines start at zero here, so x has no length and is dropped, while y gets its end from
    // the item's 10 seconds.
    EXPECT_EQ(LrcToSrt(early, 10), "1\n00:00:00,000 --> 00:00:10,000\ny\n\n");
    // An item duration no millisecond count holds ends no cue.
    EXPECT_EQ(LrcToSrt("[00:01.00]x\n", std::numeric_limits<int64_t>::max()), "");
}

TEST(LyricsSrt, ResultReadsWithFfmpeg) {
    video_test::TestDir dir;
    const std::string path = dir / "x.srt";
    // The stream is a temporary, destroyed at the end of this statement, so the file is written
    // and closed before ffmpeg opens it.
    std::ofstream(path, std::ios::binary)
        << LrcToSrt("[offset:-500]\n[00:10.00]a\n[00:12.50][00:20.00]b\n[00:15.00]\n", 0);
    // Errors are merged into the output, so a failed expectation prints ffmpeg's own message.
    const std::string out = video_test::command_output("ffmpeg -nostdin -v error -i '" + path + "' -f srt - 2>&1");
    EXPECT_NE(out.find("00:00:09,500 --> 00:00:12,000"), std::string::npos) << out;
    EXPECT_NE(out.find("00:00:19,500 --> 00:00:22,500"), std::string::npos) << out;
}

std::shared_ptr<sa::Media> medium(const char* name, std::optional<int> origin, const char* tag,
                                  bool subtitleStream = true) {
    auto m = std::make_shared<sa::Media>();
    m->props.Set("name", name);
    ctx::MutableImpl stream;
    // These are FFmpeg's media type numbers as text: 3 is a subtitle stream, 0 a video stream.
    stream.Set("media_type", subtitleStream ? "3" : "0");
    // A missing origin or tag leaves the property unset, which is a different case from an empty
    // or zero value.
    if (origin) stream.Set("origin", std::to_string(*origin));
    if (tag) stream.Set("language_tag", tag);
    m->streams.push_back(stream);
    return m;
}

TEST(SubtitleTracks, OrderedByOriginThenLanguage) {
    auto srt = std::make_shared<sa::Media>();
    srt->props.Set("name", "srt");
    srt->props.Set("format_name", "srt");
    // Origin outweighs language: "de" would sort first but comes last with origin 1. A medium
    // without an origin still precedes "fr" at origin 0, the one without a subtitle stream is
    // dropped, and srt has no streams at all yet is kept.
    const auto ordered = SubtitleMedia({medium("o1", 1, "de"), medium("fr", 0, "fr"), medium("video", 0, "en", false),
                                        medium("en", std::nullopt, "en"), srt});
    std::vector<std::string> names;
    for (const auto& m : ordered)
        names.push_back(*ctx::GetText(&m->props, "name"));
    EXPECT_EQ(names, (std::vector<std::string>{"srt", "en", "fr", "o1"}));
}

TEST(SubtitleTracks, LanguageOfTheTag) {
    struct Case {
        const char* tag;
        const char* language;
    } cases[] = {{"en-US", "eng"}, {"pt", "por"}, {"yue", "yue"}, {nullptr, ""}, {"x_bad tag", "x_bad tag"},
                 {"zz", "zz"}};
    // The tag may be null, and streaming a null char pointer is undefined, hence the substitute
    // text.
    for (const auto& c : cases)
        EXPECT_EQ(TrackLanguage(*medium("m", 0, c.tag)), c.language) << (c.tag ? c.tag : "(none)");
    EXPECT_EQ(PinLanguage(TrackLanguage(*medium("m", 0, nullptr))), "eng");
}

} // namespace
