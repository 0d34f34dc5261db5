// Layer III and Layer II frame edits, on frames built here and on frames of
// real encoders.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "player/tools/gain/gain_bits.h"
#include "player/tools/gain/mpeg_audio_scaler.h"
#include "player/tools/gain/tests/gain_test_support.h"

using namespace lossless_gain;

namespace {

// MPEG-1 Layer III, 128 kbit/s, 44100 Hz, stereo: 417 bytes.
std::vector<uint8_t> layer3Frame(bool crc, bool mono_mpeg2 = false) {
    // Both sizes follow from the header values, rounded down because the padding bit is clear: 144
    // * 128000 / 44100 gives 417, and MPEG-2 with its half-length frame gives 72 * 64000 / 22050 =
    // 208.
    std::vector<uint8_t> frame;
    if (mono_mpeg2) {
        // MPEG-2 Layer III, 64 kbit/s, 22050 Hz, mono.
        frame.assign(208, 0);
        // The lowest bit of the second byte is inverted: 0 announces a 16-bit CRC after the
        // header, 1 means that there is none.
        frame[0] = 0xFF, frame[1] = crc ? 0xF2 : 0xF3, frame[2] = 0x80, frame[3] = 0xC0;
    } else {
        frame.assign(417, 0);
        frame[0] = 0xFF, frame[1] = crc ? 0xFA : 0xFB, frame[2] = 0x90, frame[3] = 0x00;
    }
    // Fills the rest with a varying pattern so that a stray write shows up. With a CRC the fill
    // starts at byte 6 and leaves the checksum bytes zero, which a later test relies on to see
    // that they were written.
    for (std::size_t i = crc ? 6 : 4; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 37);
    return frame;
}

// Pairs a step count with the Layer III step size, since the apply functions refuse an adjustment
// measured in another quantiser's steps.
const gain_adjustment layer3Steps(int steps) {
    return {steps, gain_step_layer3};
}

// Asks the factory with no setup data. A kind it does not take comes back as an empty pointer, so
// callers check is_valid first.
format_specific_scaler::ptr scalerFor(const GUID& kind) {
    return mpeg_audio_scaler_factory()->create(kind, 0, nullptr, 0);
}

} // namespace

TEST(Layer3Edit, GlobalGainPositions) {
    uint32_t at[4];
    auto stereo = layer3Frame(false);
    ASSERT_EQ(mpeg_layer3_gain_positions(stereo.data(), stereo.size(), at), 4u);
    // The positions are bit offsets from the start of the frame. After 32 header bits come 20 bits
    // of shared side information, then 12 + 9 bits before the first global_gain: 32 + 20 + 21 =
    // 73. Each further granule and channel block is 59 bits long, giving 132, 191 and 250.
    EXPECT_EQ(std::vector<uint32_t>(at, at + 4), (std::vector<uint32_t>{73, 132, 191, 250}));
    auto mono = layer3Frame(false, true);
    ASSERT_EQ(mpeg_layer3_gain_positions(mono.data(), mono.size(), at), 1u);
    // MPEG-2 mono has one granule with one channel and just 9 shared bits: 32 + 9 + 21 = 62.
    EXPECT_EQ(at[0], 62u);
    auto withCrc = layer3Frame(true);
    ASSERT_EQ(mpeg_layer3_gain_positions(withCrc.data(), withCrc.size(), at), 4u);
    // The CRC pushes the side information back by 16 bits, so 73 becomes 89.
    EXPECT_EQ(at[0], 89u);
}

// global_gain is an 8-bit field, so a result outside 0 to 255 must stop at the limit instead of
// wrapping: 250 + 10 gives 255, not 4.
TEST(Layer3Edit, ClampsAtBothEnds) {
    struct {
        uint32_t before;
        int steps;
        uint32_t after;
    } cases[] = {{250, 10, 255}, {3, -10, 0}, {100, 2, 102}, {100, -2, 98}, {255, 0, 255}};
    for (const auto& c : cases) {
        auto frame = layer3Frame(false);
        uint32_t at[4];
        mpeg_layer3_gain_positions(frame.data(), frame.size(), at);
        // Sets the four fields to the same start value, so a channel or granule that the edit
        // missed would fail below.
        for (uint32_t p : at)
            write_bits(frame.data(), p, 8, c.before);
        mpeg_layer3_apply(frame.data(), frame.size(), layer3Steps(c.steps));
        for (uint32_t p : at)
            EXPECT_EQ(read_bits(frame.data(), p, 8), c.after) << c.before << " + " << c.steps;
    }
}

