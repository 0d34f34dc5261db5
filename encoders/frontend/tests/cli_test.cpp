// The built programs, run as child processes on files in a scratch folder.
#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(VaxeProgram, NameAlonePrintsVersionAndUsageAndFails) {
    ScratchDir dir;
    auto r = runProgram("vaxe64", {}, dir.path());
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 can match at the very start and nowhere else, so a result of 0 means
    // that the output begins with this text. The other tests of this file check their prefixes the
    // same way.
    EXPECT_EQ(r.out.rfind("vaxe 3.04\nUsage: vaxe [options] infiles....\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Main options:"), std::string::npos);
    EXPECT_NE(r.out.find(
                  "Tagging options:\n (same value is set to all files, so use with care for multiple files)"),
              std::string::npos);
}

TEST(VaxeProgram, UsageListsEverySwitchOfTheLongTable) {
    ScratchDir dir;
    auto r = runProgram("vaxe64", {"-h"}, dir.path());
    // Asking for help ends with 1, the same status as a refused switch, and the text goes to
    // standard output.
    EXPECT_EQ(r.status, 1);
    for (const char* form : {"-a, --abr <bitrate>", "--he", "--no-smart-padding", "--num-priming <n>",
                             "--matrix-preset <name> Specify user defined preset for matrix mixer.",
                             "--native-resampler[=line|norm|bats,n]", "--compilation[=0|1]",
                             "--raw-rate             <n>     Sample rate, default 44100.",
                             "--long-tag <key>:<value>", "For LC, default is -V90", "--sort-args"})
        EXPECT_NE(r.out.find(form), std::string::npos) << form;
}

TEST(VaxeProgram, RefusedSwitchesExitWithOne) {
    ScratchDir dir;
    struct Case {
        std::vector<std::string> args;
        // Empty when the wording is not checked; status and standard output still are.
        std::string message;
    };
    // a.wav is never created. The switches are refused before an input is opened, otherwise the
    // status would be 2 for the missing file.
    std::vector<Case> cases = {
        {{"-V", "90", "-V", "80", "a.wav"}, "Encoding mode options are exclusive.\n"},
        {{"--exec"}, "--exec requires a command.\n"},
        {{"--no-such-switch", "a.wav"}, ""},
        {{"-b", "40", "a.wav"}, "Bits per sample is too low or too high.\n"},
    };
    for (const auto& c : cases) {
        auto r = runProgram("vaxe64", c.args, dir.path());
        EXPECT_EQ(r.status, 1) << c.args[0];
        if (!c.message.empty()) {
            // The complete text is compared, so a banner ahead of the message would fail the test.
            EXPECT_EQ(r.err, c.message);
        }
        EXPECT_EQ(r.out, "");
    }
}

