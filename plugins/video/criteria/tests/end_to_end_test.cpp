// A stored criterion applied to files made by ffmpeg, as the input would
// choose among the candidates of an item.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "plugins/video/criteria/tests/support/criteria_fixtures.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

// Runs the whole path from real files through probing to filtering and sorting, so it needs an
// ffmpeg with the x264, VP9 and Opus encoders.
TEST(CriteriaEndToEnd, BestVideoOfThreeFilesMadeByFfmpeg) {
    video_test::TestDir folder;
    const std::string h264 = folder.path() + "/h264.mp4", vp9 = folder.path() + "/vp9.webm",
                      opus = folder.path() + "/opus.webm";
    // Both generated inputs are endless, so "-t" is what ends the encoding.
    ASSERT_TRUE(criteria_test::MakeMediaFile(
        h264, {"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=50", "-f", "lavfi", "-i", "sine=f=440", "-t",
               "0.4", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"}));
    ASSERT_TRUE(criteria_test::MakeMediaFile(vp9, {"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25", "-t",
                                                   "0.2", "-c:v", "libvpx-vp9", "-deadline", "realtime",
                                                   "-cpu-used", "8", "-an"}));
    // Has no video stream, which makes it the one candidate that the criterion must drop.
    ASSERT_TRUE(criteria_test::MakeMediaFile(
        opus, {"-f", "lavfi", "-i", "sine=f=440", "-t", "0.4", "-c:a", "libopus"}));

    std::ifstream file(TAM_SOURCE_DIR "/plugins/video/criteria/tests/fixtures/best_video.json");
    ASSERT_TRUE(file);
    std::stringstream text;
    text << file.rdbuf();
    const auto criteria = criteria_test::Make(text.str());

    // The expected winner goes in last and the one to be dropped in the middle, so the result
    // shows both the filtering and the sorting.
    cr::MediaList candidates{criteria_test::ProbeMedia(h264), criteria_test::ProbeMedia(opus),
                             criteria_test::ProbeMedia(vp9)};
    // Apply changes the list in place, so the pointers are kept beforehand to identify what is
    // left in it.
    const auto vp9_media = candidates[2], h264_media = candidates[0];
    criteria->Apply(candidates);
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0], vp9_media);
    EXPECT_EQ(candidates[1], h264_media);

    auto context = cr::EvalContext::Recording();
    EXPECT_EQ(criteria->Compare(*vp9_media, *h264_media, *context), cr::CmpResult::Greater);
    const std::string trace = context->Text();
    // Each file has one video stream, so the first criterion ends in a tie and the second one
    // decides by 1080p against 720p. The prefix in brackets shows how deep the criteria are
    // nested.
    for (const char* line : {
             "[chain] AND for 3 criteria\n",
             "[chain] comparing via criteria 1 of 3\n",
             "[chain > numeric] 'video.streams_count' is_the_closest_above '1' (strict)\n",
             "[chain > numeric] values are equal ---> result: =\n",
             "[chain] comparing via criteria 2 of 3\n",
             "[chain > enumerable] enumeration is comparable so use numeric comparison\n",
             "[chain > enumerable > numeric] value in lhs is '1080p'\n",
             "[chain > enumerable > numeric] value in rhs is '720p'\n",
             "[chain > enumerable > numeric] lhs has_the_maximum_value ---> result: >\n",
             "[chain] lhs > rhs\n",
         })
        EXPECT_NE(trace.find(line), std::string::npos) << line << "\nin:\n" << trace;
    // A chain stops comparing at the first criterion that tells the two apart.
    EXPECT_EQ(trace.find("comparing via criteria 3 of 3"), std::string::npos);

    auto frames = cr::EvalContext::Recording();
    // The first criterion is strict, so a missing stream count is a refusal and is not replaced by
    // a default.
    EXPECT_FALSE(criteria->Match(*criteria_test::ProbeMedia(opus), *frames));
    EXPECT_NE(frames->Text().find("[chain > numeric] media does not have 'video.streams_count' property\n"),
              std::string::npos)
        << frames->Text();
    // The frame rate decides between two pictures of one class.
    auto rates = cr::EvalContext::Recording();
    // Changing a copy leaves the original at 50 fps. Stream count and resolution are now equal on
    // both sides, so the comparison gets as far as the third criterion.
    auto slower = std::make_shared<sa::Media>(*h264_media);
    slower->streams[0].Set("framerate", "25");
    EXPECT_EQ(criteria->Compare(*h264_media, *slower, *rates), cr::CmpResult::Greater);
    EXPECT_NE(rates->Text().find("[chain > numeric] value in lhs is '50fps'\n"), std::string::npos)
        << rates->Text();
}

} // namespace
