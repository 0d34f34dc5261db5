// The normalizer, the compressor and the piped reader.
#include "encoders/filters/compressor.h"
#include "encoders/filters/normalizer.h"
#include "encoders/filters/piped_reader.h"
#include "encoders/frontend/tests/support/error_of.h"

#include "support/buffer_source.h"
#include "support/tones.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <numbers>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Largest absolute value from index from onwards, or 0 if there is none. Callers pass a start
// index to skip the part where a gain is still settling.
float peakOf(const std::vector<float>& x, size_t from = 0) {
    float p = 0;
    for (size_t i = from; i < x.size(); ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

// Runs the analysis pass to its end, in portions of up to 4096 frames. The tests call it before
// they read, because the peak and the length are known only afterwards.
void scanAll(Normalizer& normalizer) {
    while (normalizer.scan(4096) > 0) {
    }
}

// Counts up from 0 (one 32-bit float channel) and throws after failAfter
// frames, or never ends when failAfter is 0 and endless is set.
class ScriptedSource : public ISource {
public:
    // A failAfter of 0 switches the failure off, so the source then ends only after frames frames.
    ScriptedSource(uint64_t frames, uint64_t failAfter) : m_frames(frames), m_failAfter(failAfter) {}
    uint64_t length() const override { return m_frames; }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_format; }
    const ChannelLayout* getChannels() const override { return nullptr; }
    uint64_t getPosition() override { return m_position; }
    size_t readSamples(void* buffer, size_t count) override {
        // Throws only when a call starts at the failure point, so the frames before it have all
        // been handed out by then.
        if (m_failAfter && m_position >= m_failAfter) throw std::runtime_error("upstream broke");
        size_t n = size_t(std::min<uint64_t>(count, m_frames - m_position));
        // Cuts the read at the failure point. With failAfter 10000 and reads of 4096, the calls
        // return 4096, 4096 and 1808 frames, and the fourth throws.
        if (m_failAfter) n = size_t(std::min<uint64_t>(n, m_failAfter - m_position));
        auto* out = static_cast<float*>(buffer);
        for (size_t i = 0; i < n; ++i)
            out[i] = float(m_position + i);
        m_position += n;
        reads++;
        return n;
    }
    // Atomic because under PipedReader the worker thread counts up while the test's own thread
    // looks at it.
    std::atomic<int> reads{0};

private:
    AudioStreamBasicDescription m_format = floatFormat(1);
    uint64_t m_frames;
    uint64_t m_failAfter;
    uint64_t m_position = 0;
};

} // namespace

TEST(Normalizer, ScalesThePeakTo255Of256) {
    const auto sine = soxSynth(44100, 0.5, "sine 440 vol 0.5");
    ASSERT_FALSE(sine.empty());
    Normalizer normalizer(std::make_shared<BufferSource>(floatFormat(1), sine));
    // The length stays 0 until the scan has counted the frames, whatever the upstream reports.
    EXPECT_EQ(normalizer.length(), 0u);
    scanAll(normalizer);
    EXPECT_EQ(normalizer.length(), sine.size());
    EXPECT_NEAR(normalizer.peak(), 0.5, 1e-3);
    const auto out = drain<float>(normalizer, 333);
    ASSERT_EQ(out.size(), sine.size());
    EXPECT_FLOAT_EQ(peakOf(out), 0.99609375f);
    EXPECT_EQ(normalizer.getPosition(), sine.size());

    // Exactly 0.5: the gain is 1.9921875.
    Normalizer half(std::make_shared<BufferSource>(floatFormat(1), std::vector<float>{0.25f, -0.5f}));
    scanAll(half);
    const auto scaled = drain<float>(half);
    // Stops here if the size is wrong, before the elements are accessed.
    ASSERT_EQ(scaled.size(), 2u);
    EXPECT_FLOAT_EQ(scaled[0], 0.25f * 1.9921875f);
    EXPECT_FLOAT_EQ(scaled[1], -0.99609375f);
}

TEST(Normalizer, SilenceUnknownLengthsAndWidths) {
    auto silent = std::make_shared<BufferSource>(floatFormat(2), std::vector<float>(2000, 0.0f));
    silent->setUnknownLength();
    Normalizer normalizer(silent);
    scanAll(normalizer);
    EXPECT_EQ(normalizer.peak(), 0.0);
    // 2000 values in two channels are 1000 frames, counted by the scan since the upstream does not
    // give its length.
    EXPECT_EQ(normalizer.length(), 1000u);
    // A peak of 0 allows no gain of 255/256 divided by the peak; silence has to come out as zeros.
    EXPECT_EQ(drain<float>(normalizer), std::vector<float>(2000, 0.0f));

    // A 32-bit float holds 24-bit integers exactly but not 32-bit ones, hence the different output
    // widths.
    Normalizer from24(std::make_shared<BufferSource>(intFormat(1, 24), std::vector<int32_t>{0x20000000}));
    EXPECT_EQ(from24.getSampleFormat().mBitsPerChannel, 32u);
    Normalizer from32(std::make_shared<BufferSource>(intFormat(1, 32), std::vector<int32_t>{0x20000000}));
    EXPECT_EQ(from32.getSampleFormat().mBitsPerChannel, 64u);
    scanAll(from32);
    // 0x20000000 is 0.25 of full scale. As the only sample it is also the peak, so it lands on
    // 255/256 = 0.99609375.
    EXPECT_EQ(drain<double>(from32), (std::vector<double>{0.99609375}));
}

