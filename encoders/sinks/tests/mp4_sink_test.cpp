// The MP4 sinks, checked through a box walk of the files they write: time
// scales and sample tables, sample groups, bit rates, gapless signalling,
// chapters and the metadata, read back through the metadata reader.
#include "encoders/sinks/mp4/box_writer.h"
#include "encoders/sinks/mp4/mp4_sink.h"
#include "encoders/sinks/tags/mp4_metadata_reader.h"
#include "encoders/sources/tests/support/test_files.h"
#include "support/box_walk.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// An ES descriptor around an AudioSpecificConfig, with one-byte sizes.
std::vector<uint8_t> esDescriptor(std::vector<uint8_t> config) {
    // Thirteen bytes precede the 0x05 tag: object type, stream type, a three-byte buffer size,
    // then the maximum and average bit rates of four bytes each, both zero here. The bit rate test
    // relies on this layout.
    std::vector<uint8_t> decoder{
        0x40, 0x15, 0, 0x18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, uint8_t(config.size())};
    decoder.insert(decoder.end(), config.begin(), config.end());
    // ES_ID 1 and a flags byte of zero, so no optional fields come between them and the decoder
    // descriptor. For a two-byte config the decoder part is 17 bytes, the ES part 25 and the whole
    // cookie 27; a size above 127 would not fit this one-byte form.
    std::vector<uint8_t> es{0, 1, 0, 0x04, uint8_t(decoder.size())};
    es.insert(es.end(), decoder.begin(), decoder.end());
    es.insert(es.end(), {0x06, 0x01, 0x02});
    std::vector<uint8_t> cookie{0x03, uint8_t(es.size())};
    cookie.insert(cookie.end(), es.begin(), es.end());
    return cookie;
}

// AAC-LC, 44100 Hz, stereo.
const std::vector<uint8_t> kLcCookie = esDescriptor({0x12, 0x10});
// AAC-LC core at 22050 Hz with SBR to 44100 Hz, stereo.
const std::vector<uint8_t> kHeCookie = esDescriptor({0x13, 0x90, 0x56, 0xE5, 0xA0});

// 24 bytes: frame length 4096, 16 bits, 2 channels, 44100 Hz.
std::vector<uint8_t> alacConfig(uint32_t rate = 44100) {
    // All multi-byte fields are big-endian. The frame length is 00 00 10 00, or 4096, and the last
    // four bytes hold the rate, 00 00 AC 44 for 44100.
    return {0,
            0,
            0x10,
            0,
            0,
            16,
            40,
            10,
            14,
            2,
            0,
            255,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            uint8_t(rate >> 24),
            uint8_t(rate >> 16),
            uint8_t(rate >> 8),
            uint8_t(rate)};
}

// Each packet goes to the sink in a call of its own, because one call stands for one sample of the
// track. The fill byte 0x21 is '!', which lets a test recognise the packets in the finished file.
void writePackets(ISink& sink, size_t count, size_t bytes, size_t frames) {
    std::vector<uint8_t> packet(bytes, 0x21);
    for (size_t i = 0; i < count; ++i)
        sink.writeSamples(packet.data(), packet.size(), frames);
}

// Expands the stts box into (sample count, duration) runs. Its payload has four bytes of version
// and flags and a four-byte run count, so run i starts at 8 + 8 * i. The table must contain an
// stts box.
std::vector<std::pair<uint32_t, uint32_t>> timeToSample(const Box* stbl) {
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    const std::string& p = stbl->child("stts")->payload;
    for (uint32_t i = 0; i < be(p, 4, 4); ++i)
        runs.emplace_back(uint32_t(be(p, 8 + 8 * i, 4)), uint32_t(be(p, 12 + 8 * i, 4)));
    return runs;
}

// Used on files with a single trak, where the path can only mean the audio track. The chapter
// test, whose file has two, picks its tracks by index instead.
const Box* audioTrack(const Box& file) {
    return file.find("moov/trak");
}
// The entry is the first child of stsd, so the box must hold at least one for the pointer to be
// usable.
const Box* sampleEntry(const Box& file) {
    return file.find("moov/trak/mdia/minf/stbl/stsd")->children.data();
}
// In a version 0 mdhd the time scale follows version and flags and two four-byte dates, hence
// offset 12. The mvhd checks below use the same offset.
uint32_t mediaTimeScale(const Box* trak) {
    return uint32_t(be(trak->find("mdia/mdhd")->payload, 12, 4));
}

