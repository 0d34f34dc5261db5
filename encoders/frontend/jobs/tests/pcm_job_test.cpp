// The PCM and peak jobs: peak levels of sox-made files, and a reader that
// fails in the middle of a job.
#include "encoders/frontend/jobs/pcm_job.h"

#include "encoders/frontend/tests/support/test_support.h"
#include "encoders/sources/stream_format.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Silence of 16-bit stereo that throws after failAfter frames.
class FailingSource : public ISeekableSource {
public:
    // The base description is overwritten so that a frame takes 8 bytes, two channels of 32 bits
    // each. readSamples clears count * 8 bytes, so the frame size here and the 8 there have to
    // change together.
    explicit FailingSource(uint64_t failAfter)
        : m_failAfter(failAfter),
          m_format(makeLPCMDescription(44100, 2, 16, kAudioFormatFlagIsSignedInteger)) {
        m_format.mBitsPerChannel = 32;
        m_format.mBytesPerFrame = 8;
        m_format.mBytesPerPacket = 8;
    }
    // With no length announced, the job can't tell beforehand how many frames will come.
    uint64_t length() const override { return kUnknownLength; }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_format; }
    const ChannelLayout* getChannels() const override { return nullptr; }
    uint64_t getPosition() override { return m_position; }
    size_t readSamples(void* buffer, size_t count) override {
        // The error comes on the call after the last good frame, not in place of a short read.
        // With failAfter 10000 and requests of 4096 the reads return 4096, 4096 and 1808, and the
        // fourth call throws. The clamp below also keeps m_position from passing m_failAfter.
        if (m_position >= m_failAfter) throw std::runtime_error("the disk went away");
        count = std::min<uint64_t>(count, m_failAfter - m_position);
        std::memset(buffer, 0, count * 8);
        m_position += count;
        return count;
    }
    void seekTo(int64_t) override {}

private:
    uint64_t m_failAfter;
    uint64_t m_position = 0;
    AudioStreamBasicDescription m_format;
};

// Two results are checked: the reader's exception reaches the caller with its text unchanged, and
// the frames read before it form a file that sox can open.
TEST(PcmJob, AReadErrorFinishesTheFileAndFailsTheJob) {
    ScratchDir dir;
    Options opts;
    opts.job_kind = kJobLPCM;
    opts.verbosity = 0;
    Chain chain{std::make_shared<FailingSource>(10000)};
    std::string out = dir.file("out.wav");
    // Stays empty if runPcmJob returns normally, so the comparison after the catch also fails when
    // no exception arrives.
    std::string error;
    try {
        runPcmJob(chain, out, opts);
    } catch (const std::exception& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "the disk went away");
    std::string info = "sox --i -s '" + out + "' > '" + dir.file("samples") + "' 2>/dev/null";
    // Fatal, because without sox's output there would be no number for std::stoul to parse.
    ASSERT_EQ(std::system(info.c_str()), 0);
    // sox counts samples per channel here, so the stereo file gives 10000 and not 20000.
    EXPECT_EQ(std::stoul(readFile(dir.file("samples"))), 10000u);
}

// Repeats the whole list, not each value: {-32768, 1000} with repeat 800 gives 1600 alternating
// samples, 3200 bytes.
template <typename T> std::string samplesOf(std::initializer_list<T> values, int repeat) {
    std::string bytes;
    for (int i = 0; i < repeat; ++i)
        for (T v : values)
            bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    return bytes;
}

struct PeakCase {
    const char* name;
    std::string raw;     // host-order samples, mono
    const char* soxType; // how sox reads them into in.wav
    const char* expected;
};

TEST(PeakJob, ProgramPrintsTheLevelOfSoxFiles) {
    // Full scale for 16 bits is 32768, so -32768 gives a peak of exactly 1, which +32767 could
    // not. 16384 / 32768 is 0.5, and 20 * log10(0.5) is -6.0206 dB. The logarithm of a zero peak
    // is minus infinity, hence -infdB for silence.
    const PeakCase cases[] = {
        {"float square", samplesOf<float>({1.0f, -1.0f}, 800), "-t f32", "Peak: 1 (0dB)"},
        {"16-bit reaching -32768", samplesOf<int16_t>({-32768, 1000}, 800), "-t s16", "Peak: 1 (0dB)"},
        {"16-bit half scale", samplesOf<int16_t>({16384, -100}, 800), "-t s16", "Peak: 0.5 (-6.0206dB)"},
        {"silence", samplesOf<int16_t>({0}, 1600), "-t s16", "Peak: 0 (-infdB)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        writeFile(dir.file("in.raw"), c.raw);
        // The && passes on a failing cd as well as a failing sox, so the status check covers both.
        // The file names are relative to the scratch directory, as is the one given to the
        // program.
        std::string sox =
            "cd '" + dir.path().string() + "' && sox -r 8000 -c 1 " + c.soxType + " in.raw in.wav";
        ASSERT_EQ(std::system(sox.c_str()), 0);
        auto r = runProgram("vaxe64", {"--peak", "in.wav"}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        // The level is looked for as a substring of stderr, so other text around it does not
        // matter.
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    }
}

} // namespace
