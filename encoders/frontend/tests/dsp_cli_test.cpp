// The DSP switches end to end: normalisation from files and pipes, the
// compressor's gain log, the reader thread, and errors that must not pass
// for a finished output.
#include "encoders/filters/normalizer.h"
#include "encoders/frontend/jobs/encode_job.h"
#include "encoders/frontend/jobs/filter_chain.h"
#include "encoders/frontend/jobs/pcm_job.h"
#include "encoders/frontend/run_main.h"
#include "encoders/sources/stream_format.h"
#include "support/test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Stereo 16-bit frames of a ramp that throws after failAfter frames.
class BrokenSource : public ISeekableSource {
public:
    explicit BrokenSource(uint64_t failAfter) : m_failAfter(failAfter) {}
    // Stays at 100000 whatever the point of failure, so a reader expects more frames than it gets
    // when failAfter is smaller.
    uint64_t length() const override { return 100000; }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_format; }
    const ChannelLayout* getChannels() const override { return nullptr; }
    uint64_t getPosition() override { return m_position; }
    size_t readSamples(void* buffer, size_t count) override {
        // Frames before the failure are still delivered, so the error strikes in the middle of a
        // job. With failAfter 10000 and reads of 4096 the calls return 4096, 4096 and 1808, and
        // the fourth throws.
        if (m_position >= m_failAfter) throw std::runtime_error("upstream broke");
        // Cuts the read at the failure point or at the end, whichever comes first. With a huge
        // failAfter the result is 0 at frame 100000, the normal end of input.
        const size_t n =
            size_t(std::min<uint64_t>(count, std::min<uint64_t>(m_failAfter, 100000) - m_position));
        auto* out = static_cast<int32_t*>(buffer);
        // Two interleaved samples per frame, with values from 0 to 1999 that depend on the
        // position alone, so the size of the reads does not change them. The shift puts the 16
        // bits at the top of the 32-bit container, as the aligned-high format declares.
        for (size_t i = 0; i < n * 2; ++i)
            out[i] = int32_t(((m_position * 2 + i) % 2000) << 16);
        m_position += n;
        return n;
    }
    void seekTo(int64_t frame) override { m_position = uint64_t(frame); }

private:
    AudioStreamBasicDescription m_format = makeLPCMDescriptionEx(
        44100, 2, 16, 32, kAudioFormatFlagIsSignedInteger, kAudioFormatFlagIsAlignedHigh);
    uint64_t m_failAfter;
    uint64_t m_position = 0;
};

// Runs runMain inside the test process, because a source that throws cannot be passed to a child
// process. Returns the exit status and stores the captured standard error in err.
int runWithBrokenInput(const ScratchDir& dir, std::vector<std::string> args, std::string* err) {
    // The values follow the order of the fields in ProgramProfile, so a field inserted there
    // shifts them. The empty banner selects the default text.
    ProgramProfile profile{vaxeCommandLine(), {}, runEncodeJob, runPcmJob, {}, {}, {}};
    profile.readers.push_back([](const std::shared_ptr<IInputStream>&, const std::string&) {
        return std::make_shared<BrokenSource>(10000);
    });
    // The file has to exist to be opened. Its content is no CAF file, so the reader above gets its
    // turn, and that one ignores the bytes.
    writeFile(dir.file("broken.x"), "RIFF");
    args.insert(args.begin(), "vaxe64");
    args.push_back(dir.file("broken.x"));
    Args a(args);
    // Has to be in place before runMain starts, or the messages would go to the real standard
    // error.
    CapturedFd capture(2);
    const int status = runMain(a.argc(), a.argv(), profile);
    *err = capture.text();
    return status;
}

} // namespace

TEST(DspRun, NormalizedOutputFromAFileAndFromAPipeAreEqual) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 44100 -b 16 -c 2 in.wav synth 1 sine 440 vol 0.5");
    fs::create_directories(dir.path() / "tmp");
    // Normalising needs the peak before the first sample can be scaled, so the input is gone
    // through twice. --tmpdir points the temporary files to a folder the test can inspect.
    auto r = runProgram("vaxe64", {"-D", "-N", "--tmpdir", "tmp", "-o", "file.wav", "in.wav"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Scanning maximum peak...\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Peak: 0.5000"), std::string::npos) << r.err;
    // The status echoed is that of vaxe64, the last command of the pipeline; its messages are
    // discarded so that the output is the number alone.
    EXPECT_EQ(shellOutput(dir.path(),
                          "cat in.wav | " TAM_TEST_BINARY_DIR "/bin/vaxe64 -D -N --tmpdir tmp -o pipe.wav - "
                          "2>/dev/null; echo $?"),
              "0\n");
    EXPECT_EQ(readFile(dir.file("pipe.wav")), readFile(dir.file("file.wav")));
    // Neither of the two runs may leave a temporary file behind.
    EXPECT_TRUE(fs::is_empty(dir.path() / "tmp"));
    auto peak = runProgram("vaxe64", {"--peak", "file.wav"}, dir.path());
    // 0.996094 is 255 / 256, just below full scale, where the input peaked at 0.5.
    EXPECT_NE(peak.err.find("Peak: 0.996094"), std::string::npos) << peak.err;
}

TEST(DspRun, CompressorsWriteTheirGainLogs) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 48000 -b 16 -c 2 in.wav synth 0.5 sine 1000");
    auto r = runProgram("vaxe64",
                        {"-D", "--verbose", "--drc", "-20:4:0:10:100:g1.wav", "--drc", "-30:2:6:0:0:g2.wav",
                         "-o", "out.wav", "in.wav"},
                        dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Two --drc switches make two stages, reported in the order in which they were given.
    EXPECT_LT(r.err.find("Threshold -20dB"), r.err.find("Threshold -30dB")) << r.err;
    for (const char* log : {"g1.wav", "g2.wav"}) {
        EXPECT_EQ(soxInfo(dir.path(), "-c", log), "1\n");
        // The log has one value per input frame, in a single channel: 0.5 * 48000 = 24000.
        EXPECT_EQ(soxInfo(dir.path(), "-s", log), "24000\n");
        EXPECT_EQ(soxInfo(dir.path(), "-e", log), "Floating Point PCM\n");
    }
    EXPECT_EQ(soxInfo(dir.path(), "-s", "out.wav"), "24000\n");
}

TEST(DspRun, ThreadingChangesNoByteOfTheOutput) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 44100 -b 16 -c 2 in.wav synth 3 sine 440 whitenoise vol 0.3");
    auto plain = runProgram("vaxe64", {"--adts", "-o", "plain.aac", "in.wav"}, dir.path());
    auto threaded = runProgram(
        "vaxe64", {"--adts", "--threading", "--verbose", "-o", "threaded.aac", "in.wav"}, dir.path());
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(threaded.status, 0) << threaded.err;
    // The message is expected only where the machine reports more than one core; the output must
    // match in either case.
    if (std::thread::hardware_concurrency() > 1)
        EXPECT_NE(threaded.err.find("Enable threading\n"), std::string::npos) << threaded.err;
    // Rules out that two missing or empty files count as equal.
    EXPECT_GT(readFile(dir.file("plain.aac")).size(), 1000u);
    EXPECT_EQ(readFile(dir.file("threaded.aac")), readFile(dir.file("plain.aac")));
}

