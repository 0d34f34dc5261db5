/*
 * Checks what CAFSource reports, delivers and refuses, using CAF files written by ffmpeg or
 * assembled chunk by chunk with CafBuilder. Files go into a ScratchFolder and are opened as a file
 * stream, or pass through a FedPipe to cover input that arrives as a pipe. Decoded audio is
 * compared with a reference obtained separately: sox's raw output, computed sample values, or the
 * same packets run through a CoreAudioPacketDecoder. Several tests run sox and ffmpeg, so these
 * must be installed.
 */
#include "encoders/sources/caf/caf_source.h"

#include "encoders/sinks/codec/coreaudio_packet_decoder.h"
#include "encoders/sinks/tests/support/box_walk.h"
#include "encoders/sources/tests/support/caf_builder.h"
#include "encoders/sources/tests/support/test_files.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Every frame from a seek to 0, as bytes of the delivered format.
std::vector<uint8_t> readAll(ISeekableSource& source, size_t step = 1000) {
    // Rewinding first makes the result independent of what the test has already read or sought.
    source.seekTo(0);
    return readAllBytes(source, step);
}

// sox's 24-bit little-endian samples high in 32-bit containers.
std::vector<uint8_t> widen24(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> out;
    // The low byte is filled with 0, so bytes 01 02 03 become 00 01 02 03, the little-endian word
    // 0x03020100. Fewer than 3 bytes left at the end are ignored.
    for (size_t i = 0; i + 3 <= raw.size(); i += 3)
        out.insert(out.end(), {0, raw[i], raw[i + 1], raw[i + 2]});
    return out;
}

std::vector<uint8_t> ascii(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Only the constructor runs here, so the message has to come from opening the file and not from
// reading samples.
std::string refusal(const std::vector<uint8_t>& file) {
    ScratchFolder dir;
    writeBytes(dir.file("x.caf"), file);
    return errorOf([&] { CAFSource source(fileStream(dir.file("x.caf"))); });
}

} // namespace

TEST(CAFSource, PcmAndAlacFilesOfFfmpegDecodeToTheirSource) {
    ScratchFolder dir;
    // The raw dump comes from the same in.wav as the three CAF files, so one expected buffer
    // serves them all, whatever their byte order or codec.
    runIn(dir,
          "sox -n -r 44100 -b 24 -c 2 in.wav synth 0.7 whitenoise vol 0.5 && sox in.wav -t s24 -L in.raw");
    runIn(dir, "ffmpeg -v error -i in.wav -c:a pcm_s24be -metadata artist=A pcm.caf");
    runIn(dir,
          "ffmpeg -v error -i in.wav -c:a pcm_s24le le.caf && ffmpeg -v error -i in.wav -c:a alac alac.caf");
    auto expected = widen24(readBytes(dir.file("in.raw")));
    for (const char* name : {"pcm.caf", "le.caf", "alac.caf"}) {
        SCOPED_TRACE(name);
        CAFSource source(fileStream(dir.file(name)));
        // ffmpeg's ALAC packet table counts its short last packet as whole.
        EXPECT_EQ(source.length(), std::string(name) == "alac.caf" ? 8 * 4096 : expected.size() / 8);
        EXPECT_EQ(source.getSampleFormat().mBitsPerChannel, 24u);
        ASSERT_NE(source.getChannels(), nullptr);
        EXPECT_EQ(*source.getChannels(), (ChannelLayout{1, 2}));
        // The ALAC length counts 8 * 4096 = 32768 frames, but 0.7 s at 44100 Hz is 30870. Equality
        // here shows that reading stops with the short last packet, without padding up to the
        // stated length.
        EXPECT_EQ(readAll(source), expected);
    }
    EXPECT_EQ(CAFSource(fileStream(dir.file("pcm.caf"))).getTags().at("artist"), "A");

    // From a pipe the walk stops at the audio data: ffmpeg's ALAC packet
    // table comes after it.
    FedPipe alac(readBytes(dir.file("alac.caf")));
    EXPECT_EQ(errorOf([&] { CAFSource source(alac.stream()); }), "pakt chunk not found");
    FedPipe pcm(readBytes(dir.file("pcm.caf")));
    CAFSource piped(pcm.stream());
    // The same bytes must come out when the PCM file arrives through a pipe as when it is opened
    // from disk.
    EXPECT_EQ(readAll(piped), expected);
}

