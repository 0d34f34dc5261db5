// Cue sheets: the parser's errors, times and metadata, the writer's text and
// its round trip through the parser and through cuebreakpoints.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/video/sdk/cue/cue_creator.h"
#include "plugins/video/sdk/cue/cue_parser.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

// The marker makes a sheet that is wrongly accepted fail with a readable difference. Other
// exception types are not caught and fail the test by themselves.
std::string error_of(const std::string& sheet) {
    cue_creator::t_entry_list list;
    try {
        cue_parser::parse_sheet(sheet.c_str(), list);
    } catch (const cue_parser::exception_bad_cuesheet& e) {
        return e.what();
    }
    return "(no error)";
}

// Parse errors pass through, so a test that expects a good sheet fails on its own when the parser
// refuses it.
cue_creator::t_entry_list parse(const std::string& sheet) {
    cue_creator::t_entry_list list;
    cue_parser::parse_sheet(sheet.c_str(), list);
    return list;
}

// Copies the list into a vector so that tests can pick entries by position; changes to the copies
// do not reach the list.
std::vector<cue_creator::t_entry> entries(const cue_creator::t_entry_list& list) {
    std::vector<cue_creator::t_entry> out;
    for (const auto& e : list)
        out.push_back(e);
    return out;
}

std::string meta(const file_info& info, const char* name) {
    return info.find_meta_field(name) == field_not_found ? "(absent)" : info.meta_value_by_name(name);
}

// What a test puts before this line is disc-level, and what follows belongs to tracks. It ends in
// a bare LF, which the parser takes as readily as CR LF.
const std::string kFile = "FILE \"a.wav\" WAVE\n";

// One sheet and the complete message it must raise, including the line number where there is one.
struct ErrorCase {
    const char* sheet;
    const char* message;
};