TEST(DspRun, AnUpstreamErrorFailsTheRunWithAndWithoutThreading) {
    for (bool threading : {false, true}) {
        ScratchDir dir;
        // The path is complete because the run stays in the test's own process and working folder.
        std::vector<std::string> args{"--adts", "-o", dir.file("out.aac")};
        if (threading) args.push_back("--threading");
        std::string err;
        EXPECT_EQ(runWithBrokenInput(dir, args, &err), 2) << err;
        EXPECT_NE(err.find("ERROR: upstream broke\n"), std::string::npos) << err;
    }
}

TEST(DspRun, AFailedReadOfTheNormalizersFileFailsTheJob) {
    ScratchDir dir;
    // Opened for writing only: the scan can store its samples, but reading them back fails, which
    // is the error this test needs.
    std::shared_ptr<FILE> writeOnly(std::fopen(dir.file("store").c_str(), "wb"), std::fclose);
    auto source = std::make_shared<BrokenSource>(UINT64_MAX); // ends at 100000 frames
    auto normalizer = std::make_shared<Normalizer>(source, writeOnly);
    // The scan has to reach the end of the source, where it returns 0, before the normaliser can
    // be read as a stage.
    while (normalizer->scan(4096) > 0) {
    }
    Options opts;
    // "in" merely satisfies the switch parser. The chain is built by hand below, so no input of
    // that name is opened.
    Args args{"vaxe64", "--adts", "-s", "in"};
    int argc = args.argc();
    char** argv = args.argv();
    ASSERT_TRUE(parseOptions(opts, argc, argv));
    // The source comes first and the normaliser last, as the last stage is the one that gets read.
    Chain chain{source, normalizer};
    std::string error;
    {
        // Keeps the job's messages out of the test's output until the end of this block.
        CapturedFd quiet(2);
        error = errorOf([&] {
            buildFilterChain(chain, opts, false);
            runEncodeJob(chain, dir.file("out.aac"), opts);
        });
    }
    EXPECT_NE(error.find("Normalizer: reading the temporary file failed"), std::string::npos)
        << "[" << error << "]";
}

TEST(DspRun, MatrixPresetsComeFromTheSettingsFolders) {
    ScratchDir dir;
    // A sine of 0 Hz is silence, so the tone sits in the first channel alone, with a peak of 0.5.
    sox(dir.path(), "-n -r 44100 -b 16 -c 2 in.wav synth 0.5 sine 440 sine 0 remix 1 2 vol 0.5");
    fs::create_directories(dir.path() / "home/.vaxe/matrix");
    // Each row makes one output channel from the inputs: "0 1" takes the second input and "1 0"
    // the first. The CRLF line ends must be accepted as well.
    writeFile(dir.file("home/.vaxe/matrix/swap.txt"), "0 1\r\n1 0\r\n");
    // HOME is set for this command alone, so the settings of the user who runs the tests play no
    // part.
    const std::string run = "HOME=" + dir.file("home") + " " TAM_TEST_BINARY_DIR "/bin/vaxe64 -D --verbose ";
    const std::string out = shellOutput(dir.path(), run + "--matrix-preset swap -o out.wav in.wav 2>&1");
    EXPECT_NE(out.find("Matrix mixer: 2ch -> 2ch\n"), std::string::npos) << out;
    // The tone moved from the first channel to the second.
    const std::string left = shellOutput(dir.path(), "sox out.wav -n remix 1 stat 2>&1");
    const std::string right = shellOutput(dir.path(), "sox out.wav -n remix 2 stat 2>&1");
    EXPECT_NE(left.find("Maximum amplitude:     0.0000"), std::string::npos) << left; // dither only
    EXPECT_NE(right.find("Maximum amplitude:     0.5"), std::string::npos) << right;
    const std::string missing =
        shellOutput(dir.path(), "{ " + run + "--matrix-preset none -o x.wav in.wav; echo rc=$?; }");
    // The preset is in none of the folders; the error names the matrix folder beside the program,
    // and the run ends with 2.
    EXPECT_NE(missing.find("bin/matrix/none.txt: No such file or directory"), std::string::npos) << missing;
    EXPECT_NE(missing.find("rc=2"), std::string::npos) << missing;
}
