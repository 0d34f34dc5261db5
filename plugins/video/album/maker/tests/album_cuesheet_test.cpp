// The album maker's cue sheet: the lines written for a release's tracks, the
// release values unquoted, titles that cannot break the sheet, media of two
// discs placed one after the other, and the sheet read back by the player's
// parser and by cuebreakpoints.
#include "plugins/video/album/maker/album_cuesheet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "plugins/video/sdk/cue/cue_parser.h"

namespace {

using zu::album::BuildCuesheet;

// Builds a release from plain numbers: each inner list is one medium, each pair a track's offset
// and length in seconds. Offsets count from the start of their own medium, so a second disc begins
// at 0 again.
release_db::Release MakeRelease(const std::string& artist, const std::string& title, const std::string& date,
                                const std::vector<std::vector<std::pair<int, int>>>& media) {
    release_db::Release release;
    release.set_id("4e5d8b58-0f1c-4b8e-9f4a-2f9d7b1f0c11");
    release.mutable_artist()->set_name(artist);
    release.set_title(title);
    release.set_date(date);
    for (const auto& tracks : media) {
        release_db::Medium* medium = release.add_media();
        // Declared inside the loop, so titles restart at "Song 1" on each medium.
        int n = 0;
        for (const auto& [offset, length] : tracks) {
            release_db::Track* track = medium->add_tracks();
            track->set_title("Song " + std::to_string(++n));
            track->set_offset(offset);
            track->set_length(length);
        }
    }
    return release;
}

// Puts the release at index 0 of a result, so the rows passed to BuildCuesheet are {0, medium
// index}.
release_db::SearchResult OneRelease(const release_db::Release& release) {
    release_db::SearchResult result;
    *result.add_releases() = release;
    return result;
}

// Splits only at CR LF, so a stray single CR or LF stays inside a line and shows up in the
// comparisons. A closing CR LF adds no empty last line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// cuebreakpoints' output for the sheet: one break per line.
std::string Breakpoints(const std::string& sheet) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/album-cue-XXXXXX";
    EXPECT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/album.cue";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool opens it.
    std::ofstream(path, std::ios::binary) << sheet;
    std::string out;
    // Error output is merged in, so a missing tool or a rejected sheet appears in the failed
    // comparison instead of as empty text.
    if (FILE* pipe = ::popen(("cuebreakpoints '" + path + "' 2>&1").c_str(), "r")) {
        char buffer[256];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        ::pclose(pipe);
    }
    // The file goes first, since rmdir removes only an empty folder.
    std::remove(path.c_str());
    ::rmdir(folder);
    return out;
}

TEST(AlbumCuesheet, TwoTracksOfAFourHundredSecondItem) {
    const auto result =
        OneRelease(MakeRelease("Blue Hour", "Animals", "1977-01-23", {{{0, 180}, {180, 200}}}));
    const std::string sheet = BuildCuesheet(result, {{0, 0}}, 400);
    // Track 2 ends at 180 + 200 = 380 s, which is 06:20, while the item lasts 400 s. The uncovered
    // 20 s are why it gets an INDEX 02; track 1 runs straight into track 2 and gets none.
    const std::vector<std::string> expected = {
        "REM DATE 1977-01-23",       "PERFORMER \"Blue Hour\"", "TITLE \"Animals\"",
        "FILE \"CDImage.wav\" WAVE", "  TRACK 01 AUDIO",        "    TITLE \"Song 1\"",
        "    INDEX 01 00:00:00",     "  TRACK 02 AUDIO",        "    TITLE \"Song 2\"",
        "    INDEX 01 03:00:00",     "    INDEX 02 06:20:00",
    };
    EXPECT_EQ(Lines(sheet), expected);
    EXPECT_EQ(sheet.substr(sheet.size() - 2), "\r\n");
    // The first LF must directly follow the first CR, so the first line does not end in a bare LF.
    EXPECT_EQ(sheet.find('\n'), sheet.find("\r\n") + 1);
    // Only the start of track 2 is a break; the first track's start at 0 is not listed.
    EXPECT_EQ(Breakpoints(sheet), "3:00.00\n");
}

TEST(AlbumCuesheet, TracksCoveringTheItemGetOnlyIndexOne) {
    // The last track ends at 180 + 220 = 400 s, exactly the item's length, so no remainder has to
    // be marked.
    const auto result = OneRelease(MakeRelease("A", "B", "2001", {{{0, 180}, {180, 220}}}));
    const std::string sheet = BuildCuesheet(result, {{0, 0}}, 400);
    EXPECT_EQ(sheet.find("INDEX 02"), std::string::npos) << sheet;
}

TEST(AlbumCuesheet, AGapBeforeTheNextTrackEndsInIndexTwo) {
    // Track 1 stops 20 s before track 2 starts; lengths over an hour keep
    // their minutes.
    const auto result = OneRelease(MakeRelease("A", "B", "2001", {{{0, 160}, {180, 3700}}}));
    const auto lines = Lines(BuildCuesheet(result, {{0, 0}}, 4000));
    // Four header lines and four lines for each of two tracks; checked first because the indexes
    // below reach 11.
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(lines[6], "    INDEX 01 00:00:00");
    EXPECT_EQ(lines[7], "    INDEX 02 02:40:00");
    EXPECT_EQ(lines[10], "    INDEX 01 03:00:00");
    // 180 + 3700 = 3880 s, which is 64 minutes and 40 seconds; the format has no hours field, so
    // minutes run past 59.
    EXPECT_EQ(lines[11], "    INDEX 02 64:40:00");
}