TEST(VideoCueParser, ErrorsCarryTheirExactTexts) {
    const ErrorCase cases[] = {
        {"TRACK 01 AUDIO\n", "Error parsing cuesheet: declaring a track with no file set (line 1)"},
        {"FILE \"a.ogg\" OGG\n", "Error parsing cuesheet: expected WAVE, MP3 or AIFF, got : \"OGG\" (line 1)"},
        {"FILE \"a.wav\"\n", "Error parsing cuesheet: invalid FILE syntax (line 1)"},
        {"FILE \"a.wav WAVE\n", "Error parsing cuesheet: invalid FILE syntax (line 1)"},
        {"FILE a.wav WAVE extra\n", "Error parsing cuesheet: invalid FILE syntax (line 1)"},
        {"FILE a.wav WAVE\n  TRACK 1x AUDIO\n", "Error parsing cuesheet: invalid TRACK syntax (line 2)"},
        {"FILE a.wav WAVE\n  TRACK 01\n", "Error parsing cuesheet: invalid TRACK syntax (line 2)"},
        {"FILE a.wav WAVE\n  TRACK 01 AUDIO more\n", "Error parsing cuesheet: invalid TRACK syntax (line 2)"},
        {"FILE a.wav WAVE\n  TRACK 00 AUDIO\n", "Error parsing cuesheet: invalid track number (line 2)"},
        {"FILE a.wav WAVE\n  TRACK 1000 AUDIO\n", "Error parsing cuesheet: invalid track number (line 2)"},
        // 2^32 + 1 must not wrap round to track 1.
        {"FILE a.wav WAVE\n  TRACK 4294967297 AUDIO\n", "Error parsing cuesheet: invalid track number (line 2)"},
        {"FILE a.wav WAVE\n  TRACK 01 AUDIO\n    INDEX 01 1:2:3:4\n", "invalid INDEX time syntax"},
        {"FILE a.wav WAVE\n  TRACK 01 AUDIO\n    INDEX 01 99999999999:00:00\n", "invalid INDEX time syntax"},
        // Minutes that fit 32 bits but whose frames do not.
        {"FILE a.wav WAVE\n  TRACK 01 AUDIO\n    INDEX 01 4294967:00:00\n", "invalid INDEX time syntax"},
        {"FILE a.wav WAVE\n  TRACK 01 AUDIO\n    INDEX 1000 00:00:00\n", "Error parsing cuesheet: invalid INDEX syntax (line 3)"},
        {"FILE a.wav WAVE\n  TRACK 01 AUDIO\n    INDEX 4294967297 00:00:00\n",
         "Error parsing cuesheet: invalid INDEX syntax (line 3)"},
        {"FILE a.wav WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:0x:00\n", "Error parsing cuesheet: invalid INDEX syntax (line 3)"},
        {"FILE a.wav WAVE\n  TRACK 01 AUDIO\n    PREGAP\n", "Error parsing cuesheet: invalid PREGAP syntax (line 3)"},
        {"FILE a.wav WAVE\n  TRACK 01 AUDIO\n    POSTGAP 00:02:00\n", "Error parsing cuesheet: POSTGAP is not supported (line 3)"},
        {"FILE a.wav WAVE\n  TRACK 01 AUDIO\n    ISRC  \n", "Error parsing cuesheet: invalid ISRC syntax (line 3)"},
        {"CATALOG\n", "Error parsing cuesheet: invalid CATALOG syntax (line 1)"},
        {"BOGUS x\n", "Error parsing cuesheet: unknown cuesheet item (line 1)"},
        {"FILE a.wav WAVE\r  TRACK 01 AUDIO\r    POSTGAP 1\r", "Error parsing cuesheet: POSTGAP is not supported (line 1)"},
        {"FILE a.wav WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n    INDEX 02 00:20:00\n    INDEX 03 00:10:00\n",
         "Error parsing cuesheet: invalid index list"},
        {"FILE a.wav WAVE\n  TRACK 01 AUDIO\n    INDEX 00 00:20:00\n    INDEX 01 00:10:00\n  TRACK 02 AUDIO\n",
         "Error parsing cuesheet: invalid index list (line 5)"},
        {"FILE a.wav WAVE\n  TRACK 01 AUDIO\n  TRACK 02 AUDIO\n", "Error parsing cuesheet: INDEX 01 not set (line 3)"},
        {"FILE a.wav WAVE\n  TRACK 01 AUDIO\n", "Error parsing cuesheet: INDEX 01 not set"},
        {"FILE a.wav WAVE\n  TRACK 01 AUDIO\n    REM COMMENT \"open\n    INDEX 01 00:00:00\n",
         "Error parsing cuesheet: invalid REM syntax (line 3)"},
        {"FILE a.wav WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 01 MODE1/2352\n    INDEX 01 00:01:00\n",
         "Error parsing cuesheet: Not an audio track (line 4)"},
    };
    // The sheet is printed along with a failure because many cases share the same message.
    for (const auto& c : cases)
        EXPECT_EQ(error_of(c.sheet), c.message) << c.sheet;
}

