// The local-file probe against files made by ffmpeg and what ffprobe says of
// them, and the video offset of chapter tracks of such a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "plugins/video/album/offset/local_probe.h"
#include "plugins/video/album/offset/offset.h"
#include "plugins/video/core/json/json.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using video_test::command_output;
using video_test::LogRecorder;
using video_test::make;
using video_test::TestDir;

// Counts the entries of /proc/self/fd, a Linux directory. The descriptor that reads the directory
// is counted too, but equally in each call, so two counts can be compared.
std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

std::optional<std::string> Prop(const ctx::MutableImpl& bag, const char* key) { return ctx::GetProperty(bag, key); }

// A 3-s clip of 320x240 at 25 fps with sound and three chapters.
class LocalProbe : public ::testing::Test {
protected:
    // Runs once for the suite, and its tests share the clips. A test that needs another file
    // writes it into the same directory under its own name.
    static void SetUpTestSuite() {
        dir = new TestDir;
        {
            // The block closes the stream, so the chapter text is on disk before ffmpeg reads it.
            // With a time base of 1/1000 the times are milliseconds: 2250 is 2.25 s.
            std::ofstream chapters(*dir / "chapters.txt");
            chapters << ";FFMETADATA1\ntitle=Probe clip\n"
                        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n"
                        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2250\ntitle=Two\n"
                        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2250\nEND=3000\ntitle=Three\n";
        }
        make("-f lavfi -i testsrc=size=320x240:rate=25:duration=3 -f lavfi -i sine=d=3 -pix_fmt yuv420p "
             "-c:v libx264 -c:a aac -shortest",
             *dir / "plain.mp4");
        // The second input supplies the metadata and the chapters; -c copy takes the pictures and
        // sound over without encoding them again.
        make("-i '" + (*dir / "plain.mp4") + "' -i '" + (*dir / "chapters.txt") + "' -map_metadata 1 -c copy",
             *dir / "clip.mp4");
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static TestDir* dir;
};
TestDir* LocalProbe::dir = nullptr;

TEST_F(LocalProbe, ClipEqualsWhatFfprobeSays) {
    const std::string path = *dir / "clip.mp4";
    sa::Media media;
    ASSERT_TRUE(sa::ProbeLocalFile(media, path));

    // ffprobe reads the same file on its own, so most expected values come from a separate reading
    // and not from constants that depend on the encoder.
    const auto probed = util::json::read(command_output("ffprobe -v error -show_format -show_streams -show_chapters "
                                                        "-of json '" + path + "'")).get_obj();
    const auto& format = probed.at("format").get_obj();
    EXPECT_EQ(Prop(media.props, "format_name"), format.at("format_name").get_str());
    const std::optional<double> duration = ctx::GetDouble(media.props, "duration");
    ASSERT_TRUE(duration.has_value());
    // ffprobe prints times with six decimals, hence the tolerance.
    EXPECT_NEAR(*duration, std::strtod(format.at("duration").get_str().c_str(), nullptr), 1e-6);

    const auto& streams = probed.at("streams").get_array();
    // Stops the test if the counts differ, because the loop below indexes both lists.
    ASSERT_EQ(media.streams.size(), streams.size());
    EXPECT_EQ(Prop(media.props, "streams_count"), std::to_string(streams.size()));
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const auto& theirs = streams[i].get_obj();
        const ctx::MutableImpl& ours = media.streams[i];
        EXPECT_EQ(Prop(ours, "codec_name"), theirs.at("codec_name").get_str());
        const std::string type = theirs.at("codec_type").get_str();
        if (type == "video") {
            EXPECT_EQ(ctx::GetMediaTypeOpt(ours, "media_type"), 0);
            EXPECT_EQ(Prop(ours, "width"), "320");
            EXPECT_EQ(Prop(ours, "height"), "240");
            EXPECT_EQ(ctx::GetDouble(ours, "framerate"), 25.0);
            // The property holds the format's number as text. Looking the number up by name keeps
            // the test from fixing one in the source.
            EXPECT_EQ(Prop(ours, "pix_fmt"), std::to_string(ff::PixelFormatByName("yuv420p")));
        } else if (type == "audio") {
            EXPECT_EQ(ctx::GetMediaTypeOpt(ours, "media_type"), 1);
            EXPECT_EQ(Prop(ours, "sample_rate"), theirs.at("sample_rate").get_str());
            EXPECT_EQ(Prop(ours, "channels"), std::to_string(theirs.at("channels").get_int64()));
        } else {
            // The muxer keeps the chapter titles in a data track.
            EXPECT_EQ(type, "data");
            EXPECT_EQ(ctx::GetMediaTypeOpt(ours, "media_type"), 2);
        }
    }