// A file without udta gives an empty string, so the tag checks can run on it without a null test
// of their own.
std::string udtaPayload(const Box& file) {
    const Box* udta = file.find("moov/udta");
    return udta ? udta->payload : std::string();
}

TagMap tagsOf(const Box& file) {
    return itemsToTagMap(parseUserDataItems(udtaPayload(file)));
}

// The fields of an "iTunSMPB" text; the fourth and fifth stand together as
// one 16-digit number (the valid frames), eight zero fields follow.
std::vector<std::string> smpbFields(const std::string& text) {
    std::vector<std::string> fields;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        // The first half is stored here and the second half falls through to the common push:
        // "000000000006BAA8" becomes "00000000" and "0006BAA8". A text of 12 words therefore
        // yields 13 fields.
        if (word.size() == 16) {
            fields.push_back(word.substr(0, 8));
            word = word.substr(8);
        }
        fields.push_back(word);
    }
    return fields;
}

} // namespace

// Both cases must end with the same stts run. The HE cookie counts 2048 output frames per packet
// at 44100 Hz, but its track runs at the core rate of 22050, so a packet lasts 2048 / 2 = 1024
// ticks, as it does for LC.
TEST(Mp4Sink, AacTimeScalesRatesAndDurations) {
    ScratchFolder dir;
    struct Case {
        // Held by reference, which is sound because both cookies are constants at namespace scope
        // and outlive the cases.
        const std::vector<uint8_t>& cookie;
        size_t framesPerPacket;
        uint32_t timeScale;
    };
    for (const Case& c : {Case{kLcCookie, 1024, 44100}, Case{kHeCookie, 2048, 22050}}) {
        std::string path = dir.file("t.m4a");
        {
            // The inner block destroys the sink before the file is parsed, so the checks see its
            // final state. The other tests follow the same pattern.
            MMTISOBMFFAACSink sink(path, c.cookie, 0);
            EXPECT_EQ(sink.timeScale(), c.timeScale);
            writePackets(sink, 3, 2048, c.framesPerPacket);
            sink.setBitrate(128000);
            sink.finishWrite({});
        }
        Box file = parseFile(path);
        // Skipping the four size bytes leaves the type, the major brand "M4A ", a zero minor
        // version and the compatible brands "mp42" and "isom".
        EXPECT_EQ(file.children.at(0).bytes.substr(4),
                  std::string("ftypM4A ") + std::string(4, '\0') + "mp42isom");
        EXPECT_EQ(mediaTimeScale(audioTrack(file)), c.timeScale);
        EXPECT_EQ(be(file.find("moov/mvhd")->payload, 12, 4), c.timeScale);
        const Box* entry = sampleEntry(file);
        EXPECT_EQ(entry->type, "mp4a");
        EXPECT_EQ(be(entry->payload, 16, 2), 2u);           // channels
        // The field is 16.16 fixed point, so the rate sits in the upper half. For the HE cookie it
        // differs from the time scale: 44100 here against 22050 in mdhd.
        EXPECT_EQ(be(entry->payload, 24, 4), 44100u << 16); // the full output rate
        EXPECT_EQ(timeToSample(file.find("moov/trak/mdia/minf/stbl")),
                  (std::vector<std::pair<uint32_t, uint32_t>>{{3, 1024}}));
        // The samples are the packets, at the offsets the table gives.
        const Box* stbl = file.find("moov/trak/mdia/minf/stbl");
        // The first chunk offset comes after version, flags and the entry count. It counts from
        // the start of the file, so it indexes file.bytes directly, and the three packets must lie
        // there back to back.
        uint64_t offset = be(stbl->child("stco")->payload, 8, 4);
        EXPECT_EQ(file.bytes.substr(size_t(offset), 3 * 2048), std::string(3 * 2048, '!'));
    }
}

