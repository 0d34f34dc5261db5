// The input factory and the raw format switch: the probing order, the cache,
// the script and raw branches, and the --raw-format table.
#include "encoders/frontend/inputs/input_factory.h"

#include "encoders/frontend/tests/support/test_support.h"
#include "encoders/sources/stream_format.h"
#include "encoders/sources/pcm/wave_source.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Checks raw format parsing, extension splitting and the factory's choice of reader. The format
// and extension tests call plain functions, while the InputFactory tests share the process-wide
// factory and therefore configure it before and reset it after each test. Their WAV files are made
// by the sox command line tool, which must be installed. Expected lengths follow from its
// arguments: 0.1 seconds at 8000 Hz is 800 frames.
Options rawOptions(const char* format) {
    Options opts;
    opts.raw = true;
    opts.raw_format = format;
    return opts;
}

// One row of the accepted table: the text given to --raw-format and the description fields it must
// produce with the default rate and channel count.
struct RawCase {
    const char* spec;
    uint32_t bits;
    uint32_t bytesPerFrame; // stereo
    uint32_t flags;
};

TEST(RawFormat, SpecificationsBecomeDescriptions) {
    const uint32_t sint = kAudioFormatFlagIsSignedInteger;
    const uint32_t packed = kAudioFormatFlagIsPacked;
    // Bytes per frame show the container size: 24 bits take 3 bytes, so 6 in stereo, while 12 bits
    // sit in 2 bytes, so 4. The 12-bit row lacks the packed flag because its container has unused
    // bits.
    const RawCase cases[] = {
        {"S16LE", 16, 4, sint | packed},
        {"s16", 16, 4, sint | packed},
        {"S16L", 16, 4, sint | packed},
        {"u8", 8, 2, packed},
        {"S24B", 24, 6, sint | packed | kAudioFormatFlagIsBigEndian},
        {"s12", 12, 4, sint},
        {"F64", 64, 16, kAudioFormatFlagIsFloat | packed},
        {"f32b", 32, 8, kAudioFormatFlagIsFloat | packed | kAudioFormatFlagIsBigEndian},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        auto asbd = parseRawFormat(rawOptions(c.spec));
        EXPECT_EQ(asbd.mBitsPerChannel, c.bits);
        EXPECT_EQ(asbd.mBytesPerFrame, c.bytesPerFrame);
        EXPECT_EQ(asbd.mChannelsPerFrame, 2u);
        EXPECT_EQ(asbd.mSampleRate, 44100.0);
        // The aligned-high flag is masked out, so these rows do not fix whether a partly filled
        // container sets it.
        EXPECT_EQ(asbd.mFormatFlags & ~uint32_t(kAudioFormatFlagIsAlignedHigh), c.flags);
    }
}

TEST(RawFormat, BadSpecificationsAreRefusedInOrder) {
    // The rows cover each check of the parser: "S" and the empty text yield fewer than two fields,
    // "S0" fails the lower bound, "S16X" has a bad order letter, and "S33" and "F16" have good
    // letters but refused sizes.
    const std::pair<const char*, const char*> cases[] = {
        {"F16", "Invalid bits per sample"},    {"F24B", "Invalid bits per sample"},
        {"S0", "Invalid --raw-format spec"},   {"S", "Invalid --raw-format spec"},
        {"S16X", "Invalid --raw-format spec"}, {"X16", "Invalid --raw-format spec"},
        {"S33", "Bits per sample too large"},  {"", "Invalid --raw-format spec"},
    };
    for (const auto& [spec, message] : cases)
        EXPECT_EQ(errorOf([spec = spec] { parseRawFormat(rawOptions(spec)); }), message) << spec;
}

TEST(FileExtension, StopsAtTheLastSeparator) {
    EXPECT_EQ(fileExtension("a/b.wav"), ".wav");
    EXPECT_EQ(fileExtension("d.avs/x"), "");
    EXPECT_EQ(fileExtension("x.avs.wav"), ".wav");
    EXPECT_EQ(fileExtension("dir/.wav"), ".wav");
    EXPECT_EQ(fileExtension("noext"), "");
}