    const auto& chapters = probed.at("chapters").get_array();
    ASSERT_EQ(chapters.size(), 3u);
    ASSERT_EQ(media.chapters.size(), chapters.size());
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        const auto& theirs = chapters[i].get_obj();
        // ffprobe gives start_time and end_time as strings in seconds, so they are converted
        // before comparing.
        EXPECT_NEAR(media.chapters[i].start, std::strtod(theirs.at("start_time").get_str().c_str(), nullptr), 1e-6);
        EXPECT_NEAR(media.chapters[i].end, std::strtod(theirs.at("end_time").get_str().c_str(), nullptr), 1e-6);
        // Must hold before tags[0] is read on the next line.
        ASSERT_FALSE(media.chapters[i].tags.empty());
        EXPECT_EQ(media.chapters[i].tags[0].second, theirs.at("tags").get_obj().at("title").get_str());
    }
}

TEST_F(LocalProbe, CoverIsAnAttachmentWithoutPictureProperties) {
    const std::string cover = *dir / "cover.png";
    make("-f lavfi -i color=c=red:size=64x64 -frames:v 1", cover);
    const std::string path = *dir / "covered.mp4";
    // -map 0 -map 1 puts the clip's video and sound first and the cover after them, so the cover
    // is stream 2. It is the second video stream, which is why the codec and disposition options
    // say v:1.
    make("-i '" + (*dir / "plain.mp4") + "' -i '" + cover + "' -map 0 -map 1 -c copy -c:v:1 png "
         "-disposition:v:1 attached_pic",
         path);
    sa::Media media;
    ASSERT_TRUE(sa::ProbeLocalFile(media, path));
    ASSERT_EQ(media.streams.size(), 3u);
    const ctx::MutableImpl& picture = media.streams[2];
    // To the library a cover is a video stream marked attached_pic; the probe is expected to
    // report type 4 instead and to leave out size and frame rate.
    EXPECT_EQ(ctx::GetMediaTypeOpt(picture, "media_type"), 4);
    EXPECT_FALSE(Prop(picture, "width").has_value());
    EXPECT_FALSE(Prop(picture, "framerate").has_value());
}

TEST_F(LocalProbe, WeakGuessBadBytesAndMissingFileAreNotProbed) {
    // A few frames of MP3 are recognised with a score of exactly 25.
    const std::string weak = *dir / "short.mp3";
    // Leaving out the Xing header and the ID3 tag means the file has nothing but bare frames to be
    // recognised by.
    make("-f lavfi -i sine=d=0.08 -c:a libmp3lame -write_xing 0 -id3v2_version 0", weak);
    // Taken before the first probe and compared after the last. The probes between them all fail,
    // so an unchanged count shows that the failing paths close their descriptors too.
    const std::size_t open_before = OpenDescriptors();
    sa::Media media;
    EXPECT_FALSE(sa::ProbeLocalFile(media, weak));

    const std::string noise = *dir / "noise.mp4";
    command_output("head -c 65536 /dev/urandom > '" + noise + "'");
    sa::Media random;
    EXPECT_FALSE(sa::ProbeLocalFile(random, noise));

    const std::string truncated = *dir / "truncated.mp4";
    command_output("head -c 4000 '" + (*dir / "clip.mp4") + "' > '" + truncated + "'");
    sa::Media cut;
    // The index sits at the end of the file, past the cut.
    EXPECT_FALSE(sa::ProbeLocalFile(cut, truncated));

    sa::Media none;
    // This one fails at open, before any format context is made.
    EXPECT_FALSE(sa::ProbeLocalFile(none, *dir / "absent.mp4"));
    EXPECT_EQ(OpenDescriptors(), open_before);
}

