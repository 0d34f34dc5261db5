// Cue sheets: the parser's tokens, commands, segments and errors, and the
// track sources built over real WAV and FLAC files.
#include "encoders/sources/cue_sheet.h"

#include "encoders/frontend/inputs/input_factory.h"
#include "encoders/sources/strutil.h"
#include "support/test_files.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Parses cue text from strings and checks the result at two levels. The parser tests compare error
// messages, fields and segments, whose bounds count cue frames of 1/75 second. The track tests
// write audio into a scratch folder, build sources with applyTrackTags and compare lengths, tags
// and samples. Most of that audio is a ramp, so one sample value tells which position of the file
// a track starts at. Building goes through the shared input factory, which the fixture resets
// after each test.
CueSheet parse(const std::string& text) {
    CueSheet sheet;
    std::istringstream stream(text);
    sheet.parseCommand(stream);
    return sheet;
}

std::string parseError(const std::string& text) {
    return errorOf([&] { parse(text); });
}

// Marks a segment that runs to the end of its file, since the sheet alone does not tell how long
// the file is.
constexpr uint32_t kOpen = CueSegment::kOpenEnd;

// (file, index, begin, end) of every segment of a track.
std::vector<std::tuple<std::string, uint32_t, uint32_t, uint32_t>> segmentsOf(const CueTrack& track) {
    std::vector<std::tuple<std::string, uint32_t, uint32_t, uint32_t>> list;
    for (const auto& s : track.segments)
        list.emplace_back(s.file, s.index, s.begin, s.end);
    return list;
}

// A mono 16-bit WAV whose sample i is i modulo 30011, so a frame's value
// tells its position.
void writeRampWav(const std::string& path, uint32_t rate, uint32_t frames) {
    std::vector<uint8_t> b;
    // Writes the lowest byte first by shifting, as WAV requires, whatever the byte order of the
    // host.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts what follows its own field: 4 bytes for WAVE, 24 for the fmt chunk and
    // 8 for the data header make 36, plus two bytes per frame.
    u32(36 + frames * 2);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The fmt chunk in order: its size 16, format 1 for PCM, one channel, sample rate, bytes per
    // second, bytes per frame, bits per sample.
    u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    u32(frames * 2);
    // Keeping the values below 30011 means they fit a signed 16-bit sample and are never negative.
    // Positions 30011 apart share a value, which is why expectations further on are written modulo
    // 30011.
    for (uint32_t i = 0; i < frames; ++i)
        u16(uint16_t(i % 30011));
    writeBytes(path, b);
}

// Up to count frames of a mono ramp track from its start, as 16-bit values
// (readers may hand them over in the high half of 32-bit containers).
std::vector<int> rampValues(ISeekableSource& source, size_t count) {
    source.seekTo(0);
    const auto& format = source.getSampleFormat();
    std::vector<uint8_t> bytes(count * format.mBytesPerFrame);
    size_t got = 0;
    // A read may return fewer frames than asked, for instance at the border between joined parts,
    // so it is repeated until count is reached or a read gives zero.
    while (got < count) {
        size_t n = source.readSamples(bytes.data() + got * format.mBytesPerFrame, count - got);
        if (n == 0) break;
        got += n;
    }
    std::vector<int> values;
    for (size_t i = 0; i < got; ++i) {
        const uint8_t* p = bytes.data() + i * format.mBytesPerFrame;
        // In a 4-byte container the sample sits in the two upper bytes, p[2] and p[3]; otherwise
        // it is the first two. The cast to int16_t restores the sign. This takes one channel per
        // frame for granted.
        values.push_back(format.mBytesPerFrame == 4 ? int16_t(p[2] | p[3] << 8) : int16_t(p[0] | p[1] << 8));
    }
    return values;
}

// Ramp values are never negative, so -1 for an empty track cannot be mistaken for a sample.
int firstRampValue(ISeekableSource& source) {
    auto values = rampValues(source, 1);
    return values.empty() ? -1 : values[0];
}

// The tracks are handed out as seekable sources, so tags need a cast to the tag interface. Casting
// to a reference throws std::bad_cast when a track does not offer it, where a pointer cast would
// give null.
const TagMap& tagsOf(const std::shared_ptr<ISeekableSource>& source) {
    return dynamic_cast<const ITagParser&>(*source).getTags();
}