TEST(Layer3Edit, ChangesOnlyTheGainFieldsAndTheCrc) {
    for (const bool crc : {false, true}) {
        auto frame = layer3Frame(crc);
        const auto before = frame;
        uint32_t at[4];
        const std::size_t count = mpeg_layer3_gain_positions(frame.data(), frame.size(), at);
        mpeg_layer3_apply(frame.data(), frame.size(), layer3Steps(2));
        for (std::size_t bit = 0; bit < frame.size() * 8; ++bit) {
            bool inField = false;
            for (std::size_t i = 0; i < count; ++i)
                inField |= bit >= at[i] && bit < at[i] + 8;
            // Bits 32 to 47 are the CRC, which has to follow the edit and is therefore exempt from
            // the bitwise compare.
            if (crc && bit >= 32 && bit < 48) inField = true;
            if (!inField) ASSERT_EQ(read_bits(frame.data(), bit, 1), read_bits(before.data(), bit, 1)) << bit;
        }
        // The fill pattern leaves room for two steps in these fields, so no clamp gets in the way.
        // Without a CRC, bytes 9 and 10 are 77 and 114, so the field at bit 73 reads 154 and must
        // become 156.
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(read_bits(frame.data(), at[i], 8), (read_bits(before.data(), at[i], 8) + 2) & 0xFF);
        if (crc) {
            mpeg_audio_header header{};
            ASSERT_TRUE(mpeg_audio_parse_header(frame.data(), header));
            EXPECT_EQ(mpeg_audio_header_crc(frame.data(), header), frame[4] << 8 | frame[5]);
            // The stored CRC was zero before the edit, so a difference proves that a new one was
            // written, while the line above proves that it is the right one.
            EXPECT_NE(std::vector<uint8_t>(frame.begin() + 4, frame.begin() + 6),
                      std::vector<uint8_t>(before.begin() + 4, before.begin() + 6));
        }
    }
}

TEST(Layer3Edit, FrameCutInsideSecondChannelStaysUnchanged) {
    auto frame = layer3Frame(false);
    // Bit 132 + 8 is the end of granule 0 channel 1's global_gain: cut in it.
    std::vector<uint8_t> cut(frame.begin(), frame.begin() + 17);
    const auto before = cut;
    // 17 bytes are 136 bits, so the first channel's field at bit 73 is whole and the second, at
    // bits 132 to 139, is cut. The call must find this out before it writes, or the first channel
    // would already be changed when it throws.
    EXPECT_THROW(mpeg_layer3_apply(cut.data(), cut.size(), layer3Steps(3)), tamberlyne_io::exception_io_data);
    EXPECT_EQ(cut, before);
}

TEST(Layer3Edit, RefusesStepsOfAnotherQuantiser) {
    auto frame = layer3Frame(false);
    // A step count has no meaning without its step size: one Layer II step is about 2.007 dB, one
    // Layer III step about 1.505 dB.
    EXPECT_THROW(mpeg_layer3_apply(frame.data(), frame.size(), {1, gain_step_layer2()}),
                 exception_bad_adjustment);
}

