// Embedded cue sheets: a file's "cuesheet" tag as subsongs, per-track edits
// and what is stored back.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/video/sdk/cue/cue_embedded.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/testing/captured_console.h"

namespace {

using video_test::core;

// The sink joins the core on the first call and stays registered afterwards, so nothing printed
// before that call is caught. A test that checks messages has to call this, and empty the sink,
// before the load it wants to watch.
tam_testing::captured_console& console() {
    static service_impl_single_t<tam_testing::captured_console> sink;
    // A static initialiser runs a single time, which keeps repeated calls from registering the
    // same sink again.
    static bool added = [] {
        core().add<console_sink>(service_ptr_t<console_sink>(&sink));
        services_available.store(true);
        return true;
    }();
    (void)added;
    return sink;
}

// Times are minutes:seconds:frames, so 03:20:00 is 3 * 60 + 20 = 200 s and 06:40:00 is 400 s. With
// the default 600 s of file_with, each track lasts 200 s. Keep single quotes out of this text: the
// FLAC test passes it to the shell between a pair of them.
const char* kThreeTracks = "FILE \"x.flac\" FLAC\r\n"
                           "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    INDEX 01 00:00:00\r\n"
                           "  TRACK 02 AUDIO\r\n    TITLE \"Two\"\r\n    INDEX 01 03:20:00\r\n"
                           "  TRACK 03 AUDIO\r\n    TITLE \"Three\"\r\n    INDEX 01 06:40:00\r\n";

// The length matters as much as the sheet, because the last track has no later INDEX to end it and
// runs to the end of the file.
file_info_impl file_with(const std::string& sheet, double length = 600.0) {
    file_info_impl info;
    info.set_duration(length);
    info.replace_info_field("codec", "FLAC");
    // An empty sheet leaves the field out altogether instead of storing an empty value; that is
    // how a file without a sheet is made here.
    if (!sheet.empty()) info.replace_meta_field("cuesheet", sheet.c_str());
    return info;
}

// The marker lets one EXPECT_EQ tell a missing field from one that is present but empty.
std::string meta(const file_info& info, const char* name) {
    return info.find_meta_field(name) == field_not_found ? "(absent)" : info.meta_value_by_name(name);
}

std::string info_field(const file_info& info, const char* name) {
    const std::size_t i = info.find_info_field(name);
    return i == field_not_found ? "(absent)" : info.info_value_at(i);
}

// The record is returned by value, so editing it changes nothing in the tracks until it is handed
// back through set_track_meta.
file_info_impl track(const cue_embedded_tracks& tracks, uint32_t n) {
    file_info_impl out;
    tracks.track_info(n, out);
    return out;
}

// The per-track field names of a stored record.
std::vector<std::string> per_track_fields(const file_info& info) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < info.count_meta_fields(); ++i) {
        const std::string name = info.meta_field_name_at(i);
        // With position 0, rfind can match at the start of the name and nowhere else, which makes
        // this a prefix test. It is case-sensitive, so stored names are expected in lower case.
        if (name.rfind("cue_track", 0) == 0) out.push_back(name);
    }
    return out;
}

// Number 0 stands for the whole file. The count is 0 rather than 1 in this case, and the number at
// position 0 is 0 as well, so a caller can pass that number straight to track_info and get the
// file's own tags. Asking for the range of track 1 throws, since no such track exists.
TEST(VideoCueEmbedded, FileWithoutSheetIsOneSubsong) {
    file_info_impl info = file_with("");
    info.replace_meta_field("title", "Whole");
    cue_embedded_tracks tracks;
    tracks.load_from_info(info);
    EXPECT_FALSE(tracks.has_cue_sheet());
    EXPECT_EQ(tracks.track_count(), 0u);
    EXPECT_EQ(tracks.track_number_at(0), 0u);
    const file_info_impl whole = track(tracks, 0);
    EXPECT_EQ(meta(whole, "title"), "Whole");
    EXPECT_EQ(info_field(whole, "cue_embedded"), "no");
    EXPECT_DOUBLE_EQ(whole.get_duration(), 600.0);
    file_info_impl stored;
    tracks.store_to_info(stored);
    EXPECT_EQ(meta(stored, "title"), "Whole");
    EXPECT_THROW(tracks.track_range(1), tamberlyne_io::exception_io_data);
}