TEST(VideoCueParser, TimesAndPositions) {
    // Missing parts are missing from the left: "2" is two frames, and "1:2" is one second and two
    // frames, 75 + 2 = 77.
    EXPECT_EQ(cue_index_time_to_frames("2", 1), 2u);
    EXPECT_EQ(cue_index_time_to_frames("1:2", 3), 77u);
    // Seconds above 59 are accepted and simply add up.
    EXPECT_DOUBLE_EQ(cue_index_time_to_seconds("00:61:00", 8), 61.0);
    // Empty parts count as zero.
    EXPECT_EQ(cue_index_time_to_frames("::", 2), 0u);
    // The given length of 13 covers the NUL and the junk behind it, but reading stops at the NUL:
    // one minute, 60 * 75 = 4500 frames.
    EXPECT_EQ(cue_index_time_to_frames("01:00:00\0junk", 13), 4500u);
    // Half a second is 37.5 frames, which rounds up to 38.
    EXPECT_EQ(cue_seconds_to_index_time(0.5), "00:00:38");
    // There is no hours part: 3725 s are 62 minutes and 5 s, and from 100 minutes on the first
    // part grows to three digits.
    EXPECT_EQ(cue_seconds_to_index_time(3725.0), "62:05:00");
    EXPECT_EQ(cue_seconds_to_index_time(6000.0), "100:00:00");
    double out = -1;
    // The try variant reports a null pointer or a bad time by returning false instead of throwing.
    EXPECT_FALSE(cue_try_parse_index_time(nullptr, out));
    EXPECT_FALSE(cue_try_parse_index_time("1:2:3:4", out));
    EXPECT_TRUE(cue_try_parse_index_time("00:02:00", out));
    EXPECT_DOUBLE_EQ(out, 2.0);

    // PREGAP is a length, which the parser turns into a position in slot 0: 10 - 2 = 8 s for track
    // 1. For track 2 it gives 9 s, earlier than the 10 s where track 1 starts, and that is
    // accepted. INDEX 100 is read without an error and does not disturb INDEX 02.
    auto list = parse(kFile +
                      "  TRACK 01 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:10:00\n"
                      "  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:11:00\n"
                      "  TRACK 03 AUDIO\n    INDEX 01 00:12:00\n    INDEX 100 00:13:00\n    INDEX 02 00:14:00\n");
    auto e = entries(list);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_DOUBLE_EQ(e[0].m_index_list[0], 8.0);
    EXPECT_DOUBLE_EQ(e[0].m_index_list[1], 10.0);
    EXPECT_DOUBLE_EQ(e[1].m_index_list[0], 9.0);
    EXPECT_DOUBLE_EQ(e[2].m_index_list[2], 14.0);
    EXPECT_EQ(meta(e[0].m_infos, "pregap"), "(absent)"); // an info field, not meta
    EXPECT_STREQ(e[0].m_infos.info_value_at(e[0].m_infos.find_info_field("pregap")), "00:02:00");
    // Index info fields are relative to INDEX 01, so 14 s in a track starting at 12 s becomes
    // 00:02:00.
    EXPECT_STREQ(e[2].m_infos.info_value_at(e[2].m_infos.find_info_field("index 02")), "00:02:00");

    auto early = entries(parse(kFile + "  TRACK 01 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:01:00\n"));
    ASSERT_EQ(early.size(), 1u);
    // A pregap longer than the time before INDEX 01 leaves slot 0 negative: 1 - 2 = -1. The writer
    // tests depend on this form too.
    EXPECT_DOUBLE_EQ(early[0].m_index_list[0], -1.0);
}

// Positions are stored relative to INDEX 01, whose own place goes into referenced_offset. The old
// "index 01" and "index 04" fields have to be removed: the first says nothing in a relative
// scheme, and the second would bring back an index the list does not have.
TEST(VideoCueParser, IndexInfoFieldsGoBothWays) {
    t_cuesheet_index_list list;
    list[0] = 8.0, list[1] = 10.0, list[2] = 12.0, list[3] = 15.0;
    file_info_impl info;
    info.replace_info_field("index 01", "junk");
    info.replace_info_field("index 04", "stale");
    cue_index_list_to_info(list, info);
    EXPECT_EQ(info.find_info_field("index 01"), field_not_found);
    EXPECT_EQ(info.find_info_field("index 04"), field_not_found);
    EXPECT_STREQ(info.info_value_at(info.find_info_field("referenced_offset")), "00:10:00");
    t_cuesheet_index_list back;
    // The third argument gives the place of INDEX 01 again, and all 100 slots must return,
    // including the unused ones at zero.
    EXPECT_TRUE(cue_index_list_from_info(back, info, 10.0));
    for (unsigned n = 0; n < 100; ++n)
        EXPECT_DOUBLE_EQ(back[n], list[n]) << n;
    file_info_impl empty;
    // With no index fields the result is false, yet the list is still filled from the position
    // passed in: slot 0 held 8 from the call before and is now 3.
    EXPECT_FALSE(cue_index_list_from_info(back, empty, 3.0));
    EXPECT_DOUBLE_EQ(back[0], 3.0);
}

