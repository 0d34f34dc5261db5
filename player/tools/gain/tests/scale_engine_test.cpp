// The engine over real MP3 files: the editor of plain streams, the query and
// apply callbacks, and what a failing frame does to the file and the report.
#include <gtest/gtest.h>

#include <cmath>

#include "player/tools/gain/mpeg_audio_scaler.h"
#include "player/tools/gain/scale_engine.h"
#include "player/tools/gain/tests/gain_test_support.h"
#include "plugins/ffmpeg-decoder/ffmpeg_input.h"
#include "plugins/ffmpeg-decoder/mpeg_scale_editor.h"

using namespace lossless_gain;

namespace {

// lameOptions is pasted unquoted into the command line, so one string can carry several options.
// As with the other fixtures, an empty path reports a tool that failed.
std::string makeMp3(const std::string& name, const std::string& lameOptions = "-b 160") {
    const std::string dir = gain_test::temp_folder();
    const std::string wav = dir + "/" + name + ".wav", mp3 = dir + "/" + name + ".mp3";
    if (!gain_test::run("sox -n -r 44100 -c 2 '" + wav + "' synth 2 pinknoise vol 0.2")) return {};
    if (!gain_test::run("lame " + lameOptions + " '" + wav + "' '" + mp3 + "'")) return {};
    return mp3;
}

tamberlyne_io::file_ptr openDisc(const std::string& path) {
    return new service_impl_t<gain_test::disc_file>(path);
}

} // namespace

TEST(ScaleEngine, QueryGivesTheStepOfTheStream) {
    const auto mp3 = makeMp3("query");
    ASSERT_FALSE(mp3.empty());
    const auto services = gain_test::mpeg_services();
    // One step of Layer III global gain is a factor of 2^(1/4), about 1.5 dB.
    EXPECT_FLOAT_EQ(
        query_format_specific_scale(services, mp3.c_str(), openDisc(mp3), tamberlyne_io::g_abort_dummy),
        gain_step_layer3);
    // Another extension: no editor takes it.
    const std::string other = mp3 + ".ogg";
    // The bytes are the same MP3 stream, so the path is what differs between the accepted and the
    // refused query.
    std::filesystem::copy_file(mp3, other);
    EXPECT_THROW(
        query_format_specific_scale(services, other.c_str(), openDisc(other), tamberlyne_io::g_abort_dummy),
        tamberlyne_io::exception_io_unsupported_format);
    EXPECT_TRUE(services.has_editor_for(mp3.c_str()));
    EXPECT_FALSE(services.has_editor_for(other.c_str()));
}

TEST(ScaleEngine, ApplyScalesTheDecodedAudioExactly) {
    const auto mp3 = makeMp3("apply");
    ASSERT_FALSE(mp3.empty());
    const auto before = gain_test::decode_f32(mp3);
    ASSERT_FALSE(before.empty());
    lossless_gain::event_logger logger;
    std::vector<float> progress;
    const auto result = apply_format_specific_scale(
        gain_test::mpeg_services(), mp3.c_str(), openDisc(mp3), {-5, gain_step_layer3},
        [&](float f) { progress.push_back(f); }, logger);
    // Two seconds at 44100 Hz are 88200 samples, or about 76 frames of 1152, so the bound shows
    // that the whole stream was walked without depending on the encoder's padding.
    EXPECT_GT(result.frames, 50u);
    EXPECT_EQ(result.failed_frames, 0u);
    EXPECT_TRUE(logger.problems().empty());
    // This has to stop the test when it fails, because back() on an empty vector is undefined.
    ASSERT_FALSE(progress.empty());
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
    const auto after = gain_test::decode_f32(mp3);
    ASSERT_EQ(after.size(), before.size());
    // Five steps down multiply every sample by 2^(-5/4), about 0.42 or -7.5 dB.
    const double scale = std::pow(2.0, -5.0 / 4.0);
    for (std::size_t i = 0; i < before.size(); ++i)
        ASSERT_NEAR(after[i], before[i] * scale, 1e-5) << i;
}

