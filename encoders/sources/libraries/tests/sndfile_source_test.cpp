/*
 * Checks the libsndfile reader against audio files that sox, ffmpeg, flac and a Python script make
 * in a scratch folder, so those tools have to be installed. The tests open a source from a file or
 * a pipe and compare its samples, format, tags, channel labels and error texts with known values.
 * The pipe test also calls the reader's I/O callbacks directly, then uses a source on a plain file
 * as the reference for the piped one.
 */
#include "encoders/sources/libraries/sndfile_source.h"

#include "encoders/sources/tests/support/test_files.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Reads from the current position to the end, so after a seek it returns just the tail. The copy
// through memcpy avoids reading a byte buffer through an int32_t pointer.
std::vector<int32_t> readInts(ISource& source) {
    auto bytes = readAllBytes(source);
    std::vector<int32_t> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

} // namespace

TEST(LibSndfileSource, DeliversIntegersHighInTheirContainersWithAIFFTags) {
    ScratchFolder dir;
    // Three little-endian 24-bit samples: 1, -1 and the lowest value, -8388608. Moved up by 8 bits
    // they become the 256, -256 and INT32_MIN expected below.
    writeBytes(dir.file("in.raw"), {1, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0x80});
    runIn(dir, "sox -t s24 -L -r 44100 -c 1 in.raw -b 24 plain.aiff");
    // The audio is copied untouched, so both files must give the same samples and differ only in
    // the added ID3 chunk.
    runIn(dir, "ffmpeg -v error -i plain.aiff -c:a copy -write_id3v2 1 -metadata artist=Someone "
               "-metadata title=Song tagged.aiff");
    for (const char* name : {"plain.aiff", "tagged.aiff"}) {
        SCOPED_TRACE(name);
        LibSndfileSource source(fileStream(dir.file(name)));
        EXPECT_EQ(source.formatName(), "aiff");
        EXPECT_EQ(source.length(), 3u);
        const auto& format = source.getSampleFormat();
        EXPECT_EQ(format.mBitsPerChannel, 24u);
        EXPECT_EQ(format.mBytesPerFrame, 4u);
        // No packed flag: 24 valid bits sit at the high end of 32-bit containers.
        EXPECT_EQ(format.mFormatFlags, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh);
        EXPECT_EQ(readInts(source), (std::vector<int32_t>{256, -256, INT32_MIN}));
        // The source has been read to its end by now, so this also covers seeking back from there.
        source.seekTo(1);
        EXPECT_EQ(source.getPosition(), 1u);
        EXPECT_EQ(readInts(source), (std::vector<int32_t>{-256, INT32_MIN}));
    }
    LibSndfileSource tagged(fileStream(dir.file("tagged.aiff")));
    EXPECT_EQ(tagged.getTags().at("artist"), "Someone");
    EXPECT_EQ(tagged.getTags().at("title"), "Song");
}

TEST(LibSndfileSource, RefusesFormatsItLeavesToOthers) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 8000 -c 1 -e a-law alaw.wav synth 0.1 sine 440");
    runIn(dir, "sox -n -r 44100 -c 1 -b 16 in.wav synth 0.1 sine 440 && flac -s -o in.flac in.wav");
    writeBytes(dir.file("junk.bin"), std::vector<uint8_t>(512, 0x5A));
    // The WAV container itself is accepted; it is the a-law coding inside that is refused, hence
    // "subformat". FLAC is refused as a whole format.
    EXPECT_EQ(errorOf([&] { LibSndfileSource s(fileStream(dir.file("alaw.wav"))); }),
              "Unsupported input subformat");
    EXPECT_EQ(errorOf([&] { LibSndfileSource s(fileStream(dir.file("in.flac"))); }),
              "Unsupported input format");
    // The library's own text for what it does not recognise.
    EXPECT_NE(errorOf([&] { LibSndfileSource s(fileStream(dir.file("junk.bin"))); }), "");
}

TEST(LibSndfileSource, FloatVorbisWithCommentsAndCAFInformation) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 44100 -c 2 -b 16 in.wav synth 0.5 sine 440");
    runIn(dir, "ffmpeg -v error -i in.wav -c:a libvorbis in.ogg");
    // Two ARTIST comments and a front cover, written by mutagen.
    writeBytes(dir.file("cover.png"), {0x89, 'P', 'N', 'G', 1, 2, 3});
    // Vorbis comments carry a picture as a base64-coded FLAC picture block, so the reader has to
    // decode the text and take the image out of the block. Type 3 is the front cover.
    runIn(dir, "/usr/bin/python3 -c \"import base64,mutagen.oggvorbis as o,mutagen.flac as f\n"
               "v=o.OggVorbis('in.ogg'); v['ARTIST']=['One','Two']; v['TRACKNUMBER']=['3/9']\n"
               "p=f.Picture(); p.type=3; p.mime='image/png'; p.data=open('cover.png','rb').read()\n"
               "v['METADATA_BLOCK_PICTURE']=[base64.b64encode(p.write()).decode()]; v.save()\"");
    LibSndfileSource vorbis(fileStream(dir.file("in.ogg")));
    EXPECT_EQ(vorbis.formatName(), "oga");
    EXPECT_EQ(vorbis.getSampleFormat().mFormatFlags, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked);
    EXPECT_EQ(vorbis.getSampleFormat().mBytesPerFrame, 8u);
    const TagMap& tags = vorbis.getTags();
    // Repeated comments are joined by a space into one tag value.
    EXPECT_EQ(tags.at("artist"), "One Two");
    EXPECT_EQ(tags.at("track number"), "3/9");
    // The length is given, and the bytes are just those of cover.png, without the picture block's
    // header.
    EXPECT_EQ(tags.at("COVER ART"), std::string("\x89PNG\x01\x02\x03", 7));
    // Counting by actually reading confirms the length announced for a seekable Ogg file.
    EXPECT_EQ(countFrames(&vorbis, 1000), vorbis.length());

    runIn(dir, "ffmpeg -v error -i in.wav -metadata title=Named -c:a pcm_s16le in.caf");
    LibSndfileSource caf(fileStream(dir.file("in.caf")));
    EXPECT_EQ(caf.formatName(), "caf");
    EXPECT_EQ(caf.getTags().at("title"), "Named");
}