// An INDEX before any track is ignored, file types are matched without regard to case, and a file
// name may go unquoted. The data track passes here under a BINARY file, while the error table has
// one refused under WAVE.
TEST(VideoCueParser, FilesTracksAndLines) {
    auto list = parse("INDEX 01 00:05:00\n"
                      "FILE \"a b.flac\" FLAC\n  TRACK 01 AUDIO\n    FLAGS DCP\n    INDEX 01 00:00:00\n"
                      "FILE c.bin binary\n  TRACK 02 MODE1/2352\n    INDEX 01 00:00:00\n");
    auto e = entries(list);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].m_file, "a b.flac");
    EXPECT_EQ(e[0].m_file_type, "FLAC");
    EXPECT_EQ(e[0].m_flags, "DCP");
    EXPECT_EQ(e[1].m_file, "c.bin");
    EXPECT_EQ(e[1].m_track_type, "MODE1/2352");
    // Flags belong to one track and do not carry over to the next.
    EXPECT_EQ(e[1].m_flags, "");
    // The total counts the data track too, although that track gets no tags of its own.
    EXPECT_EQ(meta(e[0].m_infos, "totaltracks"), "2");
    EXPECT_EQ(e[1].m_infos.count_meta_fields(), 0u); // not an audio track
    // A sheet without tracks is no error; it gives an empty list.
    EXPECT_EQ(entries(parse("REM nothing\nINDEX 01 00:00:00\n")).size(), 0u);
}

// Disc-level values reach each track unless the track has its own. The later of two disc titles
// wins, an unknown REM word is dropped, and the gain is read with a comma as the decimal mark.
TEST(VideoCueParser, DiscAndTrackMetadata) {
    auto list = parse("REM GENRE Rock\nREM DATE 1999\nREM OTHER x\nPERFORMER \"Disc\"\nTITLE \"First\"\n"
                      "TITLE \"Album\"\nREM REPLAYGAIN_ALBUM_GAIN -3,5 dB\n" +
                      kFile +
                      "  TRACK 01 AUDIO\n    TITLE \"One \"quoted\"\"\n    PERFORMER \"\"\n    INDEX 01 00:00:00\n"
                      "  TRACK 02 AUDIO\n    TITLE Two\n    REM REPLAYGAIN_TRACK_PEAK -0.5\n"
                      "    REM COMMENT \"a b\"\n    ISRC ABC \n    INDEX 01 00:10:00\n");
    auto e = entries(list);
    ASSERT_EQ(e.size(), 2u);
    for (const auto& t : e) {
        EXPECT_EQ(meta(t.m_infos, "album"), "Album");
        EXPECT_EQ(meta(t.m_infos, "album artist"), "Disc");
        EXPECT_EQ(meta(t.m_infos, "genre"), "Rock");
        EXPECT_EQ(meta(t.m_infos, "totaltracks"), "2");
    }
    const file_info& one = e[0].m_infos;
    const file_info& two = e[1].m_infos;
    // Lookup ignores case, but the name keeps the spelling the sheet used.
    EXPECT_STREQ(one.meta_field_name_at(one.find_meta_field("date")), "DATE");
    // The outer pair of quotes is removed and the inner ones stay.
    EXPECT_EQ(meta(one, "title"), "One \"quoted\"");
    // An empty PERFORMER means "no artist" and blocks the disc performer, whereas track 2, with no
    // PERFORMER line at all, inherits it.
    EXPECT_EQ(meta(one, "artist"), "(absent)"); // the empty track performer
    EXPECT_EQ(meta(two, "artist"), "Disc");
    EXPECT_EQ(meta(two, "comment"), "a b");
    // The trailing space is kept, since this value is not trimmed.
    EXPECT_EQ(meta(two, "isrc"), "ABC ");
    EXPECT_EQ(meta(two, "tracknumber"), "2");
    EXPECT_EQ(meta(one, "other"), "(absent)");
    EXPECT_FLOAT_EQ(two.load_replaygain().album_gain, -3.5f);
    // A peak cannot be negative, so -0.5 is read as 0.
    EXPECT_FLOAT_EQ(two.load_replaygain().track_peak, 0.0f);
    EXPECT_FALSE(one.load_replaygain().is_track_peak_set());
    // Gains go into the replaygain data and leave no tag behind.
    EXPECT_EQ(meta(one, "replaygain_album_gain"), "(absent)");

    // The same performer everywhere sets no album artist.
    auto same = entries(parse("PERFORMER X\n" + kFile + "  TRACK 01 AUDIO\n    PERFORMER x\n    INDEX 01 00:00:00\n"));
    // The two names are compared without regard to case, and the artist keeps the track's own
    // spelling.
    EXPECT_EQ(meta(same[0].m_infos, "album artist"), "(absent)");
    EXPECT_EQ(meta(same[0].m_infos, "artist"), "x");
}

