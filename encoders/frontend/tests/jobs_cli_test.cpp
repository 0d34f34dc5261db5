// Whole runs of the programs on sox-made files: trimming, joining, output
// names, the filter switches, --check, --exec and Ctrl-C.
#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Shell lines need the program spelled out as a path, since a pipeline cannot go through
// runProgram with its argument list.
std::string vaxe() {
    return std::string(TAM_TEST_BINARY_DIR) + "/bin/vaxe64";
}

// Runs a shell line in dir; returns the exit status and what went to
// standard error.
ProgramResult shell(const fs::path& dir, const std::string& line) {
    // The braces make the redirection cover every command of a pipeline, not only the last one.
    // Because cd comes first, stderr.txt lands in dir, where the next statement reads it.
    std::string command = "cd '" + dir.string() + "' && { " + line + " ; } 2> stderr.txt";
    int status = std::system(command.c_str());
    // For a pipeline the shell's status is that of its last command, so "cat in.wav | vaxe64"
    // reports vaxe64. A shell ended by a signal gives -1, which matches no expected status.
    // Standard output is not captured, so its field stays empty.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", readFile((dir / "stderr.txt").string())};
}

} // namespace

TEST(TrimmedRun, WindowsOfFilesAndPipes) {
    ScratchDir dir;
    // Two seconds at 8000 Hz are 16000 frames; the expected counts below are worked out from that.
    sox(dir.path(), "-n -r 8000 -b 16 -c 1 in.wav synth 2 sine 440");
    struct Case {
        std::string switches;
        std::string samples;
    };
    // 0.5 to 1.5 keeps one second, 8000 frames. A delay of 1 puts 8000 silent frames before the
    // 16000, giving 24000. With "--delay 8000s --end 0.5" the s suffix counts samples and the end
    // is measured on the input's own time line, so 8000 + 4000 = 12000. A start of -0.5 acts like
    // a delay of half a second: 4000 + 16000 = 20000.
    const Case cases[] = {
        {"--start 0.5 --end 1.5", "8000\n"}, {"--delay 1", "24000\n"}, {"--delay 8000s --end 0.5", "12000\n"},
        {"--start -0.5", "20000\n"},         {"--end 1", "8000\n"},
    };
    for (const auto& c : cases) {
        // Each window is tried on a named file and on standard input, because a pipe cannot seek
        // to the start and has to get there by reading.
        for (bool piped : {false, true}) {
            SCOPED_TRACE(c.switches + (piped ? " piped" : ""));
            auto r = piped
                         ? shell(dir.path(), "cat in.wav | " + vaxe() + " -D " + c.switches + " -o out.wav -")
                         : shell(dir.path(), vaxe() + " -D " + c.switches + " -o out.wav in.wav");
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(soxInfo(dir.path(), "-s", "out.wav"), c.samples);
        }
    }
}

TEST(TrimmedRun, BadWindowsAreRefusedBeforeAnyOutput) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 8000 -b 16 -c 1 in.wav synth 2 sine 440");
    struct Case {
        std::string switches;
        std::string error;
        bool onPipeToo;
    };
    // The third row shows that a negative end is refused even though the delay of one second puts
    // the start before it. The last row starts at 3 s in a 2 s file; that message depends on the
    // input's length, so it is expected for the named file only.
    const Case cases[] = {
        {"--start 10 --end 5", "ERROR: Invalid time spec for --end", true},
        {"--end -1", "ERROR: Invalid time spec for --end", true},
        {"--delay 1 --end -0.5", "ERROR: Invalid time spec for --end", true},
        {"--start 3", "ERROR: Start/end offset exceeds length of input file", false},
    };
    for (const auto& c : cases) {
        for (bool piped : {false, true}) {
            if (piped && !c.onPipeToo) continue;
            SCOPED_TRACE(c.switches + (piped ? " piped" : ""));
            auto r = piped
                         ? shell(dir.path(), "cat in.wav | " + vaxe() + " -D " + c.switches + " -o out.wav -")
                         : shell(dir.path(), vaxe() + " -D " + c.switches + " -o out.wav in.wav");
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
            // All cases share one folder, so an output file left by one refused run would also
            // fail the cases after it.
            EXPECT_FALSE(fs::exists(dir.path() / "out.wav"));
        }
    }
}

