/*
 * Runs the whole path from a file to samples: command-line encoders make the file, a scan lists
 * its chains, and an OggSource opened on one chain is read and compared with a reference decoder,
 * the input or another read. Sources may share one stream and one chain list, so a test that reads
 * several of them seeks each before its turn. Some tests patch pages in place and must then renew
 * the page checksum, or the scan would not take the page.
 */
#include "encoders/sources/ogg/ogg_source.h"

#include "encoders/sources/tests/support/memory_stream.h"
#include "encoders/sources/tests/support/ogg_files.h"

#include <gtest/gtest.h>

namespace {

std::vector<float> readFloats(OggSource& source) {
    return floatsOf(readAllBytes(source, 1000));
}

} // namespace

TEST(OggSource, ChainedOpusLinksAreTwoChainsWithTheirOwnPreSkip) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 48000 -c 2 -b 16 a.wav synth 1 sine 440 vol 0.5 && sox -n -r 48000 -c 2 -b 16 "
               "b.wav synth 0.5 "
               "sine 880 vol 0.5");
    runIn(dir, "opusenc --quiet a.wav a.opus && opusenc --quiet b.wav b.opus");
    // The second link's pre-skip grows by 480 frames (its first page holds
    // only the OpusHead packet).
    auto b = readBytes(dir.file("b.opus"));
    // A page header is 27 bytes and a segment table whose length is in byte 26, so this is where
    // the OpusHead packet starts. Its pre-skip is the little-endian pair at offset 10.
    const size_t head = 27 + b.at(26);
    ASSERT_EQ(le16(b, head + 10), 312u);
    // 792 is 0x0318, written as 18 03.
    b[head + 10] = (312 + 480) & 0xFF;
    b[head + 11] = (312 + 480) >> 8;
    fixPageChecksum(b, 0);
    writeBytes(dir.file("b2.opus"), b);
    runIn(dir, "cat a.opus b2.opus > ab.opus");
    auto stream = fileStream(dir.file("ab.opus"));
    auto chains = scanOgg(stream);
    ASSERT_EQ(chains->size(), 2u);
    EXPECT_EQ((*chains)[0].codec, "opus");
    EXPECT_EQ((*chains)[1].codec, "opus");
    EXPECT_EQ((*chains)[0].startOffset, 0);
    EXPECT_EQ((*chains)[1].startOffset, int64_t(readBytes(dir.file("a.opus")).size()));
    EXPECT_FALSE((*chains)[0].pageIndex.empty());
    EXPECT_FALSE((*chains)[1].pageIndex.empty());

    OggSource first(stream, chains, 0), second(stream, chains, 1);
    EXPECT_EQ(first.length(), 48000u);
    EXPECT_EQ(first.preSkip(), 312);
    EXPECT_EQ(second.preSkip(), 792);
    // The last granule position stayed as it was, so the 480 extra frames skipped at the start are
    // missing from the length: 23520 remain.
    EXPECT_EQ(second.length(), 24000u - 480);
    // Sources of one file share the stream: each reads after its own seek.
    first.seekTo(0);
    EXPECT_EQ(readFloats(first).size(), 2 * 48000u);
    second.seekTo(0);
    auto secondFrames = readFloats(second);
    auto plain = openChain(dir.file("b.opus"));
    auto plainFrames = readFloats(*plain);
    ASSERT_EQ(plainFrames.size(), 2 * 24000u);
    // Frame 0 of the patched link is frame 480 of the untouched one, which is 960 floats in
    // stereo. The match is exact because both decodes start from the same packets.
    EXPECT_EQ(secondFrames, std::vector<float>(plainFrames.begin() + 2 * 480, plainFrames.end()));
}

TEST(OggSource, OpusLengthIsLastGranuleLessPreSkip) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 48000 -c 1 -b 16 a.wav synth 1 sine 440 vol 0.5 && opusenc --quiet a.wav a.opus");
    auto source = openChain(dir.file("a.opus"));
    auto chains = scanOgg(fileStream(dir.file("a.opus")));
    EXPECT_EQ(source->preSkip(), 312);
    // The granule position counts the skipped frames too: 48000 + 312.
    EXPECT_EQ((*chains)[0].lastGranule, 48312);
    EXPECT_EQ(source->length(), 48000u);
}