TEST(VideoCueEmbedded, TracksAndRanges) {
    cue_embedded_tracks tracks;
    tracks.load_from_info(file_with(kThreeTracks));
    ASSERT_TRUE(tracks.has_cue_sheet());
    ASSERT_EQ(tracks.track_count(), 3u);
    for (uint32_t n = 1; n <= 3; ++n) {
        EXPECT_EQ(tracks.track_number_at(n - 1), n);
        const auto [start, length] = tracks.track_range(n);
        // For n = 3 the start is 200 * 2 = 400 s, and the length of 200 s comes from the file's
        // 600 s, not from another INDEX line.
        EXPECT_DOUBLE_EQ(start, 200.0 * (n - 1));
        EXPECT_DOUBLE_EQ(length, 200.0);
        const file_info_impl t = track(tracks, n);
        EXPECT_EQ(info_field(t, "cue_embedded"), "yes");
        EXPECT_EQ(info_field(t, "codec"), "FLAC");
        EXPECT_DOUBLE_EQ(t.get_duration(), 200.0);
    }
    // Positions count from 0 while track numbers come from the sheet; a position past the end
    // gives 0 instead of throwing.
    EXPECT_EQ(tracks.track_number_at(3), 0u);
    EXPECT_EQ(meta(track(tracks, 2), "title"), "Two");
    EXPECT_THROW(tracks.track_range(4), tamberlyne_io::exception_io_data);

    std::string sheet = kThreeTracks;
    // An INDEX 02 ends the track early: track 1 now stops at 02:30:00, so it lasts 150 s, and the
    // 50 s up to track 2 belong to neither. Loading into the same object also shows that a second
    // load replaces the first.
    sheet.insert(sheet.find("  TRACK 02"), "    INDEX 02 02:30:00\r\n");
    tracks.load_from_info(file_with(sheet));
    EXPECT_DOUBLE_EQ(tracks.track_range(1).second, 150.0);
    EXPECT_DOUBLE_EQ(tracks.track_range(2).second, 200.0);
}

// Both sheets parse, yet give track 1 a length of zero: once because track 2 starts at the same 10
// s, once because INDEX 02 equals INDEX 01. Such a load throws, unlike the unusable sheets in the
// next test, which are dropped with a message.
TEST(VideoCueEmbedded, EmptyRangeFailsTheLoad) {
    cue_embedded_tracks tracks;
    const std::string same_start = "FILE a.wav WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:10:00\n"
                                   "  TRACK 02 AUDIO\n    INDEX 01 00:10:00\n";
    EXPECT_THROW(tracks.load_from_info(file_with(same_start)), tamberlyne_io::exception_io_data);
    const std::string early_end = "FILE a.wav WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:10:00\n    INDEX 02 00:10:00\n";
    EXPECT_THROW(tracks.load_from_info(file_with(early_end)), tamberlyne_io::exception_io_data);
}

TEST(VideoCueEmbedded, BadSheetsLeaveOneTrackAndSayWhy) {
    // Drops what earlier tests may have printed; the comparisons below are with the complete list
    // of messages.
    console().take();
    cue_embedded_tracks tracks;
    std::string late = kThreeTracks;
    // In a file of 300 s the third track would start at 400 s, past the end, so the whole sheet is
    // refused and not just that track.
    tracks.load_from_info(file_with(late, 300.0));
    EXPECT_FALSE(tracks.has_cue_sheet());
    EXPECT_EQ(console().take(), std::vector<std::string>{"Invalid cuesheet - index outside allowed range"});

    // Here the parser itself refuses the sheet. Its own text is kept after a prefix, and since the
    // fault shows up at the end of the sheet it carries no line number.
    tracks.load_from_info(file_with("FILE a.wav WAVE\n  TRACK 01 AUDIO\n"));
    EXPECT_FALSE(tracks.has_cue_sheet());
    EXPECT_EQ(console().take(), std::vector<std::string>{"Attempting to embed an invalid cuesheet: Error parsing "
                                                         "cuesheet: INDEX 01 not set"});
}