TEST_F(LocalProbe, ChapterTracksGetTheirChapterStart) {
    service_impl_t<zu::video::OffsetImpl> offset;
    const std::string url = "file://" + (*dir / "clip.mp4");
    // The info is empty, so there is no reference time and OffsetOf has to go on to the chapters.
    const file_info_impl info;
    const std::optional<double> third = offset.OffsetOf(info, playable_location(url.c_str(), 3));
    ASSERT_TRUE(third.has_value());
    EXPECT_NEAR(*third, 2.25, 1e-6);
    // Index 3 is past a list of three. The list is already in the table, so this call does not
    // probe again.
    EXPECT_FALSE(offset.OffsetOf(info, playable_location(url.c_str(), 4)).has_value());
}

TEST_F(LocalProbe, FileThatFailsIsProbedOnce) {
    const std::string noise = *dir / "noise2.mp4";
    command_output("head -c 4096 /dev/urandom > '" + noise + "'");
    service_impl_t<zu::video::OffsetImpl> offset;
    LogRecorder log;
    const file_info_impl info;
    // A path without a scheme counts as local, so it reaches the probe.
    EXPECT_FALSE(offset.OffsetOf(info, playable_location(noise.c_str(), 1)).has_value());
    // Another subsong of the same path: the failure is remembered by path, so this must be
    // answered without a second probe.
    EXPECT_FALSE(offset.OffsetOf(info, playable_location(noise.c_str(), 2)).has_value());
    int probes = 0, failures = 0;
    for (const std::string& line : log.lines()) {
        // A match adds 1 and a miss adds 0, since the comparison gives a bool.
        probes += line.find("trying via ffmpeg") != std::string::npos;
        failures += line.find("failed to get chapters via ffmpeg") != std::string::npos;
    }
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(failures, 1);
}

TEST_F(LocalProbe, ThousandChaptersAreRead) {
    std::ofstream chapters(*dir / "many.txt");
    chapters << ";FFMETADATA1\n";
    // Chapter i covers 3 ms from i * 3, so the last one starts at 2997 ms and ends at 3000, just
    // filling the 3 s clip.
    for (int i = 0; i < 1000; ++i)
        chapters << "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" << i * 3 << "\nEND=" << i * 3 + 3 << "\n";
    // Closed by hand because the stream's scope lasts to the end of the test, and ffmpeg has to
    // find the whole text on disk.
    chapters.close();
    // MP4 keeps at most 255 chapters; Matroska keeps them all.
    const std::string path = *dir / "many.mkv";
    make("-i '" + (*dir / "plain.mp4") + "' -i '" + (*dir / "many.txt") + "' -map_metadata 1 -c copy", path);
    service_impl_t<zu::video::OffsetImpl> offset;
    const file_info_impl info;
    // Subsong 1000 is index 999, which starts at 999 * 3 ms = 2.997 s; 1001 below is one past the
    // list.
    const std::optional<double> last = offset.OffsetOf(info, playable_location(path.c_str(), 1000));
    ASSERT_TRUE(last.has_value());
    EXPECT_NEAR(*last, 2.997, 1e-6);
    EXPECT_FALSE(offset.OffsetOf(info, playable_location(path.c_str(), 1001)).has_value());
}

} // namespace
