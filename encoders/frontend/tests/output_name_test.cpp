// Output names from entry names and switches.
#include "encoders/frontend/run_main.h"

#include "encoders/frontend/tests/support/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

// Checks pure naming rules through a table of inputs and switches, then the one rule that depends
// on the file system, where the working directory decides whether the output would land on the
// input. The last test changes that directory for the whole process and puts it back before it
// ends.
TEST(OutputName, FromTheEntryNameAndTheSwitches) {
    struct Case {
        std::string input;
        uint32_t kind;
        bool adts, caf;
        const char *dir, *output, *expected;
    };
    // With both switches set CAF wins over ADTS, and an explicit output name is taken as given.
    // Standard input becomes "stdin" and drops the folder "out". In "01 Op.27" the ".27" counts as
    // an extension, while the dot and space in "01 Mr. Smith" stay in the name.
    const Case cases[] = {
        {"/m/song.flac", kJobAAC, false, false, nullptr, nullptr, "./song.m4a"},
        {"/m/song.flac", kJobAAC, false, false, "out", nullptr, "out/song.m4a"},
        {"/m/song.flac", kJobHE, true, false, nullptr, nullptr, "./song.aac"},
        {"/m/song.flac", kJobLPCM, false, true, nullptr, nullptr, "./song.caf"},
        {"/m/song.flac", kJobAAC, true, true, nullptr, nullptr, "./song.caf"},
        {"/m/song.flac", kJobALAC, false, false, nullptr, nullptr, "./song.m4a"},
        {"/m/song.flac", kJobLPCM, false, false, nullptr, nullptr, "./song.wav"},
        {"/m/song.flac", kJobPeak, false, false, nullptr, nullptr, "./song"},
        {"-", kJobAAC, false, false, "out", nullptr, "stdin.m4a"},
        {"/m/song.flac", kJobLPCM, false, false, nullptr, "-", "-"},
        {"Artist/Album/01 Title.stub", kJobAAC, false, false, nullptr, nullptr, "./01 Title.m4a"},
        {"01 Op.27", kJobAAC, false, false, nullptr, nullptr, "./01 Op.m4a"},
        {"01 Mr. Smith", kJobAAC, false, false, nullptr, nullptr, "./01 Mr. Smith.m4a"},
        {"d.x/noext", kJobAAC, false, false, nullptr, nullptr, "./noext.m4a"},
        {"a\\b.wav", kJobAAC, false, false, nullptr, nullptr, "./b.m4a"},
    };
    for (const auto& c : cases) {
        Options opts;
        opts.job_kind = c.kind;
        opts.adts = c.adts;
        opts.caf = c.caf;
        opts.output_dir = c.dir;
        opts.output_filename = c.output;
        EXPECT_EQ(makeOutputFileName(c.input, opts), c.expected) << c.input;
    }
}

TEST(OutputName, ReplaceExtension) {
    EXPECT_EQ(replaceExtension("a.b.c", ".m4a"), "a.b.m4a");
    // A name that is nothing but a dot and letters counts as all extension, so no stem is left.
    EXPECT_EQ(replaceExtension(".hidden", ".m4a"), ".m4a");
    EXPECT_EQ(replaceExtension("./a/song.wav", ""), "./a/song");
    // The dot in a folder name must not be taken for the start of an extension.
    EXPECT_EQ(replaceExtension("./a.d/song", ""), "./a.d/song");
}

TEST(OutputName, AnOutputThatWouldBeTheInputGetsAnUnderscore) {
    ScratchDir dir;
    writeFile(dir.file("song.wav"), "RIFF");
    std::string cwd = std::filesystem::current_path();
    // Output names begin with "./", so they can meet the input only when this folder is the
    // current one.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    Options opts;
    opts.job_kind = kJobLPCM;
    std::string inHere = makeOutputFileName("song.wav", opts);
    std::string fromElsewhere = makeOutputFileName(dir.file("song.wav"), opts);
    opts.job_kind = kJobAAC;
    std::string otherFormat = makeOutputFileName("song.wav", opts);
    // Going back before the checks keeps later tests out of a folder that is about to be removed.
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_EQ(inHere, "./song_.wav");
    EXPECT_EQ(fromElsewhere, "./song_.wav");
    EXPECT_EQ(otherFormat, "./song.m4a");
}
