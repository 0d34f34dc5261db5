/*
 * Checks the MP4 source against files made on the spot by sox and ffmpeg, so both tools and
 * ffprobe must be on the path. Lossless output is compared with the raw input, lengths with what
 * ffprobe reports. Cases ffmpeg is not asked to write are made by patching box bytes in a string
 * and reading that string through a memory stream. ffmpeg puts the movie box behind the media data
 * unless told otherwise, so resizing boxes in it leaves the chunk offsets right. Decoded frames
 * are 32-bit integers throughout, hence the factors of 4 per channel.
 */
#include "encoders/sources/mp4/mp4_source.h"

#include "encoders/sources/tests/support/memory_stream.h"
#include "encoders/sources/tests/support/mp4_edit.h"
#include "encoders/sources/tests/support/test_files.h"

#include <gtest/gtest.h>

namespace {

// Returns what the command prints, trailing newline included, which is why callers append "\n" to
// the number they compare. If no pipe opens the result is empty and the comparison fails.
std::string shellOut(const ScratchFolder& dir, const std::string& command) {
    std::string line = "cd '" + dir.file("") + "' && " + command;
    std::string out;
    if (FILE* pipe = popen(line.c_str(), "r")) {
        char buffer[256];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

std::string fileText(const std::string& path) {
    auto bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::shared_ptr<IInputStream> memory(const std::string& bytes) {
    return std::make_shared<MemoryStream>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::vector<std::pair<int64_t, int64_t>> segmentsOf(const MMTISOBMFFSource& source) {
    std::vector<std::pair<int64_t, int64_t>> list;
    for (const auto& s : source.segments().segments())
        list.emplace_back(s.start, s.length);
    return list;
}

using mp4edit::be;
using mp4edit::box;

// Version 0 list with 32-bit fields. A media time of -1 is written as 0xFFFFFFFF, the mark of an
// empty edit, and 0x10000 is a rate of 1.0 in 16.16 fixed point.
std::string elst(const std::vector<std::pair<uint32_t, int32_t>>& entries) {
    std::string body = be(0, 4) + be(entries.size(), 4);
    for (auto [duration, mediaTime] : entries)
        body += be(duration, 4) + be(uint32_t(mediaTime), 4) + be(0x10000, 4);
    return box("elst", body);
}

// An empty smpb gives a valid but empty 'ilst'. The chpl argument is a finished box, placed beside
// 'meta' within 'udta' and not inside it.
std::string userDataWith(const std::string& smpb, const std::string& chpl = "") {
    std::string item;
    if (!smpb.empty())
        item = box("----", box("mean", be(0, 4) + "com.apple.iTunes") + box("name", be(0, 4) + "iTunSMPB") +
                               box("data", be(1, 4) + be(0, 4) + smpb));
    std::string hdlr = box("hdlr", be(0, 8) + "mdir" + "appl" + be(0, 8) + be(0, 1));
    return box("udta", box("meta", be(0, 4) + hdlr + box("ilst", item)) + chpl);
}

// A 'chpl' box with chapter starts in seconds.
std::string chpl(const std::vector<std::pair<std::string, double>>& chapters) {
    // Version 1 layout: version and flags, one reserved byte, then a 32-bit count.
    std::string body = be(0x01000000, 4) + be(0, 1) + be(chapters.size(), 4);
    for (const auto& [title, start] : chapters)
        body += be(uint64_t(start * 10000000 + 0.5), 8) + be(title.size(), 1) + title;
    return box("chpl", body);
}

// The same file with the given user data in place of its own.
std::string withUserData(const std::string& file, const std::string& udta) {
    return mp4edit::findPath(file, "moov/udta") ? mp4edit::replace(file, "moov/udta", udta)
                                                : mp4edit::append(file, "moov", udta);
}

} // namespace

TEST(MP4Source, FilesOfFfmpegDecodeToFfprobesLengthAndLosslessToTheirSource) {
    ScratchFolder dir;
    runIn(dir,
          "sox -n -r 44100 -b 16 -c 2 in.wav synth 1.3 sine 440 sine 550 && sox in.wav -t s16 -L in.raw");
    runIn(dir, "ffmpeg -v error -i in.wav -c:a aac aac.m4a && ffmpeg -v error -i in.wav -c:a alac alac.m4a");
    runIn(dir, "ffmpeg -v error -i in.wav -c:a flac -strict -2 -f mp4 flac.mp4");
    runIn(dir, "ffmpeg -v error -i in.wav -c:a libmp3lame -f mp4 mp3.mp4");
    auto raw = readBytes(dir.file("in.raw"));
    std::vector<uint8_t> high;
    // Widens each 16-bit sample into the top half of a little-endian 32-bit one: 0x1234, stored as
    // 34 12, becomes 00 00 34 12. The lossless decoders are expected to deliver exactly this.
    for (size_t i = 0; i + 2 <= raw.size(); i += 2)
        high.insert(high.end(), {0, 0, raw[i], raw[i + 1]});
    for (const char* name : {"aac.m4a", "alac.m4a", "flac.mp4", "mp3.mp4"}) {
        SCOPED_TRACE(name);
        // duration_ts counts in the track's timescale, which ffmpeg sets to the sample rate for
        // audio, so the number is directly a frame count.
        std::string frames = shellOut(dir, std::string("ffprobe -v error -show_entries stream=duration_ts "
                                                       "-of csv=p=0 ") +
                                               name);
        MMTISOBMFFSource source(std::make_shared<SeekableInputStream>(dir.file(name)));
        EXPECT_EQ(std::to_string(source.length()) + "\n", frames);
        auto all = readAllBytes(source);
        EXPECT_EQ(all.size() / source.getSampleFormat().mBytesPerFrame, source.length());
        // Only the two lossless files can match byte for byte; "aac.m4a" also starts with 'a',
        // hence the look at the second letter.
        if (name[0] == 'a' && name[1] == 'l') EXPECT_EQ(all, high);
        if (name[0] == 'f') EXPECT_EQ(all, high);
    }
    MMTISOBMFFSource alac(std::make_shared<SeekableInputStream>(dir.file("alac.m4a")));
    ASSERT_NE(alac.getChannels(), nullptr);
    EXPECT_EQ(*alac.getChannels(), (ChannelLayout{1, 2}));
    MMTISOBMFFSource flac(std::make_shared<SeekableInputStream>(dir.file("flac.mp4")));
    // Null stands for an empty layout: the FLAC file yields no channel order of its own, while the
    // ALAC one yields labels 1 and 2.
    EXPECT_EQ(flac.getChannels(), nullptr);
}

TEST(MP4Source, SeeksLandOnTheirFrameAcrossSegments) {
    ScratchFolder dir;
    std::vector<uint8_t> raw;
    // Every sample holds its own frame number, so a decoded value tells where it came from. Frame
    // 20000 is 0x4E20, stored as 20 4E. The count stays below 32768, so no value turns negative or
    // repeats.
    for (int i = 0; i < 30000; ++i)
        raw.insert(raw.end(), {uint8_t(i), uint8_t(i >> 8 & 0x7F)});
    writeBytes(dir.file("in.raw"), raw);
    runIn(dir, "ffmpeg -v error -f s16le -ar 8000 -ac 1 -i in.raw -c:a alac in.m4a");
    std::string file = fileText(dir.file("in.m4a"));
    // Two segments: frames 20000 to 24999, then 1000 to 2999.
    uint32_t scale = mp4edit::get32(file, mp4edit::findPath(file, "moov/mvhd")->back() + 20);
    // Edit durations are in movie time but media times are in track time, here 8000 per second.
    // With a movie timescale of 1000, 5000 frames are written as 625 and 2000 as 250, and both
    // convert back without a remainder.
    file = mp4edit::replace(
        file, "moov/trak/edts/elst",
        elst({{uint32_t(5000 * scale / 8000), 20000}, {uint32_t(2000 * scale / 8000), 1000}}));
    MMTISOBMFFSource source(memory(file));
    EXPECT_EQ(segmentsOf(source), (std::vector<std::pair<int64_t, int64_t>>{{20000, 5000}, {1000, 2000}}));
    auto all = readAllBytes(source);
    ASSERT_EQ(all.size(), 7000u * 4);
    EXPECT_EQ(le32(all, 0) >> 16, 20000u);
    // Frames 4999 and 5000 lie on either side of the join, so a frame lost or repeated between
    // segments shows here.
    EXPECT_EQ(le32(all, 4 * 4999) >> 16, 24999u);
    EXPECT_EQ(le32(all, 4 * 5000) >> 16, 1000u);
    // Positions count along the joined segments: 6000 is 1000 frames into the second one, which
    // starts at media frame 1000, so the value read is 2000.
    source.seekTo(6000);
    int32_t sample = 0;
    ASSERT_EQ(source.readSamples(&sample, 1), 1u);
    EXPECT_EQ(uint32_t(sample) >> 16, 2000u);
    // Seeking to the very end is allowed and simply leaves nothing to read.
    source.seekTo(7000);
    EXPECT_EQ(source.readSamples(&sample, 1), 0u);
}

TEST(MP4Source, GaplessInformationFromEditsTagAndChapters) {
    ScratchFolder dir;
    runIn(dir,
          "sox -n -r 44100 -b 16 -c 1 in.wav synth 1 sine 440 && ffmpeg -v error -i in.wav -c:a alac in.m4a");
    // Renaming 'edts' to 'free' hides the edit list without changing any box size, and lets a
    // later case rename it back.
    const std::string base = mp4edit::rename(fileText(dir.file("in.m4a")), "moov/trak/edts", "free");
    const std::string smpb = " 00000000 00000840 000001CA 00000000003F2E36";

    // No edit list: the tag gives the segment.
    MMTISOBMFFSource tagged(memory(withUserData(base, userDataWith(smpb))));
    // The tag's fields are hexadecimal: 0x840 is 2112 frames to skip and 0x3F2E36 is 4140598
    // frames to play. The length is taken as given, although the media holds only 44100 frames.
    EXPECT_EQ(segmentsOf(tagged), (std::vector<std::pair<int64_t, int64_t>>{{2112, 4140598}}));

    // An empty edit in front is a pause, not a segment starting at -1.
    std::string edits = mp4edit::rename(base, "moov/trak/free", "edts");
    uint32_t scale = mp4edit::get32(edits, mp4edit::findPath(edits, "moov/mvhd")->back() + 20);
    // The empty edit lasts one second of movie time. The second edit is 10 seconds, or 441000
    // frames; the product is formed in 64 bits because it passes 32 bits once the scale exceeds
    // 9739.
    edits = mp4edit::replace(edits, "moov/trak/edts/elst",
                             elst({{scale, -1}, {uint32_t(uint64_t(441000) * scale / 44100), 2112}}));
    MMTISOBMFFSource paused(memory(edits));
    EXPECT_EQ(segmentsOf(paused), (std::vector<std::pair<int64_t, int64_t>>{{2112, 441000}}));

    // Nothing at all: the whole media.
    MMTISOBMFFSource plain(memory(withUserData(base, userDataWith(""))));
    EXPECT_EQ(segmentsOf(plain), (std::vector<std::pair<int64_t, int64_t>>{{0, 44100}}));

    // A 'chpl' list starting at 0.5 s on a track timed at 48000 for a 44100 Hz
    // stream: the start is half a second of the stream, scaled once.
    std::string timed = base;
    // In a version 0 'mdhd' the timescale is 20 bytes from the box start and the duration 24.
    // Setting both to 48000 keeps the track at one second.
    size_t mdhd = mp4edit::findPath(timed, "moov/trak/mdia/mdhd")->back();
    mp4edit::set32(&timed, mdhd + 20, 48000);
    mp4edit::set32(&timed, mdhd + 24, 48000);
    std::string chaptered = withUserData(timed, userDataWith("", chpl({{"A", 0.5}, {"B", 0.75}})));
    MMTISOBMFFSource chapters(memory(chaptered));
    ASSERT_EQ(segmentsOf(chapters).size(), 1u);
    // 0.5 s at 44100 Hz is 22050. Scaling that again by 44100/48000 would give about 20258.
    EXPECT_EQ(segmentsOf(chapters)[0].first, 22050);
    EXPECT_EQ(segmentsOf(chapters)[0].second, 22050);
    ASSERT_EQ(chapters.getChapters().size(), 2u);
    EXPECT_EQ(chapters.getChapters()[0].first, "A");
    // A chapter's second member is its length in seconds, not its start: A runs from 0.5 to 0.75
    // and B from there to the end at 1.0.
    EXPECT_NEAR(chapters.getChapters()[0].second, 0.25, 1e-9);
    EXPECT_NEAR(chapters.getChapters()[1].second, 0.25, 1e-9);
    auto all = readAllBytes(chapters);
    EXPECT_EQ(all.size(), 22050u * 4);
}

TEST(MP4Source, TrackTimedAtHalfTheDecodedRateHasItsSegmentsDoubled) {
    ScratchFolder dir;
    runIn(dir,
          "ffmpeg -v error -f lavfi -i 'sine=frequency=440:sample_rate=22050' -t 1 -ac 2 -c:a aac in.m4a");
    // Asked of the untouched file, before the patch below changes the rate that the configuration
    // signals.
    const std::string frames =
        shellOut(dir, "ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 in.m4a");
    // The esds replaced by one whose configuration signals the extension at
    // 44100 Hz over the LC packets at 22050 Hz.
    std::string file = fileText(dir.file("in.m4a"));
    const auto parents = *mp4edit::findPath(file, "moov/trak/mdia/minf/stbl/stsd");
    // The search finds the type code; the box starts 4 bytes earlier, at its size field.
    const size_t entry = file.find("mp4a", parents.back()) - 4;
    const size_t esds = file.find("esds", entry) - 4;
    // The explicit length of 29 is needed because the literal contains zero bytes, at the first of
    // which a plain conversion would stop.
    const std::string replacement =
        box("esds", be(0, 4) + std::string("\x03\x1B\0\0\0\x04\x13\x40\x15\0\0\0\0\0\0\0\0\0\0\0"
                                           "\x05\x04\x2B\x92\x08\x00\x06\x01\x02",
                                           29));
    // Signed, since the new box may be smaller than the old one. Every enclosing box must change
    // by the same amount, and the sample entry is adjusted separately because the path ends at
    // 'stsd'. All these offsets lie before the esds, so they stay valid after the replacement.
    const int64_t delta = int64_t(replacement.size()) - int64_t(mp4edit::get32(file, esds));
    file.replace(esds, mp4edit::get32(file, esds), replacement);
    for (size_t at : parents)
        mp4edit::set32(&file, at, uint32_t(int64_t(mp4edit::get32(file, at)) + delta));
    mp4edit::set32(&file, entry, uint32_t(int64_t(mp4edit::get32(file, entry)) + delta));

    MMTISOBMFFSource source(memory(file));
    EXPECT_EQ(source.getSampleFormat().mSampleRate, 44100);
    // Each packet frame at 22050 Hz becomes two decoded ones, so half the length must equal the
    // track's own count.
    EXPECT_EQ(std::to_string(source.length() / 2) + "\n", frames);
    EXPECT_EQ(readAllBytes(source).size(), source.length() * 8);
}

TEST(MP4Source, ChaptersOfFfmpegsChapterTrack) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 44100 -b 16 -c 2 in.wav synth 3.3 sine 440");
    runIn(dir, "printf ';FFMETADATA1\\n[CHAPTER]\\nTIMEBASE=1/1000\\nSTART=0\\nEND=1000\\ntitle=One\\n"
               "[CHAPTER]\\nTIMEBASE=1/1000\\nSTART=1000\\nEND=3300\\ntitle=Two\\n' > ch.txt");
    // The sound comes from the first input and the chapters from the second, whose times are in
    // milliseconds: 1000 to 3300 gives the 2.3 s expected for the second chapter.
    runIn(dir,
          "ffmpeg -v error -i in.wav -i ch.txt -map 0 -map_chapters 1 -metadata artist=A -c:a alac ch.m4a");
    MMTISOBMFFSource source(std::make_shared<SeekableInputStream>(dir.file("ch.m4a")));
    ASSERT_EQ(source.getChapters().size(), 2u);
    EXPECT_EQ(source.getChapters()[0].first, "One");
    EXPECT_NEAR(source.getChapters()[0].second, 1.0, 1e-3);
    EXPECT_EQ(source.getChapters()[1].first, "Two");
    EXPECT_NEAR(source.getChapters()[1].second, 2.3, 1e-3);
    EXPECT_EQ(source.getTags().at("artist"), "A");
}

TEST(MP4Source, RefusalsLeaveTheStreamWhereItWas) {
    ScratchFolder dir;
    runIn(
        dir,
        "sox -n -r 44100 -b 16 -c 1 in.wav synth 0.2 sine 440 && ffmpeg -v error -i in.wav -c:a alac in.m4a");
    runIn(dir, "ffmpeg -v error -i in.wav -c:a flac -strict -2 -f mp4 flac.mp4");
    const std::string alac = fileText(dir.file("in.m4a"));
    const std::string flac = fileText(dir.file("flac.mp4"));
    auto refusal = [](const std::string& bytes) {
        auto stream = memory(bytes);
        // Position 7 is neither the start nor a likely place for parsing to stop, so finding it
        // again shows a real restore. It also means the constructor must read from the file's
        // start, not from where the stream stands.
        stream->seek(7, SEEK_SET);
        std::string error = errorOf([&] { MMTISOBMFFSource source(stream); });
        EXPECT_EQ(stream->tell(), 7) << error;
        return error;
    };
    EXPECT_EQ(refusal(mp4edit::rename(alac, "ftyp", "free")), "Not an MP4 file");
    EXPECT_EQ(refusal("abc"), "Not an MP4 file");

    // The handler of the only track says text: no audio track.
    std::string text = alac;
    // The handler type follows the 8-byte box header, version and flags, and a 4-byte field, hence
    // 16.
    text.replace(mp4edit::findPath(text, "moov/trak/mdia/hdlr")->back() + 16, 4, "text");
    EXPECT_EQ(refusal(text), "audio track not found");

    // Entry names compare exactly.
    std::string lower = flac;
    lower.replace(lower.find("fLaC", mp4edit::findPath(lower, "moov/trak/mdia/minf/stbl/stsd")->back()), 4,
                  "flac");
    EXPECT_EQ(refusal(lower), "unsupported codec");

    // An ALAC configuration with frame length 0.
    std::string zeroFrames = alac;
    size_t entry =
        zeroFrames.find("alac", mp4edit::findPath(zeroFrames, "moov/trak/mdia/minf/stbl/stsd")->back());
    // The sample entry and the configuration box inside it share the type 'alac', so a second
    // search is needed. From that type code, 4 bytes of type and 4 of version and flags lead to
    // the frame length.
    size_t config = zeroFrames.find("alac", entry + 4);
    mp4edit::set32(&zeroFrames, config + 8, 0);
    EXPECT_EQ(refusal(zeroFrames), "Malformed ALAC magic cookie");

    // A dfLa box of 2 bytes, shorter than its own version and flags; the
    // sample entry and the boxes around it shrink with it.
    std::string shortConfig = flac;
    const auto parents = *mp4edit::findPath(shortConfig, "moov/trak/mdia/minf/stbl/stsd");
    const size_t sampleEntry = shortConfig.find("fLaC", parents.back()) - 4;
    const size_t dfla = shortConfig.find("dfLa") - 4;
    // The new box is 10 bytes, an 8-byte header and 2 of payload. An old box of 50 bytes would
    // thus take 40 off each enclosing size.
    const uint32_t removed = mp4edit::get32(shortConfig, dfla) - 10;
    shortConfig.replace(dfla, mp4edit::get32(shortConfig, dfla), mp4edit::box("dfLa", "\1\2"));
    for (size_t at : parents)
        mp4edit::set32(&shortConfig, at, mp4edit::get32(shortConfig, at) - removed);
    mp4edit::set32(&shortConfig, sampleEntry, mp4edit::get32(shortConfig, sampleEntry) - removed);
    EXPECT_EQ(refusal(shortConfig), "unsupported codec");
}
