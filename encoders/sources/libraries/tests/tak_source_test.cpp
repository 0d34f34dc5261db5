// The TAK reader against the stand-in library the tests build (fakes/), which
// serves fake TAK files: a header and the decoded bytes.
#include "encoders/frontend/inputs/input_factory.h"
#include "encoders/sources/libraries/tak_source.h"
#include "encoders/sources/tests/fakes/fake_formats.h"
#include "encoders/sources/tests/support/memory_stream.h"
#include "encoders/sources/tests/support/test_files.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>

namespace {

// The library look-up goes to the stand-ins' folder; set before the module is
// first asked for.
void useFakeLibraries() {
    // The final 1 replaces a value set earlier. It has no effect once TakModule::instance() has
    // run in this process.
    setenv("ENCODERS_TEST_LIBRARY_DIR", FAKE_LIBRARY_DIR, 1);
}

// The step of 7 runs through all 256 byte values before repeating (3, 10, 17 and so on), so
// swapped, skipped or shifted bytes show up in a comparison.
std::vector<uint8_t> sequence(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
}

// Sets the library folder first, because constructing a TakSource is what may trigger the look-up.
std::shared_ptr<TakSource> open(const std::vector<uint8_t>& file) {
    useFakeLibraries();
    return std::make_shared<TakSource>(std::make_shared<MemoryStream>(file));
}

std::vector<int32_t> readAll(ISource& source) {
    std::vector<uint8_t> bytes = readAllBytes(source, 5);
    std::vector<int32_t> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), bytes.size());
    return samples;
}

// What the reader should deliver for little-endian samples of width bytes.
std::vector<int32_t> widened(const std::vector<uint8_t>& data, unsigned width) {
    std::vector<int32_t> samples;
    for (size_t i = 0; i + width <= data.size(); i += width) {
        uint32_t v = 0;
        // The bytes are shifted to the top of the container: with width 2 the bytes 03 0A move by
        // 16 and 24 bits and give 0x0A030000. The low bits stay zero.
        for (unsigned b = 0; b < width; ++b)
            v |= uint32_t(data[i + b]) << (8 * (4 - width + b));
        samples.push_back(int32_t(v));
    }
    return samples;
}

// Renders the tag as the bytes to put after the audio, where an APE tag is looked for.
std::vector<uint8_t> apeTag(const TagLib::APE::Tag& tag) {
    TagLib::ByteVector rendered = tag.render();
    return std::vector<uint8_t>(rendered.begin(), rendered.end());
}

} // namespace

TEST(TakSource, DeliversTheDecodedSamplesHighInTheirContainers) {
    struct Case {
        int32_t bits;
        int32_t channels;
    };
    // These cover packed frames of 4, 3 and 12 bytes, including a mono stream and one whose
    // samples already fill the container.
    for (Case c : {Case{16, 2}, Case{24, 1}, Case{32, 3}}) {
        FakeTakHeader header;
        header.sampleRate = 48000;
        header.sampleBits = c.bits;
        header.channels = c.channels;
        header.frames = 1000;
        // Frames times channels times bytes per sample, so 1000 * 2 * 2 = 4000 bytes in the first
        // case.
        std::vector<uint8_t> data = sequence(size_t(header.frames) * c.channels * (c.bits / 8));
        auto source = open(fakeTakFile(header, data));
        const AudioStreamBasicDescription& format = source->getSampleFormat();
        EXPECT_EQ(format.mSampleRate, 48000);
        EXPECT_EQ(format.mChannelsPerFrame, uint32_t(c.channels));
        EXPECT_EQ(format.mBitsPerChannel, uint32_t(c.bits));
        // Delivered frames have 4 bytes per channel, whatever the depth of the file.
        EXPECT_EQ(format.mBytesPerFrame, 4u * c.channels);
        EXPECT_TRUE(format.mFormatFlags & kAudioFormatFlagIsSignedInteger);
        EXPECT_EQ(source->length(), 1000u);
        EXPECT_EQ(source->getChannels(), nullptr);
        EXPECT_EQ(readAll(*source), widened(data, unsigned(c.bits / 8))) << c.bits;
        EXPECT_EQ(source->getPosition(), 1000u);
    }
}