TEST(MpegScaler, StepsFromDecibels) {
    // A Layer II step is a factor of 2^(1/3) in amplitude: 6.0206 / 3 = 2.00687 dB.
    EXPECT_NEAR(gain_step_layer2(), 2.00687, 1e-5);
    struct {
        GUID kind;
        float gain;
        int steps;
    } cases[] = {{codec_kind_mpeg_layer3, 4.0f, 3},    {codec_kind_mpeg_layer3, -4.0f, -3},
                 {codec_kind_mpeg_layer2, 4.0f, 2},    {codec_kind_mpeg_layer3, 0.75f, 0},
                 {codec_kind_mpeg_layer3, 0.7526f, 1}, {codec_kind_mpeg_layer3, -0.7526f, -1}};
    // Steps round to the nearest whole number. 4.0 dB is 2.66 Layer III steps, hence 3, but 1.99
    // Layer II steps, hence 2. The change from 0 to 1 lies at half a step, 0.752575 dB, between
    // the two smallest cases.
    for (const auto& c : cases) {
        auto scaler = scalerFor(c.kind);
        ASSERT_TRUE(scaler.is_valid());
        EXPECT_EQ(gain_to_steps(c.gain, scaler->get_step_db()), c.steps) << c.gain;
    }
    // 4.0 dB on a Layer III frame: three steps, 4.515 dB.
    auto scaler = scalerFor(codec_kind_mpeg_layer3);
    auto frame = layer3Frame(false);
    uint32_t at[4];
    mpeg_layer3_gain_positions(frame.data(), frame.size(), at);
    write_bits(frame.data(), at[0], 8, 100);
    // The gain has to be set before the frame is processed, because process_frame takes no gain of
    // its own.
    scaler->set_gain_db(4.0f);
    scaler->process_frame(frame.data(), frame.size());
    EXPECT_EQ(read_bits(frame.data(), at[0], 8), 103u);
    EXPECT_NEAR(3 * scaler->get_step_db(), 4.515, 1e-3);
}

TEST(MpegScaler, FactoryAcceptsByCodec) {
    auto factory = mpeg_audio_scaler_factory();
    // Builds a Matroska track that differs just in its codec id, so the id alone decides which
    // layer's step size comes back, or whether an empty pointer does.
    auto matroska = [&](const char* id) {
        matroska_aac_setup track{};
        track.codec_id = id;
        return factory->create(codec_kind_matroska, 0, &track, sizeof track);
    };
    EXPECT_FLOAT_EQ(matroska("A_MPEG/L3")->get_step_db(), gain_step_layer3);
    EXPECT_FLOAT_EQ(matroska("A_MPEG/L2")->get_step_db(), gain_step_layer2());
    EXPECT_TRUE(matroska("A_MPEG/L1").is_empty());
    EXPECT_TRUE(factory->create(codec_kind_mp4, 0x6B, nullptr, 0).is_valid());
    EXPECT_TRUE(factory->create(codec_kind_mp4, 0x69, nullptr, 0).is_valid());
    EXPECT_TRUE(factory->create(codec_kind_mp4, 0x40, nullptr, 0).is_empty());
    // Refusal is an empty pointer and not an exception.
    EXPECT_TRUE(factory->create(codec_kind_adts, 0, nullptr, 0).is_empty());
}

TEST(MpegScaler, LayerThreeThenLayerTwoIsBadAdjustment) {
    auto scaler = scalerFor(codec_kind_mpeg_layer3);
    auto first = layer3Frame(false);
    // Ties the scaler to Layer III before the gain is turned into steps. A Layer II frame later in
    // the stream would need another step size, so it must be refused instead of getting the wrong
    // change.
    scaler->on_first_frame(first.data(), first.size());
    scaler->set_gain_db(3.0f);
    scaler->process_frame(first.data(), first.size());
    // MPEG-1 Layer II, 192 kbit/s, 44100 Hz, stereo.
    std::vector<uint8_t> layer2(627, 0);
    layer2[0] = 0xFF, layer2[1] = 0xFD, layer2[2] = 0xA0, layer2[3] = 0x00;
    EXPECT_THROW(scaler->process_frame(layer2.data(), layer2.size()), exception_bad_adjustment);
    // Layer I is no frame this scaler knows.
    std::vector<uint8_t> layer1(400, 0);
    layer1[0] = 0xFF, layer1[1] = 0xFF, layer1[2] = 0x90, layer1[3] = 0x00;
    EXPECT_THROW(scaler->process_frame(layer1.data(), layer1.size()), tamberlyne_io::exception_io_data);
    // The same bytes are refused in two ways: as an unsupported format when they open the stream,
    // but as bad data when they turn up among later frames.
    EXPECT_THROW(scaler->on_first_frame(layer1.data(), layer1.size()),
                 tamberlyne_io::exception_io_unsupported_format);
}