TEST(CAFSource, PcmDataOfUnknownSizeFromAPipeIsReadToItsEnd) {
    std::vector<uint8_t> audio;
    // Each sample is its own index, high byte first, so a lost or shifted frame shows up as a
    // wrong value.
    for (int i = 0; i < 3000; ++i)
        audio.insert(audio.end(), {uint8_t(i >> 8), uint8_t(i)});
    CafBuilder caf;
    // The size of -1 marks the data chunk as running to the end of the stream, which is why the
    // length below is unknown.
    caf.desc("lpcm", 8000, 0, 2, 1, 1, 16).data(audio, -1);
    FedPipe pipe(caf.bytes());
    CAFSource source(pipe.stream());
    EXPECT_EQ(source.length(), kUnknownLength);
    // 700 does not divide 3000, so the last read is a short one of 200 frames.
    auto all = readAll(source, 700);
    ASSERT_EQ(all.size(), 3000u * 4);
    // The last sample, 2999, sits in the upper half of its 32-bit container, 4 bytes per mono
    // frame.
    EXPECT_EQ(le32(all, 4 * 2999), uint32_t(2999) << 16);
}

TEST(CAFSource, AacPrimingIsDroppedAndTheRemainderCutOff) {
    ScratchFolder dir;
    runIn(dir,
          "ffmpeg -v error -f lavfi -i 'sine=frequency=440:sample_rate=44100' -t 1 -ac 2 -c:a aac in.m4a");
    M4aTrack track = m4aTrack(dir.file("in.m4a"));
    const auto [audio, sizes] = packetRun(track.packets);
    const int64_t packets = int64_t(sizes.size());
    // The packet table splits the decoded frames into priming, valid frames and remainder, and the
    // three have to add up to packets * 1024. The priming of 2112 is two packets and 64 frames, so
    // frame 0 lies inside the third packet.
    const int64_t valid = packets * 1024 - 2112 - 448;
    CafBuilder caf;
    caf.desc("aac ", 44100, 2, 0, 1024, 2, 0)
        .chunk("kuki", track.config)
        .pakt(packets, valid, 2112, 448, sizes)
        .data(audio);
    writeBytes(dir.file("aac.caf"), caf.bytes());

    // The whole stream decoded packet by packet, priming included.
    AudioStreamBasicDescription format;
    format.mSampleRate = 44100;
    format.mFormatID = 0x61616320;
    format.mFramesPerPacket = 1024;
    format.mChannelsPerFrame = 2;
    // An independent decoder given the same configuration supplies the reference. It trims
    // nothing, so frame n of the source is frame 2112 + n here.
    CoreAudioPacketDecoder decoder(format);
    decoder.setMagicCookie(track.config);
    std::vector<uint8_t> whole, out;
    for (const auto& p : track.packets) {
        size_t n = decoder.decode(p.bytes.data(), p.bytes.size(), &out);
        // decode() returns frames, and a frame is two 4-byte floats, hence 8 bytes. Just that much
        // of the buffer is taken.
        whole.insert(whole.end(), out.begin(), out.begin() + long(n * 8));
    }

    CAFSource source(fileStream(dir.file("aac.caf")));
    EXPECT_EQ(source.length(), uint64_t(valid));
    ASSERT_NE(source.getChannels(), nullptr);
    EXPECT_EQ(*source.getChannels(), (ChannelLayout{1, 2}));
    auto all = readAll(source);
    ASSERT_EQ(all.size(), size_t(valid) * 8);
    // One packet of pre-roll settles the decoder to within rounding of the
    // stream decoded from its start.
    auto floatAt = [](const std::vector<uint8_t>& bytes, size_t frame) {
        float f;
        std::memcpy(&f, bytes.data() + frame * 4, 4);
        return f;
    };
    float worst = 0;
    // Skipping the priming in the reference means skipping 2112 * 2 floats, since both channels
    // are interleaved.
    for (size_t i = 0; i < all.size() / 4; ++i)
        worst = std::max(worst, std::fabs(floatAt(all, i) - floatAt(whole, 2112 * 2 + i)));
    EXPECT_LT(worst, 1e-3f);

    // A seek lands on its frame of the same stream.
    source.seekTo(5000);
    std::vector<uint8_t> frame(8);
    ASSERT_EQ(source.readSamples(frame.data(), 1), 1u);
    EXPECT_NEAR(floatAt(frame, 0), floatAt(whole, (2112 + 5000) * 2), 1e-3f);
    EXPECT_NEAR(floatAt(frame, 1), floatAt(whole, (2112 + 5000) * 2 + 1), 1e-3f);
    // At or beyond the length nothing changes.
    source.seekTo(valid);
    // The position is the seek target plus the one frame read. The seek to the length must leave
    // it there and not clamp or rewind it.
    EXPECT_EQ(source.getPosition(), 5001u);
}