TEST(AlbumCuesheet, ReleaseValuesLoseTheirQuotesTrackTitlesKeepThem) {
    // The artist also has spaces outside its quotes, so they must be trimmed before the quotes can
    // be found at the ends.
    auto release = MakeRelease("  \"Blue Hour\" ", "\"Animals\"", "\"1977\"", {{{0, 100}}});
    release.mutable_media(0)->mutable_tracks(0)->set_title("\"Dogs\"");
    const auto lines = Lines(BuildCuesheet(OneRelease(release), {{0, 0}}, 100));
    EXPECT_EQ(lines[0], "REM DATE 1977");
    EXPECT_EQ(lines[1], "PERFORMER \"Blue Hour\"");
    EXPECT_EQ(lines[2], "TITLE \"Animals\"");
    // The writer turns each quote of a value into an apostrophe, so the
    // title's own quotes stay visible without ending the value.
    EXPECT_EQ(lines[5], "    TITLE \"'Dogs'\"");
}

TEST(AlbumCuesheet, ATitleWithQuotesAndLineBreaksStaysOneLine) {
    auto release = MakeRelease("A", "B", "2001", {{{0, 100}, {100, 100}}});
    // The title carries a quote that could end the value, and a line break followed by text that
    // looks like a track command.
    release.mutable_media(0)->mutable_tracks(0)->set_title("A\"B\r\nTRACK 99 AUDIO");
    const std::string sheet = BuildCuesheet(OneRelease(release), {{0, 0}}, 200);
    int titles = 0, tracks = 0;
    for (const auto& line : Lines(sheet)) {
        // rfind with position 0 tests for a prefix, and the result adds 0 or 1. The four-space
        // indent keeps the release's own TITLE line out of the count.
        titles += line.rfind("    TITLE ", 0) == 0;
        tracks += line.rfind("  TRACK ", 0) == 0;
    }
    EXPECT_EQ(titles, 2) << sheet;
    EXPECT_EQ(tracks, 2) << sheet;
    cue_creator::t_entry_list parsed;
    cue_parser::parse_sheet(sheet.c_str(), parsed);
    ASSERT_EQ(parsed.get_count(), 2u);
    const file_info& first = parsed.begin()->m_infos;
    // The quote came back as an apostrophe and the line break was dropped, which joins "B" and
    // "TRACK" within one title.
    EXPECT_STREQ(first.meta_value_by_name("title"), "A'BTRACK 99 AUDIO");
}

TEST(AlbumCuesheet, TwoDiscsAreNumberedOnAndPlacedOneAfterTheOther) {
    std::vector<std::pair<int, int>> disc1, disc2;
    // Twelve tracks of 200 s make disc 1 2400 s long, and eight of 150 s make disc 2 1200 s;
    // together they fill the item.
    for (int i = 0; i < 12; ++i)
        disc1.push_back({i * 200, 200});
    for (int i = 0; i < 8; ++i)
        disc2.push_back({i * 150, 150});
    const auto result = OneRelease(MakeRelease("A", "B", "2001", {disc1, disc2}));
    const std::string sheet = BuildCuesheet(result, {{0, 0}, {0, 1}}, 2400 + 1200);

    cue_creator::t_entry_list parsed;
    cue_parser::parse_sheet(sheet.c_str(), parsed);
    ASSERT_EQ(parsed.get_count(), 20u);
    uint32_t number = 0;
    // Below zero, so that the first track's start at 0 passes the strictly greater check.
    double previous = -1;
    for (const auto& entry : parsed) {
        // Numbers run from 1 to 20 across both discs and do not restart on the second.
        EXPECT_EQ(entry.m_track_number, ++number);
        EXPECT_GT(entry.m_index_list.start(), previous) << "track " << number;
        previous = entry.m_index_list.start();
    }
    // Disc 2 begins where disc 1 ends.
    auto it = parsed.begin();
    for (int i = 0; i < 12; ++i)
        ++it;
    // Twelve steps from the beginning reach track 13, whose own offset is 0; the 2400 comes
    // entirely from the length of disc 1.
    EXPECT_DOUBLE_EQ(it->m_index_list.start(), 2400.0);
    EXPECT_EQ(sheet.find("INDEX 02"), std::string::npos) << sheet;

    const std::string breaks = Breakpoints(sheet);
    std::vector<std::string> expected;
    // Starts at 1 because the first track gives no break. For i = 1, 200 s becomes "3:20.00"; for
    // i = 3, 600 s needs the padding zero in "10:00.00".
    for (int i = 1; i < 12; ++i)
        expected.push_back(std::to_string(i * 200 / 60) + ":" + (i * 200 % 60 < 10 ? "0" : "") +
                           std::to_string(i * 200 % 60) + ".00");
    // Starts at 0, since the first track of disc 2 is a break too, at "40:00.00". With the 11
    // above this makes 19 breaks for 20 tracks.
    for (int i = 0; i < 8; ++i) {
        const int at = 2400 + i * 150;
        expected.push_back(std::to_string(at / 60) + ":" + (at % 60 < 10 ? "0" : "") +
                           std::to_string(at % 60) + ".00");
    }
    std::string joined;
    for (const auto& e : expected)
        joined += e + "\n";
    EXPECT_EQ(breaks, joined);
}

TEST(AlbumCuesheet, NoRowOrARowOutOfRangeGivesNothing) {
    const auto result = OneRelease(MakeRelease("A", "B", "2001", {{{0, 100}}}));
    EXPECT_EQ(BuildCuesheet(result, {}, 100), "");
    EXPECT_EQ(BuildCuesheet(result, {{1, 0}}, 100), "");
    EXPECT_EQ(BuildCuesheet(result, {{0, 1}}, 100), "");
    // The first row is valid, yet the bad second one empties the whole sheet; no partial sheet is
    // returned.
    EXPECT_EQ(BuildCuesheet(result, {{0, 0}, {-1, 0}}, 100), "");
}

} // namespace