TEST(Mp4Sink, GaplessModesGiveFlagsAndRollGroups) {
    ScratchFolder dir;
    // Bit 1 of the flags stands for the iTunSMPB text and bit 2 for the edit list with its roll
    // groups, as GaplessSignalling confirms. Mode 7 lies outside the three modes 0 to 2 and gets
    // both, like mode 2.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1}, {1, 2}, {2, 3}, {7, 3}};
    for (const auto& [mode, flags] : cases) {
        {
            MMTISOBMFFAACSink sink(dir.file("g.m4a"), kLcCookie, mode);
            EXPECT_EQ(sink.gaplessFlags(), flags) << mode;
            writePackets(sink, 5, 100, 1024);
            sink.finishWrite({});
        }
        Box file = parseFile(dir.file("g.m4a"));
        const Box* stbl = file.find("moov/trak/mdia/minf/stbl");
        const Box* sgpd = stbl->child("sgpd");
        const Box* sbgp = stbl->child("sbgp");
        ASSERT_EQ(sgpd != nullptr, (flags & 2) != 0) << mode;
        ASSERT_EQ(sbgp != nullptr, (flags & 2) != 0) << mode;
        // Mode 0 writes neither group box, so there is no payload left to compare.
        if (!sgpd) continue;
        // Version 1, grouping type "roll", a description length of 2 and one entry, FF FF, which
        // is a roll distance of -1: decoding has to start one packet early.
        EXPECT_EQ(hexOf(sgpd->payload), "01 00 00 00 72 6F 6C 6C 00 00 00 02 00 00 00 01 FF FF");
        // One run maps all 5 packets to group description 1. The 5 follows the number of packets
        // written above, so the two must change together.
        EXPECT_EQ(hexOf(sbgp->payload), "00 00 00 00 72 6F 6C 6C 00 00 00 01 00 00 00 05 00 00 00 01");
    }
}

TEST(Mp4Sink, PeakAndAverageBitRatesInTheDecoderConfiguration) {
    ScratchFolder dir;
    struct Case {
        std::vector<size_t> sizes;
        uint32_t peak;
    };
    // The peak is taken over a span of packets, not over the largest one. Equal packets give 400 *
    // 8 * 44100 / 1024 = 137812.5, rounded up to 137813. For 400 and 600 it is 1000 * 8 * 44100 /
    // 2048 = 172265.6, so 172266; the 600-byte packet alone would give 206719.
    const Case cases[] = {{std::vector<size_t>(100, 400), 137813}, {{400, 600}, 172266}};
    for (const auto& c : cases) {
        {
            MMTISOBMFFAACSink sink(dir.file("b.m4a"), kLcCookie, 0);
            for (size_t size : c.sizes)
                writePackets(sink, 1, size, 1024);
            // The average is whatever the caller passes in. 99000 is below the real rate of these
            // packets, so a value computed from them would fail the check.
            sink.setBitrate(99000);
            EXPECT_EQ(uint32_t(sink.maxBitrate()), c.peak);
            sink.finishWrite({});
        }
        Box file = parseFile(dir.file("b.m4a"));
        const Box* esds = sampleEntry(file)->child("esds");
        ASSERT_NE(esds, nullptr);
        // Version and flags, ES header (5 bytes), decoder config header (2),
        // object type, stream type, buffer size, then the two rates.
        EXPECT_EQ(be(esds->payload, 4 + 5 + 2 + 5, 4), c.peak);
        // The average rate follows the four bytes of the peak, at payload offset 20 against 16.
        EXPECT_EQ(be(esds->payload, 4 + 5 + 2 + 9, 4), 99000u);
        // The 13 bytes from object type to average rate are copied from the file itself, so this
        // compares just what surrounds them: the first 7 cookie bytes and everything from the 0x05
        // tag at index 20.
        EXPECT_EQ(esds->payload.substr(4), std::string(kLcCookie.begin(), kLcCookie.begin() + 7) +
                                               esds->payload.substr(11, 13) +
                                               std::string(kLcCookie.begin() + 20, kLcCookie.end()));
    }
    // A cookie of the configuration alone has no rate fields to write.
    std::vector<uint8_t> shortCookie{0x05, 2, 0x12, 0x10};
    // Construction accepts this cookie, as no rates are touched yet; the error comes from
    // setBitrate.
    MMTISOBMFFAACSink sink(dir.file("s.m4a"), shortCookie, 0);
    EXPECT_EQ(errorOf([&] { sink.setBitrate(1); }), "esds too small to contain maxBitrate/avgBitrate fields");
}