TEST(TakSource, SeeksThroughTheDecoder) {
    FakeTakHeader header;
    header.frames = 100;
    // The header's other fields keep their defaults; 400 bytes for 100 frames make 4 bytes a
    // frame, which is 16-bit stereo.
    std::vector<uint8_t> data = sequence(400);
    auto source = open(fakeTakFile(header, data));
    source->seekTo(60);
    EXPECT_EQ(source->getPosition(), 60u);
    std::vector<int32_t> expected = widened(data, 2);
    // 60 frames of two channels are 120 samples to skip.
    EXPECT_EQ(readAll(*source), std::vector<int32_t>(expected.begin() + 120, expected.end()));
    // 101 lies beyond the 100 frames, so the library refuses it and the failed status becomes an
    // exception.
    EXPECT_EQ(errorOf([&] { source->seekTo(101); }), "m_module.SSD_Seek(m_decoder.get(), count)");
}

TEST(TakSource, EightBitSamplesAreUnsigned) {
    FakeTakHeader header;
    header.sampleBits = 8;
    header.channels = 1;
    header.frames = 3;
    // The midpoint, the highest and the lowest unsigned value. They come out as 0, 0x7F and 0x80
    // in the top byte, so a missing sign change would be seen in all three.
    auto source = open(fakeTakFile(header, {0x80, 0xFF, 0x00}));
    EXPECT_EQ(source->getSampleFormat().mBitsPerChannel, 8u);
    EXPECT_EQ(readAll(*source), (std::vector<int32_t>{0, 0x7F000000, int32_t(0x80000000)}));
}

TEST(TakSource, TheExtensionGivesValidBitsAndSpeakers) {
    FakeTakHeader header;
    header.sampleBits = 24;
    // The format has to report the 20 valid bits, while the widening still goes by the 3 bytes
    // each sample takes.
    header.validBits = 20;
    header.channels = 4;
    header.frames = 2;
    // The 9 behind the zero must not appear among the labels.
    const uint8_t speakers[] = {1, 2, 3, 4, 0, 9};
    std::memcpy(header.speakers, speakers, sizeof speakers);
    // 2 frames of 4 channels at 3 bytes each.
    auto source = open(fakeTakFile(header, sequence(24)));
    EXPECT_EQ(source->getSampleFormat().mBitsPerChannel, 20u);
    EXPECT_EQ(source->getSampleFormat().mBytesPerFrame, 16u);
    ASSERT_NE(source->getChannels(), nullptr);
    // Labels stop at the first zero.
    EXPECT_EQ(*source->getChannels(), (ChannelLayout{1, 2, 3, 4}));

    // Sixteen speakers and no zero: all sixteen.
    header.channels = 16;
    // Labels from 16 down to 1, none of them zero, so the loop has to end at the array's own
    // bound. The descending order shows that labels are passed on as stored and not made up by
    // counting.
    for (uint8_t i = 0; i < 16; ++i)
        header.speakers[i] = uint8_t(16 - i);
    source = open(fakeTakFile(header, sequence(96)));
    ASSERT_NE(source->getChannels(), nullptr);
    EXPECT_EQ(source->getChannels()->size(), 16u);
    EXPECT_EQ(source->getChannels()->front(), 16u);
}