TEST(VaxeProgram, MalformedUtf8ArgumentIsRefused) {
    ScratchDir dir;
    // 0xC3 opens a sequence of two bytes, but '(' cannot continue one. The bracket also ends the
    // hex escape in the literal, which would swallow a following hex digit.
    auto r = runProgram("vaxe64", {"--title", "bad\xC3(", "a.wav"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("UTF-8"), std::string::npos) << r.err;
    // Arguments count from the program name as 0, so --title is 1 and its value 2. The message
    // shows the bad byte as the four characters \xC3, which is why the next check doubles the
    // backslash.
    EXPECT_NE(r.err.find("argument 2"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("bad\\xC3("), std::string::npos) << r.err;
}

// File names are bytes: a Latin-1 name is opened and written as it is, by
// both programs.
TEST(DecodeJob, FileNamesThatAreNotUtf8AreOpenedAsGiven) {
    ScratchDir dir;
    // 0xE9 would open a sequence of three bytes in UTF-8, and the dot after it makes the name
    // malformed. As a title it would be refused; as a file name it must pass through unchanged.
    const std::string name = "latin\xE9.wav";
    sox(dir.path(), "-n -r 8000 -b 16 -c 1 '" + name + "' synth 0.25 sine 440");
    for (const char* program : {"vaxe64", "ulmecor64"}) {
        SCOPED_TRACE(program);
        // Each program writes to its own folder, which the test does not create. The output has
        // the same name as the input, so in the input's own folder the two would collide.
        auto r = runProgram(program, {"-D", "-d", std::string("out-") + program, name}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::filesystem::exists(dir.path() / (std::string("out-") + program) / name));
    }
}

TEST(VaxeProgram, CheckPrintsTheBannerAndSucceeds) {
    ScratchDir dir;
    auto r = runProgram("vaxe64", {"--check"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.rfind("vaxe 3.04", 0), 0u) << r.err;
}

// Beside --formats, --check prints its library lines without the banner and
// runs no formats report.
TEST(VaxeProgram, CheckBesideFormatsAnswersOnlyTheCheck) {
    ScratchDir dir;
    auto check = runProgram("vaxe64", {"--check"}, dir.path());
    ASSERT_EQ(check.status, 0);
    auto both = runProgram("vaxe64", {"--check", "--formats"}, dir.path());
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, "");
    // Drops the first line of the plain --check output, the banner, and expects the remaining text
    // unchanged.
    EXPECT_EQ(both.err, check.err.substr(check.err.find('\n') + 1));
}

TEST(VaxeProgram, MissingInputFileIsAnError) {
    ScratchDir dir;
    auto r = runProgram("vaxe64", {"missing.wav"}, dir.path());
    // 2 marks an error during the run, as opposed to 1 for refused switches.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("ERROR: missing.wav: No such file or directory\n"), std::string::npos) << r.err;
}

TEST(VaxeProgram, SilentRunWritesErrorsOnlyToTheLog) {
    ScratchDir dir;
    auto r = runProgram("vaxe64", {"-s", "--log", "run.log", "missing.wav"}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "");
    std::string log = readFile(dir.file("run.log"));
    // -s silences the console, yet the log still starts with the banner and holds the error below.
    EXPECT_EQ(log.rfind("vaxe 3.04, libavcodec ", 0), 0u) << log;
    EXPECT_NE(log.find("ERROR: missing.wav: No such file or directory\n"), std::string::npos) << log;
    // Carriage returns belong to a console line that is rewritten in place; none may reach the
    // log.
    EXPECT_EQ(log.find('\r'), std::string::npos);
}

TEST(VaxeProgram, Mp4IntoAPipeIsRefusedButIntoAFileAccepted) {
    ScratchDir dir;
    // No switch picks a container, so the output is MP4, and standard output is not a file here.
    // The refusal comes before the missing a.wav is noticed.
    auto piped = runProgram("vaxe64", {"-o", "-", "a.wav"}, dir.path());
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, "MP4 piping is not supported.\n");
    // Redirected to a file the switches pass; the run then fails on the missing input.
    auto toFile = runProgram("vaxe64", {"-o", "-", "a.wav"}, dir.path(), dir.file("out.m4a"));
    // Status 2 instead of 1 shows that the switches were accepted and that the run got as far as
    // opening the input.
    EXPECT_EQ(toFile.status, 2);
    EXPECT_NE(toFile.err.find("ERROR: a.wav: "), std::string::npos) << toFile.err;
}

TEST(UlmecorProgram, HasItsOwnNameAndBanner) {
    ScratchDir dir;
    auto usage = runProgram("ulmecor64", {}, dir.path());
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.out.rfind("ulmecor 3.04\nUsage: ulmecor [options] infiles....\n", 0), 0u) << usage.out;
    auto check = runProgram("ulmecor64", {"--check"}, dir.path());
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.err.rfind("ulmecor 3.04", 0), 0u) << check.err;
}

// The encoders stand apart from the player: no file under encoders/ may pull
// in a header of the player's layers.
TEST(EncodersLayout, IncludeNoPlayerHeaders) {
    // Takes the line by value and cuts it from the front step by step: blanks, the '#', the word
    // include, and the blanks between them. A line like #  include "sdk/x.h" is thus reduced to
    // "sdk/x.h" with its opening quote, and then matched against the layers.
    auto forbidden = [](std::string line) {
        // On a blank line the search finds nothing and returns npos, so erase clears the line and
        // the next test rejects it.
        line.erase(0, line.find_first_not_of(" \t"));
        if (line.rfind("#", 0) != 0) return false;
        // Searching from index 1 skips the '#' itself; blanks between it and the directive are
        // allowed in C++.
        line.erase(0, line.find_first_not_of(" \t", 1));
        if (line.rfind("include", 0) != 0) return false;
        // 7 is the length of "include", so the search starts right behind the word.
        line.erase(0, line.find_first_not_of(" \t", 7));
        for (const char* layer : {"sdk/", "uilib/", "player/", "plugins/"})
            for (char open : {'"', '<'})
                if (line.rfind(std::string(1, open) + layer, 0) == 0) return true;
        return false;
    };
    int files = 0;
    for (const auto& item : fs::recursive_directory_iterator(fs::path(TAM_SOURCE_DIR) / "encoders")) {
        auto ext = item.path().extension();
        if (ext != ".h" && ext != ".cpp" && ext != ".c" && ext != ".hpp") continue;
        ++files;
        std::ifstream in(item.path());
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            EXPECT_FALSE(forbidden(line)) << item.path() << ":" << number << ": " << line;
        }
    }
    // Fails when the walk met no source file, since the loop would then pass without having
    // checked anything.
    EXPECT_GT(files, 0);
}