TEST(CAFSource, HeFormatListDoublesTheCoreRateCounts) {
    ScratchFolder dir;
    // LC packets at 22050 Hz under a configuration that signals the
    // extension at 44100 Hz: the file describes the core layer, its format
    // list the whole stream.
    runIn(dir,
          "ffmpeg -v error -f lavfi -i 'sine=frequency=440:sample_rate=22050' -t 1 -ac 2 -c:a aac in.m4a");
    M4aTrack track = m4aTrack(dir.file("in.m4a"));
    const auto [audio, sizes] = packetRun(track.packets);
    const std::vector<uint8_t> esds{0x03, 0x1B, 0,    0,    0,    0x04, 0x13, 0x40, 0x15, 0,
                                    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                    0x05, 0x04, 0x2B, 0x92, 0x08, 0x00, 0x06, 0x01, 0x02};
    // One format list entry, its fields in the order of the desc chunk with a layout tag added at
    // the end. It states 2048 frames per packet at 44100 Hz, against the 1024 at 22050 Hz of the
    // description.
    std::vector<uint8_t> item;
    CafBuilder::put(&item, 0x40E5888000000000ull, 8); // 44100.0
    item.insert(item.end(), {'a', 'a', 'c', 'h'});
    for (uint32_t v : {0u, 0u, 2048u, 2u, 0u, 0x650002u})
        CafBuilder::put(&item, v, 4);
    const int64_t packets = int64_t(sizes.size());
    // The table counts in core frames at 22050 Hz. Priming and remainder are in the same unit, so
    // all of them have to be scaled, not just the packet length.
    const int64_t valid = packets * 1024 - 2112 - 100;
    CafBuilder caf;
    caf.desc("aac ", 22050, 0, 0, 1024, 2, 0)
        .chunk("ldsc", item)
        .chunk("kuki", esds)
        .pakt(packets, valid, 2112, 100, sizes)
        .data(audio);
    writeBytes(dir.file("he.caf"), caf.bytes());
    CAFSource source(fileStream(dir.file("he.caf")));
    EXPECT_EQ(source.getSampleFormat().mSampleRate, 44100);
    // Each core frame stands for two output frames. The size check below confirms that this many
    // frames are really delivered, at 8 bytes per stereo frame.
    EXPECT_EQ(source.length(), uint64_t(valid) * 2);
    EXPECT_EQ(readAll(source).size(), size_t(valid) * 2 * 8);
}

