// The libsoxr resampler DSP against sox's own conversion of the same file,
// its latency and flushing, and what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "player/playback/dsp/auto_resampler.h"
#include "player/playback/output/output_format_adapter.h"
#include "player/playback/dsp/resampler_soxr.h"
#include "sdk/service/exceptions.h"
#include "player/playback/tests/support/output_fakes.h"
#include "player/playback/tests/support/playback_test_env.h"

using namespace playback_test;

namespace {

// The float samples of a 32-bit float WAV written by sox.
std::vector<float> read_float_wav(const std::string& path, uint32_t& channels, uint32_t& rate) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives no bytes: the loop is skipped and channels and rate keep
    // the caller's values, which is why callers start them at 0 and check them.
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> samples;
    // Starts after the 12-byte RIFF header and needs a full 8-byte chunk header, an id and a size,
    // before reading on. Chunks other than "fmt " and "data" are stepped over.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "fmt ") == 0) {
            uint16_t c;
            // The chunk body starts at +8 with a 2-byte format tag, so the channel count is at +10
            // and the sample rate at +12.
            std::memcpy(&c, bytes.data() + at + 10, 2);
            std::memcpy(&rate, bytes.data() + at + 12, 4);
            channels = c;
        } else if (bytes.compare(at, 4, "data") == 0) {
            // Limits the declared size to the bytes really present, so the copy stays inside the
            // file contents. The loop condition keeps the subtraction from going below zero.
            samples.resize(std::min<std::size_t>(size, bytes.size() - at - 8) / 4);
            std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 4);
        }
        // RIFF chunks are padded to an even length: a size of 5 takes up 6 bytes after the header.
        at += 8 + size + (size & 1);
    }
    return samples;
}

// Feeds the samples in chunks of `frames` frames.
void feed(dsp& resampler, const std::vector<float>& samples, uint32_t channels, uint32_t rate, std::size_t frames,
          std::vector<double>& out, uint32_t last_flags) {
    const std::size_t total = samples.size() / channels;
    for (std::size_t first = 0; first < total; first += frames) {
        // The last chunk may be shorter than the rest.
        const std::size_t n = std::min(frames, total - first);
        dsp_chunk_list_impl list;
        audio_chunk_impl chunk;
        chunk.set_sample_rate(rate);
        // Mask 0x3 has two bits for stereo; otherwise 0x4 has a single bit, so the helper suits
        // one or two channels.
        chunk.set_channels(channels, channels == 2 ? 0x3 : 0x4);
        // The buffer must have its size before the loop below writes through get_data.
        chunk.set_data_size(n * channels);
        for (std::size_t i = 0; i < n * channels; ++i) chunk.get_data()[i] = samples[first * channels + i];
        chunk.set_sample_count(n);
        list.add_chunk(chunk);
        // run takes its input from the list and leaves its output there, possibly no chunk at all.
        // last_flags goes with the final chunk only: 44100 frames in steps of 4410 make ten calls,
        // and the tenth, starting at 39690, carries it.
        resampler.run(&list, metadb_handle_ptr(), first + n >= total ? last_flags : 0);
        for (std::size_t c = 0; c < list.get_count(); ++c) {
            const audio_chunk& made = *list.get_item(c);
            EXPECT_EQ(made.get_sample_rate(), 48000u);
            out.insert(out.end(), made.get_data(), made.get_data() + made.get_sample_count() * made.get_channels());
        }
    }
}

class SoxrResampler : public ::testing::Test {
protected:
    // Has sox write a stereo 1000 Hz tone at 44100 Hz as 32-bit float and returns the interleaved
    // samples, so half a second gives 22050 frames and 44100 values.
    std::vector<float> sine(const char* name, double seconds) {
        const std::string path = env.folder + "/" + name;
        EXPECT_EQ(run_program({"sox", "-n", "-r", "44100", "-c", "2", "-b", "32", "-e", "float", path, "synth",
                               std::to_string(seconds), "sine", "1000"}),
                  0);
        uint32_t channels = 0, rate = 0;
        std::vector<float> samples = read_float_wav(path, channels, rate);
        EXPECT_EQ(channels, 2u);
        EXPECT_EQ(rate, 44100u);
        return samples;
    }
    scope env;
};