namespace {

// MPEG-1 Layer II, 32 kbit/s, 44100 Hz, mono (table 2: 8 subbands, 4 4 3 3 3
// 3 3 3 allocation bits): subband 0 allocated with scfsi 2, so one scale
// factor at bit 32 + 26 + 2 = 60.
std::vector<uint8_t> layer2MonoFrame(uint32_t scalefactor) {
    // 144 * 32000 / 44100 rounds down to 104 bytes. The bits that are not set below stay zero, so
    // the other subbands have no allocation and carry neither scfsi nor scale factors.
    std::vector<uint8_t> frame(104, 0);
    frame[0] = 0xFF, frame[1] = 0xFD, frame[2] = 0x10, frame[3] = 0xC0;
    write_bits(frame.data(), 32, 4, 3); // subband 0 allocation
    write_bits(frame.data(), 58, 2, 2); // its scfsi
    write_bits(frame.data(), 60, 6, scalefactor);
    // A marker directly behind the 6-bit scale factor: an edit that ran too wide, or looked for a
    // second factor, would damage it.
    write_bits(frame.data(), 66, 8, 0xA5);
    return frame;
}

} // namespace

// A Layer II scale factor is an index into a table of falling levels, so more gain means a lower
// index: 30 with +1 step becomes 29. At the ends, 2 - 5 stops at 0 and 62 + 5 stops at 63.
TEST(Layer2Edit, ScaleFactorsClampAndNothingElseChanges) {
    struct {
        uint32_t before;
        int steps;
        uint32_t after;
    } cases[] = {{2, 5, 0}, {62, -5, 63}, {30, 1, 29}};
    for (const auto& c : cases) {
        auto frame = layer2MonoFrame(c.before);
        const auto before = frame;
        mpeg_layer2_apply(frame.data(), frame.size(), {c.steps, gain_step_layer2()});
        EXPECT_EQ(read_bits(frame.data(), 60, 6), c.after);
        // Putting the old index back must restore the whole frame, which proves that no other bit
        // was changed.
        write_bits(frame.data(), 60, 6, c.before);
        EXPECT_EQ(frame, before);
    }
}

TEST(Layer2Edit, TruncatedFrameStaysUnchanged) {
    auto frame = layer2MonoFrame(20);
    std::vector<uint8_t> cut(frame.begin(), frame.begin() + 8); // ends inside the scale factor
    const auto before = cut;
    // 8 bytes are 64 bits, and the scale factor takes bits 60 to 65. A cut frame must throw before
    // anything is written.
    EXPECT_THROW(mpeg_layer2_apply(cut.data(), cut.size(), {1, gain_step_layer2()}),
                 tamberlyne_io::exception_io_data_truncation);
    EXPECT_EQ(cut, before);
    EXPECT_THROW(mpeg_layer2_apply(frame.data(), frame.size(), {1, gain_step_layer3}),
                 exception_bad_adjustment);
}

namespace {

// Holds an offset instead of a pointer, so a span found in one buffer also fits an unedited copy
// of it.
struct frame_span {
    std::size_t offset;
    std::size_t size;
};

// Frames of a plain stream after its ID3v2 tag, the Xing/Info frame left out.
std::vector<frame_span> framesOf(const std::vector<uint8_t>& bytes) {
    std::size_t at = 0;
    if (bytes.size() > 10 && std::memcmp(bytes.data(), "ID3", 3) == 0)
        at = 10 + (std::size_t(bytes[6]) << 21 | std::size_t(bytes[7]) << 14 | std::size_t(bytes[8]) << 7 |
                   bytes[9]);
    std::vector<frame_span> out;
    while (at + 4 <= bytes.size()) {
        mpeg_audio_header h{};
        // Without a valid header the search moves on by one byte until it meets the next frame.
        // After a valid one it jumps the whole frame, so audio data that looks like a header is
        // not taken for one.
        if (!mpeg_audio_parse_header(bytes.data() + at, h)) {
            ++at;
            continue;
        }
        // A last frame that runs past the end is dropped, so callers can edit f.size bytes at
        // f.offset without leaving the buffer.
        if (at + h.frameBytes > bytes.size()) break;
        out.push_back({at, h.frameBytes});
        at += h.frameBytes;
    }
    return out;
}

// The crccheck option makes ffmpeg verify checksums. Just messages that name a CRC count here;
// other decoder errors do not make the result false.
bool decodesWithoutCrcErrors(const std::string& path) {
    const std::string s =
        gain_test::capture("ffmpeg -v error -err_detect crccheck -i '" + path + "' -f null -");
    return s.find("CRC") == std::string::npos && s.find("crc") == std::string::npos;
}

} // namespace

