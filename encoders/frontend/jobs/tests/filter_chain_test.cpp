// Which stages the switches build, in which order, and what is printed.
#include "encoders/frontend/jobs/filter_chain.h"

#include "encoders/filters/channel_mapper.h"
#include "encoders/filters/compressor.h"
#include "encoders/filters/coreaudio_resampler.h"
#include "encoders/filters/lowpass_filter.h"
#include "encoders/filters/matrix_mixer.h"
#include "encoders/filters/normalizer.h"
#include "encoders/filters/piped_reader.h"
#include "encoders/filters/quantizer.h"
#include "encoders/filters/scaler_limiter.h"
#include "encoders/filters/soxr_resampler.h"
#include "encoders/frontend/log.h"
#include "encoders/sources/tests/support/counting_source.h"
#include "encoders/frontend/tests/support/test_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <typeinfo>

namespace {

// A source of 1000 frames. For integers only the bit depth is changed and the container stays as
// it was; for floats the whole description is replaced, which also sets the sample width, so 16
// gives half floats.
std::shared_ptr<CountingSource> input(uint32_t bits, bool isFloat = false, uint32_t channels = 2,
                                      double rate = 44100) {
    auto source = std::make_shared<CountingSource>(1000, channels, rate);
    source->format().mBitsPerChannel = bits;
    if (isFloat) {
        source->format() = makeLPCMDescription(rate, channels, bits, kAudioFormatFlagIsFloat);
    }
    return source;
}

// What one attempt leaves behind: the stages, the captured log and the error text, which is empty
// on success.
struct Built {
    Chain chain;
    std::string log;
    std::string error;
};

// alac: the ALAC program's chain.
Built build(std::shared_ptr<ISource> source, Options opts, bool alac = false) {
    Built built;
    // Standard error is captured before the log is pointed at it, and the log is reset before the
    // text is collected. The logger is one object for the whole process, so its set-up must not
    // outlive this call.
    CapturedFd err(2);
    Log::instance().enableStderr();
    built.error = errorOf([&] {
        // makeFilterChain takes the source as an argument, while buildFilterChainALAC expects it
        // to be in the chain already.
        if (!alac) return makeFilterChain(source, built.chain, opts);
        built.chain.push_back(source);
        buildFilterChainALAC(built.chain, opts, false);
    });
    Log::instance().reset();
    built.log = err.text();
    return built;
}

std::vector<std::string> stageNames(const Chain& chain) {
    std::vector<std::string> names;
    // Starts at 1 because chain[0] is the source. A chain with nothing in it gives an empty list
    // too, so an empty list alone does not prove that a build succeeded.
    for (size_t i = 1; i < chain.size(); ++i) {
        const ISource& stage = *chain[i];
        // typeid of a reference to a polymorphic object gives its dynamic type. The match is
        // exact: a class derived from one of these is "other".
        names.push_back(typeid(stage) == typeid(SoxrResampler)        ? "soxr"
                        : typeid(stage) == typeid(Quantizer)          ? "quantizer"
                        : typeid(stage) == typeid(Scaler)             ? "scaler"
                        : typeid(stage) == typeid(Limiter)            ? "limiter"
                        : typeid(stage) == typeid(ChannelMapper)      ? "mapper"
                        : typeid(stage) == typeid(CoreAudioResampler) ? "coreaudio"
                        : typeid(stage) == typeid(MatrixMixer)        ? "mixer"
                        : typeid(stage) == typeid(SoxLowpassFilter)   ? "lowpass"
                        : typeid(stage) == typeid(Compressor)         ? "compressor"
                        : typeid(stage) == typeid(Normalizer)         ? "normalizer"
                        : typeid(stage) == typeid(PipedReader)        ? "piped"
                                                                      : "other");
    }
    return names;
}

// The plain base for most tests: a job without an encoder, so that stages come from the switches
// and not from what a codec needs.
Options decode() {
    Options opts;
    opts.job_kind = kJobLPCM;
    return opts;
}

using Names = std::vector<std::string>;

} // namespace