TEST(CAFSource, InformationPairsBecomeTagsTheLaterKeyWinning) {
    CafBuilder caf;
    // Seven strings make three pairs and a key without a value. The repeated artist keeps its
    // second value, and the unpaired key adds no tag.
    caf.desc("lpcm", 8000, 0, 2, 1, 1, 16)
        .chan(0x640001, 0, 0) // mono
        .info({"artist", "A", "title", "T", "artist", "B", "dangling"})
        .data(std::vector<uint8_t>(20));
    ScratchFolder dir;
    writeBytes(dir.file("x.caf"), caf.bytes());
    CAFSource source(fileStream(dir.file("x.caf")));
    // Comparing the whole map also catches an extra entry made from the unpaired string.
    EXPECT_EQ(source.getTags(), (TagMap{{"artist", "B"}, {"title", "T"}}));
}

TEST(CAFSource, DamagedStructuresAreRefusedInBoundedMemory) {
    // Gives a fresh builder with a valid description on each call, so the cases that start from it
    // fail because of the chunk added after it.
    auto pcm = [] { return CafBuilder().desc("lpcm", 8000, 0, 2, 1, 1, 16); };
    std::vector<uint8_t> audio(64);
    // Each case is a name, the file and the exact message expected. The 65-bit case uses 9-byte
    // samples, wide enough for the bits, so it tests the upper bound and not the fit. In the last
    // two cases the products are 2^61 * 4096 = 2^73 and 2^60 * 4096 = 2^72 frames. A data chunk
    // begins with a 4-byte edit count, so a size of 2 cannot hold it.
    const std::pair<const char*, std::pair<std::vector<uint8_t>, std::string>> cases[] = {
        {"not CAF", {ascii("RIFF0000WAVE"), "not a caf file"}},
        {"no desc", {CafBuilder().data(audio).bytes(), "desc chunk not found"}},
        {"no data", {pcm().bytes(), "data chunk not found"}},
        {"0 channels",
         {CafBuilder().desc("lpcm", 8000, 0, 2, 1, 0, 16).data(audio).bytes(), "invalid desc chunk"}},
        {"0 bytes per packet with pakt",
         {CafBuilder().desc("lpcm", 8000, 0, 0, 1, 2, 16).pakt(4, 4, 0, 0, {4, 4, 4, 4}).data(audio).bytes(),
          "invalid desc chunk"}},
        {"65 bits",
         {CafBuilder().desc("lpcm", 8000, 0, 9, 1, 1, 65).data(audio).bytes(), "invalid desc chunk"}},
        {"rate 0", {CafBuilder().desc("lpcm", 0, 0, 2, 1, 1, 16).data(audio).bytes(), "invalid desc chunk"}},
        {"0 frames per packet",
         {CafBuilder().desc("aac ", 44100, 0, 0, 0, 2, 0).data(audio).bytes(),
          "variable frame length is not supported"}},
        {"AAC with 2^30 frames per packet",
         {CafBuilder().desc("aac ", 44100, 0, 0, 1u << 30, 2, 0).pakt(1, 0, 0, 0, {3}).data(audio).bytes(),
          "invalid frames per packet"}},
        {"AAC without pakt",
         {CafBuilder().desc("aac ", 44100, 0, 0, 1024, 2, 0).data(audio).bytes(), "pakt chunk not found"}},
        {"opus",
         {CafBuilder().desc("opus", 48000, 0, 0, 960, 2, 0).pakt(1, 960, 0, 0, {3}).data(audio).bytes(),
          "Not supported input codec"}},
        {"chan descriptions beyond the body",
         {pcm().chan(0, 0, 5).data(audio).bytes(), "invalid chan chunk"}},
        {"chan count times 20 past 32 bits",
         {pcm().chan(0, 0, 0xFFFFFFFF, 40).data(audio).bytes(), "invalid chan chunk"}},
        {"chan too small", {pcm().chunk("chan", {0, 0, 0}).data(audio).bytes(), "invalid chan chunk"}},
        {"negative chunk size", {pcm().chunk("free", {}, -24).data(audio).bytes(), "invalid chunk size"}},
        {"kuki beyond the file",
         {pcm().chunk("kuki", {1, 2}, int64_t(1) << 40).data(audio).bytes(), "invalid chunk size"}},
        {"free of 2^63-1", {pcm().chunk("free", {}, INT64_MAX).bytes(), "invalid chunk size"}},
        {"data smaller than its edit count", {pcm().chunk("data", {}, 2).bytes(), "invalid chunk size"}},
        // Packets of varying size with a table that announces one but lists none.
        {"ALAC pakt without entries",
         {CafBuilder().desc("alac", 44100, 1, 0, 4096, 1, 16).pakt(1, 0, 0, 0).data(audio).bytes(),
          "pakt chunk not found"}},
        // Frames of the stated packets past 64 bits.
        {"data of 2^61 bytes in packets of one byte",
         {CafBuilder().desc("alac", 44100, 1, 1, 4096, 1, 16).data(audio, int64_t(1) << 61).bytes(),
          "invalid chunk size"}},
        {"pakt of 2^60 fixed packets",
         {CafBuilder()
              .desc("alac", 44100, 1, 1, 4096, 1, 16)
              .pakt(int64_t(1) << 60, 0, 0, 0)
              .data(audio)
              .bytes(),
          "invalid chunk size"}},
    };
    for (const auto& [name, c] : cases)
        EXPECT_EQ(refusal(c.first), c.second) << name;
}