TEST(DecodeJob, WritesTheSamplesOfTheInputToAFileAndToStandardOutput) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 44100 -b 16 -c 2 in.wav synth 0.5 sine 440 sine 660");
    // The comparison runs on samples without headers, so the WAV header may differ between a file
    // and standard output.
    sox(dir.path(), "in.wav -t s16 expected.raw");
    for (bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "standard output" : "file");
        auto r = piped ? runProgram("vaxe64", {"-D", "-o", "-", "in.wav"}, dir.path(), dir.file("out.wav"))
                       : runProgram("vaxe64", {"-D", "-o", "out.wav", "in.wav"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        sox(dir.path(), "out.wav -t s16 got.raw");
        EXPECT_EQ(readFile(dir.file("got.raw")), readFile(dir.file("expected.raw")));
    }
}

TEST(DecodeJob, BothProgramsKeepLengthAndDepth) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    sox(dir.path(), "-n -r 48000 -b 24 -c 1 sub/in.wav synth 0.25 sine 1000");
    for (const char* program : {"vaxe64", "ulmecor64"}) {
        SCOPED_TRACE(program);
        auto r = runProgram(program, {"-D", "-o", "out.wav", "sub/in.wav"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        // 0.25 seconds at 48000 Hz are 12000 frames. The second program overwrites the out.wav of
        // the first, and both must give the same length and depth.
        EXPECT_EQ(soxInfo(dir.path(), "-s", "out.wav"), "12000\n");
        EXPECT_EQ(soxInfo(dir.path(), "-b", "out.wav"), "24\n");
    }
}

TEST(DecodeJob, RawInputIsReadWithTheGivenFormat) {
    ScratchDir dir;
    // The raw file says nothing about its format, so the switches below must repeat these values;
    // S16B is signed 16-bit with the high byte first.
    sox(dir.path(), "-n -r 22050 -b 16 -c 1 -e signed -B in.raw synth 0.2 sine 300");
    auto r = runProgram("vaxe64",
                        {"-D", "-R", "--raw-channels", "1", "--raw-rate", "22050", "--raw-format", "S16B",
                         "-o", "out.wav", "in.raw"},
                        dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Both sides are converted to the low byte first before they are compared, so a wrong byte
    // order in the program would show as different samples.
    sox(dir.path(), "-r 22050 -b 16 -c 1 -e signed -B in.raw -t s16 -L expected.raw");
    sox(dir.path(), "out.wav -t s16 -L got.raw");
    EXPECT_EQ(readFile(dir.file("got.raw")), readFile(dir.file("expected.raw")));
}

TEST(DecodeJob, OutputsThatAreUsedTwiceAreRefusedBeforeAnythingIsWritten) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.path() / "a");
    std::filesystem::create_directories(dir.path() / "b");
    sox(dir.path(), "-n -r 8000 -b 16 -c 1 a/x.wav synth 0.1 sine 440");
    sox(dir.path(), "-n -r 8000 -b 16 -c 1 b/x.wav synth 0.1 sine 880");
    writeFile(dir.file("b/x.raw"), std::string(64, '\1'));
    writeFile(dir.file("b/x.pcm"), std::string(64, '\2'));
    // Kept so that the checks after each run can prove that a refused job neither truncated nor
    // replaced a file.
    std::string original = readFile(dir.file("a/x.wav"));
    std::string originalB = readFile(dir.file("b/x.wav"));
    struct Case {
        std::vector<std::string> args;
        std::string path;
    };
    // The first two cases name the input itself as output; the second spells it differently, so
    // the paths must be compared by the file they lead to, while the message repeats the spelling
    // given. In the third, two inputs lose their extensions and end up with one output name.
    const Case cases[] = {
        {{"-D", "-o", "a/x.wav", "a/x.wav"}, "a/x.wav"},
        {{"-D", "-o", "./a/../a/x.wav", "a/x.wav"}, "./a/../a/x.wav"},
        // Both derive ./x.wav.
        {{"-D", "-R", "b/x.raw", "b/x.pcm"}, "./x.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        auto r = runProgram("vaxe64", c.args, dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("ERROR: " + c.path + ": output file is used more than once"), std::string::npos)
            << r.err;
        EXPECT_EQ(readFile(dir.file("a/x.wav")), original);
        EXPECT_EQ(readFile(dir.file("b/x.wav")), originalB);
    }
}