TEST(LibSndfileSource, ChannelMapBecomesLabels) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 44100 -c 6 -b 16 six.wav synth 0.1 sine 440");
    LibSndfileSource six(fileStream(dir.file("six.wav")));
    // An assertion that stops the test, since the next line dereferences the pointer.
    ASSERT_NE(six.getChannels(), nullptr);
    EXPECT_EQ(*six.getChannels(), (ChannelLayout{1, 2, 3, 4, 5, 6}));

    // Pairs of a libsndfile position and the label expected for it. Mono maps to 3, the centre
    // label, and a plain right gets 2 like a front right.
    const std::pair<int, AudioChannelLabel> table[] = {
        {SF_CHANNEL_MAP_MONO, 3},
        {SF_CHANNEL_MAP_FRONT_LEFT, 1},
        {SF_CHANNEL_MAP_RIGHT, 2},
        {SF_CHANNEL_MAP_REAR_CENTER, 9},
        {SF_CHANNEL_MAP_LFE, 4},
        {SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER, 8},
        {SF_CHANNEL_MAP_SIDE_LEFT, 10},
        {SF_CHANNEL_MAP_TOP_FRONT_RIGHT, 15},
        {SF_CHANNEL_MAP_TOP_FRONT_CENTER, 14},
        {SF_CHANNEL_MAP_TOP_REAR_CENTER, 17},
    };
    for (const auto& [position, label] : table)
        EXPECT_EQ(channelLabelFromSndfile(position), label) << position;
    // 19 is the number behind SF_CHANNEL_MAP_TOP_FRONT_CENTER, so this ties the mapping to the
    // library's numeric value as well as to its name.
    EXPECT_EQ(channelLabelFromSndfile(19), 14u);
    // 0 is the library's invalid position. Unknown positions throw with their number in the text
    // and get no substitute label.
    EXPECT_EQ(errorOf([] { channelLabelFromSndfile(0); }), "Unknown channel: 0");
    EXPECT_EQ(errorOf([] { channelLabelFromSndfile(SF_CHANNEL_MAP_AMBISONIC_B_W); }), "Unknown channel: 23");
}

TEST(LibSndfileSource, APipeLooksEndlessAndIsNeverSoughtToItsEnd) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 44100 -c 2 -b 16 in.aiff synth 0.25 sine 440");
    auto bytes = readBytes(dir.file("in.aiff"));
    {
        FedPipe pipe(bytes);
        auto stream = pipe.stream();
        SF_VIRTUAL_IO& io = LibSndfileSource::virtualIO();
        // The length of a pipe is unknown, so the callback answers with the largest 64-bit value.
        EXPECT_EQ(io.get_filelen(stream.get()), 0x7FFFFFFFFFFFFFFFLL);
        // A position shortly before that pretended end has to fail without reading anything;
        // trying to reach it would use up the pipe. The unchanged tell() shows that nothing was
        // consumed.
        EXPECT_EQ(io.seek(0x7FFFFFFFFFFF0000LL, SEEK_SET, stream.get()), -1);
        EXPECT_EQ(stream->tell(), 0);
        char head[4];
        EXPECT_EQ(io.read(head, 4, stream.get()), 4);
        // Going back works because the 4 bytes just read are still held by the stream's window.
        EXPECT_EQ(io.seek(0, SEEK_SET, stream.get()), 0);
        // Reads the pipe empty before it goes out of scope.
        while (stream->read(head, 4) > 0) {
        }
    }
    FedPipe pipe(bytes);
    LibSndfileSource source(pipe.stream());
    // 0.25 s at 44100 Hz is 11025 frames, a count the AIFF header states, so it is known on a pipe
    // too.
    EXPECT_EQ(source.length(), 11025u);
    LibSndfileSource file(fileStream(dir.file("in.aiff")));
    EXPECT_EQ(readAllBytes(source), readAllBytes(file));

    // An Ogg stream on a pipe has no frame count the library could know.
    runIn(dir, "ffmpeg -v error -i in.aiff -c:a libvorbis in.ogg");
    FedPipe oggPipe(readBytes(dir.file("in.ogg")));
    LibSndfileSource ogg(oggPipe.stream());
    EXPECT_EQ(ogg.length(), kUnknownLength);
    // The length is unknown, yet reading to the end still delivers all frames.
    EXPECT_EQ(countFrames(&ogg, 1000), 11025u);
}