TEST(FilterChain, ResamplingIsAnnouncedWithoutVerbose) {
    Options opts = decode();
    opts.rate = 48000;
    auto built = build(input(16), opts);
    ASSERT_EQ(built.error, "");
    EXPECT_EQ(stageNames(built.chain), (Names{"soxr"}));
    // Compared as a whole, so any further line at default verbosity fails the test; the verbose
    // run below only searches for its lines.
    EXPECT_EQ(built.log, "44100Hz -> 48000Hz\n");
    opts.verbosity = 2;
    built = build(input(16), opts);
    EXPECT_NE(built.log.find("Using libsoxr SRC: "), std::string::npos) << built.log;
    EXPECT_NE(built.log.find("Format: int16 -> float32\n"), std::string::npos) << built.log;

    // A request for the rate the input already has adds no stage.
    opts.rate = 44100;
    EXPECT_EQ(stageNames(build(input(16), opts).chain), Names{});
}

TEST(FilterChain, NativeResamplerReportsItsSettingsAsTheConverterHoldsThem) {
    struct Case {
        int32_t quality;
        uint32_t complexity;
        std::string line;
    };
    // Out-of-range qualities are held to 0 and 127: -1 is reported as 0 and 200 as 127, while 5
    // stays. Complexity 0 means none was asked for, and the converter then reports bats.
    const Case cases[] = {
        {-1, 0, "Using CoreAudio SRC: complexity bats quality 0\n"},
        {200, fourcc('n', 'o', 'r', 'm'), "Using CoreAudio SRC: complexity norm quality 127\n"},
        {5, fourcc('l', 'i', 'n', 'e'), "Using CoreAudio SRC: complexity line quality 5\n"},
    };
    for (const auto& c : cases) {
        Options opts = decode();
        opts.rate = 48000;
        opts.native_resampler = true;
        opts.native_resampler_quality = c.quality;
        opts.native_resampler_complexity = c.complexity;
        opts.verbosity = 2;
        auto built = build(input(16), opts);
        ASSERT_EQ(built.error, "");
        EXPECT_EQ(stageNames(built.chain), (Names{"coreaudio"}));
        // Searching for both lines as one string also proves that they follow each other directly.
        EXPECT_NE(built.log.find("44100Hz -> 48000Hz\n" + c.line), std::string::npos) << built.log;
    }
    // Half floats are widened first.
    Options opts = decode();
    opts.rate = 48000;
    opts.native_resampler = true;
    EXPECT_EQ(stageNames(build(input(16, true), opts).chain), (Names{"quantizer", "coreaudio"}));
}

// The quantizer must come last: gain and limiter change sample values, so the reduction to 16 bits
// has to see their result.
TEST(FilterChain, GainLimiterAndBitDepthInOrder) {
    Options opts = decode();
    opts.gain = -6;
    opts.limiter = true;
    opts.bits_per_sample = 16;
    opts.verbosity = 2;
    auto built = build(input(24), opts);
    ASSERT_EQ(built.error, "");
    EXPECT_EQ(stageNames(built.chain), (Names{"scaler", "limiter", "quantizer"}));
    // -6 dB is 10^(-6/20) = 10^-0.3, about 0.501187, the factor the log line shows. The cast
    // relies on the scaler being the first stage after the source.
    EXPECT_DOUBLE_EQ(static_cast<Scaler&>(*built.chain[1]).factor(), std::pow(10.0, -0.3));
    EXPECT_NE(built.log.find("Gain adjustment: -6dB, scale factor 0.501187\nLimiter on\nConvert to 16 bit\n"),
              std::string::npos)
        << built.log;

    opts = decode();
    // A gain of 0 dB would multiply by 1, so no scaler is built.
    opts.gain = 0;
    EXPECT_EQ(stageNames(build(input(24), opts).chain), Names{});
}

TEST(FilterChain, BitDepthConversionOnlyWhereTheFormatDiffers) {
    struct Case {
        uint32_t inBits;
        bool inFloat;
        uint32_t job;
        uint32_t bits;
        Names stages;
        bool floatOut;
    };
    // bits = 0 means no depth was asked for. 32 bits means float for LPCM but integer for ALAC,
    // which is why the same 32-bit input gets a quantizer in the third row and none in the fourth.
    const Case cases[] = {
        {24, false, kJobLPCM, 16, {"quantizer"}, false},
        {24, false, kJobLPCM, 24, {}, false},
        {32, false, kJobLPCM, 32, {"quantizer"}, true},
        {32, false, kJobALAC, 32, {}, false},
        {24, false, kJobALAC, 0, {}, false},
        {32, true, kJobALAC, 0, {}, true}, // float input stays float: ALAC refuses it later
        {32, true, kJobLPCM, 16, {"quantizer"}, false},
        {16, false, kJobAAC, 16, {"quantizer"}, true}, // AAC: warning, then float for the encoder
    };
    for (const auto& c : cases) {
        Options opts;
        opts.job_kind = c.job;
        opts.bits_per_sample = c.bits;
        auto built = build(input(c.inBits, c.inFloat), opts);
        ASSERT_EQ(built.error, "");
        EXPECT_EQ(stageNames(built.chain), c.stages) << c.inBits << " -> " << c.bits;
        const auto& out = built.chain.back()->getSampleFormat();
        // The stage list alone would not tell a quantizer to integers from one to float, so the
        // last stage's format is checked too.
        EXPECT_EQ(bool(out.mFormatFlags & kAudioFormatFlagIsFloat), c.floatOut)
            << c.inBits << " -> " << c.bits;
        if (c.job == kJobAAC) {
            EXPECT_EQ(built.log, "WARNING: --bits-per-sample has no effect for AAC\n");
        }
    }
}

