// The main body with stand-in readers and job runners: the job loop, its
// messages, interruption and exit statuses.
#include "encoders/frontend/platform.h"
#include "encoders/frontend/run_main.h"
#include "support/test_support.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Ten frames of 16-bit stereo silence.
class FakeSource : public ISeekableSource {
public:
    // Ten frames is the whole stream: readSamples clamps to this figure and returns 0 once the
    // position reaches it.
    uint64_t length() const override { return 10; }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_format; }
    const ChannelLayout* getChannels() const override { return nullptr; }
    uint64_t getPosition() override { return m_position; }
    // Returns the number of frames, not bytes: with 4 wanted at position 8, n is 2, 8 bytes are
    // zeroed and the position becomes 10. The clamp needs a position of at most 10, so a seek has
    // to come before the first read.
    size_t readSamples(void* buffer, size_t count) override {
        size_t n = std::min<size_t>(count, 10 - m_position);
        std::memset(buffer, 0, n * 4);
        m_position += n;
        return n;
    }
    void seekTo(int64_t frame) override {
        m_position = frame;
        ++seeks;
    }
    int seeks = 0;

private:
    // In field order: rate, format, flags, 4 bytes per packet, 1 frame per packet, 4 bytes per
    // frame, 2 channels, 16 bits. The 4 bytes per frame (2 channels of 2 bytes) must agree with
    // the factor in readSamples.
    AudioStreamBasicDescription m_format{
        44100, kAudioFormatLinearPCM, kAudioFormatFlagIsSignedInteger, 4, 1, 4, 2, 16, 0};
    // Starts outside the ten frames on purpose, so that a position of 0 in the job runner can come
    // from nothing but a seek.
    uint64_t m_position = 99;
};

// Fake profile plus a record of what runMain did with it. The runners capture this, so a Stage has
// to stay where it was built; the ScratchDir member already rules out copies.
struct Stage {
    ScratchDir dir;
    std::vector<std::string> ran; // output names, in order
    // Optional, and looked up when a job starts, so a test may swap it between two runs. The job
    // number counts from 1 and goes on across runs of the same Stage, since ran is not cleared.
    std::function<void(int job, const std::string& output)> behaviour;
    ProgramProfile profile{vaxeCommandLine(), {}, {}, {}, {}, {}, {}};

    Stage() {
        // Takes whatever file it is offered without looking at the bytes, and hands out a new
        // source per call, so that one job's position can't leak into the next.
        profile.readers.push_back([](const std::shared_ptr<IInputStream>&, const std::string&) {
            return std::make_shared<FakeSource>();
        });
        profile.encodeJob = [this](Chain& chain, const std::string& output, Options&) {
            EXPECT_EQ(chain.front()->getPosition(), 0u); // the loop seeks every source to 0 first
            // Recorded before behaviour runs, so a job that throws still counts as started.
            ran.push_back(output);
            if (behaviour) behaviour(static_cast<int>(ran.size()), output);
        };
        // Copied after encodeJob is set; both runners then fill the same list.
        profile.pcmJob = profile.encodeJob;
    }

    // The content doesn't matter to the fake reader, but the file must exist: a missing input ends
    // with an error of its own before a job runs.
    std::string input(const std::string& name) {
        writeFile(dir.file(name), "RIFF");
        return dir.file(name);
    }

    // Outputs go to the scratch folder.
    int run(std::vector<std::string> args, std::string* err = nullptr) {
        // The program name and the output folder come first, so a test lists just its own switches
        // and inputs.
        args.insert(args.begin(), {"vaxe64", "-d", dir.path().string()});
        Args a(args);
        CapturedFd capture(2);
        int status = runMain(a.argc(), a.argv(), profile);
        // Ends the capture here, so that failures reported after the run reach the real standard
        // error.
        std::string text = capture.text();
        if (err) *err = text;
        return status;
    }
};