TEST(Mp4Sink, GaplessSignalling) {
    ScratchFolder dir;
    AudioFilePacketTableInfo info;
    // The remainder is left unset, yet the iTunSMPB text must show it. 433 packets of 1024 frames
    // make 443392, and 443392 - 2112 - 441000 leaves 280, which is 0x118.
    info.mNumberValidFrames = 441000;
    info.mPrimingFrames = 2112;
    for (uint32_t mode : {0u, 1u, 2u}) {
        {
            MMTISOBMFFAACSink sink(dir.file("g.m4a"), kLcCookie, mode);
            writePackets(sink, 433, 10, 1024);
            EXPECT_EQ(sink.totalDuration(), 443392u);
            sink.finishWrite(info);
        }
        Box file = parseFile(dir.file("g.m4a"));
        TagMap tags = tagsOf(file);
        const Box* elst = file.find("moov/trak/edts/elst");
        if (mode != 1) {
            ASSERT_EQ(tags.count("iTunSMPB"), 1u);
            // Eleven words of 8 digits and one of 16 make 104 characters, and one space for each
            // of the 12 words brings the text to 116.
            EXPECT_EQ(tags["iTunSMPB"].size(), 116u);
            auto fields = smpbFields(tags["iTunSMPB"]);
            // In hexadecimal, after a zero field: priming 0x840 = 2112, remainder 0x118 = 280,
            // then the valid frames 0x6BAA8 = 441000 with their upper half in a field of its own.
            EXPECT_EQ(fields,
                      (std::vector<std::string>{"00000000", "00000840", "00000118", "00000000", "0006BAA8",
                                                "00000000", "00000000", "00000000", "00000000", "00000000",
                                                "00000000", "00000000", "00000000"}));
        } else {
            EXPECT_EQ(tags.count("iTunSMPB"), 0u);
        }
        ASSERT_EQ(elst != nullptr, mode != 0) << mode;
        if (elst) {
            // One edit, lasting the valid frames and starting at media time 2112, which skips the
            // priming; 0x10000 is a playback rate of 1.0 in 16.16 fixed point. The duration is in
            // movie time units, here also 44100 per second.
            EXPECT_EQ(be(elst->payload, 4, 4), 1u);
            EXPECT_EQ(be(elst->payload, 8, 4), 441000u);
            EXPECT_EQ(be(elst->payload, 12, 4), 2112u);
            EXPECT_EQ(be(elst->payload, 16, 4), 0x10000u);
            // The track and the movie last as long as the edit.
            EXPECT_EQ(be(file.find("moov/mvhd")->payload, 16, 4), 441000u);
        }
    }
    // Nothing to signal when the encoder reports nothing.
    {
        // Mode 2 would write both kinds of signal, so their absence below comes from the zero
        // packet table info and not from the mode.
        MMTISOBMFFAACSink sink(dir.file("z.m4a"), kLcCookie, 2);
        writePackets(sink, 4, 10, 1024);
        sink.finishWrite({});
    }
    Box file = parseFile(dir.file("z.m4a"));
    EXPECT_EQ(file.find("moov/trak/edts"), nullptr);
    EXPECT_EQ(tagsOf(file).count("iTunSMPB"), 0u);
}

