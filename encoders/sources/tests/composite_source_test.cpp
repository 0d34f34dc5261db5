// Silence, windows and joined sources over small counting sources.
#include "encoders/sources/composite_source.h"

#include "support/counting_source.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

namespace {

// Checks endless silence, trimmed windows and joined sources by reading them out and looking at
// the values. The counting sources are expected to deliver the frame's position as its value, so
// the first value shows where a window or seek landed. readAll starts at the current position,
// keeps the first channel of each frame and stops at a read of zero frames, so callers seek first
// and must not pass a source without an end. Failures are compared by message through errorOf,
// where an empty string means that nothing was thrown.
std::vector<int32_t> readAll(ISource& source, size_t step = 7) {
    std::vector<int32_t> frames;
    std::vector<int32_t> buffer(step * source.getSampleFormat().mChannelsPerFrame);
    while (size_t n = source.readSamples(buffer.data(), step))
        for (size_t i = 0; i < n; ++i)
            frames.push_back(buffer[i * source.getSampleFormat().mChannelsPerFrame]);
    return frames;
}

// NullSource has no end, so the window is what gives the silence its length. Its format is 16-bit
// stereo, and a part joined to it must match that.
std::shared_ptr<ISeekableSource> silence(uint64_t frames) {
    auto format = makeLPCMDescription(44100, 2, 16, kAudioFormatFlagIsSignedInteger);
    return std::make_shared<TrimmedSource>(std::make_shared<NullSource>(format), 0, frames);
}

} // namespace

TEST(NullSource, FillsZerosWithoutEnd) {
    NullSource source(makeLPCMDescription(44100, 2, 16, kAudioFormatFlagIsSignedInteger));
    // 4096 stereo 16-bit frames take 16384 bytes. The 0xAA fill tells written zeros from untouched
    // memory, and the four extra bytes show a write past the end.
    std::vector<uint8_t> buffer(16384 + 4, 0xAA);
    EXPECT_EQ(source.readSamples(buffer.data(), 4096), 4096u);
    EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + 16384, 0), 16384);
    EXPECT_EQ(buffer[16384], 0xAA);
    EXPECT_EQ(source.length(), kUnknownLength);
    EXPECT_EQ(source.getPosition(), 4096u);
}

TEST(TrimmedSource, WindowsOfAKnownLength) {
    struct Case {
        uint64_t start, duration;
        std::string error;
        uint64_t length;
    };
    // A duration of kUnknownLength means up to the end of the source. With 100 frames, start 100
    // is still valid and gives an empty window, while start 101 is refused, as is 40 + 61 = 101.
    const Case cases[] = {
        {100, kUnknownLength, "", 0}, // start at the end: empty
        {0, kUnknownLength, "", 100}, // the whole source
        {40, 60, "", 60},             // ends exactly at the end
        {40, 61, "Start/end offset exceeds length of input file", 0},
        {101, kUnknownLength, "Start/end offset exceeds length of input file", 0},
        {10, kUnknownLength - 5, "Start/end offset exceeds length of input file", 0}, // sum would wrap
    };
    for (const auto& c : cases) {
        auto inner = std::make_shared<CountingSource>(100);
        std::unique_ptr<TrimmedSource> window;
        // When the constructor throws, window stays null, so the error rows must leave the loop
        // body before it is used.
        std::string error =
            errorOf([&] { window = std::make_unique<TrimmedSource>(inner, c.start, c.duration); });
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error) << c.start << "+" << c.duration;
            continue;
        }
        ASSERT_EQ(error, "");
        EXPECT_EQ(window->length(), c.length);
        window->seekTo(0);
        auto frames = readAll(*window);
        ASSERT_EQ(frames.size(), c.length);
        // front() on an empty vector is undefined, and the first row has no frames.
        if (!frames.empty()) {
            EXPECT_EQ(frames.front(), int32_t(c.start));
        }
    }
}