TEST_F(SoxrResampler, MatchesSoxOnASineAndKeepsItsLength) {
    const std::vector<float> input = sine("t.wav", 1.0);
    ASSERT_EQ(run_program({"sox", env.folder + "/t.wav", "-r", "48000", env.folder + "/u.wav", "rate", "-v"}), 0);
    uint32_t channels = 0, rate = 0;
    const std::vector<float> reference = read_float_wav(env.folder + "/u.wav", channels, rate);
    ASSERT_EQ(rate, 48000u);

    service_ptr_t<soxr_resampler_dsp> resampler = new service_impl_t<soxr_resampler_dsp>(48000, 1.0f);
    std::vector<double> out;
    // FLUSH on the last chunk brings out what the resampler still holds; without it the tail would
    // be missing from the frame count.
    feed(*resampler, input, 2, 44100, 4410, out, dsp::FLUSH);
    const std::size_t frames = out.size() / 2;
    EXPECT_NEAR(static_cast<double>(frames), 48000.0, 2.0);
    // The two lengths may differ by a few samples, so only the common part is compared.
    const std::size_t compared = std::min(out.size(), reference.size());
    double difference = 0, signal = 0;
    for (std::size_t i = 0; i < compared; ++i) {
        difference += (out[i] - reference[i]) * (out[i] - reference[i]);
        signal += static_cast<double>(reference[i]) * reference[i];
    }
    // Error energy relative to signal energy, in decibels; -60 means less than a millionth. Timing
    // counts as well: a shift of one frame on a 1000 Hz tone at 48000 Hz would already give about
    // -18 dB.
    EXPECT_LT(10 * std::log10(difference / signal), -60.0);
}

TEST_F(SoxrResampler, LatencyCountsWhatIsHeldAndAFlushStartsCleanly) {
    const std::vector<float> input = sine("t.wav", 0.5);
    service_ptr_t<soxr_resampler_dsp> resampler = new service_impl_t<soxr_resampler_dsp>(48000, 0.5f);
    std::vector<double> out;
    // No flag on the last chunk, so part of the output stays inside the resampler for the latency
    // check.
    feed(*resampler, input, 2, 44100, 2205, out, 0);
    // 22050 input frames × 48000 / 44100 = 24000 output frames.
    const double expected_frames = input.size() / 2 * 48000.0 / 44100.0;
    // Latency is in seconds; times the output rate it becomes frames. Frames delivered plus frames
    // held must add up to the expected total.
    const double held = resampler->get_latency() * 48000;
    EXPECT_GT(held, 0.0);
    EXPECT_NEAR(out.size() / 2 + held, expected_frames, 2.0);

    // A flush drops what is held; the next audio starts without a click.
    resampler->flush();
    EXPECT_EQ(resampler->get_latency(), 0.0);
    std::vector<double> after;
    feed(*resampler, input, 2, 44100, 2205, after, dsp::FLUSH);
    // The signal's own largest step at 48000 Hz, from the steady output.
    double signal_step = 0, worst_step = 0;
    // Stepping by 2 compares the left channel of neighbouring frames. A click would show as a jump
    // larger than the tone itself makes; the check below leaves 5 % of room.
    for (std::size_t i = 2; i < out.size(); i += 2) signal_step = std::max(signal_step, std::fabs(out[i] - out[i - 2]));
    for (std::size_t i = 2; i < after.size(); i += 2) worst_step = std::max(worst_step, std::fabs(after[i] - after[i - 2]));
    EXPECT_LT(worst_step, signal_step * 1.05);
}

TEST_F(SoxrResampler, RefusesWhatItCannotConvert) {
    service_ptr_t<soxr_resampler_entry> entry = new service_impl_t<soxr_resampler_entry>();
    service_ptr_t<dsp> made;
    // Three bytes are not valid preset data. The next two presets are well formed but carry rates
    // out of range, so instantiate must check the values as well as the size.
    EXPECT_FALSE(entry->instantiate(made, dsp_preset(soxr_resampler_dsp_guid, "abc", 3)));
    EXPECT_FALSE(entry->instantiate(made, soxr_resampler_make_preset(0, 0.5f)));
    EXPECT_FALSE(entry->instantiate(made, soxr_resampler_make_preset(2000000, 0.5f)));
    dsp_preset preset;
    EXPECT_FALSE(entry->create_preset(preset, 0, 0.5f));
    EXPECT_FALSE(entry->create_preset(preset, 48000, NAN));
    // A first argument of 0 is accepted although 500 is refused, so 0 is not treated as a rate
    // that is too low.
    EXPECT_TRUE(entry->is_conversion_supported(0, 48000));
    EXPECT_FALSE(entry->is_conversion_supported(500, 48000));
    ASSERT_TRUE(entry->instantiate(made, soxr_resampler_make_preset(48000, 0.5f)));
    // A chunk below the range never reaches the library.
    dsp_chunk_list_impl list;
    audio_chunk_impl chunk;
    chunk.set_sample_rate(500);
    chunk.set_channels(1, 0x4);
    chunk.set_data_size(10);
    chunk.set_sample_count(10);
    list.add_chunk(chunk);
    EXPECT_THROW(made->run(&list, metadb_handle_ptr(), 0), tamberlyne_io::exception_io_data);
}

// libsoxr is opened once per process, on the first stream resampled: its
// absence is tried in a process of its own, started with a libsoxr.so.0 that
// fails to load first on the search path.
using SoxrResamplerDeathTest = SoxrResampler;