class CueTracks : public ::testing::Test {
protected:
    // The factory is one instance for the whole test program, so it is reset between tests.
    // TearDown runs before the fixture's members are destroyed, so dir still exists at that point.
    void TearDown() override { InputSourceFactory::instance().reset(); }
    ScratchFolder dir;
};

} // namespace

TEST(CueParser, Errors) {
    // Errors tied to a command carry its line, with blank lines counted, and a runaway string is
    // reported where it begins. Errors about the structure name the track instead. Seconds end at
    // 59 and frames at 74. At 4500 frames a minute, 954437 minutes give 4294966500, which still
    // fits 32 bits, and 954438 do not. A gap conflict names two tracks because the gap lies
    // between them; for the first track the other one is 0.
    const std::pair<const char*, const char*> cases[] = {
        {"TITLE Two Words\n", "cuesheet: wrong num args for TITLE command at line 1"},
        {"\nPERFORMER \"\"\n", "cuesheet: wrong num args for PERFORMER command at line 2"},
        {"TITLE \"broken\nFILE x WAVE\n", "cuesheet: runaway string at line 1"},
        {"FILE a WAVE\nTRACK 1 AUDIO\nINDEX 01 00:00:00\nTRACK 2 AUDIO\n",
         "cuesheet: INDEX01 not found on track 2"},
        {"TRACK x AUDIO\n", "cuesheet: Invalid TRACK number at line 1"},
        {"FILE a WAVE\nINDEX 01 00:00:00\n", "cuesheet: INDEX command before TRACK at line 2"},
        {"TRACK 1 AUDIO\nINDEX 01 00:00:00\n", "cuesheet: INDEX command before FILE at line 2"},
        {"FILE a WAVE\nTRACK 1 AUDIO\nINDEX x 00:00:00\n", "cuesheet: Invalid INDEX number at line 3"},
        {"FILE a WAVE\nTRACK 1 AUDIO\nINDEX 01 00:60:00\n", "cuesheet: Invalid INDEX time format at line 3"},
        {"FILE a WAVE\nTRACK 1 AUDIO\nINDEX 01 00:00:75\n", "cuesheet: Invalid INDEX time format at line 3"},
        {"FILE a WAVE\nTRACK 1 AUDIO\nINDEX 01 00:00", "cuesheet: Invalid INDEX time format at line 3"},
        // Minutes have no limit, but the position must fit 32 bits.
        {"FILE a WAVE\nTRACK 1 AUDIO\nINDEX 01 954438:00:00\n",
         "cuesheet: Invalid INDEX time format at line 3"},
        {"FILE a WAVE\nTRACK 1 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:00:00\n",
         "cuesheet: INDEX time must be in ascending order at line 4"},
        {"PREGAP 00:02:00\n", "cuesheet: PREGAP command before TRACK at line 1"},
        {"TRACK 1 AUDIO\nPOSTGAP 2\n", "cuesheet: Invalid POSTGAP time format at line 2"},
        {"FILE a WAVE\nTRACK 1 AUDIO\nINDEX 01 00:00:00\nTRACK 2 AUDIO\nPREGAP 00:01:00\nINDEX 00 00:05:00\n",
         "cuesheet: conflicting use of INDEX00 or PREGAP found on track 1-2"},
        {"FILE a WAVE\nTRACK 1 AUDIO\nPREGAP 00:01:00\nINDEX 01 00:00:00\nPREGAP 00:02:00\n",
         "cuesheet: conflicting use of INDEX00 or PREGAP found on track 0-1"},
        {"FILE a WAVE\nTRACK 1 AUDIO\nINDEX 02 00:00:00\nINDEX 01 00:01:00\n",
         "cuesheet: INDEX must be in strictly ascending order: track 1"},
        // A data track makes no track: its index lands on the audio track.
        {"FILE a WAVE\nTRACK 1 AUDIO\nINDEX 01 00:00:00\nTRACK 2 MODE1/2352\nINDEX 01 00:10:00\n",
         "cuesheet: INDEX must be in strictly ascending order: track 1"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(parseError(text), message) << text;
}

TEST(CueParser, TokensAndFields) {
    // The text covers the token rules: CRLF line ends are dropped, a doubled quote inside quotes
    // stands for one quote, quoted and bare pieces that touch form one token, and a last line
    // without a newline still counts.
    CueSheet sheet = parse("REM GENRE Rock\r\n"
                           "REM DATE 1999\r\n"
                           "REM REPLAYGAIN_ALBUM_GAIN -6.20 dB\r\n"
                           "REM COMMENT \"\"\r\n"
                           "title \"lower case is no command\"\r\n"
                           "CATALOG 0123456789012\r\n"
                           "PERFORMER \"Say \"\"Hi\"\"\"\r\n"
                           "FILE \"my file\".wav WAVE\r\n"
                           "  TRACK 01 AUDIO\r\n"
                           "    TITLE \"One\"\r\n"
                           "    FLAGS DCP\r\n"
                           "    INDEX 01 00:00:00");
    // REM GENRE and REM DATE are stored without the REM. The replay gain line, the empty comment
    // and the lower-case title leave no entry and raise no error.
    std::map<std::string, std::string> disc{
        {"CATALOG", "0123456789012"}, {"DATE", "1999"}, {"GENRE", "Rock"}, {"PERFORMER", "Say \"Hi\""}};
    EXPECT_EQ(sheet.discFields(), disc);
    ASSERT_EQ(sheet.tracks().size(), 1u);
    EXPECT_EQ(sheet.tracks()[0].fields, (std::map<std::string, std::string>{{"TITLE", "One"}}));
    EXPECT_EQ(sheet.tracks()[0].segments[0].file, "my file.wav");
    // A sheet without tracks is accepted as empty.
    EXPECT_TRUE(parse("REM only a comment\n").tracks().empty());
}

// Times are minutes, seconds and frames at 75 a second: 00:32:10 is 32 * 75 + 10 = 2410 and
// 05:00:00 is 22500. Audio before the first track's INDEX 01 becomes a track 0 of its own. A later
// INDEX 00 starts no track; track 1 runs on through it up to INDEX 01 of track 2.
TEST(CueParser, HiddenTrackAndPregapsEndThePreviousTrack) {
    CueSheet sheet = parse("FILE a.wav WAVE\n"
                           "TRACK 01 AUDIO\n"
                           "INDEX 00 00:00:00\n"
                           "INDEX 01 00:32:10\n"
                           "TRACK 02 AUDIO\n"
                           "INDEX 00 04:58:00\n"
                           "INDEX 01 05:00:00\n"
                           "TRACK 03 AUDIO\n"
                           "INDEX 01 06:00:00\n"
                           "INDEX 02 06:10:00\n"
                           "POSTGAP 00:02:00\n");
    const auto& tracks = sheet.tracks();
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_EQ(tracks[0].number, 0);
    EXPECT_EQ(tracks[0].fields.at("title"), "(HTOA)");
    // decltype names the list type without running the call, so that the braces can build the
    // expected value.
    EXPECT_EQ(segmentsOf(tracks[0]), (decltype(segmentsOf(tracks[0])){{"a.wav", 1, 0, 2410}}));
    EXPECT_EQ(segmentsOf(tracks[1]), (decltype(segmentsOf(tracks[1])){{"a.wav", 1, 2410, 22500}}));
    EXPECT_EQ(segmentsOf(tracks[2]), (decltype(segmentsOf(tracks[2])){{"a.wav", 1, 22500, 27000}}));
    // Index 2 merges into the stretch of index 1; the postgap follows it.
    EXPECT_EQ(segmentsOf(tracks[3]),
              (decltype(segmentsOf(tracks[3])){{"a.wav", 1, 27000, kOpen},
                                               {"__GAP__", CueSegment::kPostgap, 0, 150}}));
}

// A pregap belongs to the end of the track before it, except for the first track. In PREGAP
// 00:00:30 the last field is frames, so track 3's gap is 30 cue frames long and closes track 2.
// The 675 is 9 * 75.
TEST(CueParser, OneFilePerTrack) {
    CueSheet sheet = parse("FILE one.wav WAVE\n"
                           "TRACK 01 AUDIO\n"
                           "PREGAP 00:01:00\n"
                           "INDEX 01 00:00:00\n"
                           "FILE two.wav WAVE\n"
                           "TRACK 02 AUDIO\n"
                           "INDEX 00 00:00:00\n"
                           "INDEX 01 00:02:00\n"
                           "TRACK 03 AUDIO\n"
                           "PREGAP 00:00:30\n"
                           "INDEX 01 00:09:00\n");
    const auto& tracks = sheet.tracks();
    ASSERT_EQ(tracks.size(), 3u);
    // The first track's PREGAP is silence in front of it; its file runs to
    // the end, then the stretch before track 2's INDEX 01 in the next file
    // follows.
    EXPECT_EQ(segmentsOf(tracks[0]),
              (decltype(segmentsOf(tracks[0])){{"__GAP__", CueSegment::kLeadingPregap, 0, 75},
                                               {"one.wav", 1, 0, kOpen},
                                               {"two.wav", CueSegment::kPregap, 0, 150}}));
    // Track 2 starts at its INDEX 01, 2 * 75 = 150, because the stretch before that already went
    // to track 1.
    EXPECT_EQ(segmentsOf(tracks[1]), (decltype(segmentsOf(tracks[1])){
                                         {"two.wav", 1, 150, 675}, {"__GAP__", CueSegment::kPregap, 0, 30}}));
    EXPECT_EQ(segmentsOf(tracks[2]), (decltype(segmentsOf(tracks[2])){{"two.wav", 1, 675, kOpen}}));
}

// Backslashes count as separators, "." is dropped and ".." removes the folder before it, so
// "..\other" leaves /music/cd/ for /music/other/. An absolute name ignores the folder.
TEST(CueParser, JoinPath) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/music/cd/", "a.wav", "/music/cd/a.wav"},
        {"/music/cd/", "sub\\a.wav", "/music/cd/sub/a.wav"},
        {"/music/cd/", "..\\other\\.\\a.wav", "/music/other/a.wav"},
        {"/music/cd/", "/abs/a.wav", "/abs/a.wav"},
    };
    for (const auto& [folder, name, expected] : cases)
        EXPECT_EQ(joinCuePath(folder, name), expected) << name;
}

