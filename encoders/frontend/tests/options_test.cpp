// The option parser: refusals with their exact messages, values, lists and
// the final checks and defaults.
#include "encoders/frontend/options.h"
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

// The outcome of one parse, complete enough to be examined after the standard streams are back in
// place.
struct Parsed {
    // Shared ownership keeps the strings alive when a Parsed is copied or returned; DRC output
    // paths, for one, are plain C pointers.
    std::shared_ptr<Args> args; // the options point into these strings
    bool ok = false;
    Options opts;
    std::string err;
    std::string out;
    std::vector<std::string> inputs;
};

// Parses the arguments after the program name; standard output is a regular
// file while parsing (as under a redirection), unless stdoutIsPipe.
Parsed parse(std::vector<std::string> args, bool stdoutIsPipe = false) {
    // The parser expects the program name at index 0, as main gets it.
    args.insert(args.begin(), "vaxe64");
    Parsed p;
    p.args = std::make_shared<Args>(args);
    int argc = p.args->argc();
    char** argv = p.args->argv();
    int pipeFds[2] = {-1, -1};
    int savedOut = -1;
    {
        // Both streams are captured only inside this block, so that what the test framework prints
        // later goes to the real ones. The texts must be read before the block ends.
        CapturedFd err(2);
        CapturedFd out(1);
        if (stdoutIsPipe) {
            // Replace the captured file with a pipe for this parse only.
            EXPECT_EQ(pipe(pipeFds), 0);
            // Keeps the captured file reachable while descriptor 1 is the pipe, so that it can be
            // put back before out is read. Nothing reads the pipe, so what the parser prints to it
            // does not show up in Parsed::out.
            savedOut = dup(1);
            dup2(pipeFds[1], 1);
        }
        p.ok = parseOptions(p.opts, argc, argv);
        if (stdoutIsPipe) {
            dup2(savedOut, 1);
            close(savedOut);
            close(pipeFds[0]);
            close(pipeFds[1]);
        }
        p.out = out.text();
        p.err = err.text();
    }
    // parseOptions changes argc and argv, and on success they cover just the input names, without
    // the program name. After a refusal they are not looked at.
    if (p.ok) p.inputs.assign(argv, argv + argc);
    return p;
}