TEST(FilterChain, DitherFollowsNoDither) {
    // A 24-bit ramp to 16 bits: dither changes the result unless it is off.
    auto run = [](bool noDither) {
        Options opts = decode();
        opts.bits_per_sample = 16;
        opts.no_dither = noDither;
        auto source = std::make_shared<CountingSource>(5000, 1);
        source->format().mBitsPerChannel = 24;
        auto built = build(source, opts);
        // One channel in 4-byte containers, so 5000 frames fill exactly 5000 values.
        std::vector<int32_t> samples(5000);
        built.chain.back()->readSamples(samples.data(), samples.size());
        return samples;
    };
    // In a 32-bit container a 16-bit step is 65536, so values below 32768 round to 0. Only added
    // noise can lift some of them over that threshold, which the next line relies on.
    EXPECT_EQ(run(true), std::vector<int32_t>(5000, 0)); // the ramp stays below half a step
    EXPECT_NE(run(false), std::vector<int32_t>(5000, 0));
}

TEST(FilterChain, ChannelSwitchesAreCheckedAgainstTheInput) {
    Options opts = decode();
    // The map has two entries, so it needs two input channels: the mono source is refused and the
    // stereo one passes.
    opts.chanmap = {2, 1};
    EXPECT_EQ(build(input(16, false, 1), opts).error, "nchannels of input and --chanmap spec unmatch");
    auto built = build(input(16), opts);
    EXPECT_EQ(stageNames(built.chain), (Names{"mapper"}));

    opts = decode();
    // 0x3F has six bits set against two channels. 0x3 has two, and its bits become labels 1 and 2
    // on the mapper's output.
    opts.chanmask = 0x3F;
    EXPECT_EQ(build(input(16), opts).error, "unmatch --chanmask with input");
    opts.chanmask = 0x3;
    built = build(input(16), opts);
    EXPECT_EQ(stageNames(built.chain), (Names{"mapper"}));
    EXPECT_EQ(*built.chain.back()->getChannels(), (ChannelLayout{1, 2}));
    // Both 0 and -1 leave the input's layout alone and add no mapper.
    for (int32_t none : {0, -1}) {
        opts.chanmask = none;
        EXPECT_EQ(stageNames(build(input(16), opts).chain), Names{});
    }
}

// No channel switch is given here: the mapper appears just because the source's labels are out of
// order.
TEST(FilterChain, AnUnorderedInputLayoutIsBroughtIntoLabelOrder) {
    class Labelled : public CountingSource {
    public:
        Labelled() : CountingSource(10, 3) {}
        const ChannelLayout* getChannels() const override { return &m_labels; }
        // The order 3, 1, 2 is neither ascending nor descending, so sorting and mere reversing
        // give different results.
        ChannelLayout m_labels{3, 1, 2};
    };
    Options opts = decode();
    opts.verbosity = 2;
    auto built = build(std::make_shared<Labelled>(), opts);
    ASSERT_EQ(built.error, "");
    EXPECT_EQ(stageNames(built.chain), (Names{"mapper"}));
    EXPECT_EQ(*built.chain.back()->getChannels(), (ChannelLayout{1, 2, 3}));
    // rfind with start 0 can match only at the beginning, so this checks that the layout line
    // comes first.
    EXPECT_EQ(built.log.rfind("Input layout: ", 0), 0u) << built.log;
}

