/*
 * Runs whole pair comparisons through a test host and checks the result code, the offset and the
 * report text. Most of the audio is a set of WAV files built once for the suite; other tests put
 * samples straight into the host's memory map to control exact values. The compare() helper fills
 * the fixture's report text and problem list, which the assertions then read. The closing test
 * checks the text formatting helpers without any audio.
 */
#include "player/tools/bitcompare/pair_compare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/tools/bitcompare/tests/sox_host.h"

using namespace bitcompare;
using namespace bitcompare_test;

namespace {

// A.wav: 5 s of stereo pink noise; the others made from it.
class PairCompare : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, and the tests share the files. a.wav has 5 *
    // 44100 = 220500 samples per channel, lead100.wav has 100 silent ones in front and tail50.wav
    // has 50 at the end. A failing sox command throws from run().
    static void SetUpTestSuite() {
        folder = new sox_folder;
        run("sox -r 44100 -c 2 -b 16 -n '" + (*folder / "a.wav") + "' synth 5 pinknoise");
        run("sox '" + (*folder / "a.wav") + "' '" + (*folder / "lead100.wav") + "' pad 100s");
        run("sox '" + (*folder / "a.wav") + "' '" + (*folder / "tail50.wav") + "' pad 0 50s");
        run("sox '" + (*folder / "a.wav") + "' -r 48000 '" + (*folder / "a48k.wav") + "'");
    }
    static void TearDownTestSuite() { delete folder; }

    // The pair length equals the total, so this one pair makes up the whole job and its progress
    // should end at 1.0.
    pairResult compare(const std::string& a, const std::string& b) {
        pairProgress progress;
        progress.host = &host;
        progress.pairSeconds = 5;
        progress.totalSeconds = 5;
        return bitcompare_pair(text, {{"location", a}}, {{"location", b}}, progress, problems);
    }
    std::string file(const char* name) { return *folder / name; }

    // Static because the framework builds a new fixture object for each test, while the files have
    // to outlast them all. The host, text and problem list below start fresh in each test.
    static sox_folder* folder;
    sox_host host;
    std::string text;
    std::vector<trackSpec> problems;
};
sox_folder* PairCompare::folder = nullptr;

TEST_F(PairCompare, IdenticalFilesAreCodeZeroWithChannelPeaks) {
    const pairResult r = compare(file("a.wav"), file("a.wav"));
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(text.find("No differences in decoded data found.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Channel peaks: "), std::string::npos) << text;
    EXPECT_EQ(text.find("Differences found"), std::string::npos) << text;
    EXPECT_NEAR(host.comparedSeconds, 5.0, 1e-9);
    ASSERT_FALSE(host.progress.empty());
    EXPECT_NEAR(host.progress.back(), 1.0, 1e-9);
}

TEST_F(PairCompare, LeadingSilenceInTheSecondFileIsAnOffset) {
    const pairResult r = compare(file("a.wav"), file("lead100.wav"));
    EXPECT_EQ(r.code, 1) << text;
    EXPECT_TRUE(r.offsetFound);
    // Positive because the second file is the later one, by the 100 samples of padding.
    EXPECT_EQ(r.offset, 100);
    EXPECT_TRUE(r.extraSilentOnly);
    EXPECT_FALSE(r.extraContainsSound);
    EXPECT_NE(text.find("Repeating comparison after correcting the offset"), std::string::npos) << text;
    EXPECT_NE(text.find("Discarded 100 leading silent samples from file #2.\n"), std::string::npos) << text;
}

TEST_F(PairCompare, TrailingSilenceIsALengthDifferenceAtOffsetZero) {
    const pairResult r = compare(file("a.wav"), file("tail50.wav"));
    EXPECT_EQ(r.code, 2) << text;
    EXPECT_EQ(r.offset, 0);
    EXPECT_TRUE(r.extraSilentOnly);
    EXPECT_NE(text.find("Discarded the last 50 silent samples from the longer file.\n"), std::string::npos)
        << text;
    // The report gives lengths before trimming: 220500 + 50 = 220550.
    EXPECT_NE(text.find("220500 vs 220550 samples"), std::string::npos) << text;
}

TEST_F(PairCompare, DifferentRatesAreNotCompared) {
    const pairResult r = compare(file("a.wav"), file("a48k.wav"));
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(text, "Audio data formats do not match: 44100Hz 2 channels 0x3 vs 48000Hz 2 channels 0x3\n");
    // The format check comes before any samples are counted as compared.
    EXPECT_EQ(host.comparedSeconds, 0);
}