// A per-track field beats both the file's own tag and the text in the sheet: track 2 gets "Other"
// instead of "Disc" and "Second" instead of "Two". A field for track 7, which the sheet lacks,
// affects nobody. The storage fields themselves must not show up among a track's tags, or an edit
// would write them back as ordinary tags.
TEST(VideoCueEmbedded, FileAndPerTrackFields) {
    file_info_impl info = file_with(kThreeTracks);
    info.replace_meta_field("album", "Disc");
    info.replace_meta_field("cue_track02_album", "Other");
    info.replace_meta_field("cue_track02_title", "Second");
    info.replace_meta_field("cue_track07_album", "Nobody");
    cue_embedded_tracks tracks;
    tracks.load_from_info(info);
    EXPECT_EQ(meta(track(tracks, 1), "album"), "Disc");
    EXPECT_EQ(meta(track(tracks, 2), "album"), "Other");
    EXPECT_EQ(meta(track(tracks, 3), "album"), "Disc");
    EXPECT_EQ(meta(track(tracks, 2), "title"), "Second");
    for (uint32_t n = 1; n <= 3; ++n) {
        EXPECT_EQ(meta(track(tracks, n), "cuesheet"), "(absent)");
        EXPECT_TRUE(per_track_fields(track(tracks, n)).empty());
    }
}