// GoogleTest runs suites whose names end in DeathTest before the others, so the alias is more than
// a label.
TEST_F(SoxrResamplerDeathTest, WithoutLibsoxrAStreamAtTheRatePassesAndAnotherSaysWhatIsMissing) {
    const std::string stubs = env.folder + "/stubs";
    std::filesystem::create_directories(stubs);
    // The loader finds this file by name and then fails on its contents, which is the message the
    // pattern below looks for.
    std::ofstream(stubs + "/libsoxr.so.0") << "not a library";
    // Made before the search path changes, so sox has finished by then.
    const std::vector<float> input = sine("t.wav", 0.1);
    // The threadsafe style starts the test program anew and repeats the body up to EXPECT_EXIT. A
    // new process is needed because the dynamic loader reads LD_LIBRARY_PATH at startup; a plain
    // fork would keep the old search path.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::setenv("LD_LIBRARY_PATH", stubs.c_str(), 1);
    // Exit codes tell the outcomes apart: 2 if the stream already at 44100 Hz did not pass with
    // its length unchanged, 1 if the 48000 Hz conversion threw nothing, 0 if it threw the expected
    // kind of error.
    EXPECT_EXIT(
        {
            service_ptr_t<soxr_resampler_dsp> same = new service_impl_t<soxr_resampler_dsp>(44100, 0.5f);
            dsp_chunk_list_impl list;
            audio_chunk_impl chunk;
            chunk.set_sample_rate(44100);
            chunk.set_channels(2, 0x3);
            chunk.set_data_size(input.size());
            std::copy(input.begin(), input.end(), chunk.get_data());
            chunk.set_sample_count(input.size() / 2);
            list.add_chunk(chunk);
            same->run(&list, metadb_handle_ptr(), dsp::FLUSH);
            if (list.get_count() != 1 || list.get_item(0)->get_sample_count() != input.size() / 2)
                std::exit(2);
            service_ptr_t<soxr_resampler_dsp> other = new service_impl_t<soxr_resampler_dsp>(48000, 0.5f);
            try {
                std::vector<double> out;
                feed(*other, input, 2, 44100, 4410, out, dsp::FLUSH);
            } catch (const tamberlyne_io::exception_io& e) {
                // The opening bracket lets the pattern pin the start of the message.
                std::fprintf(stderr, "[%s]\n", e.what());
                std::exit(0);
            }
            std::exit(1);
        },
        testing::ExitedWithCode(0), "\\[Resampling needs libsoxr\\.so\\.0: .*/stubs/libsoxr\\.so\\.0: ");
    ::unsetenv("LD_LIBRARY_PATH");
}

// The automatic resampler over the real libsoxr DSP, as an output that forces
// its rate or layout gets it.
class ForcedFormat : public SoxrResampler {
protected:
    // The output adapter is handed none of these; it has to reach the resampler through the
    // services registered here. No channel mixer is among them, which the layout test relies on.
    ForcedFormat() {
        core().add<auto_resampler_service>(new service_impl_t<auto_resampler_service_impl>());
        core().add<dsp_entry_hidden>(new service_impl_t<auto_resampler_entry>());
        core().add<dsp_entry>(new service_impl_t<soxr_resampler_entry>());
    }
    ~ForcedFormat() override { core().reset(); }
};

TEST_F(ForcedFormat, AnOutputForcing48000GetsOnly48000) {
    service_ptr_t<output_fakes::fake_output> inner = new service_impl_t<output_fakes::fake_output>();
    inner->forced_rate = 48000;
    output::ptr out = output_format_adapter::wrap(inner);
    const std::vector<float> input = sine("t.wav", 1.0);
    // Each pass copies a full 4410 frames, so the input length must be a multiple of that; one
    // second makes ten passes.
    for (std::size_t first = 0; first < input.size() / 2; first += 4410) {
        audio_chunk_impl chunk;
        chunk.set_sample_rate(44100);
        chunk.set_channels(2, 0x3);
        chunk.set_data_size(4410 * 2);
        for (std::size_t i = 0; i < 4410 * 2; ++i) chunk.get_data()[i] = input[first * 2 + i];
        chunk.set_sample_count(4410);
        out->process_samples(chunk);
    }
    // The resampler still holds output after the last chunk, so the count is taken only after
    // force_play and update; otherwise it would fall short of 48000.
    out->force_play();
    bool ready = false;
    out->update(ready);
    EXPECT_NEAR(static_cast<double>(inner->samples), 48000.0, 2.0);
    for (uint32_t rate : inner->rates) EXPECT_EQ(rate, 48000u);
}

TEST_F(ForcedFormat, WithoutAMixerASurroundStreamEndsInTheLayoutError) {
    service_ptr_t<output_fakes::fake_output> inner = new service_impl_t<output_fakes::fake_output>();
    inner->forced_mask = 0x3;
    output::ptr out = output_format_adapter::wrap(inner);
    audio_chunk_impl chunk;
    chunk.set_sample_rate(44100);
    // Six channels with the six bits of 0x3F, and 600 values for 100 frames. The output accepts
    // only the two channels of 0x3.
    chunk.set_channels(6, 0x3F);
    chunk.set_data_size(600);
    chunk.set_sample_count(100);
    // Both calls are inside the try, so the error may surface while the chunk is taken or when
    // playback is forced.
    try {
        out->process_samples(chunk);
        out->force_play();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Expected channel mask that fits 0x3, got 0x3F");
    }
}

} // namespace