TEST(Mp4Sink, ChaptersAsTextTrackAndList) {
    ScratchFolder dir;
    // The title is 257 bytes long: 254 letters, two bytes of é and the z. The chapter list stores
    // its length in one byte, and a plain cut at 255 would leave half a character.
    std::string longTitle = std::string(254, 'a') + "\xC3\xA9" + "z"; // é straddles byte 255
    AudioFilePacketTableInfo info;
    info.mNumberValidFrames = 441000 * 9;
    info.mPrimingFrames = 2112;
    {
        MMTISOBMFFAACSink sink(dir.file("c.m4a"), kLcCookie, 0);
        sink.setChapters({{"ignored", 1.0}});
        // A second call replaces the chapters of the first. The numbers are durations in seconds,
        // so the second chapter starts at 60.
        sink.setChapters({{"Intro", 60.0}, {longTitle, 30.5}});
        writePackets(sink, 3900, 10, 1024);
        sink.finishWrite(info);
    }
    Box file = parseFile(dir.file("c.m4a"));
    auto tracks = file.child("moov")->all("trak");
    ASSERT_EQ(tracks.size(), 2u);
    // The audio track points to its chapter track by track ID, which is 2 for the text track.
    EXPECT_EQ(hexOf(tracks[0]->find("tref/chap")->payload), "00 00 00 02");
    const Box* text = tracks[1];
    EXPECT_EQ(text->find("mdia/hdlr")->payload.substr(8, 4), "text");
    EXPECT_EQ(mediaTimeScale(text), 44100u);
    const Box* stbl = text->find("mdia/minf/stbl");
    EXPECT_EQ(stbl->child("stsd")->children.at(0).type, "text");
    // The durations are in ticks of 1/44100 s: 60 * 44100 = 2646000 and 30.5 * 44100 = 1345050.
    // The second keeps its full length although the valid audio ends at 90 seconds and the
    // chapters at 90.5.
    EXPECT_EQ(timeToSample(stbl), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 2646000}, {1, 1345050}}));
    // The second sample holds the whole title and the UTF-8 encoding atom.
    const std::string& sizes = stbl->child("stsz")->payload;
    // The stsz sizes start at payload offset 12, so the second is at 16. It should be 2 length
    // bytes, 257 title bytes and a 12-byte atom, 271 in all.
    uint64_t secondSize = be(sizes, 16, 4);
    EXPECT_EQ(secondSize, 2 + longTitle.size() + 12);
    // Both text samples sit in one chunk, so the second begins where the first one ends.
    uint64_t offset = be(stbl->child("stco")->payload, 8, 4) + be(sizes, 12, 4);
    std::string sample = file.bytes.substr(size_t(offset), size_t(secondSize));
    EXPECT_EQ(be(sample, 0, 2), longTitle.size());
    EXPECT_EQ(sample.substr(2, longTitle.size()), longTitle);
    EXPECT_EQ(hexOf(sample.substr(2 + longTitle.size())), "00 00 00 0C 65 6E 63 64 00 00 01 00");

    const Box* udta = file.find("moov/udta");
    ASSERT_EQ(udta->children.size(), 2u);
    EXPECT_EQ(udta->children[0].type, "meta");
    const Box& chpl = udta->children[1];
    EXPECT_EQ(chpl.type, "chpl");
    // 17 bytes precede the first entry, box header included. Each entry adds an 8-byte start time,
    // a length byte and the title, here 5 and 254 bytes.
    EXPECT_EQ(chpl.bytes.size(), 17 + 2 * 9 + 5 + 254u);
    // Start times count units of 100 ns and include the priming: 2112 / 44100 s is 478911.56
    // units, cut to 478911. The second chapter adds 60 s, or 600000000 units.
    EXPECT_EQ(be(chpl.bytes, 17, 8), 478911u);
    EXPECT_EQ(be(chpl.bytes, 17 + 8 + 1 + 5, 8), 600478911u);
    EXPECT_EQ(uint8_t(chpl.bytes[17 + 8 + 1 + 5 + 8]), 254);
    auto chapters = parseChapterList(udta->payload);
    ASSERT_EQ(chapters.size(), 2u);
    EXPECT_EQ(chapters[0].first, "Intro");
    // Cutting the start time to whole units loses less than 1e-7 s, which is why the tolerance has
    // that size.
    EXPECT_NEAR(chapters[1].second, 60.0 + 2112 / 44100.0, 1e-7);
    EXPECT_EQ(chapters[1].first, std::string(254, 'a'));

    // Without chapters: one track, and 'udta' holds only 'meta'.
    {
        MMTISOBMFFAACSink sink(dir.file("n.m4a"), kLcCookie, 0);
        writePackets(sink, 3, 10, 1024);
        sink.finishWrite(info);
    }
    Box plain = parseFile(dir.file("n.m4a"));
    EXPECT_EQ(plain.child("moov")->all("trak").size(), 1u);
    EXPECT_EQ(plain.find("moov/trak/tref"), nullptr);
    ASSERT_EQ(plain.find("moov/udta")->children.size(), 1u);
    EXPECT_EQ(plain.find("moov/udta")->children[0].type, "meta");
}