TEST(Normalizer, AFailedReadOfTheStoreIsAnError) {
    // A stream open for writing only: the scan writes and rewinds, the read fails.
    const fs::path path = fs::temp_directory_path() / ("encoders_norm_" + std::to_string(::getpid()));
    std::shared_ptr<FILE> store(std::fopen(path.c_str(), "wb"), std::fclose);
    // The open stream keeps working after its name is gone, so nothing is left behind even if an
    // expectation fails.
    fs::remove(path);
    Normalizer normalizer(std::make_shared<BufferSource>(floatFormat(1), std::vector<float>(100, 0.5f)),
                          store);
    scanAll(normalizer);
    std::vector<float> buffer(100);
    // Looks for the text anywhere in the message, so additional detail around it does not matter.
    EXPECT_NE(errorOf([&] {
                  normalizer.readSamples(buffer.data(), 100);
              }).find("Normalizer: reading the temporary file failed"),
              std::string::npos);
}

TEST(Normalizer, LeavesNoTemporaryFile) {
    const fs::path folder = fs::temp_directory_path() / ("encoders_normdir_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const char* old = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", folder.c_str(), 1);
    {
        Normalizer normalizer(
            std::make_shared<BufferSource>(floatFormat(1), std::vector<float>(10000, 0.5f)));
        scanAll(normalizer);
        EXPECT_TRUE(fs::is_empty(folder)); // unnamed while in use
    }
    EXPECT_TRUE(fs::is_empty(folder));
    {
        // Fails in the middle of the scan, after 10000 of the 1000000 frames, when the temporary
        // store is already in use.
        Normalizer failing(std::make_shared<ScriptedSource>(1000000, 10000));
        EXPECT_EQ(errorOf([&] { scanAll(failing); }), "upstream broke");
    }
    EXPECT_TRUE(fs::is_empty(folder));
    // The environment belongs to the whole process, so TMPDIR goes back to its old value, or to
    // being unset, before the folder is deleted.
    old ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
    fs::remove_all(folder);
}

TEST(Compressor, SteadyFullScaleSineSettlesAtTheRatio) {
    const double rate = 48000;
    const auto sine = soxSynth(rate, 0.5, "sine 1000");
    ASSERT_EQ(sine.size(), 24000u);
    Compressor compressor(std::make_shared<BufferSource>(floatFormat(1, 32, rate), sine), -20, 4, 0, 10, 100,
                          nullptr);
    // 10 ms at 48000 Hz are 480 frames.
    EXPECT_EQ(compressor.lookAhead(), 480u);
    // Full scale is 20 dB above the threshold of -20 dB. A ratio of 4 leaves 5 of them, so the
    // gain is -15 dB.
    EXPECT_DOUBLE_EQ(compressor.reduction(0), -15);
    const auto out = drain<float>(compressor, 500);
    ASSERT_EQ(out.size(), sine.size());
    // After the look-ahead window and the attack, the gain holds at -15 dB.
    const double gain = peakOf(out, 12000) / peakOf(sine, 12000);
    EXPECT_NEAR(gain, std::pow(10, -15.0 / 20), 1e-3);
    EXPECT_NEAR(gain, 0.178, 1e-3);
}

TEST(Compressor, KneeAndQuietInputs) {
    Compressor soft(std::make_shared<BufferSource>(floatFormat(1), std::vector<float>{0}), -20, 4, 10, 0, 0,
                    nullptr);
    // A knee of 10 dB around -20 dB begins at -25 dB, so there is no reduction at its lower edge
    // or below it.
    EXPECT_EQ(soft.reduction(-25), 0);
    EXPECT_EQ(soft.reduction(-30), 0);
    // Within the knee the reduction grows with the square of the distance from the lower edge: 5²
    // × (1/4 - 1) / (2 × 10) = -0.9375 dB.
    EXPECT_DOUBLE_EQ(soft.reduction(-20), 25 * -0.75 / 20);
    Compressor hard(std::make_shared<BufferSource>(floatFormat(1), std::vector<float>{0}), -20, 4, 0, 0, 0,
                    nullptr);
    EXPECT_EQ(hard.reduction(-20), 0);
    // Minus infinity is the level of a zero sample in dB; it must not turn into NaN.
    EXPECT_EQ(hard.reduction(-std::numeric_limits<double>::infinity()), 0);

    // A -25 dB sine under a 10 dB knee and silence pass unchanged.
    const auto quiet = soxSynth(44100, 0.2, "sine 1000 vol -25dB");
    ASSERT_FALSE(quiet.empty());
    Compressor kneed(std::make_shared<BufferSource>(floatFormat(1), quiet), -20, 4, 10, 5, 50, nullptr);
    const auto out = drain<float>(kneed);
    ASSERT_EQ(out.size(), quiet.size());
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], quiet[i], 1e-6) << i;
    Compressor silent(std::make_shared<BufferSource>(floatFormat(2), std::vector<float>(200, 0.0f)), -20, 4,
                      0, 1, 1, nullptr);
    EXPECT_EQ(drain<float>(silent, 7), std::vector<float>(200, 0.0f));
}

