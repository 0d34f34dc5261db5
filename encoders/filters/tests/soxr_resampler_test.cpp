// libsoxr as a stage: formats, lengths and the converted signal.
#include "encoders/filters/soxr_resampler.h"

#include "support/buffer_source.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {
// Runs SoxrResampler over in-memory sources and checks what it reports, what it produces and how
// it treats its source. The first test reads only the properties that are known once the stage is
// built, so silent input is enough. The second converts one second of a sine and measures its
// frequency and level. The last two replace the source's readSamples, one to throw and one to
// record the size of the requests.
std::shared_ptr<BufferSource> sine(const AudioStreamBasicDescription& format, size_t frames) {
    std::vector<float> samples(frames);
    for (size_t i = 0; i < frames; ++i)
        samples[i] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(i) / format.mSampleRate));
    // The floats are stored as raw bytes, one for each frame, so the format has to be mono 32-bit
    // float.
    return std::make_shared<BufferSource>(format, samples);
}
} // namespace

TEST(SoxrResampler, LengthAndWorkingWidth) {
    ASSERT_TRUE(SoxrModule::instance().loaded()) << "libsoxr is installed with the build";
    struct Case {
        AudioStreamBasicDescription format;
        uint32_t outBits;
        unsigned long recipe;
    };
    // A 32-bit float holds 24 significant bits, enough for 16-bit and 24-bit integers. 32-bit
    // integers and doubles need the 64-bit path, which comes with the higher quality recipe.
    const Case cases[] = {
        {intFormat(2, 16), 32, SOXR_HQ},    {intFormat(2, 24), 32, SOXR_HQ},
        {floatFormat(2, 32), 32, SOXR_HQ},  {intFormat(2, 32), 64, SOXR_VHQ},
        {floatFormat(2, 64), 64, SOXR_VHQ},
    };
    for (const auto& c : cases) {
        auto upstream =
            std::make_shared<BufferSource>(c.format, std::vector<uint8_t>(1000 * c.format.mBytesPerFrame));
        SoxrResampler stage(upstream, 48000);
        // 1000 frames * 48000 / 44100 is 1088.4, and the fraction is dropped.
        EXPECT_EQ(stage.length(), 1088u);
        EXPECT_EQ(stage.getSampleFormat().mBitsPerChannel, c.outBits);
        EXPECT_TRUE(stage.getSampleFormat().mFormatFlags & kAudioFormatFlagIsFloat);
        EXPECT_EQ(stage.getSampleFormat().mSampleRate, 48000.0);
        EXPECT_EQ(stage.recipe(), c.recipe);
        EXPECT_NE(std::string(stage.engine()), "");
    }
    auto pipe = std::make_shared<BufferSource>(intFormat(1, 16), std::vector<uint32_t>(10));
    pipe->setUnknownLength();
    EXPECT_EQ(SoxrResampler(pipe, 48000).length(), kUnknownLength);
}

TEST(SoxrResampler, ConvertsTheSignalAndEnds) {
    auto upstream = sine(floatFormat(1), 44100);
    SoxrResampler stage(upstream, 48000);
    auto out = drain<float>(stage, 999);
    EXPECT_NEAR(double(out.size()), 48000.0, 2.0);
    // The position counts output frames, not source frames; with one channel this equals the
    // number of samples.
    EXPECT_EQ(stage.getPosition(), out.size());
    // The tone keeps its frequency: count rising zero crossings in the middle.
    int crossings = 0;
    // The window covers 38400 samples, 0.8 seconds or 800 cycles of the tone. It leaves out a
    // tenth of a second at each end, where the filter meets the edge of the signal.
    for (size_t i = 4800; i < 43200; ++i)
        crossings += out[i - 1] < 0 && out[i] >= 0;
    EXPECT_NEAR(crossings, 800, 1);
    float peak = 0;
    for (size_t i = 4800; i < 43200; ++i)
        peak = std::max(peak, std::fabs(out[i]));
    EXPECT_NEAR(peak, 0.5, 0.01);
}

TEST(SoxrResampler, AnUpstreamErrorReachesTheReader) {
    class Failing : public BufferSource {
    public:
        Failing() : BufferSource(floatFormat(1), std::vector<float>(10)) {}
        size_t readSamples(void*, size_t) override { throw std::runtime_error("read failed"); }
    };
    SoxrResampler stage(std::make_shared<Failing>(), 48000);
    std::vector<float> buffer(4096);
    // The error must come out as an exception, because a return of 0 would look like the normal
    // end of the stream.
    EXPECT_THROW(stage.readSamples(buffer.data(), 4096), std::runtime_error);
}

TEST(SoxrResampler, AsksTheUpstreamForAtMostOneInputBlock) {
    class Recording : public BufferSource {
    public:
        // The huge step removes the source's own limit on a read, and the count is recorded before
        // the base class trims it.
        Recording() : BufferSource(floatFormat(1), std::vector<float>(200000), ~size_t(0)) {}
        size_t readSamples(void* buffer, size_t count) override {
            largest = std::max(largest, count);
            return BufferSource::readSamples(buffer, count);
        }
        size_t largest = 0;
    };
    auto upstream = std::make_shared<Recording>();
    SoxrResampler stage(upstream, 8000);
    // At 8000 Hz this request corresponds to about 551000 source frames, so a stage that passed it
    // on whole would exceed the block limit.
    std::vector<float> buffer(100000);
    while (stage.readSamples(buffer.data(), buffer.size()) > 0) {
    }
    // Without this check the limit below would also hold if the source were never read.
    EXPECT_GT(upstream->largest, 0u);
    EXPECT_LE(upstream->largest, SoxrResampler::kInputBlock);
}