// ---- writer ----

void add_track(cue_creator::t_entry_list& list, uint32_t number, double start,
               std::vector<std::pair<const char*, const char*>> fields, const char* file = "a.wav") {
    // The entry goes to the end of the list, and the writer keeps that order. A test that needs
    // more than a plain track changes the entry afterwards.
    auto e = list.insert_last();
    e->m_track_number = number;
    e->m_track_type = "AUDIO";
    e->m_file = file;
    // Equal slots 0 and 1 mean there is no pregap, so the writer puts out neither INDEX 00 nor
    // PREGAP.
    e->m_index_list[0] = e->m_index_list[1] = start;
    for (auto& [name, value] : fields)
        e->m_infos.append_meta_field(name, value);
}

std::string write(const cue_creator::t_entry_list& list) {
    std::string out;
    cue_creator::write_sheet(out, list);
    return out;
}

// The breaks an independent reader finds in the sheet, one "m:ss.ff" a line.
std::string cuebreakpoints_of(const std::string& sheet) {
    // The directory object has to outlive the pipe below, because the tool reads the sheet from
    // it.
    video_test::TestDir dir;
    const std::string path = dir / "sheet.cue";
    std::ofstream(path, std::ios::binary) << sheet;
    std::string out;
    // Standard error is merged in, so a missing tool or a refused sheet turns up as text in the
    // comparison instead of as an empty result.
    FILE* pipe = ::popen(("cuebreakpoints -i cue '" + path + "' 2>&1").c_str(), "r");
    if (!pipe) return "(popen failed)";
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    ::pclose(pipe);
    return out;
}

// The breaks our own parser reads, in the same form.
std::string breaks_of(const std::string& sheet) {
    std::string out;
    bool first = true;
    for (const auto& e : parse(sheet)) {
        // The first track is skipped because a break lies between two tracks; a sheet with one
        // track gives an empty string.
        if (first) {
            first = false;
            continue;
        }
        // Rounding is needed because most frame positions have no exact value in seconds: 5:02:10
        // is 302.1333... s, and cutting off the fraction after multiplying could lose a frame. It
        // gives 22660 frames, printed as 5:02.10.
        const long frames = std::lround(e.m_index_list[1] * 75);
        char line[32];
        std::snprintf(line, sizeof line, "%ld:%02ld.%02ld\n", frames / 4500, frames / 75 % 60, frames % 75);
        out += line;
    }
    return out;
}

// Checks the writer against a second reader, so that a mistake shared by our own writer and parser
// does not go unnoticed.
void expect_same_breaks(const std::string& sheet) {
    EXPECT_EQ(cuebreakpoints_of(sheet), breaks_of(sheet)) << sheet;
}

TEST(VideoCueWriter, EmptyListWritesNothing) {
    cue_creator::t_entry_list list;
    EXPECT_EQ(write(list), "");
}

// The album is the same on both tracks and becomes the disc TITLE, while the differing genres are
// written nowhere. Track 2 has no artist, so it gets an empty PERFORMER line; without it the
// parser would hand it the disc performer "Z" as its artist. The date exists on track 2 alone and
// stays under it.
TEST(VideoCueWriter, DiscPerformerAndTrackLines) {
    cue_creator::t_entry_list list;
    add_track(list, 1, 0, {{"album artist", "Z"}, {"artist", "X"}, {"title", "A"}, {"album", "L"}, {"genre", "G"}});
    add_track(list, 2, 200, {{"album artist", "Z"}, {"title", "B"}, {"album", "L"}, {"genre", "H"}, {"date", "2001"}});
    const std::string sheet = write(list);
    EXPECT_EQ(sheet,
              "PERFORMER \"Z\"\r\n"
              "TITLE \"L\"\r\n"
              "FILE \"a.wav\" WAVE\r\n"
              "  TRACK 01 AUDIO\r\n"
              "    TITLE \"A\"\r\n"
              "    PERFORMER \"X\"\r\n"
              "    INDEX 01 00:00:00\r\n"
              "  TRACK 02 AUDIO\r\n"
              "    TITLE \"B\"\r\n"
              "    PERFORMER \"\"\r\n"
              "    REM DATE 2001\r\n"
              "    INDEX 01 03:20:00\r\n");
    expect_same_breaks(sheet);
    auto back = entries(parse(sheet));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(meta(back[0].m_infos, "artist"), "X");
    EXPECT_EQ(meta(back[1].m_infos, "album artist"), "Z");
}