TEST(VideoCueEmbedded, EditedTitleGoesIntoTheSheet) {
    file_info_impl info = file_with(kThreeTracks);
    info.replace_meta_field("album", "Disc");
    cue_embedded_tracks tracks;
    tracks.load_from_info(info);
    file_info_impl edit = track(tracks, 2);
    edit.replace_meta_field("title", "Renamed");
    tracks.set_track_meta(2, edit);
    // An unknown track number throws rather than adding a track.
    EXPECT_THROW(tracks.set_track_meta(9, edit), tamberlyne_io::exception_io_data);

    // The target starts out blank, so the length and codec found in it below must have come from
    // the loaded tracks.
    file_info_impl stored;
    tracks.store_to_info(stored);
    const std::string sheet = meta(stored, "cuesheet");
    EXPECT_NE(sheet.find("  TRACK 02 AUDIO\r\n    TITLE \"Renamed\"\r\n"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("TITLE \"Disc\"\r\n"), std::string::npos) << sheet;
    // The sheet came in with the type FLAC; the writer puts WAVE for it and keeps the file name.
    EXPECT_NE(sheet.find("FILE \"x.flac\" WAVE\r\n"), std::string::npos) << sheet;
    EXPECT_EQ(meta(stored, "album"), "Disc");
    // Everything edited here fits in the sheet, so no per-track field is needed beside it.
    EXPECT_TRUE(per_track_fields(stored).empty());
    EXPECT_DOUBLE_EQ(stored.get_duration(), 600.0);
    EXPECT_EQ(info_field(stored, "codec"), "FLAC");

    // Loaded again, the stored file shows the edit.
    cue_embedded_tracks again;
    again.load_from_info(stored);
    EXPECT_EQ(meta(track(again, 2), "title"), "Renamed");
    EXPECT_EQ(meta(track(again, 1), "title"), "One");
}

// A double quote inside a quoted value is written as a single quote, so the sheet alone would lose
// the exact title. The exact text is therefore stored in cue_track02_title too, and on the next
// load that field wins over the sheet.
TEST(VideoCueEmbedded, TitleWithQuoteSurvivesStoreAndLoad) {
    cue_embedded_tracks tracks;
    tracks.load_from_info(file_with(kThreeTracks));
    file_info_impl edit = track(tracks, 2);
    edit.replace_meta_field("title", "Say \"hi\"");
    tracks.set_track_meta(2, edit);
    file_info_impl stored;
    tracks.store_to_info(stored);
    EXPECT_NE(meta(stored, "cuesheet").find("TITLE \"Say 'hi'\""), std::string::npos);
    EXPECT_EQ(meta(stored, "cue_track02_title"), "Say \"hi\"");
    cue_embedded_tracks again;
    again.load_from_info(stored);
    EXPECT_EQ(meta(track(again, 2), "title"), "Say \"hi\"");
}

// A value shared by all the tracks is stored once, as a file tag and as a disc-level REM line. As
// soon as one track differs, the shared copy must go from both places and each track gets its own
// field; a leftover "Jazz" would otherwise still claim to hold for track 2.
TEST(VideoCueEmbedded, GenreCommonOrPerTrack) {
    cue_embedded_tracks tracks;
    file_info_impl info = file_with(kThreeTracks);
    info.replace_meta_field("genre", "Jazz");
    tracks.load_from_info(info);
    file_info_impl common;
    tracks.store_to_info(common);
    EXPECT_EQ(meta(common, "genre"), "Jazz");
    // A result of 0 from rfind means the sheet begins with this line.
    EXPECT_EQ(meta(common, "cuesheet").rfind("REM GENRE Jazz\r\n", 0), 0u) << meta(common, "cuesheet");
    EXPECT_TRUE(per_track_fields(common).empty());

    file_info_impl edit = track(tracks, 2);
    edit.replace_meta_field("genre", "Blues");
    tracks.set_track_meta(2, edit);
    file_info_impl split;
    tracks.store_to_info(split);
    EXPECT_EQ(meta(split, "genre"), "(absent)");
    EXPECT_EQ(meta(split, "cue_track01_genre"), "Jazz");
    EXPECT_EQ(meta(split, "cue_track02_genre"), "Blues");
    EXPECT_EQ(meta(split, "cue_track03_genre"), "Jazz");
    EXPECT_EQ(meta(split, "cuesheet").find("GENRE"), std::string::npos);
    cue_embedded_tracks again;
    again.load_from_info(split);
    EXPECT_EQ(meta(track(again, 2), "genre"), "Blues");
    EXPECT_EQ(meta(track(again, 3), "genre"), "Jazz");
}

// Per-track names carry a two-digit number, so a name made for track 100 could be taken for one of
// track 10. Editing both tracks and loading the result again shows that neither value reaches the
// other.
TEST(VideoCueEmbedded, FieldsOfTracksAbove99TouchNoOtherTrack) {
    const std::string sheet = "FILE a.wav WAVE\n  TRACK 10 AUDIO\n    INDEX 01 00:00:00\n"
                              "  TRACK 100 AUDIO\n    INDEX 01 01:00:00\n";
    file_info_impl info = file_with(sheet, 120.0);
    cue_embedded_tracks tracks;
    tracks.load_from_info(info);
    file_info_impl edit = track(tracks, 10);
    edit.replace_meta_field("genre", "Ten");
    tracks.set_track_meta(10, edit);
    edit = track(tracks, 100);
    edit.replace_meta_field("genre", "Hundred");
    tracks.set_track_meta(100, edit);
    file_info_impl stored;
    tracks.store_to_info(stored);
    EXPECT_EQ(meta(stored, "cue_track10_genre"), "Ten");
    cue_embedded_tracks again;
    again.load_from_info(stored);
    EXPECT_EQ(meta(track(again, 10), "genre"), "Ten");
    // This leaves open whether track 100 keeps its own genre or loses it; what matters is that it
    // does not pick up that of track 10.
    EXPECT_NE(meta(track(again, 100), "genre"), "Ten");
}

// The layout text drops titles, performers and real file names and puts the tracks under a single
// name, keeping flags and positions. The two-second PREGAP before 01:00:00 becomes an INDEX 00 at
// 60 - 2 = 58 s. The stored sheet, by contrast, keeps both file names, though it too writes WAVE
// and AUDIO for the data track.
TEST(VideoCueEmbedded, LayoutSheetKeepsOnlyTheLayout) {
    const std::string sheet = "PERFORMER \"P\"\nFILE \"a.flac\" FLAC\n  TRACK 01 AUDIO\n    TITLE T\n"
                              "    FLAGS DCP\n    INDEX 01 00:00:00\n"
                              "FILE \"b.bin\" BINARY\n  TRACK 02 MODE1/2352\n    PREGAP 00:02:00\n    INDEX 01 01:00:00\n";
    cue_embedded_tracks tracks;
    tracks.load_from_info(file_with(sheet, 120.0));
    EXPECT_EQ(tracks.layout_sheet_text(), "FILE \"Image.wav\" WAVE\r\n"
                                          "  TRACK 01 AUDIO\r\n    FLAGS DCP\r\n    INDEX 01 00:00:00\r\n"
                                          "  TRACK 02 AUDIO\r\n    INDEX 00 00:58:00\r\n    INDEX 01 01:00:00\r\n");
    file_info_impl stored;
    tracks.store_to_info(stored);
    const std::string written = meta(stored, "cuesheet");
    EXPECT_NE(written.find("FILE \"a.flac\" WAVE\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("FILE \"b.bin\" WAVE\r\n  TRACK 02 AUDIO\r\n"), std::string::npos) << written;
}


// ---- a real file ----

// The length and the comments of a FLAC file, read through the program's
// file system: the stream information and the comment block.
file_info_impl read_flac_tags(const std::string& path) {
    using namespace tamberlyne_io;
    file_ptr f = filesystem::g_open_read(path.c_str(), g_abort_dummy);
    auto bytes = [&](std::size_t n) {
        std::string out(n, '\0');
        f->read_object(out.data(), n, g_abort_dummy);
        return out;
    };
    // Lengths inside the comment block are little-endian, while the block headers and stream
    // information around it are big-endian. The casts to uint8_t keep bytes above 127 from being
    // sign-extended.
    auto le32 = [](const std::string& s, std::size_t at) {
        return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
               uint32_t(uint8_t(s[at + 3])) << 24;
    };
    file_info_impl info;
    EXPECT_EQ(bytes(4), "fLaC");
    for (bool last = false; !last;) {
        const std::string header = bytes(4);
        // The top bit marks the last block. The loop tests it after the body has run, so that last
        // block is still read.
        last = (uint8_t(header[0]) & 0x80) != 0;
        const unsigned type = uint8_t(header[0]) & 0x7F;
        const std::size_t length = std::size_t(uint8_t(header[1])) << 16 | std::size_t(uint8_t(header[2])) << 8 |
                                   uint8_t(header[3]);
        const std::string block = bytes(length);
        if (type == 0) {
            auto b = [&](std::size_t i) { return uint64_t(uint8_t(block[i])); };
            // The rate is 20 bits wide: two whole bytes and the upper half of a third. For 8000 Hz
            // the bytes start 01 F4, giving 4096 + 3904 = 8000.
            const uint64_t rate = b(10) << 12 | b(11) << 4 | b(12) >> 4;
            // The sample count has 36 bits, beginning in the lower half of byte 13. The 64-bit
            // type of b is needed for the shift by 32. For this test's file, 600 s at 8000 Hz make
            // 4800000 samples.
            const uint64_t samples = (b(13) & 0x0F) << 32 | b(14) << 24 | b(15) << 16 | b(16) << 8 | b(17);
            info.set_duration(double(samples) / double(rate));
        } else if (type == 4) {
            // The block opens with a length-prefixed vendor string, which is skipped: 4 bytes for
            // its length, then the text.
            std::size_t at = 4 + le32(block, 0);
            const uint32_t count = le32(block, at);
            at += 4;
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t n = le32(block, at);
                const std::string comment = block.substr(at + 4, n);
                at += 4 + n;
                // The split is at the first '=', so a value may contain further ones.
                const std::size_t eq = comment.find('=');
                info.append_meta_field(comment.substr(0, eq).c_str(), comment.substr(eq + 1).c_str());
            }
        }
    }
    return info;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

TEST(VideoCueEmbedded, FlacWithASheetTagOpensAsThreeTracks) {
    // Called for its effect alone; the result is not used.
    core();
    video_test::TestDir dir;
    const std::string flac = dir / "long.flac";
    // The single quotes carry the sheet's double quotes and line breaks through the shell
    // unchanged. If ffmpeg is missing or fails, the test stops here instead of reading a file that
    // is not there.
    ASSERT_TRUE(run("ffmpeg -nostdin -loglevel error -f lavfi -i sine=d=600:sample_rate=8000 -metadata 'cuesheet=" +
                    std::string(kThreeTracks) + "' -metadata album=Tones '" + flac + "'"));
    const file_info_impl info = read_flac_tags(flac);
    EXPECT_NEAR(info.get_duration(), 600.0, 0.01);

    cue_embedded_tracks tracks;
    tracks.load_from_info(info);
    ASSERT_EQ(tracks.track_count(), 3u);
    for (uint32_t n = 1; n <= 3; ++n) {
        EXPECT_NEAR(tracks.track_range(n).second, 200.0, 0.01) << n;
        EXPECT_EQ(meta(track(tracks, n), "album"), "Tones");
    }
    file_info_impl edit = track(tracks, 2);
    edit.replace_meta_field("title", "Middle");
    tracks.set_track_meta(2, edit);
    file_info_impl stored;
    tracks.store_to_info(stored);
    const std::string sheet = meta(stored, "cuesheet");
    EXPECT_NE(sheet.find("TITLE \"Middle\""), std::string::npos) << sheet;

    // The temporary stream is closed at the end of this statement, so the sheet is completely
    // written before the tool opens it.
    std::ofstream(dir / "written.cue", std::ios::binary) << sheet;
    // Error output is merged in so that a complaint from the tool shows up in the failed
    // comparison.
    FILE* pipe = ::popen(("cuebreakpoints -i cue '" + (dir / "written.cue") + "' 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string breaks;
    char buffer[128];
    while (std::fgets(buffer, sizeof buffer, pipe))
        breaks += buffer;
    ::pclose(pipe);
    // The tool prints the points between tracks, so three tracks give two lines and the start of
    // the first is not among them.
    EXPECT_EQ(breaks, "3:20.00\n6:40.00\n");
}

} // namespace