TEST(OggSource, RefusesPipesAndFilesWithoutABeginningPage) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 48000 -c 1 -b 16 a.wav synth 0.1 sine 440 && opusenc --quiet a.wav a.opus");
    auto bytes = readBytes(dir.file("a.opus"));
    ASSERT_GT(bytes.size(), 100u);
    FedPipe pipe(bytes);
    OggChainList chains;
    // The pipe holds a valid file, so the refusal comes from the missing seek and not from the
    // content.
    EXPECT_EQ(errorOf([&] { OggSource::scanChains(*pipe.stream(), &chains); }),
              "Ogg: input stream must be seekable");
    // Clearing the beginning-of-stream flag of the first page (and its CRC,
    // so that the page is still taken) leaves no bitstream.
    bytes[5] = 0;
    fixPageChecksum(bytes, 0);
    MemoryStream memory(bytes);
    EXPECT_EQ(errorOf([&] { OggSource::scanChains(memory, &chains); }), "Not a valid Ogg file");
    // Five bytes are fewer than one page header; the scan ends with the same error and not with a
    // read failure.
    MemoryStream text({'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(errorOf([&] { OggSource::scanChains(text, &chains); }), "Not a valid Ogg file");
}

TEST(OggSource, SeekBeyondTheLengthEndsTheSource) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 44100 -c 2 -b 16 a.wav synth 0.5 sine 440 vol 0.5 && oggenc -Q -o a.ogg a.wav");
    auto source = openChain(dir.file("a.ogg"));
    EXPECT_EQ(source->length(), 22050u);
    // The target lies far past the 22050 frames, and the position is held at the length instead of
    // taking the value asked for.
    source->seekTo(1 << 30);
    EXPECT_EQ(source->getPosition(), 22050u);
    std::vector<uint8_t> buffer(8 * 100);
    // The end shows as a count of 0, not as an error.
    EXPECT_EQ(source->readSamples(buffer.data(), 100), 0u);
}

TEST(OggSource, UnsupportedChainIsScannedWithItsCodecAndRefused) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 16000 -c 1 -b 16 a.wav synth 0.5 sine 440 vol 0.5 && speexenc a.wav a.spx && "
               "opusenc --quiet a.wav a.opus && cat a.spx a.opus > both.ogg");
    auto stream = fileStream(dir.file("both.ogg"));
    auto chains = scanOgg(stream);
    ASSERT_EQ(chains->size(), 2u);
    EXPECT_EQ((*chains)[0].codec, "");
    // The first packet is kept even when its codec is not recognised, so a caller can still see
    // what the chain holds.
    EXPECT_EQ(std::string((*chains)[0].headers[0].begin(), (*chains)[0].headers[0].begin() + 5), "Speex");
    EXPECT_EQ((*chains)[1].codec, "opus");
    // The message ends with the chain's codec, which is empty here. The failure concerns this
    // chain alone: the next one opens from the same stream and list.
    EXPECT_EQ(errorOf([&] { OggSource source(stream, chains, 0); }), "Unsupported Ogg codec: ");
    OggSource opus(stream, chains, 1);
    // Opus decodes at 48 kHz whatever the input rate was, so half a second of 16 kHz input gives
    // 24000 frames.
    EXPECT_EQ(opus.length(), 24000u);
}

// A read after seekTo(n) gives what a read from the start gives from frame n
// on: exactly for FLAC, within 1e-3 for the lossy codecs (their decoders
// start again a page or two earlier).
TEST(OggSource, SeekReadsWhatTheFullDecodeHoldsAtThatFrame) {
    ScratchFolder dir;
    runIn(dir,
          "sox -n -r 48000 -c 2 -b 16 a.wav synth 6 sine 300-2000 vol 0.5 && opusenc --quiet a.wav a.opus "
          "&& oggenc -Q -o a.ogg a.wav && flac -s --ogg -o a.oga a.wav");
    // Loud 24-bit noise: large frames, few of them on a page.
    runIn(dir,
          "sox -n -r 48000 -c 2 -b 24 n.wav synth 6 whitenoise vol 0.9 && flac -s --ogg -o noise.oga n.wav");
    for (const char* name : {"a.opus", "a.ogg", "a.oga", "noise.oga"}) {
        SCOPED_TRACE(name);
        auto source = openChain(dir.file(name));
        ASSERT_EQ(source->length(), 6u * 48000);
        const auto whole = readAllBytes(*source, 4096);
        // A frame is 8 bytes in all four files: two channels of 32 bits, integers for FLAC and
        // floats for the others.
        ASSERT_EQ(whole.size(), 6u * 48000 * 8);
        // The frames go from just after the start to 1000 before the end at 288000. For the last
        // one the 2000 frames asked for cannot be had, and the read must stop after 1000.
        for (int64_t frame :
             {int64_t(1), int64_t(47999), int64_t(100000), int64_t(200001), int64_t(287000)}) {
            source->seekTo(frame);
            EXPECT_EQ(source->getPosition(), uint64_t(frame));
            std::vector<uint8_t> part(8 * 2000);
            size_t got = 0;
            // One call may give fewer frames than asked for, so reading goes on until the block is
            // full or a call returns 0.
            while (got < 2000)
                if (size_t n = source->readSamples(part.data() + 8 * got, 2000 - got))
                    got += n;
                else
                    break;
            part.resize(8 * got);
            const std::vector<uint8_t> expected(
                whole.begin() + frame * 8, whole.begin() + std::min<int64_t>(frame + 2000, 6 * 48000) * 8);
            ASSERT_EQ(part.size(), expected.size()) << frame;
            // FLAC is lossless, and a byte comparison also catches a seek that is off by one
            // frame.
            if (std::string(name).find(".oga") != std::string::npos)
                EXPECT_EQ(part, expected) << frame;
            else
                EXPECT_LT(maxDifference(floatsOf(part), floatsOf(expected)), 1e-3) << frame;
        }
    }
}

