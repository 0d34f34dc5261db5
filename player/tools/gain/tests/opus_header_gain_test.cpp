// The Opus identification header's output gain on files made by opusenc:
// what the decoder and opusinfo make of the rewritten header.
#include <gtest/gtest.h>

#include <cmath>

#include "player/tools/gain/tests/gain_test_support.h"
#include "plugins/ffmpeg-decoder/opus_header_gain.h"

namespace {

// An empty path stands for a failed sox or opusenc run, so a caller has to check it before opening
// the file.
std::string makeOpus(const std::string& name) {
    const std::string dir = gain_test::temp_folder();
    const std::string wav = dir + "/" + name + ".wav", opus = dir + "/" + name + ".opus";
    // Opus decodes at 48000 Hz, so a source made at that rate needs no resampling on the way in.
    if (!gain_test::run("sox -n -r 48000 -c 2 -b 16 '" + wav + "' synth 1 pinknoise vol 0.2")) return {};
    if (!gain_test::run("opusenc --quiet '" + wav + "' '" + opus + "'")) return {};
    return opus;
}

std::string opusinfoText(const std::string& path) {
    return gain_test::capture("opusinfo '" + path + "'");
}

} // namespace

TEST(OpusHeaderGain, WrittenGainIsWhatDecodersApply) {
    const auto opus = makeOpus("header");
    ASSERT_FALSE(opus.empty());
    const auto first = gain_test::decode_f32(opus);
    ASSERT_FALSE(first.empty());
    auto file = service_ptr_t<gain_test::disc_file>(new service_impl_t<gain_test::disc_file>(opus));
    // The gain has to start at zero, since the first decode is the reference for both later
    // comparisons.
    EXPECT_EQ(ffmpeg_decoder::opus_header_gain_read(*file, tamberlyne_io::g_abort_dummy), 0.0);

    // The header holds the gain as a signed 16-bit count of 1/256 dB. -6.2 * 256 is -1587.2,
    // stored as -1587, which reads back as -6.19921875 dB rather than the -6.2 asked for.
    ffmpeg_decoder::opus_header_gain_write(*file, -6.2, tamberlyne_io::g_abort_dummy);
    EXPECT_DOUBLE_EQ(ffmpeg_decoder::opus_header_gain_read(*file, tamberlyne_io::g_abort_dummy),
                     -1587 / 256.0);
    const std::string info = opusinfoText(opus);
    EXPECT_NE(info.find("-6.19922 dB"), std::string::npos) << info;
    // Each Ogg page carries a checksum over its bytes, so changing the gain field means the
    // checksum must be computed anew.
    EXPECT_EQ(info.find("CRC"), std::string::npos) << info;
    const auto quieter = gain_test::decode_f32(opus);
    ASSERT_EQ(quieter.size(), first.size());
    // The factor comes from the stored step, not from -6.2: 10^(-1587/5120) is about 0.49.
    const double scale = std::pow(10.0, -1587.0 / (256.0 * 20.0));
    for (std::size_t i = 0; i < first.size(); ++i)
        ASSERT_NEAR(quieter[i], first[i] * scale, 1e-5) << i;

    // The written gain is absolute. If it were added to the -6.2 already there, this call would
    // change nothing and the samples would stay quieter than the first decode.
    ffmpeg_decoder::opus_header_gain_write(*file, 0.0, tamberlyne_io::g_abort_dummy);
    const auto back = gain_test::decode_f32(opus);
    ASSERT_EQ(back.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        ASSERT_NEAR(back[i], first[i], 1e-5) << i;
    EXPECT_NE(opusinfoText(opus).find("Playback gain: 0 dB"), std::string::npos);
}

TEST(OpusHeaderGain, RefusesChainedAndForeignFiles) {
    const auto a = makeOpus("chain_a"), b = makeOpus("chain_b");
    ASSERT_FALSE(a.empty());
    const std::string chained = gain_test::temp_folder() + "/chained.ogg";
    auto before = gain_test::read_all(a);
    const auto second = gain_test::read_all(b);
    // Two whole Opus streams back to back form a chained file. Each has its own identification
    // header, so one header's gain would not cover the other stream.
    before.insert(before.end(), second.begin(), second.end());
    gain_test::write_all(chained, before);
    auto file = service_ptr_t<gain_test::disc_file>(new service_impl_t<gain_test::disc_file>(chained));
    EXPECT_THROW(ffmpeg_decoder::opus_header_gain_read(*file, tamberlyne_io::g_abort_dummy),
                 std::runtime_error);
    EXPECT_THROW(ffmpeg_decoder::opus_header_gain_write(*file, -3.0, tamberlyne_io::g_abort_dummy),
                 std::runtime_error);
    EXPECT_EQ(gain_test::read_all(chained), before);

    const std::string junk = gain_test::temp_folder() + "/junk.ogg";
    // A run of one repeated byte holds no Ogg page signature, so there is no header to find.
    gain_test::write_all(junk, std::vector<uint8_t>(200, 0x41));
    auto other = service_ptr_t<gain_test::disc_file>(new service_impl_t<gain_test::disc_file>(junk));
    EXPECT_THROW(ffmpeg_decoder::opus_header_gain_read(*other, tamberlyne_io::g_abort_dummy),
                 tamberlyne_io::exception_io_data);
}