TEST(CAFSource, PacketTablesEndWithTheirChunkAndEmptyRunsEndTheStream) {
    ScratchFolder dir;
    // ALAC with packets of 0 bytes: nothing to decode, the stream just ends.
    ScratchFolder alacDir;
    // The ALAC packets and their configuration are borrowed from an M4A file, and the CAF files
    // around them are built by hand to give them odd tables.
    runIn(
        alacDir,
        "sox -n -r 44100 -b 16 -c 1 in.wav synth 0.1 sine 440 && ffmpeg -v error -i in.wav -c:a alac in.m4a");
    M4aTrack track = m4aTrack(alacDir.file("in.m4a"));
    CafBuilder empty;
    empty.desc("alac", 44100, 1, 0, 4096, 1, 16)
        .chunk("kuki", track.config)
        .pakt(3, 0, 0, 0, {0, 0, 0})
        .data({});
    writeBytes(dir.file("empty.caf"), empty.bytes());
    CAFSource source(fileStream(dir.file("empty.caf")));
    // The length follows from the table, 3 packets of 4096 frames, even though no audio can be
    // decoded from them.
    EXPECT_EQ(source.length(), 3u * 4096);
    EXPECT_TRUE(readAll(source).empty());

    // An announced count far beyond the chunk: only the entries present.
    const auto [packets, sizes] = packetRun(track.packets);
    CafBuilder many;
    // The table claims 2^40 packets but lists just the real ones, so neither memory nor the read
    // loop may follow the claimed count.
    many.desc("alac", 44100, 1, 0, 4096, 1, 16)
        .chunk("kuki", track.config)
        .pakt(int64_t(1) << 40, 4410, 0, 0, sizes)
        .data(packets);
    writeBytes(dir.file("many.caf"), many.bytes());
    CAFSource alac(fileStream(dir.file("many.caf")));
    // 0.1 s at 44100 Hz is 4410 frames, ending 314 frames into the second packet. Mono output
    // takes 4 bytes per frame.
    EXPECT_EQ(readAll(alac).size(), 4410u * 4);

    // A fixed packet size larger than the data: the cut packet is no packet,
    // and it is not decoded over and over.
    CafBuilder partial;
    // A fixed packet size in the description stands in for a packet table. The uncompressed audio
    // is only 8820 bytes, so the packets fall well short of one unit of 100000.
    partial.desc("alac", 44100, 1, 100000, 4096, 1, 16).chunk("kuki", track.config).data(packets);
    writeBytes(dir.file("partial.caf"), partial.bytes());
    CAFSource cut(fileStream(dir.file("partial.caf")));
    EXPECT_TRUE(readAll(cut).empty());
}