TEST(OggSource, FlacChainEqualsTheFlacDecoder) {
    ScratchFolder dir;
    runIn(dir,
          "sox -n -r 44100 -c 2 -b 16 a.wav synth 1.3 whitenoise vol 0.5 && flac -s --ogg -o a.oga a.wav && "
          "flac -s -d -c a.oga | sox -t wav - -t s32 a.s32");
    auto source = openChain(dir.file("a.oga"));
    // The format names the 16 bits of the source, while the samples come in 32-bit words with
    // those bits at the top, as sox writes s32. Both facts are checked, since a reader who sized a
    // buffer from the bit depth would get it wrong.
    EXPECT_EQ(source->getSampleFormat().mBitsPerChannel, 16u);
    EXPECT_EQ(readAllBytes(*source), readBytes(dir.file("a.s32")));
}

TEST(OggSource, OpusAndVorbisMatchTheirReferenceDecoders) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 48000 -c 2 -b 16 a.wav synth 2.1 sine 440 sine 620 vol 0.5");
    // The two channels carry different tones, so swapped channels would show. The float output of
    // opusdec avoids a rounding step; the Vorbis reference is raw 16-bit data, whose rounding is
    // far below the 1e-3 allowed.
    runIn(dir,
          "opusenc --quiet a.wav a.opus && opusdec --quiet --float a.opus o.wav && sox o.wav -t f32 o.f32");
    runIn(dir, "oggenc -Q -o a.ogg a.wav && oggdec -Q -R -b 16 -o v.raw a.ogg");
    auto opus = openChain(dir.file("a.opus"));
    auto expectedOpus = floatsOf(readBytes(dir.file("o.f32")));
    auto gotOpus = floatsOf(readAllBytes(*opus));
    // Equal sizes show that the frames cut at the start and at the end agree with the reference
    // decoder, which the sample comparison alone would not.
    ASSERT_EQ(gotOpus.size(), expectedOpus.size());
    EXPECT_LT(maxDifference(gotOpus, expectedOpus), 1e-3);

    auto vorbis = openChain(dir.file("a.ogg"));
    auto expectedVorbis = s16Of(readBytes(dir.file("v.raw")));
    auto gotVorbis = floatsOf(readAllBytes(*vorbis));
    ASSERT_EQ(gotVorbis.size(), expectedVorbis.size());
    EXPECT_LT(maxDifference(gotVorbis, expectedVorbis), 1e-3);
}

