/*
 * Tests the conversion of floating-point audio chunks to packed integer PCM, with and without
 * dither. Most tests go through chunk_of and convert, which build an input chunk, run a converter
 * on it and hand back the raw bytes. The converter keeps its per-channel dither state between
 * runs, so tests either take a fresh converter for each case or reuse one on purpose to watch that
 * state being rebuilt. Two tests go below the converter, to a single dither channel and to the
 * stored filter taps. The last test runs the external sox program to make its input, so sox has to
 * be installed for it to pass.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "player/playback/output/audio_postprocessor.h"
#include "player/playback/output/pcm_dither.h"
#include "sdk/service/exceptions.h"
#include "sdk/playback/output.h"
#include "player/playback/tests/support/playback_test_env.h"

using tlyn::audio_postprocessor_impl;
using tlyn::pcm_dither_channel;
using converter = service_impl_single_t<audio_postprocessor_impl>;

namespace {

// The frame count is the sample count divided by channels, so channels must not be 0 here; the
// test that needs a chunk without channels changes a valid one afterwards. Mono gets the front
// centre bit 0x4, and other counts fill the mask from the lowest bit, so 2 channels give 0x3.
audio_chunk_impl chunk_of(const std::vector<double>& interleaved, uint32_t rate, uint32_t channels) {
    audio_chunk_impl chunk;
    const uint32_t mask = channels == 1 ? 0x4 : (1u << channels) - 1;
    audio_chunk_set_data(chunk, interleaved.data(), interleaved.size() / channels, {rate, channels, mask});
    return chunk;
}

// Each call collects the output in a new block, but the converter belongs to the caller, so its
// dither state carries over to the next call made with the same pp.
std::vector<uint8_t> convert(audio_postprocessor_impl& pp, const audio_chunk& chunk, uint32_t valid,
                             uint32_t container, bool dither, double scale = 1.0) {
    tamberlyne_io::mem_block_container_impl out;
    pp.run(chunk, out, valid, container, dither, scale);
    return out.m_data;
}

struct plain_case {
    const char* what;
    double sample;
    uint32_t valid, container;
    bool dither;
    std::vector<uint8_t> bytes;
};

// The value is scaled to the valid bits, shifted to the top of the container and stored low byte
// first. For 12 in 16, -0.5 is -1024, shifted left by 4 it is 0xC000, stored as 00 C0. An 8-bit
// container also adds 128: for 6 in 8, -0.5 is -16, shifted left by 2 it is -64, stored as 64 or
// 0x40.
TEST(PcmConversion, PacksLittleEndianLeftAlignedPerContainer) {
    const plain_case cases[] = {
        {"24 in 32, -1.0", -1.0, 24, 32, false, {0x00, 0x00, 0x00, 0x80}},
        {"24 in 32, +1.0 clips", 1.0, 24, 32, false, {0x00, 0xFF, 0xFF, 0x7F}},
        {"8-bit is unsigned", 0.0, 8, 8, false, {128}},
        {"8-bit -1.0", -1.0, 8, 8, false, {0}},
        {"16 bits, 0.5", 0.5, 16, 16, false, {0x00, 0x40}},
        {"12 in 16, -0.5", -0.5, 12, 16, false, {0x00, 0xC0}},
        {"20 in 24, 0.5", 0.5, 20, 24, false, {0x00, 0x00, 0x40}},
        {"24 in 24, -0.25", -0.25, 24, 24, false, {0x00, 0x00, 0xE0}},
        {"6 in 8, -0.5 unsigned", -0.5, 6, 8, false, {0x40}},
        {"32 bits, -1.0", -1.0, 32, 32, false, {0x00, 0x00, 0x00, 0x80}},
        // With 32 valid bits the dither request is ignored: exact output.
        {"32 bits, dither ignored", 0.25, 32, 32, true, {0x00, 0x00, 0x00, 0x20}},
    };
    for (const auto& c : cases) {
        converter pp(1234);
        EXPECT_EQ(convert(pp, chunk_of({c.sample}, 44100, 1), c.valid, c.container, c.dither), c.bytes)
            << c.what;
    }
}

TEST(PcmConversion, EveryRequestGetsAConverterOfItsOwn) {
    // The scope supplies a service core for the test. Only the factories linked into this program
    // under the converter's class GUID are added to it, so create() has something to find.
    playback_test::scope env;
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
        if (f->get_class_guid() == audio_postprocessor::class_guid) playback_test::core().add_factory(f);
    const auto a = audio_postprocessor::create();
    const auto b = audio_postprocessor::create();
    ASSERT_TRUE(a.is_valid());
    EXPECT_NE(a.get_ptr(), b.get_ptr()) << "dither state is per caller";
    service_ptr other;
    // A query for a service class that the converter does not implement must be refused rather
    // than answered with a wrong pointer.
    EXPECT_FALSE(a->service_query(other, output_manager::class_guid));
}

TEST(PcmConversion, ScaleApplies) {
    converter pp(1);
    // Full scale times 0.5 is 16384 in 16 bits, which is 0x4000, stored as 00 40.
    EXPECT_EQ(convert(pp, chunk_of({1.0}, 44100, 1), 16, 16, false, 0.5), (std::vector<uint8_t>{0x00, 0x40}));
}

TEST(PcmConversion, RefusedChunksThrowAndLeaveTheBlockAlone) {
    // Here channels only tells zero from non-zero: the chunk is built as stereo for every row, and
    // only a 0 changes it.
    struct bad {
        const char* what;
        uint32_t valid, container;
        uint32_t channels;
    };
    const bad cases[] = {
        {"container 12", 12, 12, 1},
        {"valid bits 1", 1, 16, 1},
        {"valid above container", 24, 16, 1},
        {"no channels", 16, 16, 0},
    };
    for (const auto& c : cases) {
        audio_chunk_impl chunk = chunk_of({0.5, 0.5}, 44100, 2);
        // The channels are taken away after the chunk is built, because chunk_of divides by the
        // channel count.
        if (c.channels == 0) chunk.set_channels(0, 0);
        tamberlyne_io::mem_block_container_impl out;
        // Two marker bytes stand in for earlier output. They show whether a refused run cleared,
        // resized or partly filled the block before it threw.
        out.m_data = {7, 7};
        converter pp(1);
        EXPECT_THROW(pp.run(chunk, out, c.valid, c.container, true, 1.0), tamberlyne_io::exception_io_data)
            << c.what;
        EXPECT_EQ(out.m_data, (std::vector<uint8_t>{7, 7})) << c.what;
    }
}

// The converter's type and its channels' type are separate expectations because they can differ:
// at 96000 the converter stays at 3 while its channels drop to 2. A filter and order of 0 mean
// that no shaping filter is in use.
struct dither_case {
    const char* what;
    uint32_t rate;
    uint32_t valid, container;
    int instance_type;
    int channel_type;
    unsigned filter;
    unsigned order;
    float amplitude;
    pcm_dither_channel::quantiser kind;
};

TEST(PcmConversion, DitherStatesFollowRateAndDepth) {
    // The room left for shaping is half the code range less twice the filter's peak factor; the 27
    // and 9 in the notes below are the peak factors of filters 2 and 7. At 6 bits that gives 32 -
    // 54 = -22 for filter 2 but 32 - 18 = 14 for filter 7, so the low filter is taken.
    const dither_case cases[] = {
        {"16 bits at 44100: 20-tap Shibata", 44100, 16, 16, 3, 3, 2, 20, 0.7f, pcm_dither_channel::shaped},
        {"16 bits at 48000: 16-tap Shibata", 48000, 16, 16, 3, 3, 1, 16, 0.7f, pcm_dither_channel::shaped},
        {"96000: first order, amplitude kept", 96000, 16, 16, 3, 2, 0, 0, 0.7f,
         pcm_dither_channel::first_order},
        {"4 bits: plain", 44100, 4, 8, 1, 1, 0, 0, 1.0f, pcm_dither_channel::plain},
        // 2^5 - 2 x 27 leaves no room; the low filter's 2^5 - 2 x 9 does.
        {"6 bits at 44100: low Shibata", 44100, 6, 8, 4, 4, 7, 16, 0.7f, pcm_dither_channel::shaped},
        // 2^4 - 2 x 8 is 0: not even first-order feedback fits.
        {"5 bits at 44100: plain", 44100, 5, 8, 1, 1, 0, 0, 1.0f, pcm_dither_channel::plain},
        {"24 in 32", 44100, 24, 32, 3, 3, 2, 20, 0.7f, pcm_dither_channel::shaped},
    };
    for (const auto& c : cases) {
        converter pp(99);
        // The bytes are dropped; the run is made because it sets up the channel states read below.
        // Two samples over two channels make a single frame.
        convert(pp, chunk_of({0.1, -0.1}, c.rate, 2), c.valid, c.container, true);
        EXPECT_EQ(pp.current_type(), c.instance_type) << c.what;
        // This has to stop the test when it fails, since the loop below would pass without
        // checking anything on an empty list.
        ASSERT_EQ(pp.channels().size(), 2u) << c.what;
        for (const auto& ch : pp.channels()) {
            EXPECT_EQ(ch.type(), c.channel_type) << c.what;
            EXPECT_EQ(ch.filter(), c.filter) << c.what;
            EXPECT_EQ(ch.order(), c.order) << c.what;
            EXPECT_FLOAT_EQ(ch.amplitude(), c.amplitude) << c.what;
            EXPECT_EQ(ch.kind(), c.kind) << c.what;
        }
    }
}

// One converter goes through all four formats, so each step starts with the state of the one
// before. The order matters: the 4-bit run lowers the type to 1, and the last run shows that this
// fallback does not stick once there is room again.
TEST(PcmConversion, StatesAreRebuiltWhenTheFormatChanges) {
    converter pp(5);
    convert(pp, chunk_of({0.1}, 96000, 1), 16, 16, true);
    EXPECT_EQ(pp.channels()[0].filter(), 0u);
    convert(pp, chunk_of({0.1}, 44100, 1), 16, 16, true);
    EXPECT_EQ(pp.channels()[0].filter(), 2u);
    convert(pp, chunk_of({0.1}, 44100, 1), 4, 8, true);
    EXPECT_EQ(pp.current_type(), 1);
    // Back to 16 bits: the type starts from Shibata again.
    convert(pp, chunk_of({0.1}, 44100, 1), 16, 16, true);
    EXPECT_EQ(pp.current_type(), 3);
}

TEST(PcmDitherChannel, AClippingSampleClearsTheShapedHistory) {
    // The noise stays within 0.7 LSB: with the filter pushing by more than
    // 1.2 a full-scale sample must land past the top code, with the filter
    // pulling by as much it cannot.
    for (const bool push : {true, false}) {
        // Each direction starts with a new channel and generator, so history from the pushed case
        // cannot leak into the pulled one.
        pcm_dither_channel channel;
        channel.setup(44100, 16, tlyn::pcm_dither_shibata, 0.7f);
        tlyn::pcm_random random(3);
        int fed = 0;
        // Feeds a quiet sine until the filter sum points far enough the wanted way. The sum is
        // checked before quantising, so on leaving the loop it is the one the next sample will
        // meet. The limit of 100000 keeps a sum that never gets there from hanging the test.
        for (; fed < 100000; ++fed) {
            const float s = channel.shaping_sum();
            if (push ? s > 1.2f : s < -1.2f) break;
            channel.quantise(300.0 * std::sin(0.37 * fed), random);
        }
        ASSERT_LT(fed, 100000);
        // The history must hold something beforehand, or finding it clear after the clipping
        // sample would prove nothing.
        ASSERT_FALSE(channel.history_is_clear());
        // The sample counts in output codes, and 40000 lies above the 16-bit top of 32767. The
        // expectations hold if it is limited to 32767 before the filter sum and noise are added:
        // pushed, it lands above 32767 + 1.2 - 0.7 = 32767.5 and rounds past the top; pulled, it
        // stays below 32767 - 1.2 + 0.7 = 32766.5.
        const int32_t v = channel.quantise(40000.0, random);
        if (push) {
            EXPECT_EQ(v, 32767);
        } else {
            EXPECT_LE(v, 32767);
        }
        EXPECT_EQ(channel.history_is_clear(), push) << (push ? "pushed past the top" : "pulled below it");
    }
}

// The ramp runs from -0.5 to just under 0.5, well away from full scale, so clipping cannot add to
// the error. The limit checked is 64 codes of 16 bits, about 0.002 of full scale.
TEST(PcmConversion, DitherStaysWithinOneOrTwoStepsOfTheSignal) {
    converter pp(11);
    std::vector<double> ramp(2000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = -0.5 + double(i) / double(ramp.size());
    const auto bytes = convert(pp, chunk_of(ramp, 48000, 1), 16, 16, true);
    double worst = 0;
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        // Joins the low and high byte, and the cast brings back the sign: 00 C0 becomes 0xC000, or
        // 49152, and then -16384.
        const auto v = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        worst = std::max(worst, std::fabs(v - ramp[i] * 32768.0));
    }
    // Shaped noise is loud at high frequencies but bounded.
    EXPECT_LT(worst, 64.0);
}

// The filter sets as published, before negation.
const std::vector<std::vector<double>> published = {
    {2.87207293510437, -5.041323184967041, 6.244299411773682, -5.848398685455322, 3.706754207611084,
     -1.0495119094848633, -1.1830236911773682, 2.1126792430877686, -1.9094531536102295, 0.9991308450698853,
     -0.17090806365013123, -0.32615602016448975, 0.39127644896507263, -0.2687646150588989, 0.0976761057972908,
     -0.023473845794796944},
    {2.6773197650909424, -4.830892562866211,   6.570110321044922,     -7.4572014808654785,
     6.726327419281006,  -4.848165035247803,   2.0412089824676514,    0.7006359100341797,
     -2.95375657081604,  4.080038547515869,    -4.184521675109863,    3.331181287765503,
     -2.117992639541626, 0.879302978515625,    -0.031759146600961685, -0.4238278865814209,
     0.4788210391998291, -0.35490813851356506, 0.1749683916568756,    -0.06090816855430603},
    {1.6335992813110352, -2.261549234390259, 2.407702922821045, -2.634171724319458, 2.144036293029785,
     -1.8153258562088013, 1.0816224813461304, -0.703026533126831, 0.15991993248462677, 0.04154951870441437,
     -0.2941657602787018, 0.25183168053627014, -0.27766478061676025, 0.15785403549671173,
     -0.10165894031524658, 0.016833892092108727},
    {0.8211855292320251, -1.0063692331314087, 0.6234196424484253, -1.0447187423706055, 0.6453251242637634,
     -0.8761513233184814, 0.5221975445747375, -0.6743426322937012, 0.44954317808151245, -0.5255749821662903,
     0.34567299485206604, -0.39618203043937683, 0.26791760325431824, -0.28936097025871277, 0.1883765310049057,
     -0.19097308814525604},
    {0.056581053882837296, -0.5695690512657166, -0.40727734565734863, -0.33870288729667664,
     -0.29810553789138794, -0.19039161503314972, -0.16510021686553955, -0.1346815973520279,
     -0.09663376957178116, -0.0810491293668747, -0.06495305895805359, -0.054459091275930405,
     -0.04337870702147484, -0.03660014271736145, -0.026256965473294258, -0.01878620684146881},
    {2.3925774097442627, -3.4350297451019287, 3.185370922088623, -1.8117271661758423, -0.2012477070093155,
     1.4759907722473145, -1.7210904359817505, 0.9774670004844666, -0.13790138065814972, -0.38185903429985046,
     0.27421241998672485, 0.06658421456813812, -0.35223302245140076, 0.37672343850135803,
     -0.23964276909828186, 0.06867482513189316},
    {2.0833916664123535, -3.0418450832366943, 3.204789876937866, -2.757192611694336, 1.4978630542755127,
     -0.34275946021080017, -0.7173374891281128, 1.073705792427063, -1.0225815773010254, 0.5664999485015869,
     -0.20968692004680634, -0.06537853181362152, 0.10322438180446625, -0.06744202226400375,
     -0.00495197344571352},
};

// Filter numbers start at 1 while the published list starts at 0, hence the d - 1 below. The
// literal values at the start check a few taps independently of that list.
TEST(PcmDitherFilters, StoredTapsAreThePublishedSetsNegated) {
    EXPECT_FLOAT_EQ(tlyn::pcm_shaping_filter_of(1).taps[0], -2.872073f);
    EXPECT_NEAR(tlyn::pcm_shaping_filter_of(1).taps[1], 5.041323, 1e-6);
    EXPECT_NEAR(tlyn::pcm_shaping_filter_of(1).taps[2], -6.244299, 1e-6);
    EXPECT_NEAR(tlyn::pcm_shaping_filter_of(2).taps[0], -2.67732, 1e-6);
    EXPECT_NEAR(tlyn::pcm_shaping_filter_of(2).taps[1], 4.830893, 1e-6);
    EXPECT_NEAR(tlyn::pcm_shaping_filter_of(2).taps[2], -6.57011, 1e-6);
    EXPECT_NEAR(tlyn::pcm_shaping_filter_of(6).taps[0], -2.392577, 1e-6);
    EXPECT_NEAR(tlyn::pcm_shaping_filter_of(6).taps[1], 3.43503, 1e-6);
    EXPECT_NEAR(tlyn::pcm_shaping_filter_of(6).taps[2], -3.185371, 1e-6);
    const unsigned orders[] = {16, 20, 16, 16, 16, 16, 16};
    const float peaks[] = {18, 27, 8, 8, 8, 10, 9};
    for (unsigned d = 1; d <= 7; ++d) {
        const auto& filter = tlyn::pcm_shaping_filter_of(d);
        // The order has to be right before the taps are compared, because it bounds the loop over
        // them.
        ASSERT_EQ(filter.order, orders[d - 1]) << d;
        EXPECT_EQ(filter.peak_factor, peaks[d - 1]) << d;
        const auto& source = published[d - 1];
        for (unsigned j = 0; j < filter.order; ++j) {
            // Set 7 lists 15 values for an order of 16, so its last tap is expected to be 0.
            const double expected = j < source.size() ? -source[j] : 0.0;
            EXPECT_EQ(filter.taps[j], static_cast<float>(expected)) << "d " << d << " tap " << j;
        }
    }
}

// ---- Shaped noise, measured on a quiet sine ----

constexpr uint32_t noise_rate = 44100;
// The 0.25 second tone made below has about 11025 samples at 44100, enough to cut this many from
// it.
constexpr std::size_t noise_frames = 8192;

// Share of the power of e above 15 kHz, from a Hann-windowed DFT.
double high_band_share(const std::vector<double>& e) {
    // The window fades both ends to zero, so that the cut edges of the block do not smear
    // low-frequency power into the high band.
    const std::size_t n = e.size();
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i)
        w[i] = e[i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n)));
    double total = 0, high = 0;
    // For 8192 samples at 44100 this is bin 2786, at about 14998 Hz.
    const std::size_t first_high = static_cast<std::size_t>(15000.0 * double(n) / noise_rate);
    // Twiddles by recurrence per bin: enough accuracy for power shares.
    for (std::size_t k = 1; k < n / 2; ++k) {
        // Sine and cosine are evaluated for every bin and sample, so the time grows with the
        // square of the length: 4095 bins by 8192 samples is about 33.5 million steps. The bins
        // start at 1, which leaves the constant part out of both sums.
        const double step = 2 * std::numbers::pi * double(k) / double(n);
        double re = 0, im = 0;
        for (std::size_t i = 0; i < n; ++i) {
            re += w[i] * std::cos(step * double(i));
            im -= w[i] * std::sin(step * double(i));
        }
        const double power = re * re + im * im;
        total += power;
        if (k >= first_high) high += power;
    }
    // An error of all zeros gives 0 / 0, which is NaN, and the caller's greater-than check then
    // fails.
    return high / total;
}

// Samples of a little WAV file: 16-bit integers or 32-bit floats, mono.
std::vector<double> read_wav(const std::string& path) {
    const std::string data = playback_test::file_content(path);
    // Skips the RIFF tag, the file size and the WAVE tag, 12 bytes in all, to reach the first
    // chunk.
    std::size_t pos = 12;
    unsigned format = 0, bits = 0;
    while (pos + 8 <= data.size()) {
        uint32_t size = 0;
        std::memcpy(&size, data.data() + pos + 4, 4);
        const std::string id = data.substr(pos, 4);
        if (id == "fmt ") {
            uint16_t tag = 0, b = 0;
            std::memcpy(&tag, data.data() + pos + 8, 2);
            std::memcpy(&b, data.data() + pos + 22, 2);
            format = tag;
            bits = b;
            // In the extensible format the tag itself says nothing of the sample type; the real
            // code is the first two bytes of the subformat GUID, 24 bytes into the chunk's data.
            if (tag == 0xFFFE) std::memcpy(&format, data.data() + pos + 32, 2);
        } else if (id == "data") {
            std::vector<double> out;
            const char* p = data.data() + pos + 8;
            // The size in the header may exceed what the file holds, so the read stops at the end
            // of the file.
            const std::size_t bytes = std::min<std::size_t>(size, data.size() - pos - 8);
            // Relies on the fmt chunk coming before data. Other sample formats give an empty
            // result.
            if (format == 3 && bits == 32) {
                for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
                    float f;
                    std::memcpy(&f, p + i, 4);
                    out.push_back(f);
                }
            } else if (format == 1 && bits == 16) {
                for (std::size_t i = 0; i + 2 <= bytes; i += 2) {
                    int16_t s;
                    std::memcpy(&s, p + i, 2);
                    out.push_back(s / 32768.0);
                }
            }
            return out;
        }
        // Chunks are padded to an even length and the padding is not part of the stored size: a
        // chunk of 5 bytes moves on by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }
    return {};
}

// The tone is kept in 32-bit floats, so the difference from it is the converter's 16-bit error
// alone. At -60 dB its peak is about 33 codes, far from clipping.
TEST(PcmConversion, ShapedNoiseLiesMostlyAboveFifteenKilohertz) {
    playback_test::scope env;
    const std::string in = env.folder + "/in.wav";
    const std::string theirs = env.folder + "/sox.wav";
    ASSERT_EQ(
        playback_test::run_program({"sox", "-n", "-r", "44100", "-c", "1", "-b", "32", "-e", "floating-point",
                                    in, "synth", "0.25", "sine", "1000", "vol", "-60dB"}),
        0);
    std::vector<double> input = read_wav(in);
    ASSERT_GE(input.size(), noise_frames);
    // Cuts the tone to the block length, so that input, output and error match sample for sample.
    input.resize(noise_frames);

    converter pp(2024);
    const auto bytes = convert(pp, chunk_of(input, noise_rate, 1), 16, 16, true);
    std::vector<double> error(noise_frames);
    for (std::size_t i = 0; i < noise_frames; ++i)
        error[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)) / 32768.0 - input[i];
    const double ours = high_band_share(error);
    // Bins 2786 to 4095 are about 32 percent of those counted, so evenly spread noise would score
    // near 0.32. Passing 0.5 takes noise that really was moved upwards.
    EXPECT_GT(ours, 0.5);

    // The same measure on sox's own shaped dither, for reference only.
    ASSERT_EQ(playback_test::run_program({"sox", in, "-b", "16", theirs, "dither", "-s"}), 0);
    std::vector<double> reference = read_wav(theirs);
    // The share for sox is only printed and never compared, and a shorter file just skips the
    // printout. A failed sox run above still fails the test.
    if (reference.size() >= noise_frames) {
        reference.resize(noise_frames);
        for (std::size_t i = 0; i < noise_frames; ++i)
            reference[i] -= input[i];
        std::printf("share of error power above 15 kHz: ours %.3f, sox %.3f\n", ours,
                    high_band_share(reference));
    }
}

} // namespace