TEST(JobLoop, RunsEveryJobAndReportsEachByItsFileName) {
    Stage stage;
    std::string err;
    EXPECT_EQ(stage.run({stage.input("a.wav"), stage.input("b.wav")}, &err), 0);
    EXPECT_EQ(stage.ran, (std::vector<std::string>{stage.dir.file("a.m4a"), stage.dir.file("b.m4a")}));
    // The version line appears once; every job then adds an empty line and its bare file name,
    // without the folder.
    EXPECT_EQ(err, "vaxe 3.04\n\na.m4a\n\nb.m4a\n");
}

// The exception's text becomes the ERROR line under the job's name, and b.wav is not started: one
// entry in ran, status 2.
TEST(JobLoop, FailingFirstJobEndsTheRunWithTwo) {
    Stage stage;
    stage.behaviour = [](int job, const std::string&) {
        if (job == 1) throw std::runtime_error("Premature EOF");
    };
    std::string err;
    EXPECT_EQ(stage.run({stage.input("a.wav"), stage.input("b.wav")}, &err), 2);
    EXPECT_EQ(stage.ran.size(), 1u);
    EXPECT_EQ(err, "vaxe 3.04\n\na.m4a\nERROR: Premature EOF\n");
}

// With -s even the error stays off standard error, leaving the status to tell of it. The log
// receives the text that a run without -s would have printed.
TEST(JobLoop, SilentRunPrintsNothingAndLogsToTheFile) {
    Stage stage;
    stage.behaviour = [](int, const std::string&) { throw std::runtime_error("Premature EOF"); };
    std::string err;
    EXPECT_EQ(stage.run({"-s", stage.input("a.wav")}, &err), 2);
    EXPECT_EQ(err, "");
    std::string log = stage.dir.file("run.log");
    EXPECT_EQ(stage.run({"-s", "--log", log, stage.input("a.wav")}, &err), 2);
    EXPECT_EQ(err, "");
    EXPECT_EQ(readFile(log), "vaxe 3.04\n\na.m4a\nERROR: Premature EOF\n");
}

// The log can't be opened because its folder doesn't exist. The run neither creates the folder nor
// changes its status for that.
TEST(JobLoop, LogInAMissingFolderLeavesTheRunGoing) {
    Stage stage;
    std::string err;
    EXPECT_EQ(stage.run({"--log", stage.dir.file("none/run.log"), stage.input("a.wav")}, &err), 0);
    EXPECT_EQ(stage.ran.size(), 1u);
    EXPECT_FALSE(fs::exists(stage.dir.path() / "none"));
}

// In bytes A is 0x41, a is 0x61 and b is 0x62, which gives A, a, b. An order that ignores case or
// follows a locale could place the first two differently.
TEST(JobLoop, SortArgsOrdersInputsByBytes) {
    Stage stage;
    stage.input("b.wav");
    stage.input("A.wav");
    stage.input("a.wav");
    // The inputs are given as relative names, so the process has to stand in the scratch folder.
    fs::current_path(stage.dir.path());
    EXPECT_EQ(stage.run({"--sort-args", "b.wav", "A.wav", "a.wav"}), 0);
    EXPECT_EQ(stage.ran, (std::vector<std::string>{stage.dir.file("A.m4a"), stage.dir.file("a.m4a"),
                                                   stage.dir.file("b.m4a")}));
    // The current folder belongs to the whole process; leave it before the Stage's destructor
    // deletes it.
    fs::current_path("/");
}

TEST(JobLoop, StandardOutputIsAnnouncedAsSuch) {
    Stage stage;
    std::string err;
    EXPECT_EQ(stage.run({"--adts", "-o", "-", stage.input("a.wav")}, &err), 0);
    // The dash reaches the job runner as it is, without being joined to the folder given with -d.
    EXPECT_EQ(stage.ran, std::vector<std::string>{"-"});
    EXPECT_EQ(err, "vaxe 3.04\n\n<stdout>\n");
}