TEST(Mp4Sink, TagsAndArtworkReadBack) {
    ScratchFolder dir;
    std::string png = std::string("\x89PNG", 4) + "one";
    std::string jpeg = std::string("\xFF\xD8\xFF\xE1", 4) + "two";
    {
        MMTISOBMFFAACSink sink(dir.file("t.m4a"), kLcCookie, 0);
        // Keys are case-sensitive in the sink: the second "title" overwrites the first, while
        // "Title" is kept as a separate tag.
        sink.setTag("title", "first");
        sink.setTag("title", "second");
        sink.setTag("Title", "other case");
        sink.setTag("track number", "3/12");
        sink.setTag("My Key", "mine");
        sink.addArtwork(png);
        sink.addArtwork(jpeg);
        writePackets(sink, 3, 10, 1024);
        sink.finishWrite({});
        // Tags set after finishWrite are dropped without an error, as the count of "artist" below
        // shows.
        sink.setTag("artist", "too late");
        EXPECT_EQ(sink.tags().at("Title"), "other case");
        EXPECT_EQ(sink.tags().count("artist"), 0u);
    }
    Box file = parseFile(dir.file("t.m4a"));
    auto items = parseUserDataItems(udtaPayload(file));
    std::vector<std::pair<std::string, uint8_t>> covers;
    for (const auto& item : items)
        if (item.atom == fourccOf("covr")) covers.emplace_back(item.value, item.dataType);
    EXPECT_EQ(covers, (std::vector<std::pair<std::string, uint8_t>>{{png, 14}, {jpeg, 0}}));
    // "Title" and "title" are two items of one atom; in key order "Title"
    // comes first and is the one the reader keeps.
    TagMap tags = itemsToTagMap(items);
    // The reader's map has one value per key, so of the two pictures the first one added, the PNG,
    // stands under "COVER ART".
    EXPECT_EQ(
        tags,
        (TagMap{{"title", "other case"}, {"track number", "3/12"}, {"My Key", "mine"}, {"COVER ART", png}}));
}