TEST(FilterChain, DspStagesInTheirFixedPlaceWithTheirLines) {
    ScratchDir dir;
    writeFile(dir.file("m.txt"), "1 0\n0 1\n");
    Options opts = decode();
    opts.verbosity = 2;
    opts.matrix_file = nullptr;
    // Options holds only a pointer to the file name, so the string needs a name of its own to
    // outlive the build.
    const std::string matrix = dir.file("m.txt");
    opts.matrix_file = matrix.c_str();
    opts.lowpass = 16000;
    // The fields are threshold, ratio, knee width, attack, release and an optional file, as the
    // expected DRC lines show. Each entry makes its own compressor, in the order given.
    opts.drc.push_back({-20, 4, 0, 10, 100, nullptr});
    opts.drc.push_back({-10, 2, 5, 1, 50, nullptr});
    opts.normalize = true;
    opts.gain = -3;
    opts.limiter = true;
    Built built = build(input(16), opts);
    ASSERT_EQ(built.error, "");
    EXPECT_EQ(stageNames(built.chain),
              (Names{"mixer", "lowpass", "compressor", "compressor", "normalizer", "scaler", "limiter"}));
    // The scan and peak lines are in the log although nothing reads the chain here: building a
    // chain with a normalizer already runs its pass over the whole input.
    for (const char* line : {"Matrix mixer: 2ch -> 2ch\n", "Applying LPF: 16000Hz\n",
                             "DRC: Threshold -20dB Ratio 4 Knee width 0dB\n     Attack 10ms Release 100ms\n",
                             "DRC: Threshold -10dB Ratio 2 Knee width 5dB\n     Attack 1ms Release 50ms\n",
                             "Scanning maximum peak...\n", "\nPeak: "})
        EXPECT_NE(built.log.find(line), std::string::npos) << line << built.log;
    // find gives the first match, so the last comparison places the scan after the first DRC line.
    EXPECT_LT(built.log.find("Matrix mixer"), built.log.find("Applying LPF"));
    EXPECT_LT(built.log.find("Applying LPF"), built.log.find("DRC:"));
    EXPECT_LT(built.log.find("DRC:"), built.log.find("Scanning maximum peak"));

    // Refusals of the stages reach the caller.
    Options bad = decode();
    // 30000 Hz is above half the input rate, 22050 Hz, where no lowpass can lie.
    bad.lowpass = 30000;
    EXPECT_EQ(build(input(16), bad).error, "SoxLowpassFilter: invalid target rate");
    // A matrix row has one coefficient per input channel, so this one wants three channels and the
    // source has two.
    writeFile(dir.file("three.txt"), "1 0 0\n");
    const std::string three = dir.file("three.txt");
    bad = decode();
    bad.matrix_file = three.c_str();
    EXPECT_EQ(build(input(16), bad).error, "unmatch number of channels with matrix");
    bad = decode();
    bad.drc.push_back({-20, 4, 0, 10, 100, "/nonexistent/folder/gain.wav"});
    EXPECT_EQ(build(input(16), bad).error, "/nonexistent/folder/gain.wav: No such file or directory");
}

TEST(FilterChain, ThreadingOnlyForEncodingJobsOnSeveralCores) {
    // The decode and peak jobs get no thread stage even when threading is on; only the ALAC job
    // below does.
    Options opts = decode();
    opts.threading = true;
    EXPECT_EQ(stageNames(build(input(16), opts).chain), Names{});
    opts.job_kind = kJobPeak;
    EXPECT_EQ(stageNames(build(input(16), opts).chain), Names{});
    opts.job_kind = kJobALAC;
    Built built = build(input(16), opts);
    ASSERT_EQ(built.error, "");
    // The expected chain depends on the machine. hardware_concurrency may also return 0 when the
    // count is unknown, and then no stage is expected, as on a single core.
    if (std::thread::hardware_concurrency() > 1)
        EXPECT_EQ(stageNames(built.chain), Names{"piped"});
    else
        EXPECT_EQ(stageNames(built.chain), Names{});
}