TEST(TakSource, ReadsTheAPETagWithItsCover) {
    FakeTakHeader header;
    header.frames = 4;
    std::vector<uint8_t> file = fakeTakFile(header, sequence(16));
    // A file without a tag opens normally and has an empty map.
    EXPECT_TRUE(open(file)->getTags().empty());

    TagLib::APE::Tag tag;
    tag.addValue("Artist", "Somebody");
    tag.addValue("Track", "3/12");
    // The length is spelled out because the data has zero bytes inside: 9 for the name, 1 for the
    // zero and 4 for the image. The image has a zero as well, so only the first one may split the
    // item.
    TagLib::ByteVector cover("front.jpg\0\xFF\xD8\x00\xFF", 14);
    // The key is written with a small "front" to show that the comparison ignores case.
    tag.setItem("Cover Art (front)", TagLib::APE::Item("Cover Art (front)", cover, true));
    // A binary item of another key is not a cover.
    tag.setItem("Other", TagLib::APE::Item("Other", TagLib::ByteVector("x\0y", 3), true));
    std::vector<uint8_t> tagged = file;
    std::vector<uint8_t> ape = apeTag(tag);
    tagged.insert(tagged.end(), ape.begin(), ape.end());
    auto source = open(tagged);
    const TagMap& tags = source->getTags();
    EXPECT_EQ(tags.at("artist"), "Somebody");
    EXPECT_EQ(tags.at("track number"), "3/12");
    EXPECT_EQ(tags.at("COVER ART"), std::string("\xFF\xD8\x00\xFF", 4));
    // Artist, track and cover only; the binary item "Other" leaves no entry.
    EXPECT_EQ(tags.size(), 3u);
    // Reading the tag left the decoder's stream where it was.
    EXPECT_EQ(readAll(*source), widened(sequence(16), 2));
}

TEST(TakSource, ReadsFromAPipe) {
    FakeTakHeader header;
    header.frames = 3000;
    // 3000 frames of 4 bytes, the default 16-bit stereo.
    std::vector<uint8_t> data = sequence(12000);
    TagLib::APE::Tag tag;
    tag.addValue("Title", "Piped");
    std::vector<uint8_t> file = fakeTakFile(header, data);
    std::vector<uint8_t> ape = apeTag(tag);
    file.insert(file.end(), ape.begin(), ape.end());
    FedPipe pipe(file);
    // This test does not go through open(), so it has to set the library folder itself.
    useFakeLibraries();
    TakSource source(pipe.stream());
    // A pipe has no known end to find the tag from: no tags, and the audio
    // still reads from the start.
    EXPECT_TRUE(source.getTags().empty());
    EXPECT_EQ(readAll(source), widened(data, 2));
}

TEST(TakSource, DamagedFramesEndTheReadOrSeek) {
    FakeTakHeader header;
    header.frames = 100;
    header.damagedFrame = 50;
    auto source = open(fakeTakFile(header, sequence(400)));
    // Room for 100 frames of two channels, the largest read asked for below.
    std::vector<int32_t> buffer(2 * 100);
    // Frames 0 to 39 lie before the damaged one. The next read covers 40 to 79, meets frame 50 and
    // throws.
    EXPECT_EQ(source->readSamples(buffer.data(), 40), 40u);
    EXPECT_EQ(errorOf([&] { source->readSamples(buffer.data(), 40); }), "TAK: damaged frame found");
    // Seeking onto the damaged frame reports it too, so seekTo() has to check the flag just as
    // readSamples() does.
    EXPECT_EQ(errorOf([&] { source->seekTo(50); }), "TAK: damaged frame found");
    // The report is not carried over to the next call.
    source->seekTo(60);
    // 100 frames are asked for, but only 60 to 99 are left, so the read is short and does not
    // fail.
    EXPECT_EQ(source->readSamples(buffer.data(), 100), 40u);
}

TEST(TakSource, RefusesWhatTheLibraryDoesNotDecode) {
    EXPECT_EQ(errorOf([] { open({'R', 'I', 'F', 'F', 0, 0, 0, 0}); }), "tak_SSD_Create_FromStream");
    // Frames whose samples do not divide the block: refused, not overread.
    FakeTakHeader header;
    // 40 bits is above the limit of 32 for the containers, so the constructor refuses the stream
    // before any sample is read.
    header.sampleBits = 40;
    EXPECT_EQ(errorOf([&] { open(fakeTakFile(header, {})); }), "TAK: unsupported stream format");
}