TEST(MpegFramesOfEncoders, LameCrcFramesStayValid) {
    const std::string dir = gain_test::temp_folder();
    const std::string wav = dir + "/crc.wav", mp3 = dir + "/crc.mp3";
    ASSERT_TRUE(gain_test::run("sox -n -r 44100 -c 2 '" + wav + "' synth 0.5 pinknoise vol 0.2"));
    ASSERT_TRUE(gain_test::run("lame -p -b 128 '" + wav + "' '" + mp3 + "'"));
    auto bytes = gain_test::read_all(mp3);
    auto frames = framesOf(bytes);
    // Guards against a loop over nothing, which would pass without testing an edit.
    ASSERT_GT(frames.size(), 10u);
    std::size_t edited = 0;
    for (const auto& f : frames) {
        mpeg_audio_header h{};
        mpeg_audio_parse_header(bytes.data() + f.offset, h);
        ASSERT_TRUE(h.hasCrc);
        // A frame that the edit refuses as bad data is passed over and not counted; the limit
        // after the loop allows for one such frame.
        try {
            mpeg_layer3_apply(bytes.data() + f.offset, f.size, layer3Steps(2));
        } catch (const tamberlyne_io::exception_io_data&) {
            continue;
        }
        ++edited;
        // The header was parsed before the edit but still fits, since the edit changes gain fields
        // and the CRC, not the four header bytes.
        EXPECT_EQ(mpeg_audio_header_crc(bytes.data() + f.offset, h),
                  bytes[f.offset + 4] << 8 | bytes[f.offset + 5]);
    }
    EXPECT_GE(edited, frames.size() - 1);
    gain_test::write_all(mp3, bytes);
    EXPECT_TRUE(decodesWithoutCrcErrors(mp3));
}

TEST(MpegFramesOfEncoders, TwolameProtectedFramesKeepTheirCrc) {
    const std::string dir = gain_test::temp_folder();
    const std::string wav = dir + "/l2.wav", mp2 = dir + "/l2.mp2";
    ASSERT_TRUE(gain_test::run("sox -n -r 44100 -c 2 '" + wav + "' synth 0.5 pinknoise vol 0.2"));
    // This also skips when twolame is there but fails, as run tells just success from failure.
    if (!gain_test::run("twolame --protect '" + wav + "' '" + mp2 + "'")) GTEST_SKIP() << "twolame missing";
    const auto original = gain_test::read_all(mp2);
    auto bytes = original;
    auto frames = framesOf(bytes);
    ASSERT_GT(frames.size(), 10u);
    for (const auto& f : frames) {
        mpeg_layer2_apply(bytes.data() + f.offset, f.size, {2, gain_step_layer2()});
        // The Layer II checksum covers the header, the bit allocation and the scfsi, but not the
        // scale factors, so the stored CRC stays right and must not be touched.
        EXPECT_EQ(bytes[f.offset + 4], original[f.offset + 4]);
        EXPECT_EQ(bytes[f.offset + 5], original[f.offset + 5]);
    }
    // Makes sure that the loop did change scale factors, as the CRC checks would also pass if the
    // edit did nothing.
    EXPECT_NE(bytes, original);
    gain_test::write_all(mp2, bytes);
    EXPECT_TRUE(decodesWithoutCrcErrors(mp2));
}