TEST(FilterChain, OutputSampleRateOfAacJobs) {
    // rate: -1 keep, 0 auto, else Hz. Integer input checks that "auto" does
    // not depend on the sample format.
    struct Case {
        double in;
        int32_t rate;
        int32_t rateControl;
        double value;
        double out;
    };
    // 46050 lies exactly between 44100 and 48000 and goes to the lower rate, with "keep" as with
    // "auto". So -1 does not promise the input's rate, only the nearest one the encoder takes:
    // 50000 becomes 48000.
    const Case cases[] = {
        {44100, -1, 3, 90, 44100},    {50000, -1, 3, 90, 48000}, {46050, -1, 3, 90, 44100},
        {44100, 50000, 3, 90, 48000}, {44100, 0, 3, 90, 44100},  {50000, 0, 2, 64, 48000},
        {46050, 0, 0, 128, 44100},    {5000, 0, 3, 90, 7350},
    };
    for (const auto& c : cases) {
        // Names the failing row in the terms of the command line, for example "44100.000000 -r
        // 50000".
        SCOPED_TRACE(std::to_string(c.in) + " -r " + std::to_string(c.rate));
        Options opts;
        opts.job_kind = kJobAAC;
        opts.rate = c.rate;
        opts.rate_control = c.rateControl;
        opts.rate_value = c.value;
        opts.quality = 2;
        EXPECT_EQ(chooseOutputSampleRate(opts, *input(16, false, 2, c.in)), c.out);
    }
}

TEST(FilterChainALAC, TheRateChangesOnlyWhenAskedAndOnlyThroughLibsoxr) {
    Options opts;
    opts.job_kind = kJobALAC;
    opts.rate = 48000;
    auto built = build(input(16), opts, true);
    ASSERT_EQ(built.error, "");
    // The resampler's float goes back to the input's 16 bits for the codec.
    EXPECT_EQ(stageNames(built.chain), (Names{"soxr", "quantizer"}));
    EXPECT_EQ(built.log, "44100Hz -> 48000Hz\n");
    EXPECT_EQ(built.chain.back()->getSampleFormat().mSampleRate, 48000);
    // Flag, depth and rate together show that the quantizer restores the input's format and
    // changes only the rate.
    EXPECT_EQ(built.chain.back()->getSampleFormat().mFormatFlags & kAudioFormatFlagIsFloat, 0u);
    EXPECT_EQ(built.chain.back()->getSampleFormat().mBitsPerChannel, 16u);
    // Any rate goes: there is no list of encoder rates.
    opts.rate = 7350;
    // An AAC job could not test this, since 7350 is one of the encoder's own rates there; here it
    // is simply taken as asked.
    EXPECT_EQ(build(input(16), opts, true).chain.back()->getSampleFormat().mSampleRate, 7350);
    // keep, auto and the input's own rate: no stage, nothing said.
    for (int32_t rate : {-1, 0, 44100}) {
        opts.rate = rate;
        built = build(input(16), opts, true);
        EXPECT_EQ(stageNames(built.chain), Names{}) << rate;
        // The empty log matters as much as the empty chain: a rate line here would announce a
        // conversion that does not happen.
        EXPECT_EQ(built.log, "") << rate;
    }
}

TEST(FilterChainALAC, TheLayoutIsCheckedBeforeTheOtherStages) {
    Options opts;
    opts.job_kind = kJobALAC;
    // The gain makes sure there is another stage to build, so the order of check and stages is put
    // to the test.
    opts.gain = -3;
    for (uint32_t channels : {4u, 9u, 10u})
        EXPECT_EQ(build(input(16, false, channels), opts, true).error,
                  "Not supported channel layout for ALAC")
            << channels;
    // Six channels pass the check. The scaler is then followed by a quantizer although no bit
    // depth was asked for, because the codec needs integer samples again.
    EXPECT_EQ(stageNames(build(input(16, false, 6), opts, true).chain), (Names{"scaler", "quantizer"}));
}

// libsoxr is looked up once per process: hidden here in a process of its own.
TEST(FilterChainALACDeathTest, WithoutLibsoxrTheRateIsKeptWithAWarning) {
    // The child process keeps the changed environment and the early exit away from the other
    // tests. googletest runs suites whose names end in DeathTest first, so the child starts before
    // the other suites here have looked up libsoxr. The child prints its captured log again
    // because the pattern is matched against its standard error; size() - 1 leaves the source out
    // of the stage count.
    EXPECT_EXIT(
        {
            ScratchDir empty;
            setenv("ENCODERS_TEST_LIBRARY_DIR", empty.path().c_str(), 1);
            Options opts;
            opts.job_kind = kJobALAC;
            opts.rate = 48000;
            auto built = build(input(16), opts, true);
            std::fprintf(stderr, "[%s] stages=%zu rate=%g\n", built.log.c_str(), built.chain.size() - 1,
                         built.chain.back()->getSampleFormat().mSampleRate);
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "\\[WARNING: --rate requires libsoxr, resampling disabled\n\\] stages=0 rate=44100");
}