TEST_F(CueTracks, CueFramesBecomeSampleFrames) {
    writeRampWav(dir.file("cd.wav"), 44100, 44100 * 181);
    CueSheet sheet = parse("FILE cd.wav WAVE\nTRACK 01 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n"
                           "TRACK 02 AUDIO\nINDEX 01 03:00:00\n");
    // Naming track 1 leaves out the hidden track that the two seconds before INDEX 01 create.
    auto tracks = sheet.applyTrackTags(false, dir.file(""), {1});
    ASSERT_EQ(tracks.size(), 1u);
    // One cue frame is 44100 / 75 = 588 samples. The track runs from 2 * 44100 = 88200 to 180 *
    // 44100 = 7938000, which is 7849800 samples.
    EXPECT_EQ(tracks[0]->length(), 7849800u);
    EXPECT_EQ(firstRampValue(*tracks[0]), 88200 % 30011);

    // 32000 / 75 is not whole, so the borders are rounded: 426.67 becomes 427 and 853.33 becomes
    // 853. Rounding the positions rather than the lengths lets the tracks meet without a gap or
    // overlap: 427, then 426, then the rest.
    writeRampWav(dir.file("odd.wav"), 32000, 32000);
    sheet = parse("FILE odd.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:01\n"
                  "TRACK 03 AUDIO\nINDEX 01 00:00:02\n");
    // An empty selection builds all tracks.
    tracks = sheet.applyTrackTags(false, dir.file(""), {});
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0]->length(), 427u);
    EXPECT_EQ(tracks[1]->length(), 426u);
    EXPECT_EQ(firstRampValue(*tracks[1]), 427);
    EXPECT_EQ(firstRampValue(*tracks[2]), 853);
    EXPECT_EQ(tracks[2]->length(), 32000u - 853);
}