TEST(TakSource, TheFactoryProbesItAfterTheOtherReaders) {
    ScratchFolder dir;
    FakeTakHeader header;
    header.frames = 10;
    writeBytes(dir.file("a.tak"), fakeTakFile(header, sequence(40)));
    useFakeLibraries();
    InputSourceFactory& factory = InputSourceFactory::instance();
    // The factory lives as long as the process, so it is reset on both sides of the test.
    factory.reset();
    auto source = factory.openInputSource(dir.file("a.tak"), nullptr);
    // The file reaches the factory by its path alone, and the type of the result shows which
    // reader took it.
    EXPECT_NE(dynamic_cast<TakSource*>(source.get()), nullptr);
    EXPECT_EQ(source->length(), 10u);
    factory.reset();
}

// The module is made once per process: these run in a process of their own.
TEST(TakSourceDeathTest, AnIncompatibleLibraryCountsAsNotLoaded) {
    // The block runs in a child process, from which only the exit code and the error output come
    // back. So the results are printed as one line and matched there. 131843 is 0x020303, one
    // revision above the reader's 0x020302.
    EXPECT_EXIT(
        {
            setenv("FAKE_TAK_COMPATIBILITY", "131843", 1);
            useFakeLibraries();
            ScratchFolder dir;
            FakeTakHeader header;
            header.frames = 10;
            writeBytes(dir.file("a.tak"), fakeTakFile(header, sequence(40)));
            std::string error = errorOf([&] { TakSource source(fileStream(dir.file("a.tak"))); });
            // The factory goes on to the next reader.
            InputSourceFactory& factory = InputSourceFactory::instance();
            Options opts;
            bool asked = false;
            factory.configure(opts, {[&](const std::shared_ptr<IInputStream>&,
                                         const std::string&) -> std::shared_ptr<ISeekableSource> {
                                  // Recorded before the throw, so the printed line shows whether
                                  // the factory got as far as this reader after TakSource had
                                  // failed.
                                  asked = true;
                                  throw std::runtime_error("not mine");
                              }});
            errorOf([&] { factory.openInputSource(dir.file("a.tak"), nullptr); });
            factory.reset();
            std::fprintf(stderr, "loaded=%d compatible=%d asked=%d error=%s\n",
                         TakModule::instance().loaded(), TakModule::instance().compatible(), asked,
                         error.c_str());
            std::exit(0);
        },
        testing::ExitedWithCode(0), "loaded=1 compatible=0 asked=1 error=TAK module not loaded");
}

TEST(TakSourceDeathTest, VersionLineOfTheLibrary) {
    // 0x020301 is one revision older than the reader needs, yet the library still loads, and
    // versionLine() needs a loaded library to call.
    EXPECT_EXIT(
        {
            setenv("FAKE_TAK_VERSION", "0x020301", 1);
            useFakeLibraries();
            std::fprintf(stderr, "%s\n", TakModule::instance().versionLine().c_str());
            std::exit(0);
        },
        testing::ExitedWithCode(0), "tak_deco_lib 2.3.1 incompatible");
}

TEST(TakSourceDeathTest, WithoutTheLibrary) {
    EXPECT_EXIT(
        {
            ScratchFolder dir;
            setenv("ENCODERS_TEST_LIBRARY_DIR", dir.file("").c_str(), 1);
            FakeTakHeader header;
            writeBytes(dir.file("a.tak"), fakeTakFile(header, {}));
            std::string error = errorOf([&] { TakSource source(fileStream(dir.file("a.tak"))); });
            std::fprintf(stderr, "loaded=%d error=%s\n", TakModule::instance().loaded(), error.c_str());
            std::exit(0);
        },
        testing::ExitedWithCode(0), "loaded=0 error=TAK module not loaded");
}