TEST(ConcatRun, JoinsInputsIntoOneOutput) {
    ScratchDir dir;
    // The two inputs that are to be joined share rate, depth and channel count. Their levels
    // differ, 0.25 against 0.5, so that the peak check below can tell which of them was measured.
    sox(dir.path(), "-n -r 8000 -b 16 -c 1 a.wav synth 1 sine 440 vol 0.25");
    sox(dir.path(), "-n -r 8000 -b 16 -c 1 b.wav synth 0.5 square 440 vol 0.5");
    sox(dir.path(), "-n -r 8000 -b 24 -c 1 c.wav synth 0.5 sine 440");
    auto r = runProgram("vaxe64", {"-D", "--concat", "-o", "ab.wav", "a.wav", "b.wav"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // 1 s and 0.5 s at 8000 Hz: 8000 + 4000 frames.
    EXPECT_EQ(soxInfo(dir.path(), "-s", "ab.wav"), "12000\n");
    // Given two inputs, sox joins them itself, which makes an independent reference. Both results
    // are then turned into headerless samples, so differences between the WAV headers do not
    // count.
    sox(dir.path(), "a.wav b.wav expected.wav");
    sox(dir.path(), "expected.wav -t s16 expected.raw");
    sox(dir.path(), "ab.wav -t s16 got.raw");
    EXPECT_EQ(readFile(dir.file("got.raw")), readFile(dir.file("expected.raw")));

    // The peak of the loud second input is found.
    r = runProgram("vaxe64", {"--peak", "--concat", "a.wav", "b.wav"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // This matches the beginning of the number, so 0.5 followed by further digits passes too. A
    // scan that stopped after the first input would report about 0.25.
    EXPECT_NE(r.err.find("Peak: 0.5"), std::string::npos) << r.err;

    // c.wav has the rate and channel count of a.wav and differs in its 24-bit depth alone, so the
    // depth by itself must be enough for the refusal.
    r = runProgram("vaxe64", {"-D", "--concat", "-o", "ac.wav", "a.wav", "c.wav"}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(
        r.err.find("ERROR: Concatenation of multiple inputs with different sample format is not supported"),
        std::string::npos)
        << r.err;
    // The formats have to be compared before the output is created.
    EXPECT_FALSE(fs::exists(dir.path() / "ac.wav"));
}

TEST(OutputNameRun, FolderIsCreatedAndTheInputIsNeverOverwritten) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 8000 -b 16 -c 1 song.wav synth 0.25 sine 440");
    // The bytes are kept now, because the second run below derives an output name that collides
    // with this input.
    std::string original = readFile(dir.file("song.wav"));
    // Neither "out" nor "out/deeper" exists yet, so both levels have to be made. 0.25 s at 8000 Hz
    // is 2000 frames.
    auto r = runProgram("vaxe64", {"-D", "-d", "out/deeper", "song.wav"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(soxInfo(dir.path(), "-s", "out/deeper/song.wav"), "2000\n");
    // With neither -o nor -d, the name made from the input would be song.wav in the same folder,
    // the input itself. An underscore is added to the stem instead.
    r = runProgram("vaxe64", {"-D", "song.wav"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(soxInfo(dir.path(), "-s", "song_.wav"), "2000\n");
    EXPECT_EQ(readFile(dir.file("song.wav")), original);
}

TEST(FilterRun, SwitchesChangeTheOutput) {
    ScratchDir dir;
    // The channels carry different tones; with equal ones, the channel swap below would pass
    // without doing anything.
    sox(dir.path(), "-n -r 44100 -b 16 -c 2 in.wav synth 1 sine 440 sine 660");
    sox(dir.path(), "-n -r 44100 -b 24 -c 1 deep.wav synth 1 sine 440");
    auto r = runProgram("vaxe64", {"-D", "-r", "48000", "-o", "r.wav", "in.wav"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("44100Hz -> 48000Hz\n"), std::string::npos) << r.err;
    EXPECT_EQ(soxInfo(dir.path(), "-r", "r.wav"), "48000\n");
    // One second stays one second: 44100 input frames must become exactly 48000, with no filter
    // delay or tail left in the file.
    EXPECT_EQ(soxInfo(dir.path(), "-s", "r.wav"), "48000\n");
    // No -b is given, so the resampled signal is written as floating point although the input has
    // 16 bits.
    EXPECT_EQ(soxInfo(dir.path(), "-e", "r.wav"), "Floating Point PCM\n");

    // The 24-bit input is used here because a 16-bit one would give the expected depth even if -b
    // were ignored.
    r = runProgram("vaxe64", {"-D", "-b", "16", "-o", "b16.wav", "deep.wav"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(soxInfo(dir.path(), "-b", "b16.wav"), "16\n");

    r = runProgram("vaxe64", {"-D", "--chanmap", "2,1", "-o", "swapped.wav", "in.wav"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // The remix effect of sox numbers channels from 1 as --chanmap does, so "remix 2 1" is the
    // same swap.
    sox(dir.path(), "in.wav -t s16 expected.raw remix 2 1");
    sox(dir.path(), "swapped.wav -t s16 got.raw");
    EXPECT_EQ(readFile(dir.file("got.raw")), readFile(dir.file("expected.raw")));

    r = runProgram("vaxe64", {"--peak", "--gain", "-6", "--limiter", "in.wav"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // A gain of -6 dB scales the full-scale sine to about 0.5, so a peak of 1 would mean that the
    // gain was not applied before measuring.
    EXPECT_EQ(r.err.find("Peak: 1 "), std::string::npos) << r.err;

    // 0x3F has six bits set, one for each channel, while the input has two channels.
    r = runProgram("vaxe64", {"-D", "--chanmask", "0x3F", "-o", "x.wav", "in.wav"}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("ERROR: unmatch --chanmask with input"), std::string::npos) << r.err;
}

TEST(CheckRun, ListsLibsoxrAndSkipsIncompleteCandidates) {
    ScratchDir dir;
    // Runs --check with the library search pointed at folder, or with the variable unset for null.
    // The variable is set in the test process for the child to inherit, and removed right after
    // the run so that it cannot affect later ones.
    auto check = [&](const char* folder) {
        if (folder)
            setenv("ENCODERS_TEST_LIBRARY_DIR", folder, 1);
        else
            unsetenv("ENCODERS_TEST_LIBRARY_DIR");
        auto r = runProgram("vaxe64", {"--check"}, dir.path());
        unsetenv("ENCODERS_TEST_LIBRARY_DIR");
        EXPECT_EQ(r.status, 0);
        // The banner line, then the library lines.
        EXPECT_EQ(r.err.rfind("vaxe 3.04, libavcodec ", 0), 0u) << r.err;
        // Drops the banner line. Without a newline, find gives npos, npos + 1 wraps to 0, and the
        // whole text is returned.
        return r.err.substr(r.err.find('\n') + 1);
    };
    EXPECT_EQ(check(nullptr).rfind("libsoxr-", 0), 0u);

    // An empty folder must give no library line at all, so the search may not fall back to the
    // installed libsoxr. The status is still 0: a library that is not there does not fail --check.
    fs::create_directory(dir.path() / "none");
    EXPECT_EQ(check(dir.file("none").c_str()), "");

    // A first candidate without soxr_io_spec is passed over for the second.
    fs::create_directory(dir.path() / "stub");
    writeFile(dir.file("stub.c"), "const char* soxr_version(void) { return \"stub\"; }\n"
                                  "void soxr_create(void) {} void soxr_engine(void) {}\n"
                                  "void soxr_set_input_fn(void) {} void soxr_output(void) {}\n"
                                  "void soxr_delete(void) {} void soxr_quality_spec(void) {}\n"
                                  "void soxr_runtime_spec(void) {}\n");
    std::string cc = "cd '" + dir.path().string() + "' && cc -shared -fPIC -o stub/libsoxr.so.0 stub.c";
    ASSERT_EQ(std::system(cc.c_str()), 0);
    // Had the stub been taken, its version text would show up here.
    EXPECT_EQ(check(dir.file("stub").c_str()), "");
    // The link gets the second candidate name, beside the stub. Creating it succeeds even if the
    // target does not exist, so on a system with another library layout the failure only appears
    // in the check below.
    fs::create_symlink("/usr/lib/x86_64-linux-gnu/libsoxr.so.0", dir.path() / "stub" / "libsoxr.so");
    std::string withReal = check(dir.file("stub").c_str());
    EXPECT_EQ(withReal.rfind("libsoxr-", 0), 0u) << withReal;
}

TEST(ExecRun, PipesTheDecodedStreamIntoTheCommand) {
    ScratchDir dir;
    fs::create_directory(dir.path() / "in");
    sox(dir.path(), "-n -r 8000 -b 16 -c 1 in/song.wav synth 0.5 sine 440");
    // The argument that follows the sh -c script becomes $0, so arg.txt records what "{}.opus"
    // turned into: the -d folder and the input's name without its folder and extension. The script
    // drains its input first, so the writer never meets a closed pipe.
    auto r = runProgram("vaxe64",
                        {"-d", "./a", "in/song.wav", "--exec", "sh", "-c",
                         "cat > /dev/null; echo \"$0\" > arg.txt", "{}.opus"},
                        dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir.file("arg.txt")), "./a/song.opus\n");

    // Without -d, "{}" is just "song", so the result lands in the working directory and not beside
    // the input. 0.5 s at 8000 Hz gives 4000 frames.
    r = runProgram("vaxe64", {"in/song.wav", "--exec", "sox", "-t", "wav", "-", "{}.flac"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(soxInfo(dir.path(), "-s", "song.flac"), "4000\n");
}

TEST(ExecRun, FailingCommandsFailTheRun) {
    ScratchDir dir;
    // Ten seconds of 16-bit stereo are about 1.7 MB, far more than a pipe buffers, so "head -c 1"
    // is gone while there is still data to write.
    sox(dir.path(), "-n -r 44100 -b 16 -c 2 long.wav synth 10 sine 440");
    struct Case {
        std::vector<std::string> command;
        std::string error;
    };
    // Three ways to fail: a command that reads everything and then exits with 1, one that closes
    // its input early, and one that cannot be started.
    const Case cases[] = {
        {{"sh", "-c", "cat > /dev/null; exit 1"}, "ERROR: --exec command exited with status 1\n"},
        {{"head", "-c", "1"}, "ERROR: write failed"},
        {{"no-such-program-here"}, "ERROR: no-such-program-here: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command[0]);
        std::vector<std::string> args{"long.wav", "--exec"};
        // The command goes last because --exec takes every argument after it.
        args.insert(args.end(), c.command.begin(), c.command.end());
        auto r = runProgram("vaxe64", args, dir.path());
        EXPECT_EQ(r.status, 2); // never death by SIGPIPE
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
}

TEST(InterruptRun, CtrlCFinishesTheOutputOfWhatWasRead) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 44100 -b 16 -c 2 in.wav synth 4 sine 440");
    std::string wav = readFile(dir.file("in.wav"));
    // One second is 44100 frames of 4 bytes, 176400 bytes. The two pieces handed over are the
    // 44-byte header with two seconds, then a third second. The header still announces four, so
    // the output's length cannot be copied from it.
    const size_t second = 44100 * 4;
    int status = interruptFedProgram("vaxe64", {"-D", "-o", "out.wav", "-"}, dir.path().string(),
                                     dir.file("stderr.txt"), wav.substr(0, 44 + 2 * second),
                                     wav.substr(44 + 2 * second, second), "out.wav", second);
    // 130 is 128 plus 2, the number of SIGINT.
    EXPECT_EQ(status, 130) << readFile(dir.file("stderr.txt"));
    std::string samples = soxInfo(dir.path(), "-s", "out.wav");
    // Stops here when the output is unreadable, because std::stoul would throw on that text.
    ASSERT_NE(samples.rfind("sox refused", 0), 0u);
    size_t frames = std::stoul(samples);
    // How much was read by the time of the interrupt varies, so the count is only bounded: at
    // least one second, and no more than the three supplied.
    EXPECT_GE(frames, 44100u);
    EXPECT_LE(frames, 3u * 44100u);
    // The samples are the first ones of the input, and the header says so.
    sox(dir.path(), "out.wav -t s16 got.raw");
    sox(dir.path(), "in.wav -t s16 all.raw");
    // Two 16-bit channels take 4 bytes a frame, so the input is cut to the same number of frames
    // before comparing.
    EXPECT_EQ(readFile(dir.file("got.raw")), readFile(dir.file("all.raw")).substr(0, frames * 4));
}