struct Refusal {
    std::vector<std::string> args;
    std::string message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Refusal. Failures then show the command line and not a dump of bytes.
void PrintTo(const Refusal& r, std::ostream* os) {
    for (const auto& a : r.args)
        *os << a << ' ';
}

class OptionRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(OptionRefusal, PrintsItsMessageAndFails) {
    auto p = parse(GetParam().args);
    EXPECT_FALSE(p.ok);
    // The match is exact: one message, one newline and no usage text on standard output.
    EXPECT_EQ(p.err, GetParam().message + "\n");
    EXPECT_EQ(p.out, "");
}

// Conflicts are tried in both orders where a check made during scanning could miss one, as with -V
// and --he. The limits are tested just outside: priming 2113, track 100, 9 raw channels. A priming
// of -1 gets the range message, unlike "z", which is no number. --no-delay is reported under the
// name --num-priming. Rate words are case-sensitive, so "Keep" fails. A channel map must use each
// number from 1 up to its length: "0,1", "1,3" and "2" all break that.
INSTANTIATE_TEST_SUITE_P(
    Switches, OptionRefusal,
    ::testing::Values(
        Refusal{{"-V", "90", "-V", "80", "a.wav"}, "Encoding mode options are exclusive."},
        Refusal{{"-a", "128", "-V", "80", "a.wav"}, "Encoding mode options are exclusive."},
        Refusal{{"-D", "-V", "80", "a.wav"}, "Encoding mode options are exclusive."},
        Refusal{{"-V", "80", "-A", "a.wav"}, "Encoding mode options are exclusive."},
        Refusal{{"--no-delay", "a.wav", "--exec", "cat"}, "--num-priming is only applicable for AAC LC."},
        Refusal{{"-A", "a.wav", "--exec", "cat"}, "Encoding mode options are exclusive."},
        Refusal{{"--he", "-V", "90", "a.wav"}, "TVBR is not available for HE."},
        Refusal{{"-V", "90", "--he", "a.wav"}, "TVBR is not available for HE."},
        Refusal{{"-A", "--he", "a.wav"}, "--he is only available for AAC."},
        Refusal{{"-D", "--play", "a.wav"}, "--play cannot be specified with encoding mode."},
        Refusal{{"-D", "--peak", "a.wav"}, "--peak cannot be specified with encoding mode."},
        Refusal{{"-V", "x", "a.wav"}, "AAC Bitrate/Quality must be an integer."},
        Refusal{{"-A", "-q", "1", "a.wav"}, "-q is only available for AAC."},
        Refusal{{"-q", "x", "a.wav"}, "-q requires an integer."},
        Refusal{{"-D", "--no-delay", "a.wav"}, "--num-priming is only applicable for AAC LC."},
        Refusal{{"--he", "--no-delay", "a.wav"}, "--num-priming is only applicable for AAC LC."},
        Refusal{{"--num-priming", "2113", "a.wav"}, "num-priming must not be greater than 2112."},
        Refusal{{"--num-priming", "-1", "a.wav"}, "num-priming must not be greater than 2112."},
        Refusal{{"--num-priming", "z", "a.wav"}, "Invalid arg for --num-priming."},
        Refusal{{"-r", "Keep", "a.wav"}, "Invalid arg for --rate."},
        Refusal{{"--native-resampler=abc", "a.wav"}, "Invalid arg for --native-resampler."},
        Refusal{{"--native-resampler=norm,", "a.wav"}, "Invalid arg for --native-resampler."},
        Refusal{{"--drc", "0:3:0:1:50", "a.wav"}, "DRC threshold cannot be positive."},
        Refusal{{"--drc", "-10:1:0:1:50", "a.wav"}, "DRC ratio has to be greater than 1.0"},
        Refusal{{"--drc", "-10:3:-1:1:50", "a.wav"}, "DRC knee width cannot be negative."},
        Refusal{{"--drc", "-10:3:0:-1:50", "a.wav"}, "DRC attack time cannot be negative."},
        Refusal{{"--drc", "-10:3:0:1:-50", "a.wav"}, "DRC release time cannot be negative."},
        Refusal{{"--drc", "-10:3:0:1", "a.wav"}, "--drc requires 5 parameters."},
        Refusal{{"--tag", "a\tb:x", "a.wav"}, "Invalid fourcc for --tag."},
        Refusal{{"--tag", "abcde:x", "a.wav"}, "Invalid --tag option arg."},
        Refusal{{"--tag", "ab:x", "a.wav"}, "Invalid --tag option arg."},
        Refusal{{"--tag", "nam", "a.wav"}, "Invalid --tag option arg."},
        Refusal{{"--tag", "n\xC3m:x", "a.wav"}, "Invalid --tag option arg."},
        Refusal{{"--tag-from-file", "n\xC3\xA4m:x", "a.wav"}, "Invalid fourcc for --tag."},
        Refusal{{"--chanmap", "0,1", "a.wav"}, "Invalid arg for --chanmap."},
        Refusal{{"--chanmap", "1,3", "a.wav"}, "Invalid arg for --chanmap."},
        Refusal{{"--chanmap", "2", "a.wav"}, "Invalid arg for --chanmap."},
        Refusal{{"--chanmap", "1,x", "a.wav"}, "Invalid arg for --chanmap."},
        Refusal{{"--cue-tracks", "3-1", "a.wav"}, "Invalid arg for --cue-tracks."},
        Refusal{{"--cue-tracks", "1-2-3", "a.wav"}, "Invalid arg for --cue-tracks."},
        Refusal{{"--cue-tracks", "1,", "a.wav"}, "Invalid arg for --cue-tracks."},
        Refusal{{"--cue-tracks", "100", "a.wav"}, "Invalid arg for --cue-tracks."},
        Refusal{{"-b", "1", "a.wav"}, "Bits per sample is too low or too high."},
        Refusal{{"-b", "bits", "a.wav"}, "-b requires an integer."},
        Refusal{{"--raw-channels", "0", "a.wav"}, "Invalid --raw-channels value."},
        Refusal{{"--raw-channels", "9", "a.wav"}, "--raw-channels too large."},
        Refusal{{"--raw-rate", "0", "a.wav"}, "Invalid --raw-rate value."},
        Refusal{{"--gain", "loud", "a.wav"}, "--gain requires an floating point number."},
        Refusal{{"--compilation=yes", "a.wav"}, "Invalid --compilation option arg."},
        Refusal{{"--long-tag", "novalue", "a.wav"}, "Invalid arg for --long-tag."},
        Refusal{{"a.wav", "--exec"}, "--exec requires a command."},
        Refusal{{"a.wav", "b.wav", "-o", "x.m4a"}, "-o is not available for multiple output."},
        Refusal{{"--concat", "a.wav", "b.wav"}, "--concat requires output filename (use -o option)."},
        Refusal{{"-V", "90"}, "Input file name is required."},
        Refusal{{"-D", "--adts", "a.wav"}, "--adts is only available for AAC."},
        Refusal{{"--caf", "--adts", "a.wav"}, "Can't use --caf and --adts at the same time."},
        Refusal{{"-i", "-R", "a.wav"}, "Can't use --ignorelength and --raw at the same time."},
        Refusal{{"--start", "1", "--delay", "2", "a.wav"},
                "Can't use --start and --delay at the same time."}));

TEST(OptionParser, DefaultsAreAacLcTvbr90Quality2) {
    auto p = parse({"a.wav"});
    ASSERT_TRUE(p.ok) << p.err;
    EXPECT_EQ(p.opts.job_kind, kJobAAC);
    EXPECT_EQ(p.opts.rate_control, 3);
    EXPECT_EQ(p.opts.rate_value, 90);
    EXPECT_EQ(p.opts.quality, 2);
    // 2112 is also the largest priming the parser accepts.
    EXPECT_EQ(p.opts.num_priming, 2112u);
    EXPECT_TRUE(p.opts.isMP4());
}

TEST(OptionParser, HeDefaultsToCvbrHighest) {
    auto p = parse({"--he", "a.wav"});
    ASSERT_TRUE(p.ok) << p.err;
    EXPECT_EQ(p.opts.job_kind, kJobHE);
    // TVBR is refused for HE, so the usual default cannot apply and mode 2, CVBR, takes its place.
    // A rate value of 0 asks for the highest bitrate.
    EXPECT_EQ(p.opts.rate_control, 2);
    EXPECT_EQ(p.opts.rate_value, 0);
}

TEST(OptionParser, ValuesOfStructuredSwitches) {
    // One long command line, so that the switches are also shown not to disturb each other.
    auto p = parse({"--native-resampler=norm,96",
                    "-r",
                    "48000",
                    "--drc",
                    "-10:3:0:1:50:gain.log",
                    "--drc",
                    "-20:2:1:0:0",
                    "--tag",
                    "nam:x:y",
                    "--tag",
                    "covr:front.jpg",
                    "--tag-from-file",
                    "\xC2\xA9lyr:l.txt",
                    "--long-tag",
                    ":v:w",
                    "--compilation",
                    "0",
                    "--chanmask",
                    "0x3",
                    "-V",
                    "90.5",
                    "a.wav"});
    ASSERT_TRUE(p.ok) << p.err;
    const Options& o = p.opts;
    EXPECT_TRUE(o.native_resampler);
    // The value is split at the comma: a four-character complexity, then a number for the quality.
    EXPECT_EQ(o.native_resampler_complexity, fourcc('n', 'o', 'r', 'm'));
    EXPECT_EQ(o.native_resampler_quality, 96);
    EXPECT_EQ(o.rate, 48000);
    // Each --drc adds an entry, in the order given. A sixth field is the path of a gain log;
    // without it the path is null, not an empty string.
    ASSERT_EQ(o.drc.size(), 2u);
    EXPECT_EQ(o.drc[0].threshold, -10);
    EXPECT_EQ(o.drc[0].release, 50);
    EXPECT_STREQ(o.drc[0].output_path, "gain.log");
    EXPECT_EQ(o.drc[1].output_path, nullptr);
    // The text is split at the first colon only, so the value may contain more of them. The
    // three-letter name gets the 0xA9 byte in front.
    EXPECT_EQ(o.tags.at(fourcc('\xA9', 'n', 'a', 'm')), "x:y");
    // covr names a picture file, so its value goes to the artwork list and not to the tags.
    EXPECT_EQ(o.artwork_paths, std::vector<std::string>{"front.jpg"});
    // The sign arrives as two UTF-8 bytes, C2 A9, and is reduced to the single byte A9. Only then
    // do its four characters fit a four-byte code.
    EXPECT_EQ(o.tag_files.at(fourcc('\xA9', 'l', 'y', 'r')), "l.txt");
    // Splitting at the first colon leaves an empty name here, which is accepted; "novalue", with
    // no colon at all, is refused above.
    EXPECT_EQ(o.long_tags.at(""), "v:w");
    // A separate argument after --compilation is an input name, not its value.
    EXPECT_EQ(o.tags.at(fourcc('c', 'p', 'i', 'l')), "1");
    EXPECT_EQ(p.inputs, (std::vector<std::string>{"0", "a.wav"}));
    EXPECT_EQ(o.chanmask, 3);
    // The fraction is kept. 90.5 has an exact binary form, so comparing with == is sound.
    EXPECT_EQ(o.rate_value, 90.5);
}

TEST(OptionParser, RateWordsAndLenientNumbers) {
    struct Case {
        std::vector<std::string> args;
        int32_t rate;
        uint32_t bits;
    };
    // "keep" becomes -1 and "auto" 0, the value that also stands for no rate given. Numbers may
    // have leading space and trailing text: " 44100Hz" reads as 44100 and "16bit" as 16.
    for (const auto& c : std::vector<Case>{{{"-r", "keep"}, -1, 0},
                                           {{"-r", "auto"}, 0, 0},
                                           {{"-r", " 44100Hz", "-b", "16bit"}, 44100, 16}}) {
        auto args = c.args;
        args.push_back("-D");
        args.push_back("a.wav");
        auto p = parse(args);
        ASSERT_TRUE(p.ok) << p.err;
        EXPECT_EQ(p.opts.rate, c.rate);
        EXPECT_EQ(p.opts.bits_per_sample, c.bits);
    }
}

TEST(OptionParser, CompilationWithValueAndWithout) {
    auto bare = parse({"--compilation", "a.wav"});
    ASSERT_TRUE(bare.ok);
    EXPECT_EQ(bare.opts.tags.at(fourcc('c', 'p', 'i', 'l')), "1");
    // A value counts only when attached with "=".
    auto zero = parse({"--compilation=0", "a.wav"});
    ASSERT_TRUE(zero.ok);
    EXPECT_EQ(zero.opts.tags.at(fourcc('c', 'p', 'i', 'l')), "0");
}

TEST(OptionParser, ChanmapAccumulatesAcrossSwitches) {
    // The second switch appends. "3" alone would be no valid map, so the check has to wait until
    // all the switches have been collected.
    auto p = parse({"--chanmap", "2,1", "--chanmap", "3", "a.wav"});
    ASSERT_TRUE(p.ok) << p.err;
    EXPECT_EQ(p.opts.chanmap, (std::vector<uint32_t>{2, 1, 3}));
}

TEST(OptionParser, CueTracksExpandRangesInOrder) {
    // Ranges include both ends: 1-3 gives 1, 2, 3 and 6-9 gives 6, 7, 8, 9.
    auto p = parse({"--cue-tracks", "1-3,6-9,11", "a.wav"});
    ASSERT_TRUE(p.ok) << p.err;
    EXPECT_EQ(p.opts.cue_tracks, (std::vector<uint32_t>{1, 2, 3, 6, 7, 8, 9, 11}));
    // Unlike --chanmap, a repeated --cue-tracks replaces the earlier list, so nothing of 2-99 is
    // left. A track named twice stays in twice.
    auto wide = parse({"--cue-tracks", "2-99", "--cue-tracks", "5,5", "a.wav"});
    ASSERT_TRUE(wide.ok);
    EXPECT_EQ(wide.opts.cue_tracks, (std::vector<uint32_t>{5, 5}));
}

TEST(OptionParser, ParseIntegerRangesLeavesListOnFailure) {
    // The entry 7 shows whether a failed call touched the list. "1,x" fails after a valid 1, so
    // the numbers must be gathered aside and stored only at the end. 99999999999 does not even fit
    // 32 bits and must not wrap into the range. On success the old content is replaced, not
    // extended.
    std::vector<uint32_t> list{7};
    EXPECT_FALSE(parseIntegerRanges("1,x", list, 0, 99));
    EXPECT_FALSE(parseIntegerRanges("", list, 0, 99));
    EXPECT_FALSE(parseIntegerRanges("99999999999", list, 0, 99));
    EXPECT_EQ(list, std::vector<uint32_t>{7});
    EXPECT_TRUE(parseIntegerRanges("0-2", list, 0, 99));
    EXPECT_EQ(list, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(OptionParser, ExecTakesEverythingAfterIt) {
    auto p = parse({"in.wav", "--exec", "ffmpeg", "-i", "-", "{}.opus"});
    ASSERT_TRUE(p.ok) << p.err;
    EXPECT_EQ(p.inputs, std::vector<std::string>{"in.wav"});
    // --exec without an encoding switch selects decoding to LPCM by itself.
    EXPECT_EQ(p.opts.job_kind, kJobLPCM);
    EXPECT_EQ(p.opts.exec_command, (std::vector<std::string>{"ffmpeg", "-i", "-", "{}.opus"}));
    // The -i after --exec belongs to the command and must not be taken for the parser's own
    // --ignorelength.
    EXPECT_FALSE(p.opts.ignorelength);
    // -D asks for the same LPCM job, so here it is no conflict as -A would be.
    auto decode = parse({"-D", "in.wav", "--exec", "cat"});
    EXPECT_TRUE(decode.ok) << decode.err;
}

TEST(OptionParser, ConcatWithoutOutputIsAcceptedForPeak) {
    // A peak scan writes no file, so there is no output name to ask for.
    EXPECT_TRUE(parse({"--concat", "--peak", "a.wav", "b.wav"}).ok);
    EXPECT_TRUE(parse({"--concat", "-o", "x.m4a", "a.wav", "b.wav"}).ok);
}

TEST(OptionParser, StandardOutputMp4NeedsAFileOrAnotherContainer) {
    // Finishing an MP4 file takes seeking back in the output, which a pipe does not allow. The
    // same arguments pass when standard output is a regular file, and the other containers pass on
    // a pipe as well.
    EXPECT_EQ(parse({"-o", "-", "a.wav"}, true).err, "MP4 piping is not supported.\n");
    EXPECT_EQ(parse({"-A", "-o", "-", "a.wav"}, true).err, "MP4 piping is not supported.\n");
    EXPECT_TRUE(parse({"-o", "-", "a.wav"}, false).ok);
    for (const char* other : {"--adts", "--caf", "-D"})
        EXPECT_TRUE(parse({other, "-o", "-", "a.wav"}, true).ok) << other;
}

TEST(OptionParser, ExplicitPrimingOf2112PassesWithAnyJob) {
    // 2112 is the default, so giving it explicitly asks for nothing special and is no error even
    // with -A. 0 is the lower end of the range.
    EXPECT_TRUE(parse({"-A", "--num-priming", "2112", "a.wav"}).ok);
    EXPECT_TRUE(parse({"--num-priming", "0", "a.wav"}).ok);
}

TEST(OptionParser, HelpAndEmptyCommandLinePrintUsage) {
    // Usage is printed for no arguments at all, for -h even after valid switches, and for --exec
    // with nothing in front of it. It goes to standard output, but the parse still returns false,
    // so the caller does not go on to run a job.
    for (auto args : std::vector<std::vector<std::string>>{{}, {"-V", "90", "-h"}, {"--exec", "cat"}}) {
        auto p = parse(args);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.out.rfind("vaxe 3.04\nUsage: vaxe [options] infiles....\n", 0), 0u) << p.out;
        EXPECT_EQ(p.err, "");
    }
}

TEST(OptionParser, CheckAndFormatsNeedNoInput) {
    // Both only print information, so the demand for an input name must not apply to them.
    EXPECT_TRUE(parse({"--check"}).ok);
    EXPECT_TRUE(parse({"--formats"}).ok);
}

TEST(OptionParser, UnknownSwitchLeavesTheMessageToTheScanner) {
    auto p = parse({"--bogus", "a.wav"});
    EXPECT_FALSE(p.ok);
    // Only the switch name is looked for, because the wording around it belongs to the scanner.
    EXPECT_NE(p.err.find("bogus"), std::string::npos);
}

TEST(OptionParser, LongSwitchesTakeUniquePrefixes) {
    // A new long switch that begins with one of these prefixes would make it ambiguous and break
    // command lines that use the short form.
    auto p = parse({"--sil", "--verb", "--sort", "a.wav"});
    ASSERT_TRUE(p.ok) << p.err;
    EXPECT_EQ(p.opts.verbosity, 2);
    EXPECT_TRUE(p.opts.sort_args);
}

} // namespace
