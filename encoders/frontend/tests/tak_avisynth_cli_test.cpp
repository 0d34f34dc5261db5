// Whole runs of vaxe64 over TAK files and Avisynth scripts, with and without
// the stand-in libraries the tests build.
#include "encoders/sources/tests/fakes/fake_formats.h"
#include "support/test_support.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Wraps data in a fake TAK file and returns the same bytes as a string, ready to compare with
// decoded output. A frame takes 4 bytes, so 4000 bytes make 1000 frames; sizes should be multiples
// of 4.
std::string fakeTak(const ScratchDir& dir, const std::string& name, const std::vector<uint8_t>& data) {
    FakeTakHeader header;
    header.frames = int64_t(data.size() / 4);
    std::vector<uint8_t> file = fakeTakFile(header, data);
    writeFile(dir.file(name), std::string(file.begin(), file.end()));
    return std::string(data.begin(), data.end());
}

// The library look-up of the programs goes to the stand-ins' folder while it
// lives.
class FakeLibraries {
public:
    // Works through the environment, which runProgram passes on to the child, so the object must
    // be alive when the program starts.
    FakeLibraries() { setenv("ENCODERS_TEST_LIBRARY_DIR", FAKE_LIBRARY_DIR, 1); }
    // Also clears the two variables that tests set themselves, so that a version chosen in one
    // test doesn't reach the next.
    ~FakeLibraries() {
        unsetenv("ENCODERS_TEST_LIBRARY_DIR");
        unsetenv("FAKE_TAK_VERSION");
        unsetenv("FAKE_TAK_COMPATIBILITY");
    }
};

} // namespace

// No FakeLibraries here, so the look-up isn't redirected. --check still succeeds and just omits
// the library. The two inputs fail differently: the TAK file ends as an unknown format, whereas
// the script gets a message naming Avisynth.
TEST(TakAvisynthRun, WithoutTheLibraries) {
    ScratchDir dir;
    fakeTak(dir, "a.tak", std::vector<uint8_t>(400, 1));
    writeFile(dir.file("s.avs"), "frames=10\n");
    auto r = runProgram("vaxe64", {"--check"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("tak_deco_lib"), std::string::npos) << r.err;
    r = runProgram("vaxe64", {"-D", "-o", "out.wav", "a.tak"}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("ERROR: Not available input file format"), std::string::npos) << r.err;
    r = runProgram("vaxe64", {"-D", "-o", "out.wav", "s.avs"}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("ERROR: Avisynth not loaded"), std::string::npos) << r.err;
}

// The printed version is the first variable read byte by byte: 0x020302 gives 2.3.2. In
// hexadecimal the compatibility values 131842 and 131843 are 0x020002 and 0x020003. An
// incompatible library changes the line but not the status, which stays 0.
TEST(TakAvisynthRun, CheckReportsTheTakLibrary) {
    struct Case {
        const char* version;
        const char* compatibility;
        const char* line;
    };
    ScratchDir dir;
    FakeLibraries fakes;
    for (Case c : {Case{"0x020302", "131842", "tak_deco_lib 2.3.2 compatible\n"},
                   Case{"0x020301", "0x020000", "tak_deco_lib 2.3.1 incompatible\n"},
                   Case{"0x020400", "131843", "tak_deco_lib 2.4.0 incompatible\n"}}) {
        // The final 1 lets each pass replace the values of the one before.
        setenv("FAKE_TAK_VERSION", c.version, 1);
        setenv("FAKE_TAK_COMPATIBILITY", c.compatibility, 1);
        auto r = runProgram("vaxe64", {"--check"}, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    }
}

TEST(TakAvisynthRun, TakFilesDecodeThroughTheLibrary) {
    ScratchDir dir;
    FakeLibraries fakes;
    std::vector<uint8_t> data(4000);
    // 13 * i alone would repeat every 256 bytes; adding i / 256 shifts every block by one. Byte 0
    // is 0 and byte 256 is 3329 mod 256 = 1, so a repeated or misplaced block shows up in the
    // comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 13 + i / 256);
    std::string samples = fakeTak(dir, "a.tak", data);
    auto r = runProgram("vaxe64", {"-D", "-o", "out.wav", "a.tak"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // sox strips the WAV header, leaving bare samples to compare with the input bytes.
    sox(dir.path(), "out.wav -t s16 out.raw");
    EXPECT_EQ(readFile(dir.file("out.raw")), samples);

    // An incompatible library takes no input: the probe ends without a reader.
    setenv("FAKE_TAK_COMPATIBILITY", "131843", 1);
    r = runProgram("vaxe64", {"-D", "-o", "out2.wav", "a.tak"}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("ERROR: Not available input file format"), std::string::npos) << r.err;
}

// The 32000 Hz of the script must come through to the WAV header, and the samples must match those
// computed here with the fake's own function.
TEST(TakAvisynthRun, ScriptsDecodeThroughTheLibrary) {
    ScratchDir dir;
    FakeLibraries fakes;
    writeFile(dir.file("s.avs"), "rate=32000\nchannels=2\nframes=5000\ntype=2\n");
    auto r = runProgram("vaxe64", {"-D", "-o", "out.wav", "s.avs"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(soxInfo(dir.path(), "-r", "out.wav"), "32000\n");
    sox(dir.path(), "out.wav -t s16 out.raw");
    std::string expected;
    // Builds the interleaved order of a WAV file, both channels of a frame before the next frame:
    // 5000 frames of 2 channels and 2 bytes make 20000 bytes.
    for (int64_t frame = 0; frame < 5000; ++frame)
        for (int32_t channel = 0; channel < 2; ++channel) {
            uint8_t sample[2];
            // The leading 2 has to match type=2 in the script, and that type fills the two bytes
            // of sample.
            fakeAvsSample(2, frame, channel, sample);
            expected.append(reinterpret_cast<const char*>(sample), 2);
        }
    EXPECT_EQ(readFile(dir.file("out.raw")), expected);
}

// Ten channels fail in both programs, each with its own message, and eight is the count that
// passes.
TEST(TakAvisynthRun, AlacRefusesMoreThanEightUnlabelledChannels) {
    ScratchDir dir;
    FakeLibraries fakes;
    writeFile(dir.file("ten.avs"), "channels=10\nframes=100\n");
    writeFile(dir.file("eight.avs"), "channels=8\nframes=100\n");
    auto r = runProgram("ulmecor64", {"-o", "ten.m4a", "ten.avs"}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("ERROR: Not supported channel layout for ALAC\n"), std::string::npos) << r.err;
    // vaxe64 finds no AAC channel mapping to ask its codec about.
    r = runProgram("vaxe64", {"-A", "-o", "ten.m4a", "ten.avs"}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("ERROR: No channel mapping to AAC defined\n"), std::string::npos) << r.err;
    // Eight channels get a mask, which --chanmask can make one of the codec's.
    r = runProgram("vaxe64", {"-A", "--chanmask", "0xFF", "-o", "eight.m4a", "eight.avs"}, dir.path());
    // 0xFF has eight bits set, one for each channel of the script.
    EXPECT_EQ(r.status, 0) << r.err;
}