// An Ogg FLAC stream whose first packet is followed by audio at once: the
// first frame (its top bit set, like the flag of a last metadata block) is
// audio, not a header, and is kept.
TEST(OggSource, FlacStreamWithoutFurtherHeadersKeepsItsFirstFrame) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 44100 -c 1 -b 16 a.wav synth 0.5 whitenoise vol 0.5 && "
               "flac -s --ogg --no-padding -o a.oga a.wav && sox a.wav -t s32 a.s32");
    auto bytes = readBytes(dir.file("a.oga"));
    // Drop the pages of metadata packets after the first and renumber the
    // pages after them.
    auto pageEnd = [&](size_t at) {
        // A page ends after its 27 fixed bytes, its segment table and the sum of the sizes in that
        // table. One segment of 19 bytes, for example, gives 27 + 1 + 19 = 47.
        size_t end = at + 27 + bytes.at(at + 26);
        for (size_t i = 0; i < bytes[at + 26]; ++i)
            end += bytes[at + 27 + i];
        return end;
    };
    const size_t second = pageEnd(0);
    size_t audio = second;
    uint8_t dropped = 0;
    // Looks at the first payload byte of each page. A FLAC frame starts with the sync byte 0xFF,
    // which no valid metadata block header does, so the loop stops at the first audio page. If
    // there were none, at() would throw at the end of the data.
    while (bytes.at(audio + 27 + bytes.at(audio + 26)) != 0xFF)
        audio = pageEnd(audio), ++dropped;
    ASSERT_GT(dropped, 0);
    bytes.erase(bytes.begin() + long(second), bytes.begin() + long(audio));
    // pageEnd refers to the shortened vector, so the walk goes over the pages that are left. Byte
    // 18 is the low byte of the page's sequence number; lowering it closes the gap the dropped
    // pages made, and each page changed needs a new checksum.
    for (size_t at = second; at < bytes.size(); at = pageEnd(at)) {
        bytes[at + 18] = uint8_t(bytes[at + 18] - dropped);
        fixPageChecksum(bytes, at);
    }
    writeBytes(dir.file("bare.oga"), bytes);
    auto source = openChain(dir.file("bare.oga"));
    EXPECT_EQ(source->length(), 22050u);
    EXPECT_EQ(readAllBytes(*source), readBytes(dir.file("a.s32")));
    // The comment packet went with the dropped pages, so there are no tags to find.
    EXPECT_EQ(source->getTags().count("title"), 0u);
}

TEST(OggSource, ChainOffsetsCountJunkAndReusedSerialsBelongToTheNewerChain) {
    ScratchFolder dir;
    runIn(dir,
          "sox -n -r 48000 -c 1 -b 16 a.wav synth 0.5 sine 440 vol 0.5 && opusenc --quiet a.wav a.opus && "
          "head -c 1000 /dev/zero > junk && cat a.opus junk a.opus > twice.opus");
    const auto size = int64_t(readBytes(dir.file("a.opus")).size());
    auto stream = fileStream(dir.file("twice.opus"));
    auto chains = scanOgg(stream);
    ASSERT_EQ(chains->size(), 2u);
    // Both links carry the same serial number: the second one's pages are its own.
    EXPECT_EQ((*chains)[0].serial, (*chains)[1].serial);
    // The offset is one in the file, not in the Ogg data: the 1000 zero bytes between the links
    // count.
    EXPECT_EQ((*chains)[1].startOffset, size + 1000);
    // Equal counts show that no page of the second link was added to the first one's index,
    // although the serial numbers are the same.
    EXPECT_EQ((*chains)[0].pageIndex.size(), (*chains)[1].pageIndex.size());
    for (const auto& [granule, offset] : (*chains)[0].pageIndex)
        EXPECT_LT(offset, size);
    for (const auto& [granule, offset] : (*chains)[1].pageIndex)
        EXPECT_GT(offset, size + 1000);
    // The later chain is read first, so the source for the earlier one has to move the shared
    // stream back.
    for (size_t i : {size_t(1), size_t(0)}) {
        OggSource source(stream, chains, i);
        EXPECT_EQ(source.length(), 24000u);
        source.seekTo(12345);
        // 11655 frames are left after the seek, in whatever block size they are read.
        EXPECT_EQ(countFrames(&source, 777), 24000u - 12345);
    }
}

// A granule position far below zero on the last page: the chain has no
// frames, and neither the length nor the seek to its start overflows.
TEST(OggSource, LastGranuleFarBelowZeroGivesAnEmptyChain) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 48000 -c 1 -b 16 a.wav synth 0.1 sine 440 && opusenc --quiet a.wav a.opus");
    auto bytes = readBytes(dir.file("a.opus"));
    size_t last = 0;
    for (size_t at = 0; at < bytes.size();) {
        // Keeps the start of the page being measured while at moves on to the next, so after the
        // loop last is the start of the final page.
        last = at;
        at += 27 + bytes.at(at + 26);
        for (size_t i = 0; i < bytes[last + 26]; ++i)
            at += bytes[last + 27 + i];
    }
    ASSERT_GT(last, 0u);
    const uint8_t granule[8] = {0, 0, 0, 0, 0, 0, 0, 0x80}; // 0x8000000000000000, little-endian
    // The granule position fills bytes 6 to 13 of a page header. This value is the lowest an
    // int64_t can hold, so taking the pre-skip of 312 from it directly would overflow.
    std::copy(granule, granule + 8, bytes.begin() + long(last) + 6);
    fixPageChecksum(bytes, last);
    writeBytes(dir.file("far.opus"), bytes);
    auto source = openChain(dir.file("far.opus"));
    EXPECT_EQ(source->length(), 0u);
    EXPECT_TRUE(readAllBytes(*source).empty());
}