TEST_F(CueTracks, SelectionKeepsTheSheetsTotal) {
    writeRampWav(dir.file("cd.wav"), 8000, 8000 * 12);
    std::string text = "PERFORMER \"Disc Artist\"\nTITLE \"The Album\"\nSONGWRITER \"Disc Writer\"\n"
                       "FILE \"cd.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:01:00\n";
    // Track n starts at second n, so the 12-second file leaves one second for track 11. Only track
    // 3 gets a performer and songwriter of its own; the others show what is inherited from the
    // disc.
    for (int n = 2; n <= 11; ++n)
        text += formatString("TRACK %02d AUDIO\nTITLE \"Song %d\"\n%sINDEX 01 00:%02d:00\n", n, n,
                             n == 3 ? "PERFORMER \"Guest\"\nSONGWRITER \"Track Writer\"\n" : "", n);
    CueSheet sheet = parse(text);
    auto all = sheet.applyTrackTags(false, dir.file(""), {});
    // Eleven numbered tracks and the hidden one. The hidden track carries a title but no track
    // number, and lasts the one second before INDEX 01.
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(tagsOf(all[0]).count("track number"), 0u);
    EXPECT_EQ(tagsOf(all[0]).at("title"), "(HTOA)");
    EXPECT_EQ(all[0]->length(), 8000u);

    // Numbers that the sheet does not have are skipped without an error, so asking for 2 to 99
    // gives tracks 2 to 11.
    std::vector<uint32_t> selection;
    for (uint32_t n = 2; n <= 99; ++n)
        selection.push_back(n);
    auto tracks = sheet.applyTrackTags(false, dir.file(""), selection);
    ASSERT_EQ(tracks.size(), 10u);
    const TagMap& second = tagsOf(tracks[0]);
    // The total stays 12 although ten tracks were built; it matches the full list above, hidden
    // track included.
    EXPECT_EQ(second.at("track number"), "2/12");
    EXPECT_EQ(second.at("title"), "Song 2");
    EXPECT_EQ(second.at("artist"), "Disc Artist");
    EXPECT_EQ(second.at("ALBUM ARTIST"), "Disc Artist");
    EXPECT_EQ(second.at("album"), "The Album");
    EXPECT_EQ(second.at("composer"), "Disc Writer");
    // A track's performer replaces the artist only; its songwriter replaces
    // the disc's.
    const TagMap& third = tagsOf(tracks[1]);
    EXPECT_EQ(third.at("artist"), "Guest");
    EXPECT_EQ(third.at("ALBUM ARTIST"), "Disc Artist");
    EXPECT_EQ(third.at("composer"), "Track Writer");
    // The songwriter reaches the tags as composer, and its cue name must not appear beside it.
    EXPECT_EQ(third.count("SONGWRITER"), 0u);
}