// A reader refuses by throwing, and its own text is dropped in favour of the general message. No
// file name is printed, as the failure precedes the job's announcement. The missing file gets a
// different message although the same reader is installed.
TEST(JobLoop, InputNoReaderTakesIsAnError) {
    Stage stage;
    stage.profile.readers = {
        [](const std::shared_ptr<IInputStream>&, const std::string&) -> std::shared_ptr<ISeekableSource> {
            throw std::runtime_error("not mine");
        }};
    std::string err;
    EXPECT_EQ(stage.run({stage.input("a.wav")}, &err), 2);
    EXPECT_EQ(err, "vaxe 3.04\nERROR: Not available input file format\n");
    EXPECT_EQ(stage.run({stage.dir.file("missing.wav")}, &err), 2);
    EXPECT_EQ(err, "vaxe 3.04\nERROR: " + stage.dir.file("missing.wav") + ": No such file or directory\n");
}

// Status 1 marks a refused command line, against 2 for a failed job, and not even the version line
// comes out.
TEST(JobLoop, RefusedSwitchesReturnOneBeforeAnythingIsPrinted) {
    Stage stage;
    std::string err;
    EXPECT_EQ(stage.run({"-V", "1", "-V", "2", stage.input("a.wav")}, &err), 1);
    EXPECT_EQ(err, "Encoding mode options are exclusive.\n");
    EXPECT_TRUE(stage.ran.empty());
}

// A signal during the second of three jobs: the second output is finished,
// the third job never starts, and the status tells the batch was cut.
class Interruption : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(Interruption, FinishesTheCurrentOutputAndSkipsTheRest) {
    auto [signal, status] = GetParam();
    Stage stage;
    // The init-capture gives the lambda a variable of its own, since C++17 doesn't allow capturing
    // a structured binding directly.
    stage.behaviour = [signal = signal](int job, const std::string& output) {
        FILE* f = platform::openFile(output, "wb");
        std::fputs("head;", f);
        // raise returns after the handler has run, so the flag is already set when the loop below
        // tests it: job 2 writes no chunk, while job 1 wrote three.
        if (job == 2) std::raise(signal);
        for (int chunk = 0; chunk < 3 && !interruptRequested; ++chunk)
            std::fputs("chunk;", f);
        std::fputs("tail", f); // the output is finished normally
        std::fclose(f);
    };
    EXPECT_EQ(stage.run({stage.input("a.wav"), stage.input("b.wav"), stage.input("c.wav")}), status);
    EXPECT_EQ(stage.ran.size(), 2u);
    EXPECT_EQ(readFile(stage.dir.file("a.m4a")), "head;chunk;chunk;chunk;tail");
    EXPECT_EQ(readFile(stage.dir.file("b.m4a")), "head;tail");
    EXPECT_FALSE(fs::exists(stage.dir.path() / "c.m4a"));
    // The handler belongs to the job section only.
    struct sigaction now {};
    // A null new action makes this a plain query of the handler in force.
    sigaction(signal, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// The statuses follow the shell's rule of 128 plus the signal number: SIGINT is 2, SIGTERM 15 and
// SIGHUP 1.
INSTANTIATE_TEST_SUITE_P(Signals, Interruption,
                         ::testing::Values(std::make_pair(SIGINT, 130), std::make_pair(SIGTERM, 143),
                                           std::make_pair(SIGHUP, 129)));

// The interruption flag outlives a run, so runMain has to clear it at the start. The first run
// also shows that a signal during the last job gives 130 although no job was skipped.
TEST(JobLoop, NextRunStartsUninterrupted) {
    Stage stage;
    stage.behaviour = [](int, const std::string&) { std::raise(SIGINT); };
    EXPECT_EQ(stage.run({stage.input("a.wav")}), 130);
    stage.behaviour = nullptr;
    EXPECT_EQ(stage.run({stage.input("a.wav")}), 0);
}

// Calls wideEntry directly, because the check of the raw bytes happens there and Stage::run goes
// to runMain. The byte 0xFF can't occur in UTF-8. The input file exists, so the refusal can't be
// blamed on it.
TEST(Entry, RefusesArgumentsThatAreNotUtf8) {
    Stage stage;
    Args a({"vaxe64", "--title", "bad\xFF", stage.input("a.wav")});
    CapturedFd err(2);
    EXPECT_EQ(wideEntry(a.argc(), a.argv(), stage.profile), 1);
    EXPECT_NE(err.text().find("UTF-8"), std::string::npos);
    EXPECT_TRUE(stage.ran.empty());
}

} // namespace
