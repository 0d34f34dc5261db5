// The meters on synthetic chunks: block lengths, channel weights, the edge
// values of silence and short tracks, merging, the peak limit, malformed
// chunks, and which resampling the meters ask for.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "player/core/services/core_api_impl.h"
#include "player/core/services/service_registry.h"
#include "player/playback/dsp/resampler_soxr.h"
#include "player/tools/replaygain/meters/classic_meter.h"
#include "player/tools/replaygain/meters/peak_meter.h"
#include "player/tools/replaygain/meters/r128_meter.h"
#include "player/tools/replaygain/scanner_service.h"
#include "player/tools/replaygain/tests/support/rg_signals.h"
#include "sdk/service/exceptions.h"

namespace {

// A resampler that records the conversions asked of it. Without an inner
// resampler it passes audio on unchanged but labelled with the target rate;
// with one, the inner resampler does the work.
struct resample_log {
    std::vector<std::pair<unsigned, unsigned>> asked;
    bool real = false;
};

// Relabelling keeps the frame count: a second of 96000 Hz audio labelled 48000 Hz becomes two
// seconds an octave lower. Gains measured that way mean nothing, so tests that compare them need
// the real inner resampler.
class fake_resampler : public dsp {
public:
    fake_resampler(unsigned target, service_ptr_t<dsp> inner) : m_target(target), m_inner(std::move(inner)) {}
    void run(dsp_chunk_list* list, const metadb_handle_ptr& track, uint32_t flags) override {
        if (m_inner.is_valid()) return m_inner->run(list, track, flags);
        for (std::size_t i = 0; i < list->get_count(); ++i)
            list->get_item(i)->set_sample_rate(m_target);
    }
    void flush() override {}
    double get_latency() override { return 0; }
    bool need_track_change_mark() override { return false; }

private:
    unsigned m_target;
    service_ptr_t<dsp> m_inner;
};

// The lambda holds the log by shared pointer, so a test can still read it after the settings have
// been copied into a meter.
rg_meter_settings settings_with(std::shared_ptr<resample_log> log) {
    rg_meter_settings s;
    s.make_resampler = [log](unsigned source, unsigned target) -> service_ptr_t<dsp> {
        log->asked.emplace_back(source, target);
        service_ptr_t<dsp> inner;
        if (log->real) inner = new service_impl_t<soxr_resampler_dsp>(target, 1.0f);
        return new service_impl_t<fake_resampler>(target, inner);
    };
    // Acts as if no DSP named in a chain could be found, whatever the preset.
    s.instantiate_dsp = [](const dsp_preset&) -> service_ptr_t<dsp> { return nullptr; };
    return s;
}

rg_test::signal tone(unsigned rate, unsigned channels, uint32_t mask, double seconds, double amplitude,
                     double frequency = 997.0) {
    rg_test::signal s;
    s.rate = rate;
    s.channels = channels;
    s.mask = mask;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    s.samples.resize(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c)
            s.samples[i * channels + c] =
                amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate);
    return s;
}

// Feeds one whole track and finalizes it. Several tests pass the same meter in again, which relies
// on finalize leaving it ready for a new track. A null result is reported as an unset gain.
float gain_of(rg_loudness_meter& meter, const rg_test::signal& s, std::size_t frames = 4096) {
    rg_test::feed(s, frames, [&](const audio_chunk& c) { meter.process_chunk(c); });
    auto result = meter.finalize();
    return result ? result->get_gain() : rg_gain_unset;
}

TEST(ReplayGainBlocks, LengthsFollowTheRate) {
    struct row {
        unsigned rate, r128, classic;
    };
    // The lengths are 100 ms and 50 ms of frames, rounded up: 11025 Hz gives 1102.5 and 551.25,
    // hence 1103 and 552.
    for (const row& r : {row{44100, 4410, 2205}, row{48000, 4800, 2400}, row{11025, 1103, 552}}) {
        EXPECT_EQ(rg_r128_sub_block_length(r.rate), r.r128) << r.rate;
        EXPECT_EQ(rg_classic_block_length(r.rate), r.classic) << r.rate;
    }
}