class InputFactory : public ::testing::Test {
protected:
    void SetUp() override { factory().configure(Options{}); }
    // Drops the cached sources while the scratch folder still exists, since dir is destroyed only
    // after TearDown.
    void TearDown() override { factory().reset(); }
    static InputSourceFactory& factory() { return InputSourceFactory::instance(); }
    std::string soxWav(const std::string& name, const std::string& args = "-r 8000 -b 16 -c 1") {
        std::string path = dir.file(name);
        // Lets a test pass a name with a folder in it, such as "d.avs/x.wav".
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::string command = "sox -n " + args + " '" + path + "' synth 0.1 sine 440 2>/dev/null";
        // The tool's own error text is discarded by the command, so the exit status is the only
        // sign of failure.
        if (std::system(command.c_str()) != 0) throw std::runtime_error("sox failed");
        return path;
    }
    ScratchDir dir;
};

TEST_F(InputFactory, WaveFilesGoToTheWaveReader) {
    auto source = factory().openInputSource(soxWav("a.wav"), nullptr);
    EXPECT_NE(dynamic_cast<WaveSource*>(source.get()), nullptr);
    EXPECT_EQ(source->length(), 800u);
}

TEST_F(InputFactory, TheSamePathGivesTheSameSourceAndLeavesTheStreamAlone) {
    std::string path = soxWav("a.wav");
    auto first = factory().openInputSource(path, nullptr);
    auto stream = std::make_shared<SeekableInputStream>(path);
    // Any position other than 0 would do; it must survive the second call, which is answered from
    // the cache and may not rewind the stream.
    stream->seek(10, SEEK_SET);
    auto second = factory().openInputSource(path, stream);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(stream->seek(0, SEEK_CUR), 10);
}

TEST_F(InputFactory, AGivenStreamIsRewoundBeforeProbing) {
    std::string path = soxWav("a.wav");
    auto stream = std::make_shared<SeekableInputStream>(path);
    char buffer[20];
    // Moves past the start of the RIFF header, so the WAV reader could not recognise the file
    // unless the factory seeks back to 0.
    stream->read(buffer, sizeof buffer);
    EXPECT_EQ(factory().openInputSource(path, stream)->length(), 800u);
}

TEST_F(InputFactory, ScriptExtensionsNeedTheirLibrary) {
    // Both spellings count as scripts because the fixture configures the factory without
    // exactScriptExtension. The script branch lies outside the probing loop, so the source's own
    // message comes through.
    for (const char* name : {"s.avs", "S.AVS"}) {
        writeFile(dir.file(name), "script");
        EXPECT_EQ(errorOf([&] { factory().openInputSource(dir.file(name), nullptr); }), "Avisynth not loaded")
            << name;
    }
    // Only the last component's extension counts.
    EXPECT_EQ(factory().openInputSource(soxWav("x.avs.wav"), nullptr)->length(), 800u);
    EXPECT_EQ(factory().openInputSource(soxWav("d.avs/x.wav"), nullptr)->length(), 800u);
}

TEST_F(InputFactory, RawInputReadsAnyNameAsRaw) {
    writeFile(dir.file("s.avs"), std::string(400, '\0'));
    // Configures again over the fixture's setup. The raw branch comes before the script check, so
    // ".avs" has no effect here; 400 bytes at 4 per stereo 16-bit frame make 100 frames.
    factory().configure(rawOptions("S16LE"));
    auto source = factory().openInputSource(dir.file("s.avs"), nullptr);
    EXPECT_EQ(source->length(), 100u);
}

TEST_F(InputFactory, FailuresKeepTheirOwnMessage) {
    EXPECT_NE(errorOf([&] {
                  factory().openInputSource(dir.file("missing.wav"), nullptr);
              }).find("No such file or directory"),
              std::string::npos);
    std::string damaged = readFile(soxWav("a.wav"));
    // Bytes 8 to 11 of a RIFF file hold the form type "WAVE". With that changed each reader
    // refuses the file, and only the general message is left.
    damaged.replace(8, 4, "WAVX");
    writeFile(dir.file("bad.wav"), damaged);
    EXPECT_EQ(errorOf([&] { factory().openInputSource(dir.file("bad.wav"), nullptr); }),
              "Not available input file format");
}

} // namespace