TEST(Mp4Sink, AlacTracks) {
    ScratchFolder dir;
    std::vector<uint8_t> bare = alacConfig();
    // A 12-byte frma atom, then an alac atom of 36 bytes: 8 of header, 4 of version and flags and
    // the 24 of the configuration appended next.
    std::vector<uint8_t> wrapped{0, 0, 0, 12, 'f', 'r', 'm', 'a', 'a', 'l', 'a', 'c',
                                 0, 0, 0, 36, 'a', 'l', 'a', 'c', 0,   0,   0,   0};
    wrapped.insert(wrapped.end(), bare.begin(), bare.end());
    // A channel layout atom after the configuration is read past.
    std::vector<uint8_t> withLayout = bare;
    const uint8_t layout[] = {0, 0,    0, 24, 'c', 'h', 'a', 'n', 0, 0, 0, 0,
                              0, 0x65, 0, 2,  0,   0,   0,   0,   0, 0, 0, 0};
    withLayout.insert(withLayout.end(), std::begin(layout), std::end(layout));
    std::vector<std::string> files;
    for (const auto& cookie : {bare, wrapped, withLayout}) {
        std::string path = dir.file("a" + std::to_string(files.size()) + ".m4a");
        {
            MMTISOBMFFALACSink sink(path, cookie);
            EXPECT_EQ(sink.gaplessFlags(), 0u);
            sink.setTag("title", "x");
            writePackets(sink, 4, 300, 4096);
            AudioFilePacketTableInfo info;
            // Four packets hold 16384 frames, so 384 of them are padding. ALAC files carry no
            // gapless signal, and the checks below expect no edit list, no iTunSMPB tag and full
            // 4096-frame durations even so.
            info.mNumberValidFrames = 16000;
            info.mPrimingFrames = 0;
            sink.finishWrite(info);
        }
        auto bytes = readBytes(path);
        files.emplace_back(bytes.begin(), bytes.end());
    }
    // Equal bytes for the whole file show that each cookie form is reduced to the same 24-byte
    // configuration before anything is written.
    EXPECT_EQ(files[0], files[1]);
    EXPECT_EQ(files[0], files[2]);
    Box file = parseFile(dir.file("a0.m4a"));
    const Box* entry = sampleEntry(file);
    EXPECT_EQ(entry->type, "alac");
    EXPECT_EQ(be(entry->payload, 16, 2), 2u);
    EXPECT_EQ(be(entry->payload, 18, 2), 16u);
    EXPECT_EQ(be(entry->payload, 24, 4), 44100u << 16);
    ASSERT_NE(entry->child("alac"), nullptr);
    // The first four payload bytes are version and flags; the bare configuration follows
    // unchanged.
    EXPECT_EQ(entry->child("alac")->payload.substr(4), std::string(bare.begin(), bare.end()));
    const Box* stbl = file.find("moov/trak/mdia/minf/stbl");
    EXPECT_EQ(stbl->child("sbgp"), nullptr);
    EXPECT_EQ(stbl->child("sgpd"), nullptr);
    EXPECT_EQ(file.find("moov/trak/edts"), nullptr);
    EXPECT_EQ(tagsOf(file), (TagMap{{"title", "x"}}));
    EXPECT_EQ(timeToSample(stbl), (std::vector<std::pair<uint32_t, uint32_t>>{{4, 4096}}));

    // Rates above 16 bits keep their configuration; the entry's field reads 0.
    {
        MMTISOBMFFALACSink sink(dir.file("h.m4a"), alacConfig(96000));
        writePackets(sink, 1, 10, 4096);
        sink.finishWrite({});
    }
    Box high = parseFile(dir.file("h.m4a"));
    // The media header has a 32-bit time scale, so it still gives the true rate where the 16-bit
    // part of the sample entry cannot.
    EXPECT_EQ(mediaTimeScale(audioTrack(high)), 96000u);
    EXPECT_EQ(be(sampleEntry(high)->payload, 24, 4), 0u);

    // Short cookies are refused before the file exists.
    for (size_t size : {0, 23}) {
        std::vector<uint8_t> cookie(bare.begin(), bare.begin() + long(size));
        std::string path = dir.file("short.m4a");
        EXPECT_EQ(errorOf([&] { MMTISOBMFFALACSink sink(path, cookie); }), "ALAC magic cookie too short");
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // 47 bytes in total, but just 23 of them are configuration, so the length has to be checked
    // after the atoms are unwrapped.
    std::vector<uint8_t> shortWrapped(wrapped.begin(), wrapped.end() - 1);
    EXPECT_EQ(errorOf([&] { MMTISOBMFFALACSink sink(dir.file("w.m4a"), shortWrapped); }),
              "ALAC magic cookie too short");
}

TEST(Mp4Sink, BadAacCookieFailsBeforeTheFileExists) {
    ScratchFolder dir;
    std::string path = dir.file("bad.m4a");
    EXPECT_EQ(errorOf([&] {
                  // An ES descriptor whose single content byte leaves no room for a decoder
                  // configuration. The parse must throw before the output is opened, or an empty
                  // file would stay behind.
                  MMTISOBMFFAACSink sink(path, {0x03, 0x01, 0x00}, 0);
              }),
              "Magic cookie format is different from expected!!");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Mp4Sink, AlacPacketsOfARealEncoderDecodeBitExact) {
    // ffmpeg's ALAC encoder makes the packets and the configuration (its own
    // M4A file is only the carrier); the sink writes them into a file of its
    // own, which ffmpeg must decode to the input's exact samples.
    ScratchFolder dir;
    // Commands run inside the scratch folder, so they can use bare file names. sox and ffmpeg must
    // be on the path; otherwise the status is not 0 and the assertion ends the test.
    auto run = [&](const std::string& command) {
        return std::system(("cd '" + fs::path(dir.file("")).string() + "' && " + command).c_str());
    };
    ASSERT_EQ(run("sox -n -r 44100 -b 16 -c 2 in.wav synth 3 sine 440 sine 660 && "
                  "ffmpeg -v error -i in.wav -c:a alac -f ipod carrier.m4a"),
              0);
    Box carrier = parseFile(dir.file("carrier.m4a"));
    const Box* stbl = carrier.find("moov/trak/mdia/minf/stbl");
    ASSERT_NE(stbl, nullptr);
    const std::vector<uint8_t> cookie = alacConfigOf(carrier);
    ASSERT_EQ(cookie.size(), 24u);
    {
        MMTISOBMFFALACSink sink(dir.file("ours.m4a"), cookie);
        // Frame counts come from the carrier's table because the last packet is shorter: 3 s are
        // 132300 frames, which at 4096 per packet leaves 1228 for the 33rd.
        for (auto& packet : trackPackets(carrier.bytes, stbl))
            sink.writeSamples(packet.bytes.data(), packet.bytes.size(), packet.frames);
        sink.finishWrite({});
    }
    // With -xerror ffmpeg stops with a failing status on a decoding error, so damaged packets fail
    // here and not just in the comparison.
    ASSERT_EQ(run("ffmpeg -v error -xerror -i ours.m4a -f s16le ours.raw && sox in.wav -t s16 in.raw"), 0);
    auto decoded = readBytes(dir.file("ours.raw"));
    // 44100 frames a second for 3 seconds, at 4 bytes for a 16-bit stereo frame. Padding left at
    // the end would show up as extra bytes.
    EXPECT_EQ(decoded.size(), size_t(44100 * 3 * 4));
    EXPECT_TRUE(decoded == readBytes(dir.file("in.raw")));
}