TEST(ReplayGainR128, ChannelWeightsFollowTheMask) {
    // The last argument is the channel's index, counted over the set bits of the mask from the
    // lowest. In 0x3F, index 3 is therefore the bit 0x8, the LFE.
    EXPECT_EQ(rg_r128_channel_weight(0x4, 1, 0), 2.0);  // mono centre
    EXPECT_EQ(rg_r128_channel_weight(0x7, 3, 2), 1.0);  // centre beside a pair
    EXPECT_EQ(rg_r128_channel_weight(0x3F, 6, 3), 0.0); // LFE
    EXPECT_EQ(rg_r128_channel_weight(0x3F, 6, 4), 1.41);
    EXPECT_EQ(rg_r128_channel_weight(0x3F, 6, 5), 1.41);
    // Three channels but only two mask bits: the third has no speaker position and must not add to
    // the loudness.
    EXPECT_EQ(rg_r128_channel_weight(0x3, 3, 2), 0.0); // beyond the mask
}

TEST(ReplayGainR128, SilenceAndShortTracksLeaveTheGainUnset) {
    rg_r128_meter meter;
    EXPECT_EQ(gain_of(meter, tone(48000, 2, 3, 2.0, 0.0)), -1000.0f);
    // Falls just short of the 19200 frames that four sub-blocks of 4800 need. As the meter is
    // reused below, frames left over from this track would also spoil the next reading.
    EXPECT_EQ(gain_of(meter, tone(48000, 2, 3, 0.399, 0.5)), -1000.0f);
    // Four sub-blocks make the first block.
    EXPECT_NE(gain_of(meter, tone(48000, 2, 3, 0.4, 0.5)), -1000.0f);
}

TEST(ReplayGainR128, MonoCountsTwiceAndLfeNotAtAll) {
    rg_r128_meter meter;
    // The pair counts with weight 1 on each side, 2 in total, which the lone centre matches with
    // its single weight of 2.
    const float stereo = gain_of(meter, tone(48000, 2, 3, 3.0, 0.1));
    // One centre channel weighs as much as the pair.
    EXPECT_NEAR(gain_of(meter, tone(48000, 1, 4, 3.0, 0.1)), stereo, 0.01);
    // 5.1 with sound only on the LFE: nothing passes the gate.
    rg_test::signal lfe = tone(48000, 6, 0x3F, 3.0, 0.0);
    for (std::size_t i = 0; i < lfe.frames(); ++i)
        lfe.samples[i * 6 + 3] = 0.5 * std::sin(i * 0.01);
    EXPECT_EQ(gain_of(meter, lfe), -1000.0f);
}

TEST(ReplayGainR128, ChunkSizeDoesNotChangeTheResult) {
    rg_r128_meter a, b;
    const auto s = tone(44100, 2, 3, 5.0, 0.3);
    // Neither chunk size divides the 4410-frame sub-block, so blocks end inside chunks in both
    // runs, at different places.
    EXPECT_FLOAT_EQ(gain_of(a, s, 4096), gain_of(b, s, 37));
}

TEST(ReplayGainClassic, SilenceAndShortTracks) {
    rg_classic_meter meter(nullptr);
    // Silence still fills blocks here and yields a definite gain, whereas the R128 meter leaves
    // the gain of a silent track unset.
    EXPECT_FLOAT_EQ(gain_of(meter, tone(44100, 2, 3, 2.0, 0.0)), 64.81f);
    // Less than one 50 ms block: measured, but nothing counted.
    EXPECT_EQ(gain_of(meter, tone(44100, 2, 3, 0.049, 0.5)), 0.0f);
    // The short track was already collected by gain_of, and nothing has been fed since, so there
    // is no result at all. That differs from the track above, which gave a result with a gain of
    // 0.
    EXPECT_EQ(meter.finalize(), nullptr);
}