// A double quote becomes a single quote, CR LF together become one backslash, and a tab or a lone
// LF becomes an underscore. Track numbers are padded to two digits but not cut, so 123 keeps its
// three, and UTF-8 bytes pass unchanged.
TEST(VideoCueWriter, ValuesAreEscaped) {
    cue_creator::t_entry_list list;
    add_track(list, 7, 0, {{"title", "say \"hi\"\r\nnext\tcol\nlf"}});
    add_track(list, 123, 10, {{"title", "\xC3\xA9t\xC3\xA9"}});
    const std::string sheet = write(list);
    EXPECT_NE(sheet.find("  TRACK 07 AUDIO\r\n    TITLE \"say 'hi'\\next_col_lf\"\r\n"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("  TRACK 123 AUDIO\r\n    TITLE \"\xC3\xA9t\xC3\xA9\"\r\n"), std::string::npos) << sheet;
    EXPECT_EQ(sheet.find("\r\n\r\n"), std::string::npos);
    // A line feed without a carriage return before it would have come from a value, not from the
    // writer's own line ends.
    for (std::size_t i = 0; i < sheet.size(); ++i)
        if (sheet[i] == '\n') EXPECT_EQ(sheet[i - 1], '\r') << i;
    expect_same_breaks(sheet);
}

// The name holds a quote and a line break followed by what looks like a TRACK line. Written as it
// stands, it would end the FILE line and add a track 99; escaped, it comes back as a single odd
// name and the list still has two tracks.
TEST(VideoCueWriter, FileNamesAndFlagsCannotInjectLines) {
    cue_creator::t_entry_list list;
    add_track(list, 1, 0, {{"title", "A"}}, "a\"b\r\nTRACK 99 AUDIO");
    add_track(list, 2, 30, {{"title", "B"}}, "a\"b\r\nTRACK 99 AUDIO");
    const std::string sheet = write(list);
    std::size_t file_lines = 0;
    // Both tracks name the same file, so one FILE line has to serve them both.
    for (std::size_t at = sheet.find("FILE "); at != std::string::npos; at = sheet.find("FILE ", at + 1))
        ++file_lines;
    EXPECT_EQ(file_lines, 1u) << sheet;
    auto back = entries(parse(sheet));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].m_track_number, 1u);
    EXPECT_EQ(back[1].m_track_number, 2u);
    EXPECT_EQ(back[0].m_file, "a'b\\TRACK 99 AUDIO");
    EXPECT_DOUBLE_EQ(back[1].m_index_list[1], 30.0);
    expect_same_breaks(sheet);

    // Flags with a line break stay on their line too. (cuebreakpoints only
    // takes the four standard flag words, so this sheet is read back by the
    // parser alone.)
    cue_creator::t_entry_list flagged;
    add_track(flagged, 1, 0, {});
    // CR LF and a lone LF are both present, so the result shows both replacements: a backslash for
    // the first and an underscore for the second.
    flagged.begin()->m_flags = "DCP\r\n  TRACK 98 AUDIO\n    INDEX 01 00:01:00";
    const std::string flagged_sheet = write(flagged);
    auto flagged_back = entries(parse(flagged_sheet));
    ASSERT_EQ(flagged_back.size(), 1u);
    EXPECT_EQ(flagged_back[0].m_flags, "DCP\\  TRACK 98 AUDIO_    INDEX 01 00:01:00");
}