TEST_F(CueTracks, PerTrackTagsOfTheFileGoToTheirTrackOnly) {
    // The two per-track tags are written differently on purpose of the check: lower case with a
    // padded 03, and upper case with a bare 1. Both have to find their track.
    runIn(dir,
          "sox -n -r 8000 -b 16 -c 1 cd.wav synth 3 sine 440 && "
          "flac -s -T ARTIST=Someone -T cue_track03_title=Third -T CUE_TRACK1_GENRE=Jazz -o cd.flac cd.wav");
    // An embedded sheet reads the file it came from, whatever FILE names.
    CueSheet sheet = parse("FILE elsewhere.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
                           "INDEX 01 00:01:00\nTRACK 03 AUDIO\nINDEX 01 00:02:00\n");
    // For an embedded sheet the second argument is the audio file itself, not the folder that the
    // other tests pass.
    auto tracks = sheet.applyTrackTags(true, dir.file("cd.flac"), {});
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tagsOf(tracks[2]).at("title"), "Third");
    EXPECT_EQ(tagsOf(tracks[0]).count("title"), 0u);
    EXPECT_EQ(tagsOf(tracks[1]).count("title"), 0u);
    EXPECT_EQ(tagsOf(tracks[0]).at("genre"), "Jazz");
    EXPECT_EQ(tagsOf(tracks[2]).count("genre"), 0u);
    EXPECT_EQ(tagsOf(tracks[1]).at("artist"), "Someone");
    // The raw per-track keys must not remain in the tags of a track, neither its own nor those of
    // the others. ARTIST, which names no track, goes to the tracks as it is.
    for (const auto& track : tracks)
        for (const auto& [key, value] : tagsOf(track))
            EXPECT_EQ(key.find("CUE_TRACK"), std::string::npos) << key;
    EXPECT_EQ(tracks[1]->length(), 8000u);
}