TEST(ReplayGainClassic, AllButLfeWeighTheSame) {
    rg_classic_meter meter(nullptr);
    const float stereo = gain_of(meter, tone(48000, 2, 3, 3.0, 0.1));
    // 5.1: every channel but the LFE carries the tone, the LFE a loud one.
    rg_test::signal surround = tone(48000, 6, 0x3F, 3.0, 0.1);
    for (std::size_t i = 0; i < surround.frames(); ++i)
        surround.samples[i * 6 + 3] = 0.9;
    // Five equal channels read the same as two, so power is averaged over the channels, not
    // summed. The tolerance is just above one histogram bin of 0.01 dB, which lets the two land in
    // neighbouring bins.
    EXPECT_NEAR(gain_of(meter, surround), stereo, 0.011);
}

TEST(ReplayGainClassic, LfeAloneIsAnInvalidChannelMap) {
    rg_classic_meter meter(nullptr);
    auto s = tone(48000, 1, 0x8, 0.2, 0.1);
    // With the LFE left out no channel remains to be measured, and the meter throws instead of
    // returning a gain.
    EXPECT_THROW(gain_of(meter, s), std::runtime_error);
}

TEST(ReplayGainMerge, KindsMustMatchAndPeaksTakeTheLarger) {
    rg_r128_meter r128;
    rg_classic_meter classic(nullptr);
    const auto s = tone(48000, 2, 3, 1.0, 0.3);
    rg_test::feed(s, 4096, [&](const audio_chunk& c) {
        r128.process_chunk(c);
        classic.process_chunk(c);
    });
    std::shared_ptr<const rg_loudness_result> a = r128.finalize(), b = classic.finalize();
    // R128 and classic measurements can't be combined, and the mismatch is reported as null rather
    // than thrown.
    EXPECT_EQ(a->merge(*b), nullptr);
    auto ra = rg_scan_result_create(a, 0.8f), rb = rg_scan_result_create(b, 0.95f);
    auto merged = ra->merge(rb);
    EXPECT_FLOAT_EQ(merged->get_peak(), 0.95f);
    EXPECT_EQ(merged->get_gain(), -1000.0f);
    // Merging with nothing returns the very same object, not an equal copy.
    EXPECT_EQ(ra->merge(nullptr).get_ptr(), ra.get_ptr());
    EXPECT_EQ(ra->merge(rg_scan_result_create(nullptr, 0.1f))->get_gain(), -1000.0f);
}

TEST(ReplayGainMerge, AlbumLoudnessGatesTheBlocksTogether) {
    rg_r128_meter meter;
    rg_test::feed(tone(48000, 2, 3, 4.0, 0.5), 4096, [&](const audio_chunk& c) { meter.process_chunk(c); });
    auto loud = meter.finalize();
    // A hundredth of the first amplitude is 40 dB lower: far outside the 10 LU relative gate, yet
    // still above the absolute gate at -70 LUFS. Only gating both tracks together can drop these
    // blocks.
    rg_test::feed(tone(48000, 2, 3, 4.0, 0.005), 4096, [&](const audio_chunk& c) { meter.process_chunk(c); });
    auto quiet = meter.finalize();
    auto album = loud->merge(*quiet);
    // The quiet track falls below the relative gate of the pair, so the album
    // reads as the loud track alone, not as an average of the two.
    EXPECT_NEAR(album->get_gain(), loud->get_gain(), 0.01);
}

TEST(ReplayGainPeak, TheLimitItselfPassesAndAboveFails) {
    rg_meter_settings s;
    auto meter = rg_peak_meter_create(s);
    // The sample of -20.0 must read as 20, so the peak is taken from absolute values. The chunk is
    // static because the lambda returns a reference to it, which has to stay valid after the
    // lambda ends.
    meter->process_chunk([] {
        static audio_chunk_impl c;
        const double v[2] = {-20.0, 1.0};
        audio_chunk_set_data(c, v, 1, {44100, 2, 3});
        return std::ref(c);
    }());
    EXPECT_FLOAT_EQ(meter->get_peak(), 20.0f);
    audio_chunk_impl over;
    const double v[2] = {0.0, 20.5};
    audio_chunk_set_data(over, v, 1, {44100, 2, 3});
    try {
        meter->process_chunk(over);
        FAIL() << "no failure";
    } catch (const tamberlyne_io::exception_io_data& e) {
        // The message has to name the level that was found, not just say that the limit was
        // passed.
        EXPECT_NE(std::string(e.what()).find("20.5"), std::string::npos) << e.what();
    }
    // Also shows that a meter can be cleared and used again after a chunk made it throw.
    meter->reset();
    EXPECT_EQ(meter->get_peak(), 0.0f);
}

