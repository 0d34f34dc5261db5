// The encode step of the ALAC program run in-process: M4A and CAF outputs
// that ffmpeg decodes to the input, the encoder's tag, fast mode and the
// layout refusal.
#include "encoders/alac/alac_job.h"
#include "encoders/filters/tests/support/buffer_source.h"
#include "encoders/frontend/jobs/filter_chain.h"
#include "encoders/frontend/log.h"
#include "encoders/sinks/tests/support/box_walk.h"
#include "encoders/sources/tests/support/test_files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// Interleaved samples: i / channels is the frame and i % channels the channel, whose number
// multiplies the frequency. In stereo, index 5 is frame 2 of channel 1, or 12000 * sin(0.08).
std::vector<int16_t> tone(size_t frames, uint32_t channels) {
    std::vector<int16_t> samples(frames * channels);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(12000 * std::sin(double(i / channels) * 0.02 * double(1 + i % channels)));
    return samples;
}

// The banner is the text the tag check below looks for in front of the codec's name.
Options alacOptions() {
    Options opts;
    opts.job_kind = kJobALAC;
    opts.verbosity = 0;
    opts.banner = "ulmecor test";
    return opts;
}

// Returns the whole output file as a string, so the tests can search it for tags and chunk names.
// The file is read right after setupALACEncoding returns, which therefore has to leave it
// complete. The options come by value, so a caller can use the same set again.
std::string encode(const std::vector<int16_t>& samples, uint32_t channels, const std::string& path,
                   Options opts) {
    Chain chain{std::make_shared<BufferSource>(
        makeLPCMDescription(44100, channels, 16, kAudioFormatFlagIsSignedInteger), samples)};
    setupALACEncoding(chain, path, opts);
    auto bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(AlacJob, M4aAndCafOutputsDecodeToTheInput) {
    ScratchFolder dir;
    const auto samples = tone(10000, 2);
    {
        // The enclosing block closes the stream, so all samples are on disk before cmp reads the
        // file.
        std::ofstream raw(dir.file("in.raw"), std::ios::binary);
        raw.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
    }
    Options caf = alacOptions();
    caf.caf = true;
    for (const auto& [name, opts] :
         {std::pair{std::string("out.m4a"), alacOptions()}, std::pair{std::string("out.caf"), caf}}) {
        SCOPED_TRACE(name);
        const std::string bytes = encode(samples, 2, dir.file(name), opts);
        EXPECT_NE(bytes.find("ulmecor test, Apple Lossless Encoder"), std::string::npos);
        // cmp fails on a differing byte as well as on a differing length, so missing or extra
        // frames are caught too. The second pass writes over the first one's out.raw, hence -y.
        EXPECT_EQ(std::system(("cd '" + dir.file("") + "' && ffmpeg -v error -y -i " + name +
                               " -f s16le out.raw && cmp in.raw out.raw")
                                  .c_str()),
                  0);
    }
    // CAF: 'kuki' holds the 24-byte configuration, 'chan' the stereo tag.
    const std::string bytes = encode(samples, 2, dir.file("again.caf"), caf);
    // A CAF chunk is a four-character type, an eight-byte big-endian size and then the data, so
    // the size is at 4 and the data at 12 from the name.
    const size_t kuki = bytes.find("kuki");
    ASSERT_NE(kuki, std::string::npos);
    EXPECT_EQ(be(bytes, kuki + 4, 8), 24u);
    // The configuration begins with the number of frames per packet.
    EXPECT_EQ(be(bytes, kuki + 12, 4), 4096u);
    const size_t chan = bytes.find("chan");
    ASSERT_NE(chan, std::string::npos);
    // The chunk's data begins with the layout tag. Stereo is 101 in the upper half and the channel
    // count 2 in the lower: 0x65 and 0x0002.
    EXPECT_EQ(be(bytes, chan + 12, 4), 0x650002u);
}

TEST(AlacJob, FastModeReachesTheCodec) {
    ScratchFolder dir;
    const auto samples = tone(9000, 2);
    Options fast = alacOptions();
    fast.fast = true;
    // The same samples go through both modes, so a difference in size shows that the option
    // changed the encoding. Which file is smaller is not checked.
    EXPECT_NE(encode(samples, 2, dir.file("normal.m4a"), alacOptions()).size(),
              encode(samples, 2, dir.file("fast.m4a"), fast).size());
}

TEST(AlacJob, RefusesLayoutsTheCodecLacks) {
    ScratchFolder dir;
    // Four channels without labels: the default mask 0x33.
    EXPECT_EQ(errorOf([&] { encode(tone(100, 4), 4, dir.file("four.m4a"), alacOptions()); }),
              "Not supported channel layout for ALAC");
    // The refusal must not leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("four.m4a")));
}

namespace {
// The ALAC program's chain over a 44100 Hz 16-bit stereo tone, encoded to
// path with -b 16 (a resampler delivers float); the output's sample rate as
// ffprobe reports it.
std::string encodeThroughTheChain(const std::string& path, Options opts) {
    Chain chain{std::make_shared<BufferSource>(
        makeLPCMDescription(44100, 2, 16, kAudioFormatFlagIsSignedInteger), tone(20000, 2))};
    opts.bits_per_sample = 16;
    // The filters are added to the chain before the encoding is set up, since the encoder has to
    // work on the format they deliver.
    buildFilterChainALAC(chain, opts, false);
    setupALACEncoding(chain, path, opts);
    // With nw=1 ffprobe prints bare key=value lines without section headings, so the returned text
    // is a single line such as "sample_rate=48000" and its newline.
    std::string probe = path + ".probe";
    std::string command =
        "ffprobe -v error -show_entries stream=sample_rate -of default=nw=1 '" + path + "' > '" + probe + "'";
    // The failure comes back as text, so the caller's comparison fails and shows the cause.
    if (std::system(command.c_str()) != 0) return "ffprobe failed";
    auto bytes = readBytes(probe);
    return std::string(bytes.begin(), bytes.end());
}
} // namespace

TEST(AlacJob, RateChangesThroughLibsoxr) {
    ScratchFolder dir;
    Options opts = alacOptions();
    opts.rate = 48000;
    EXPECT_EQ(encodeThroughTheChain(dir.file("out.m4a"), opts), "sample_rate=48000\n");
}

// libsoxr is looked up once per process: hidden here in a process of its own.
TEST(AlacJobDeathTest, WithoutLibsoxrTheRateStaysWithAWarning) {
    // The statement runs in a child process, so the environment variable and the log setting do
    // not reach the other tests. The pattern is matched against stderr alone, which is why the
    // probed rate is printed there after the warning. It must still be the source's 44100, with
    // exit code 0: a missing library is no error.
    EXPECT_EXIT(
        {
            ScratchFolder dir;
            setenv("ENCODERS_TEST_LIBRARY_DIR", dir.file("").c_str(), 1);
            Log::instance().enableStderr();
            Options opts = alacOptions();
            opts.rate = 48000;
            std::fprintf(stderr, "%s", encodeThroughTheChain(dir.file("out.m4a"), opts).c_str());
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "^WARNING: --rate requires libsoxr, resampling disabled\n.*sample_rate=44100\n$");
}