// With no length to check against, even start 1000 on a source that ends after 50 frames is
// accepted at construction. The tail window starts at 20 and so delivers 30 frames, ending when
// the inner source does.
TEST(TrimmedSource, UnknownInnerLengthAcceptsAnyWindowAndReadsToTheEnd) {
    auto inner = std::make_shared<CountingSource>(kUnknownLength, 1, 44100, TagMap{}, 50);
    TrimmedSource window(inner, 1000, kUnknownLength);
    EXPECT_EQ(window.length(), kUnknownLength);
    TrimmedSource tail(std::make_shared<CountingSource>(kUnknownLength, 1, 44100, TagMap{}, 50), 20,
                       kUnknownLength);
    tail.seekTo(0);
    auto frames = readAll(tail);
    ASSERT_EQ(frames.size(), 30u);
    EXPECT_EQ(frames.front(), 20);
    // The position counts from the window's start, so it is 30 here and not the inner position 50.
    EXPECT_EQ(tail.getPosition(), 30u);
}

// Window frame 15 is inner frame 10 + 15 = 25, which leaves frames 25 to 29. An inner source
// without tags gives an empty map.
TEST(TrimmedSource, SeekPositionsInsideTheWindowAndTagsComeFromTheInnerSource) {
    auto inner = std::make_shared<CountingSource>(100, 1, 44100, TagMap{{"title", "A"}});
    TrimmedSource window(inner, 10, 20);
    window.seekTo(15);
    auto frames = readAll(window);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames.front(), 25);
    EXPECT_EQ(window.getTags().at("title"), "A");
    EXPECT_TRUE(
        TrimmedSource(std::make_shared<NullSource>(inner->getSampleFormat()), 0, 5).getTags().empty());
}

TEST(CompositeSource, SeeksAndReadsAcrossParts) {
    CompositeSource composite;
    composite.addSource(silence(100));
    composite.addSource(silence(50));
    EXPECT_EQ(composite.length(), 150u);
    std::vector<uint8_t> buffer(4096 * 4);
    composite.seekTo(0);
    // A read stops at the end of a part even when more is asked for, so a short count does not
    // mean the end; only zero does.
    EXPECT_EQ(composite.readSamples(buffer.data(), 4096), 100u);
    EXPECT_EQ(composite.readSamples(buffer.data(), 4096), 50u);
    EXPECT_EQ(composite.readSamples(buffer.data(), 4096), 0u);
    EXPECT_EQ(composite.getPosition(), 150u);
    // The end is a position that reading can reach but not a valid seek target.
    EXPECT_EQ(errorOf([&] { composite.seekTo(150); }), "Invalid seek offset");

    CompositeSource counted;
    counted.addSource(std::make_shared<CountingSource>(100));
    counted.addSource(std::make_shared<CountingSource>(50));
    counted.seekTo(120);
    EXPECT_EQ(counted.getPosition(), 120u);
    auto frames = readAll(counted);
    ASSERT_EQ(frames.size(), 30u);
    EXPECT_EQ(frames.front(), 20); // second part at 20
    // Reading on from the first part rewinds the second one to its start.
    counted.seekTo(95);
    // The earlier read left the second part at its end. Without the rewind this would stop after
    // frames 95 to 99; with it, 5 + 50 frames arrive and the sixth is the second part's frame 0.
    frames = readAll(counted);
    ASSERT_EQ(frames.size(), 55u);
    EXPECT_EQ(frames[5], 0);
}

// One unknown length makes the sum unknown. Reading still moves on when the first part runs dry,
// giving 10 + 5 frames.
TEST(CompositeSource, LengthBecomesUnknownWithAnUnknownPart) {
    CompositeSource composite;
    composite.addSource(std::make_shared<CountingSource>(kUnknownLength, 1, 44100, TagMap{}, 10));
    composite.addSource(std::make_shared<CountingSource>(5));
    EXPECT_EQ(composite.length(), kUnknownLength);
    composite.seekTo(0);
    EXPECT_EQ(readAll(composite).size(), 15u);
}