TEST(ReplayGainScannerEntry, OneServiceOfItsClassAnswersTheNewerInterface) {
    // The program's start-up check counts the services of this class in the
    // registry built over the linked factories.
    service_class_index::program().build(service_factory_base::list_head(), 1);
    // The global is swapped only for the lookups. Both answers are kept in plain variables, so it
    // is restored and the index cleared before any expectation is evaluated.
    core_api_interface* saved = g_core_api;
    g_core_api = &core_api_impl::program();
    const std::size_t count = service_class_enum(replaygain_scanner_entry::class_guid).count();
    replaygain_scanner_entry_v2::ptr v2;
    // The count is tested first, so get() is not reached unless exactly one service is registered.
    const bool answers = count == 1 && replaygain_scanner_entry::get()->service_query_t(v2);
    g_core_api = saved;
    service_class_index::program().clear();
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(answers);
}

TEST(ReplayGainScanInstance, FlagsChooseTheMetersAndBadChunksAreRefused) {
    const auto s = tone(44100, 2, 3, 1.0, 0.5);
    auto log = std::make_shared<resample_log>();
    // Bit 2 builds the gain meter and bit 1 the peak meter. The value nobody measured then keeps
    // its default: a peak of 0, or an unset gain.
    auto gain_only = rg_scan_instance_create(settings_with(log), 2);
    auto peak_only = rg_scan_instance_create(settings_with(log), 1);
    rg_test::feed(s, 4096, [&](const audio_chunk& c) {
        gain_only->process_chunk(c);
        peak_only->process_chunk(c);
    });
    auto g = gain_only->finalize(), p = peak_only->finalize();
    EXPECT_EQ(g->get_peak(), 0.0f);
    EXPECT_NE(g->get_gain(), -1000.0f);
    EXPECT_EQ(p->get_gain(), -1000.0f);
    EXPECT_NEAR(p->get_peak(), 0.5f, 1e-3);

    // Has a valid rate and channel layout but holds no samples.
    audio_chunk_impl empty;
    empty.set_sample_rate(44100);
    empty.set_channels(2, 3);
    audio_chunk_impl wide;
    audio_chunk_set_silence(wide, 0);
    // Ten frames of 33 channels, one more than a 32-bit channel mask can describe. The samples are
    // silent, so the refusal can't come from the peak limit.
    std::vector<double> zeros(33 * 10);
    audio_chunk_set_data(wide, zeros.data(), 10, {44100, 33, 0});
    for (const audio_chunk* bad : {static_cast<audio_chunk*>(&empty), static_cast<audio_chunk*>(&wide)}) {
        try {
            gain_only->process_chunk(*bad);
            FAIL() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Malformed audio chunk");
        }
    }
}

TEST(ReplayGainResampling, WhatTheMetersAskFor) {
    struct row {
        bool classic, downsample;
        unsigned rate;
        std::vector<std::pair<unsigned, unsigned>> asked;
    };
    // For R128, 48000 Hz is the highest rate left alone, and 48001 already goes to 44100. Classic
    // mode converts 50000 to 48000 even with downsampling off, because it can't measure that rate
    // directly, while R128 without downsampling takes 96000 as it is.
    const row rows[] = {
        {false, true, 48000, {}},
        {false, true, 48001, {{48001, 44100}}},
        {true, false, 50000, {{50000, 48000}}},
        {true, false, 44100, {}},
        {false, false, 96000, {}},
    };
    for (const row& r : rows) {
        auto log = std::make_shared<resample_log>();
        auto s = settings_with(log);
        s.classic_mode = r.classic;
        s.downsample = r.downsample;
        auto meter = rg_loudness_meter_create(s);
        // Only the log matters here, so the gain is dropped. Half a second spans several chunks,
        // and the comparison would also fail if a conversion were requested anew for each of them.
        gain_of(*meter, tone(r.rate, 2, 3, 0.5, 0.1));
        EXPECT_EQ(log->asked, r.asked) << r.rate << (r.classic ? " classic" : " r128");
    }
}