TEST(ScaleEngine, TagsAroundTheStreamAreLeftAlone) {
    // The option --add-id3v2 forces a tag in front of the stream even though so short a title
    // would also fit an ID3v1 tag.
    const auto mp3 = makeMp3("tagged", "-b 128 --add-id3v2 --pad-id3v2 --tt Title");
    ASSERT_FALSE(mp3.empty());
    auto bytes = gain_test::read_all(mp3);
    // An ID3v1 tag is exactly the last 128 bytes of a file and starts with "TAG"; the spaces fill
    // its text fields.
    std::vector<uint8_t> id3v1(128, ' ');
    std::memcpy(id3v1.data(), "TAG", 3);
    bytes.insert(bytes.end(), id3v1.begin(), id3v1.end());
    gain_test::write_all(mp3, bytes);
    lossless_gain::event_logger logger;
    // A null progress callback is allowed here, and the scale is a single step up.
    apply_format_specific_scale(gain_test::mpeg_services(), mp3.c_str(), openDisc(mp3), {1, gain_step_layer3},
                                nullptr, logger);
    const auto after = gain_test::read_all(mp3);
    ASSERT_EQ(after.size(), bytes.size());
    EXPECT_TRUE(std::equal(after.end() - 128, after.end(), bytes.end() - 128));
    // An ID3v2 size is four bytes of seven bits each and leaves out the 10-byte tag header. Size
    // bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so such a tag takes 267 bytes.
    const std::size_t tagBytes = 10 + (std::size_t(bytes[6]) << 21 | std::size_t(bytes[7]) << 14 |
                                       std::size_t(bytes[8]) << 7 | bytes[9]);
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + tagBytes, bytes.begin()));
    // Without this check the test would also pass if the engine had written nothing at all.
    EXPECT_NE(after, bytes);
}

TEST(ScaleEngine, FailedFrameIsLeftAsItWasAndReported) {
    // The option -t keeps lame from writing its info frame, so the file starts with ordinary audio
    // frames.
    const auto mp3 = makeMp3("broken", "-b 128 -t");
    ASSERT_FALSE(mp3.empty());
    auto bytes = gain_test::read_all(mp3);
    // Cut the file inside the last frame's side information.
    std::size_t last = 0;
    // The walk moves one byte on where no header parses and a whole frame on where one does, so it
    // ends with last at the start of the final frame. The bound keeps the four header bytes inside
    // the buffer.
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
        mpeg_audio_header h{};
        if (!mpeg_audio_parse_header(bytes.data() + at, h)) {
            ++at;
            continue;
        }
        last = at;
        at += h.frameBytes;
    }
    // Of the 17 bytes kept, 4 are the header and 13 belong to the side information, which takes 32
    // bytes in a stereo MPEG-1 frame.
    bytes.resize(last + 17);
    gain_test::write_all(mp3, bytes);
    lossless_gain::event_logger logger;
    const auto result = apply_format_specific_scale(gain_test::mpeg_services(), mp3.c_str(), openDisc(mp3),
                                                    {2, gain_step_layer3}, nullptr, logger);
    EXPECT_EQ(result.failed_frames, 1u);
    const auto after = gain_test::read_all(mp3);
    // The cut frame's bytes must match the file as written before the call, whatever happened to
    // the frames ahead of it.
    EXPECT_TRUE(std::equal(after.begin() + last, after.end(), bytes.begin() + last));
    ASSERT_EQ(logger.problems().size(), 1u);
    EXPECT_EQ(logger.problems()[0], std::to_string(result.failed_frames) + " of " +
                                        std::to_string(result.frames) +
                                        " frames failed to change; the file may be corrupted.");
}

// EXPECT_DEATH runs its statement in a child process, so the bug check ends that process and the
// test carries on. The expected text is a regular expression, hence the escaped parentheses around
// the namespace name.
TEST(ScaleEngineDeathTest, QueryCallbackRefusesFrames) {
    const scale_services services;
    EXPECT_DEATH(
        make_query_callback(services)->on_progress(0.5f),
        "TLYN_BugCheck: \\(anonymous namespace\\)::callback_query_format_specific_scale::on_progress");
    EXPECT_DEATH(
        {
            uint8_t frame[4] = {};
            make_query_callback(services)->process_frame(frame, 4);
        },
        "TLYN_BugCheck: \\(anonymous namespace\\)::callback_query_format_specific_scale::process_frame");
}