// A FILE line is written whenever the name differs from that of the track before, which is why
// a.wav appears twice.
TEST(VideoCueWriter, IndexesPregapAndFiles) {
    cue_creator::t_entry_list list;
    add_track(list, 1, 0, {});
    add_track(list, 2, 10, {}, "b.wav");
    add_track(list, 3, 20, {}, "a.wav");
    auto it = list.begin();
    ++it;
    it->m_index_list[0] = 8.0;  // INDEX 00
    it->m_index_list[3] = 15.0; // a gap: no INDEX 02, so nothing past 01
    ++it;
    // A negative position cannot be written as INDEX 00, so the writer falls back to PREGAP with
    // the length 20 - (-2) = 22 s. Parsing it subtracts that again and restores -2.
    it->m_index_list[0] = -2.0; // a pregap before the file starts
    it->m_index_list[2] = 25.0;
    const std::string sheet = write(list);
    EXPECT_EQ(sheet,
              "FILE \"a.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
              "FILE \"b.wav\" WAVE\r\n  TRACK 02 AUDIO\r\n    INDEX 00 00:08:00\r\n    INDEX 01 00:10:00\r\n"
              "FILE \"a.wav\" WAVE\r\n  TRACK 03 AUDIO\r\n    PREGAP 00:22:00\r\n    INDEX 01 00:20:00\r\n"
              "    INDEX 02 00:25:00\r\n");
    auto back = entries(parse(sheet));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_DOUBLE_EQ(back[2].m_index_list[0], -2.0);
    expect_same_breaks(sheet);
}

// The two parsed lists are compared, not the written text with the original, since quoting and the
// order of lines may change on the first pass. INDEX 01 at 05:02:10 puts a fraction of a second
// through the conversion to frames and back.
TEST(VideoCueWriter, ParseWriteRoundTrip) {
    const std::string original = "REM GENRE Jazz\r\nREM DATE 1959\r\nPERFORMER \"Quintet\"\r\nTITLE \"Session\"\r\n"
                                 "FILE \"s.wav\" WAVE\r\n"
                                 "  TRACK 01 AUDIO\r\n    TITLE \"Opening\"\r\n    ISRC XX0000000001\r\n"
                                 "    INDEX 01 00:00:00\r\n"
                                 "  TRACK 02 AUDIO\r\n    TITLE \"Second\"\r\n    REM COMMENT live\r\n"
                                 "    INDEX 00 05:00:00\r\n    INDEX 01 05:02:10\r\n    INDEX 02 06:00:00\r\n";
    const auto first = parse(original);
    const std::string written = write(first);
    const auto again = parse(written);
    auto a = entries(first), b = entries(again);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (unsigned n = 0; n < 100; ++n)
            EXPECT_DOUBLE_EQ(a[i].m_index_list[n], b[i].m_index_list[n]);
        for (const char* f : {"title", "artist", "album", "genre", "date", "isrc", "comment", "tracknumber"})
            EXPECT_EQ(meta(a[i].m_infos, f), meta(b[i].m_infos, f)) << f;
    }
    // The second pass must reproduce the first exactly, so storing a sheet again and again does
    // not alter it.
    EXPECT_EQ(write(again), written);
    expect_same_breaks(written);
}

// The name that is not empty wins in either order. Because "Solo" differs from the disc performer,
// "Band" is kept as album artist, and this must still hold after writing and parsing. Track 2 has
// no PERFORMER of its own, so it checks that inheriting from the disc survives as well.
TEST(VideoCueWriter, APerformerNamedTwiceOnceEmptySurvivesTheRoundTrip) {
    for (const char* lines : {"    PERFORMER \"\"\n    PERFORMER \"Solo\"\n", "    PERFORMER \"Solo\"\n    PERFORMER \"\"\n"}) {
        const std::string sheet = "PERFORMER \"Band\"\n" + kFile + "  TRACK 01 AUDIO\n" + lines +
                                  "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:10:00\n";
        const auto first = parse(sheet);
        auto a = entries(first);
        ASSERT_EQ(a.size(), 2u);
        EXPECT_EQ(meta(a[0].m_infos, "artist"), "Solo") << lines;
        EXPECT_EQ(meta(a[0].m_infos, "album artist"), "Band") << lines;
        auto b = entries(parse(write(first)));
        ASSERT_EQ(b.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i)
            for (const char* f : {"artist", "album artist"})
                EXPECT_EQ(meta(b[i].m_infos, f), meta(a[i].m_infos, f)) << lines << f;
    }
}

} // namespace