TEST(ReplayGainResampling, TruePeakAsksForTheFactor) {
    auto log = std::make_shared<resample_log>();
    auto s = settings_with(log);
    s.true_peak = true;
    s.true_peak_factor = 4;
    auto meter = rg_peak_meter_create(s);
    rg_test::feed(tone(44100, 2, 3, 0.2, 0.1), 4096, [&](const audio_chunk& c) { meter->process_chunk(c); });
    // Asked for before the log is read, so the check holds whether the resampler is made on the
    // first chunk or only when the peak is wanted.
    meter->get_peak();
    ASSERT_FALSE(log->asked.empty());
    // 44100 times the factor of 4 is 176400.
    EXPECT_EQ(log->asked[0], std::make_pair(44100u, 176400u));
}

TEST(ReplayGainResampling, AChosenDspThatIsGoneMeansNoDownsampling) {
    auto log = std::make_shared<resample_log>();
    auto s = settings_with(log);
    // A chain is set, but instantiate_dsp returns null for its only preset, so the chosen DSP
    // can't be made.
    s.downsample_chain = {dsp_preset(soxr_resampler_dsp_guid, "\x44\xac\0\0\0\0\0\0", 8)};
    auto meter = rg_loudness_meter_create(s);
    const float gain = gain_of(*meter, tone(96000, 2, 3, 1.0, 0.1));
    // The meter must not fall back on make_resampler. It measures at 96000 Hz instead, and so
    // agrees with the plain meter below.
    EXPECT_TRUE(log->asked.empty());
    rg_r128_meter plain;
    EXPECT_FLOAT_EQ(gain, gain_of(plain, tone(96000, 2, 3, 1.0, 0.1)));
}

TEST(ReplayGainClassic, RatesOutsideTheTableAreMeasuredAt48000) {
    rg_test::temp_folder dir;
    const std::vector<std::string> noise = {"synth", "10", "pinknoise", "vol", "0.3"};
    // The same noise rendered at two rates (sox's noise is seeded with -R).
    ASSERT_TRUE(rg_test::make_with_sox(dir.file("48.wav"), 48000, 2, noise, {"-b", "24"}));
    int status = -1;
    // The second file is converted from the first rather than synthesised again, so both carry the
    // same noise.
    rg_test::capture({"sox", dir.file("48.wav"), "-b", "24", dir.file("32.wav"), "rate", "-v", "32000"},
                     &status);
    ASSERT_EQ(status, 0);
    const auto at48 = rg_test::read_with_sox(dir.file("48.wav"), dir.file("48.raw"));
    const auto at32 = rg_test::read_with_sox(dir.file("32.wav"), dir.file("32.raw"));
    auto log = std::make_shared<resample_log>();
    // The gains are compared, so the audio must really be converted; relabelled 32000 Hz frames
    // would be weighted at the wrong frequencies.
    log->real = true;
    auto s = settings_with(log);
    s.classic_mode = true;
    // With downsampling off, any request in the log comes from classic mode itself.
    s.downsample = false;
    auto a = rg_loudness_meter_create(s), b = rg_loudness_meter_create(s);
    const float g48 = gain_of(*a, at48), g32 = gain_of(*b, at32);
    // Both meters share the log, so a single entry also proves that the 48000 Hz signal was
    // measured without conversion.
    ASSERT_EQ(log->asked.size(), 1u);
    EXPECT_EQ(log->asked[0], std::make_pair(32000u, 48000u));
    // A rate of 32000 Hz can't hold anything above 16 kHz, so a small difference between the two
    // renderings is expected.
    EXPECT_NEAR(g32, g48, 0.05);
}

} // namespace