TEST_F(PairCompare, ADifferenceEqualToTheThresholdDoesNotCount) {
    const audioFormat mono{1000, 4, 1};
    std::vector<double> base(8000, 0.25), other = base;
    // 0.5 - 0.25 is exactly 0.25 in binary floating point, so the difference meets the threshold
    // with no rounding error.
    other[10] = 0.5;
    host.memory["x"] = {mono, base};
    host.memory["y"] = {mono, other};
    // With offset detection off, the two result codes depend on the threshold alone.
    host.detectOffset = false;
    host.threshold = 0.25;
    EXPECT_EQ(compare("x", "y").code, 0) << text;
    EXPECT_NE(text.find("Differences found in decoded data but below the threshold.\n"), std::string::npos)
        << text;
    // Emptied so that the next search can't match text from the first run.
    text.clear();
    host.threshold = 0;
    EXPECT_EQ(compare("x", "y").code, 3) << text;
    EXPECT_NE(text.find("Differences found: 1 value, "), std::string::npos) << text;
}

TEST_F(PairCompare, InvalidFloatsInTrackOneGiveNoVote) {
    const audioFormat mono{1000, 4, 1};
    std::vector<double> base(80000);
    // A repeatable sequence between -1.0 and 1.0 that needs no random source. For k = 1, 7919 %
    // 2001 = 1916, which gives 0.916.
    for (std::size_t k = 0; k < base.size(); ++k)
        base[k] = double((k * 7919) % 2001) / 1000.0 - 1.0;
    std::vector<double> broken(base.begin() + 0, base.end());
    // Puts 100 zeros in front and cuts the end back to the old length, a delay that would normally
    // be found as offset 100.
    broken.insert(broken.begin(), 100, 0.0);
    broken.resize(base.size());
    // Set after the copy was taken, so the out-of-range value is in track one alone.
    base[20000] = 60.0;
    host.memory["x"] = {mono, base};
    host.memory["y"] = {mono, broken};
    const pairResult r = compare("x", "y");
    EXPECT_NE(text.find("Invalid floating-point data in file #1.\n"), std::string::npos) << text;
    EXPECT_NE(r.offset, 100);
}

TEST_F(PairCompare, UnreadableFirstTrackIsEmpty) {
    try {
        // The stream throws "Decoder read failure" at its first read, yet the expected error is
        // the one for an empty file.
        compare("read-error", file("a.wav"));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "File #1 is empty");
    }
}

TEST_F(PairCompare, UnopenableTracksAreNamed) {
    try {
        compare(file("a.wav"), "/nowhere/unopenable");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Track #2 could not be opened for decoding (Unsupported format or corrupted file)");
    }
    // Has to be an assertion that stops the test, because the next line indexes element 0.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].at("location"), "/nowhere/unopenable");
}

TEST(BitcompareFormat, SampleValuesAndFormats) {
    // The decibel part is 20 * log10(value): 0.5 gives -6.02 and 2 gives +6.02. Zero has no
    // logarithm, so that part is left out.
    EXPECT_EQ(formatSampleValue(0.5), "0.500000 (-6.02 dBFS)");
    EXPECT_EQ(formatSampleValue(0), "0.000000");
    EXPECT_EQ(formatSampleValue(2), "2.000000 (+6.02 dBFS)");
    struct format_case {
        audioFormat format;
        const char* text;
    };
    // Mono with mask 1 or 2 prints no mask, while mono with 4 does. A sample rate of 0 drops the
    // Hz part.
    const format_case cases[] = {
        {{44100, 3, 2}, "44100Hz 2 channels 0x3"}, // plain stereo prints its mask
        {{44100, 4, 1}, "44100Hz 1 channels 0x4"}, {{48000, 1, 1}, "48000Hz 1 channels"},
        {{48000, 2, 1}, "48000Hz 1 channels"},     {{0, 0x3f, 6}, "6 channels 0x3f"},
    };
    for (const format_case& c : cases)
        EXPECT_EQ(formatAudioFormat(c.format), c.text);
    EXPECT_EQ(describeTrackSpec({{"location", "/m/a.flac"}, {"subsong", "2"}}), "\"/m/a.flac\" / index: 2");
    EXPECT_EQ(describeTrackSpec({{"location", "/m/a.flac"}}), "\"/m/a.flac\"");
}

} // namespace
