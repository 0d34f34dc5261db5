// The video offset of tracks: the "video_offset" tag's time text with its
// sign, the cue track's reference time, and the chapter table filled once
// per file from a reader or the probe.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugins/video/album/offset/offset.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using zu::video::ChapterList;
using zu::video::ChapterSources;
using OffsetImpl = service_impl_t<zu::video::OffsetImpl>;
using video_test::LogRecorder;

// One "video_offset" text and the seconds OffsetOf must make of it; a negative number stands for a
// leading minus in the text.
struct TagCase {
    const char* text;
    double seconds;
};

// Each TagCase runs as a test of its own, so one failing text doesn't hide the others.
class VideoOffsetTag : public ::testing::TestWithParam<TagCase> {};

TEST_P(VideoOffsetTag, ReadsTheTimeWithItsSign) {
    OffsetImpl offset;
    file_info_impl info;
    info.append_meta_field("video_offset", GetParam().text);
    const std::optional<double> seconds = offset.OffsetOf(info, playable_location("/v/a.mp4", 0));
    // Has to stop the test here: the next line dereferences the optional, which is undefined when
    // it is empty.
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, GetParam().seconds, 1e-9);
}

// The fields are weighed by 60 from the right: "2:03:04.5" is 2 * 3600 + 3 * 60 + 4.5 = 7384.5.
// Digits after the point are a decimal fraction, so ".5" is half a second and ".05" a twentieth.
// Blanks around the text and around the sign are dropped, and the sign covers the whole time: " -
// 1:00:01 " is -3601. Text that is no time, such as four fields, a bare trailing point or nothing
// at all, gives 0 and not an absent value.
INSTANTIATE_TEST_SUITE_P(Texts, VideoOffsetTag,
                         ::testing::Values(TagCase{" 1:02 ", 62}, TagCase{"abc", 0}, TagCase{"1:23.250", 83.25},
                                           TagCase{"1:23.5", 83.5}, TagCase{"0:00.05", 0.05},
                                           TagCase{"-0:05", -5}, TagCase{" - 1:00:01 ", -3601},
                                           TagCase{"2:03:04.5", 7384.5}, TagCase{"1:2:3:4", 0},
                                           TagCase{"12.", 0}, TagCase{"", 0}, TagCase{"7", 7}));

TEST(VideoOffset, TrackWithoutTheTagHasNone) {
    OffsetImpl offset;
    file_info_impl info;
    info.append_meta_field("title", "x");
    // An absent tag gives no value, while an empty tag gives 0, so callers can tell the two apart.
    EXPECT_FALSE(offset.OffsetOf(info, playable_location("/v/a.mp4", 0)).has_value());
    // A null handle is a permitted argument and also gives no value.
    EXPECT_FALSE(offset.GetOffset(metadb_handle_ptr()).has_value());
}

TEST(VideoOffset, CueTrackUsesItsReferenceTime) {
    OffsetImpl offset;
    file_info_impl info;
    // Cue times are minutes, seconds and frames, with 75 frames to the second: 2 * 60 + 30 + 15 /
    // 75 = 150.2. Read as hours, minutes and seconds it would be 9015.
    info.append_info_field("referenced_offset", "02:30:15");
    const std::optional<double> seconds = offset.OffsetOf(info, playable_location("http://h/v", 2));
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, 150.2, 1e-9);

    file_info_impl bad;
    bad.append_info_field("referenced_offset", "1:2:3:4");
    // The same text in the "video_offset" tag counts as 0; a malformed reference time throws
    // instead, so callers of OffsetOf must expect an exception.
    EXPECT_THROW(offset.OffsetOf(bad, playable_location("/v/a.mp4", 1)), std::exception);
}

// A probe that counts its calls and answers with fixed chapter starts.
struct CountingProbe {
    std::atomic<int> calls{0};
    std::vector<std::string> paths;
    // Left empty, it makes the probe report failure; a test that wants chapters sets it before the
    // first lookup.
    std::optional<std::vector<double>> answer;
    ChapterSources Sources() {
        ChapterSources sources;
        // The lambda keeps a pointer to this object, so the CountingProbe must outlive the
        // OffsetImpl built from its sources and must not be moved. The tests declare the probe
        // first for that reason.
        sources.probe = [this](const std::string& path) {
            ++calls;
            paths.push_back(path);
            return answer;
        };
        return sources;
    }
};