TEST(Compressor, GainLogIsAMonoFloatWave) {
    const fs::path path = fs::temp_directory_path() / ("encoders_drc_" + std::to_string(::getpid()) + ".wav");
    const auto sine = soxSynth(48000, 0.25, "sine 1000");
    {
        std::shared_ptr<FILE> log(std::fopen(path.c_str(), "wb"), std::fclose);
        std::vector<float> stereoFrames;
        // Both channels carry the same sine. The log still has to be mono, with one gain value per
        // frame and not per sample.
        for (float v : sine)
            stereoFrames.insert(stereoFrames.end(), {v, v});
        Compressor compressor(std::make_shared<BufferSource>(floatFormat(2, 32, 48000), stereoFrames), -20, 4,
                              0, 10, 100, log);
        // Draining to the end makes the compressor log a gain for every frame. The stream is
        // closed when the block ends, so the file is complete before soxi looks at it.
        EXPECT_EQ(drain<float>(compressor).size(), stereoFrames.size());
    }
    auto soxi = [&](const char* what) {
        std::string command = std::string("soxi ") + what + " " + path.string() + " 2>/dev/null";
        std::string text;
        FILE* p = popen(command.c_str(), "r");
        // c is an int so that EOF stays distinct from every byte value. If soxi cannot run, text
        // stays empty and the expectations fail.
        for (int c; (c = std::fgetc(p)) != EOF;)
            text += char(c);
        pclose(p);
        return text;
    };
    EXPECT_EQ(soxi("-c"), "1\n");
    EXPECT_EQ(soxi("-r"), "48000\n");
    EXPECT_EQ(soxi("-s"), std::to_string(sine.size()) + "\n");
    EXPECT_EQ(soxi("-e"), "Floating Point PCM\n");
    fs::remove(path);
}

TEST(PipedReader, DeliversTheUpstreamsBytesThenItsEnd) {
    const auto noise = soxSynth(44100, 1, "whitenoise");
    std::vector<float> frames;
    // The second channel is the negated first, so swapped or shifted channels would show up in the
    // comparison.
    for (float v : noise)
        frames.insert(frames.end(), {v, -v});
    auto reader = std::make_shared<PipedReader>(std::make_shared<BufferSource>(floatFormat(2), frames, 1000));
    reader->start();
    EXPECT_EQ(drain<float>(*reader, 3000), frames);
    EXPECT_EQ(reader->getPosition(), noise.size());
    std::vector<float> buffer(2);
    // Reading again after the end must report the end once more and must not wait for data.
    EXPECT_EQ(reader->readSamples(buffer.data(), 1), 0u);

    PipedReader empty(std::make_shared<BufferSource>(floatFormat(2), std::vector<float>{}));
    // An upstream without frames has to reach the reader as a plain end.
    empty.start();
    EXPECT_EQ(empty.readSamples(buffer.data(), 1), 0u);
}

TEST(PipedReader, AnUpstreamErrorReachesTheReaderAfterItsFrames) {
    PipedReader reader(std::make_shared<ScriptedSource>(1000000, 10000));
    reader.start();
    std::vector<float> buffer(4096);
    EXPECT_EQ(reader.readSamples(buffer.data(), 0), 0u); // not the end
    uint64_t frames = 0;
    // The exception is thrown on the worker's side but must surface here, in readSamples. frames
    // is declared outside the lambda so that its count survives the throw.
    const std::string error = errorOf([&] {
        while (size_t n = reader.readSamples(buffer.data(), 4096))
            frames += n;
    });
    EXPECT_EQ(error, "upstream broke");
    // The frames produced before the failure must not be lost, including the last portion of 1808
    // that does not fill a read of 4096.
    EXPECT_EQ(frames, 10000u);
}

TEST(PipedReader, DestroyedInTheMiddleStopsTheWorker) {
    // 2^40 frames without a failure are practically endless, so the worker cannot finish by itself
    // and only the destructor can stop it.
    auto source = std::make_shared<ScriptedSource>(uint64_t(1) << 40, 0);
    {
        PipedReader reader(source);
        reader.start();
        std::vector<float> buffer(100);
        EXPECT_EQ(reader.readSamples(buffer.data(), 100), 100u);
        // The source counts up from 0, so the hundredth frame holds 99 if none was lost or
        // reordered.
        EXPECT_EQ(buffer[99], 99.0f);
    } // joins: the worker's next write fails
    // The source is shared, so its counter can still be read after the reader is gone.
    const int reads = source->reads;
    EXPECT_GT(reads, 0);
    EXPECT_EQ(source->reads, reads);
}