// Silence takes the format of its own track's audio, in the first track
// built too.
TEST_F(CueTracks, GapsTakeTheFormatOfTheirTrack) {
    // Two seconds of audio at 8000 Hz, so values 0 to 15999 occur without wrapping at 30011.
    writeRampWav(dir.file("a.wav"), 8000, 16000);
    CueSheet sheet = parse("FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nPOSTGAP 00:01:00\n"
                           "TRACK 02 AUDIO\nINDEX 01 00:01:00\nPOSTGAP 00:00:30\n");
    auto tracks = sheet.applyTrackTags(false, dir.file(""), {});
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0]->length(), 8000u + 8000u);
    // The postgap of 30 cue frames is 30 * 8000 / 75 = 3200 samples.
    EXPECT_EQ(tracks[1]->length(), 8000u + 3200u);
    // More is requested than the track holds, so the 11200 values returned also show where it
    // ends. The last audio sample is the file's last, 15999, and silence begins right after it.
    std::vector<int> samples = rampValues(*tracks[1], 20000);
    ASSERT_EQ(samples.size(), 11200u);
    EXPECT_EQ(samples[7999], 15999);
    EXPECT_EQ(samples[8000], 0);
    EXPECT_EQ(samples[11199], 0);
}

// The first track's pregap is silence in the format of its own file, in front
// of its audio, also when the line follows its INDEX 01.
TEST_F(CueTracks, TheFirstTracksPregapPlaysInFrontOfIt) {
    writeRampWav(dir.file("a.wav"), 44100, 44100 * 3);
    for (const char* text : {"FILE a.wav WAVE\nTRACK 01 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:00:00\n"
                             "TRACK 02 AUDIO\nINDEX 01 00:01:00\n",
                             "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nPREGAP 00:02:00\n"
                             "TRACK 02 AUDIO\nINDEX 01 00:01:00\n"}) {
        SCOPED_TRACE(text);
        CueSheet sheet = parse(text);
        auto tracks = sheet.applyTrackTags(false, dir.file(""), {});
        ASSERT_EQ(tracks.size(), 2u);
        // Two seconds of silence and one second of audio, up to INDEX 01 of track 2.
        ASSERT_EQ(tracks[0]->length(), 88200u + 44100u);
        std::vector<int> samples = rampValues(*tracks[0], 88200 + 44100);
        ASSERT_EQ(samples.size(), 88200u + 44100u);
        EXPECT_EQ(std::count(samples.begin(), samples.begin() + 88200, 0), 88200);
        // The ramp itself starts with 0, which looks like silence, so the first sample that proves
        // the audio has begun is the second one.
        EXPECT_EQ(samples[88200 + 1], 1);
        // The last value is 44099 % 30011 = 14088 and the next track starts with 14089, so no
        // sample is lost or repeated at the border.
        EXPECT_EQ(samples.back(), 44099 % 30011);
        EXPECT_EQ(tracks[1]->length(), 88200u);
        EXPECT_EQ(firstRampValue(*tracks[1]), 44100 % 30011);
    }
}

TEST_F(CueTracks, FailuresOfTheFiles) {
    writeRampWav(dir.file("short.wav"), 8000, 8000);
    writeRampWav(dir.file("other.wav"), 16000, 8000);
    // Returns the message of whatever fails, in parsing or in building, or an empty string when
    // the sheet goes through.
    auto build = [&](const std::string& text) {
        return errorOf([&] { parse(text).applyTrackTags(false, dir.file(""), {}); });
    };
    // INDEX 01 at two seconds is sample 16000 of a file that has 8000, so the window over the file
    // is refused.
    EXPECT_EQ(build("FILE short.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:02:00\n"),
              "Start/end offset exceeds length of input file");
    // Track 2's INDEX 00 stretch goes to the end of track 1. That would join 16000 Hz audio to
    // 8000 Hz audio inside one track, which is refused; two files with different rates in separate
    // tracks would not meet this check.
    EXPECT_EQ(build("FILE short.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE other.wav WAVE\n"
                    "TRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:00:10\n"),
              "Concatenation of multiple inputs with different sample format is not supported");
    // Only the file name is looked for, so the test does not depend on the wording around it.
    EXPECT_NE(build("FILE missing.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n").find("missing.wav"),
              std::string::npos);
}