TEST(VideoOffsetChapters, ProbedChaptersCountFromOne) {
    CountingProbe probe;
    // Probed starts are numbered from 1: subsong 1 is the entry at index 0 (0.0), subsong 3 the
    // one at index 2 (3.25), and subsong 4 lies past the end and has no offset.
    probe.answer = std::vector<double>{0.0, 1.5, 3.25};
    OffsetImpl offset(probe.Sources());
    // Must exist before the first lookup, since the expected lines are written while the chapter
    // table is filled and that happens once.
    LogRecorder log;
    const file_info_impl info;
    EXPECT_EQ(offset.OffsetOf(info, playable_location("file:///tmp/c.mp4", 3)), std::optional<double>(3.25));
    EXPECT_EQ(offset.OffsetOf(info, playable_location("file:///tmp/c.mp4", 1)), std::optional<double>(0.0));
    EXPECT_FALSE(offset.OffsetOf(info, playable_location("file:///tmp/c.mp4", 4)).has_value());
    // Three lookups in one file cost one probe, including the one for a chapter that doesn't
    // exist.
    EXPECT_EQ(probe.calls, 1);
    ASSERT_EQ(probe.paths.size(), 1u);
    EXPECT_EQ(probe.paths[0], "/tmp/c.mp4");
    const std::vector<std::string> lines = log.lines();
    // Looks for the text anywhere in a line, so whatever the logger puts around the message
    // doesn't matter.
    const auto has = [&](const std::string& text) {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has("getting chapters for file:///tmp/c.mp4"));
    EXPECT_TRUE(has("trying via ffmpeg"));
    EXPECT_TRUE(has("opened via ffmpeg, chapters count: 3"));
}

TEST(VideoOffsetChapters, RemotePathIsNeverProbed) {
    CountingProbe probe;
    probe.answer = std::vector<double>{0.0, 1.0};
    OffsetImpl offset(probe.Sources());
    // Subsong 1 would be 0.0 if the probe were asked, so the missing value shows that its answer
    // was not used.
    EXPECT_FALSE(offset.OffsetOf(file_info_impl(), playable_location("http://h/c.mp4", 1)).has_value());
    EXPECT_EQ(probe.calls, 0);
}

TEST(VideoOffsetChapters, FailedProbeIsRememberedForTheRun) {
    CountingProbe probe;
    // The answer is still empty here, so the probe fails for this file.
    OffsetImpl offset(probe.Sources());
    EXPECT_FALSE(offset.OffsetOf(file_info_impl(), playable_location("/tmp/bad.mp4", 1)).has_value());
    // Asks for another subsong, which shows that the failure is kept for the file and not for the
    // single track.
    EXPECT_FALSE(offset.OffsetOf(file_info_impl(), playable_location("/tmp/bad.mp4", 2)).has_value());
    EXPECT_EQ(probe.calls, 1);
}

TEST(VideoOffsetChapters, ReaderStartsAddUpFromThePregapAndCountFromZero) {
    CountingProbe probe;
    ChapterSources sources = probe.Sources();
    int reads = 0;
    sources.read = [&](const std::string& path) -> std::optional<ChapterList> {
        ++reads;
        if (path != "/v/long.mkv") return std::nullopt;
        // A pregap of 2 and lengths of 10, 20 and 30 give the starts 2, 12 and 32. The subsong is
        // the index itself, so 1 is 12 and 2 is 32, and 3 is past the end although there are three
        // chapters.
        return ChapterList{2.0, {10.0, 20.0, 30.0}};
    };
    OffsetImpl offset(sources);
    EXPECT_EQ(offset.OffsetOf(file_info_impl(), playable_location("/v/long.mkv", 1)), std::optional<double>(12.0));
    EXPECT_EQ(offset.OffsetOf(file_info_impl(), playable_location("/v/long.mkv", 2)), std::optional<double>(32.0));
    EXPECT_FALSE(offset.OffsetOf(file_info_impl(), playable_location("/v/long.mkv", 3)).has_value());
    EXPECT_EQ(reads, 1);
    // An answer from the reader settles the file; the probe is not asked as well.
    EXPECT_EQ(probe.calls, 0);
}

} // namespace