TEST(CompositeSource, RefusesADifferentSampleFormatAndStaysAsItWas) {
    auto first = std::make_shared<CountingSource>(10);
    // The bit depth is set on all the parts so that each refused one differs from the first in a
    // single property: rate, bits or channel count.
    first->format().mBitsPerChannel = 16;
    auto differentRate = std::make_shared<CountingSource>(10, 1, 48000);
    differentRate->format().mBitsPerChannel = 16;
    auto differentBits = std::make_shared<CountingSource>(10);
    differentBits->format().mBitsPerChannel = 24;
    auto differentChannels = std::make_shared<CountingSource>(10, 2);
    differentChannels->format().mBitsPerChannel = 16;
    CompositeSource composite;
    composite.addSource(first);
    for (auto& part : {differentRate, differentBits, differentChannels})
        EXPECT_EQ(errorOf([&] { composite.addSource(part); }),
                  "Concatenation of multiple inputs with different sample format is not supported");
    // A refused part must leave neither itself nor its length behind.
    EXPECT_EQ(composite.partCount(), 1u);
    EXPECT_EQ(composite.length(), 10u);
}

// With two tagged parts, a tag survives when both have it with the same value: the titles differ,
// and album is missing from the first, so artist alone remains.
TEST(CompositeSource, KeepsTheTagsThePartsAgreeOn) {
    CompositeSource both;
    both.addSource(std::make_shared<CountingSource>(1, 1, 44100, TagMap{{"title", "A"}, {"artist", "X"}}));
    both.addSource(std::make_shared<CountingSource>(1, 1, 44100,
                                                    TagMap{{"title", "B"}, {"artist", "X"}, {"album", "Y"}}));
    EXPECT_EQ(both.getTags(), (TagMap{{"artist", "X"}}));

    CompositeSource untaggedFirst;
    untaggedFirst.addSource(silence(1));
    auto tagged = std::make_shared<CountingSource>(1, 1, 44100, TagMap{{"title", "B"}});
    // The part must take the silence's format or addSource would refuse it. An untagged first part
    // does not empty the result; the tags of the second are taken over.
    tagged->format() = silence(1)->getSampleFormat();
    untaggedFirst.addSource(tagged);
    EXPECT_EQ(untaggedFirst.getTags(), (TagMap{{"title", "B"}}));

    CompositeSource replaced;
    replaced.addSource(std::make_shared<CountingSource>(1, 1, 44100, TagMap{{"title", "A"}}));
    replaced.setTags({{"title", "Track"}});
    EXPECT_EQ(replaced.getTags().at("title"), "Track");
}

// The part's own title tag wins over the title passed in, which is used when there is no tag.
// Durations are in seconds: 180 * 44100 frames at 44100 Hz give 180.0.
TEST(CompositeSource, RecordsAChapterPerTitledPart) {
    CompositeSource composite;
    composite.addSourceWithTitle(
        std::make_shared<CountingSource>(180 * 44100, 1, 44100, TagMap{{"title", "One"}}), "ignored");
    composite.addSourceWithTitle(std::make_shared<CountingSource>(240 * 44100), "Two");
    ASSERT_EQ(composite.getChapters().size(), 2u);
    EXPECT_EQ(composite.getChapters()[0], (Chapter{"One", 180.0}));
    EXPECT_EQ(composite.getChapters()[1], (Chapter{"Two", 240.0}));

    // A part with chapters of its own hands them on as they are.
    CompositeSource outer;
    outer.addSourceWithTitle(std::make_shared<CountingSource>(44100), "");
    auto inner = std::make_shared<CompositeSource>();
    inner->addSourceWithTitle(std::make_shared<CountingSource>(44100), "a");
    inner->addSourceWithTitle(std::make_shared<CountingSource>(2 * 44100), "b");
    outer.addSourceWithTitle(inner, "whole");
    // One chapter comes from the part with the empty title and two from the inner composite;
    // "whole" is not used.
    ASSERT_EQ(outer.getChapters().size(), 3u);
    EXPECT_EQ(outer.getChapters()[2], (Chapter{"b", 2.0}));
}
