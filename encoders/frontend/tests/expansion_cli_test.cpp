// Input expansion and the metadata switches, end to end: vaxe64 over WAV
// files of sox, FLAC files of flac/metaflac and cue sheets, its outputs
// checked by ffprobe, identify and the encoders' own MP4 item reader.
#include "encoders/frontend/inputs/input_expansion.h"
#include "encoders/sinks/tags/mp4_metadata_reader.h"
#include "encoders/sinks/tests/support/box_walk.h"
#include "encoders/sources/input_stream.h"
#include "support/test_support.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

const char* kAlbumCue = "PERFORMER \"The Band\"\n"
                        "TITLE \"Album\"\n"
                        "FILE \"album.wav\" WAVE\n"
                        "  TRACK 01 AUDIO\n"
                        "    TITLE \"Intro\"\n"
                        "    INDEX 01 00:00:00\n"
                        "  TRACK 02 AUDIO\n"
                        "    TITLE \"Song Two\"\n"
                        "    INDEX 00 00:01:00\n"
                        "    INDEX 01 00:01:30\n"
                        "  TRACK 03 AUDIO\n"
                        "    TITLE \"Mr. Smith\"\n"
                        "    INDEX 01 00:02:00\n";

// The regular files of a folder, by name.
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().filename() != "shell.txt")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ffprobe(const ScratchDir& dir, const std::string& entries, const std::string& file) {
    return shellOutput(dir.path(),
                       "ffprobe -v error -show_entries " + entries + " -of csv=p=0 '" + file + "'");
}

// One tag of a file as ffprobe reads it.
std::string tagOf(const ScratchDir& dir, const std::string& key, const std::string& file) {
    std::string value = ffprobe(dir, "format_tags=" + key, file);
    return value.empty() ? value : value.substr(0, value.size() - 1);
}

long samples(const ScratchDir& dir, const std::string& file) {
    return std::atol(soxInfo(dir.path(), "-s", "'" + file + "'").c_str());
}

// The cover items of an M4A file, in file order.
std::vector<std::string> coversOf(const std::string& path) {
    std::vector<std::string> covers;
    Box file = parseFile(path);
    if (const Box* udta = file.find("moov/udta"))
        for (const auto& item : parseUserDataItems(udta->payload))
            if (item.atom == fourcc('c', 'o', 'v', 'r')) covers.push_back(item.value);
    return covers;
}

std::string identifyBytes(const ScratchDir& dir, const std::string& bytes) {
    writeFile(dir.file("picture.bin"), bytes);
    return shellOutput(dir.path(), "identify -format '%m %wx%h' picture.bin");
}

void makeAlbum(const ScratchDir& dir) {
    sox(dir.path(), "-n -r 44100 -c 2 -b 16 album.wav synth 3 sine 440");
    writeFile(dir.file("album.cue"), kAlbumCue);
}

} // namespace

TEST(CueRun, ThreeTracksOfAWavSheet) {
    ScratchDir dir;
    makeAlbum(dir);
    auto r = runProgram("vaxe64", {"--gapless-mode", "1", "album.cue"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const char* names[] = {"01 Intro.m4a", "02 Song Two.m4a", "03 Mr. Smith.m4a"};
    const char* titles[] = {"Intro", "Song Two", "Mr. Smith"};
    // The stretch between track 2's INDEX 00 and INDEX 01 ends track 1.
    const double durations[] = {1.4, 0.6, 1.0};
    double total = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(fs::exists(dir.file(names[i]))) << r.err;
        double duration = std::atof(ffprobe(dir, "format=duration", names[i]).c_str());
        EXPECT_NEAR(duration, durations[i], 0.0001) << names[i];
        total += duration;
        EXPECT_EQ(tagOf(dir, "title", names[i]), titles[i]);
        EXPECT_EQ(tagOf(dir, "track", names[i]), std::to_string(i + 1) + "/3");
        EXPECT_EQ(tagOf(dir, "artist", names[i]), "The Band");
        EXPECT_EQ(tagOf(dir, "album_artist", names[i]), "The Band");
        EXPECT_EQ(tagOf(dir, "album", names[i]), "Album");
    }
    EXPECT_NEAR(total, std::atof(ffprobe(dir, "format=duration", "album.wav").c_str()), 0.0001);
}

TEST(CueRun, SelectionsPathsAndNames) {
    ScratchDir dir;
    makeAlbum(dir);
    fs::create_directories(dir.path() / "sheets" / "x.cue");
    std::string cue = kAlbumCue;
    cue.replace(cue.find("\"album.wav\""), 11, "\"..\\album.wav\"");
    writeFile(dir.file("sheets/Album.CUE"), cue);
    fs::copy_file(dir.file("album.wav"), dir.file("sheets/x.cue/noext"));
    fs::create_directory(dir.path() / "run");
    // An upper-case extension is a cue sheet; FILE names are relative to the
    // sheet's folder, wherever the program runs.
    auto r = runProgram(
        "vaxe64", {"-D", "--cue-tracks", "2-3", "-d", "..", "../sheets/Album.CUE", "../sheets/x.cue/noext"},
        dir.file("run"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"02 Song Two.wav", "03 Mr. Smith.wav",
                                                             "album.cue", "album.wav", "noext.wav"}));
    EXPECT_EQ(samples(dir, "02 Song Two.wav"), 26460);
    EXPECT_EQ(samples(dir, "noext.wav"), 3 * 44100);
}

TEST(CueRun, TracksWithoutANameAreNumbered) {
    ScratchDir dir;
    makeAlbum(dir);
    auto r = runProgram("vaxe64", {"-D", "--fname-format", "${comment}", "album.cue"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"album-1.wav", "album-2.wav", "album-3.wav",
                                                             "album.cue", "album.wav"}));
}

TEST(CueRun, BrokenSheetEndsTheRun) {
    ScratchDir dir;
    makeAlbum(dir);
    writeFile(dir.file("bad.cue"),
              "FILE album.wav WAVE\nTRACK 01 AUDIO\nTITLE Two Words\nINDEX 01 00:00:00\n");
    auto r = runProgram("vaxe64", {"-D", "bad.cue"}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("ERROR: cuesheet: wrong num args for TITLE command at line 3"), std::string::npos)
        << r.err;
}

TEST(CueRun, PregapOfTheFirstTrackIsSilenceInFrontOfIt) {
    ScratchDir dir;
    makeAlbum(dir);
    std::string cue = kAlbumCue;
    cue.insert(cue.find("    INDEX 01 00:00:00"), "    PREGAP 00:02:00\n");
    writeFile(dir.file("gap.cue"), cue);
    auto r = runProgram("vaxe64", {"-D", "--cue-tracks", "1", "gap.cue"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Track 1 runs to track 2's INDEX 01 at 00:01:30.
    EXPECT_EQ(samples(dir, "01 Intro.wav"), 88200 + 44100 + 17640);
    // The silence, then the tone from the file's first frame.
    EXPECT_EQ(shellOutput(dir.path(), "sox '01 Intro.wav' -n trim 0 88200s stat 2>&1 | grep Maximum.amp"),
              "Maximum amplitude:     0.000000\n");
    EXPECT_EQ(shellOutput(dir.path(), "sox '01 Intro.wav' -t s16 - trim 88200s 100s | md5sum"),
              shellOutput(dir.path(), "sox album.wav -t s16 - trim 0 100s | md5sum"));
}

// The PREGAP of a later track is silence at the end of the track before it:
// the first track of the sheet, the one built with no track before it, too.
TEST(CueRun, PregapOfALaterTrackEndsTheTrackBeforeWithSilence) {
    ScratchDir dir;
    makeAlbum(dir);
    std::string cue = kAlbumCue;
    const std::string index00 = "    INDEX 00 00:01:00\n";
    cue.replace(cue.find(index00), index00.size(), "    PREGAP 00:02:00\n");
    writeFile(dir.file("gap.cue"), cue);
    auto r = runProgram("vaxe64", {"-D", "--cue-tracks", "1-2", "gap.cue"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Track 1 is the file up to track 2's INDEX 01 at 00:01:30, then 2 s of
    // silence; track 2 starts at its INDEX 01.
    EXPECT_EQ(samples(dir, "01 Intro.wav"), 61740 + 88200);
    EXPECT_EQ(shellOutput(dir.path(), "sox '01 Intro.wav' -t s16 - trim 0 61740s | md5sum"),
              shellOutput(dir.path(), "sox album.wav -t s16 - trim 0 61740s | md5sum"));
    EXPECT_EQ(shellOutput(dir.path(), "sox '01 Intro.wav' -n trim 61740s stat 2>&1 | grep Maximum.amp"),
              "Maximum amplitude:     0.000000\n");
    EXPECT_EQ(samples(dir, "02 Song Two.wav"), 26460);
}

// --cue-tracks that names no track of the sheet is an error, for a cue file
// and for a sheet in a tag alike; nothing is written.
TEST(CueRun, ASelectionOfNoTrackEndsTheRun) {
    ScratchDir dir;
    makeAlbum(dir);
    EXPECT_EQ(shellOutput(dir.path(), "flac -s -o album.flac album.wav && "
                                      "metaflac --set-tag-from-file=CUESHEET=album.cue album.flac"),
              "");
    fs::create_directory(dir.path() / "out");
    for (const char* input : {"album.cue", "album.flac"}) {
        auto r = runProgram("vaxe64", {"-D", "-d", "out", "--cue-tracks", "5", input}, dir.path());
        EXPECT_EQ(r.status, 2) << input;
        EXPECT_NE(
            r.err.find("ERROR: " + std::string(input) + ": --cue-tracks selects no track of the cue sheet\n"),
            std::string::npos)
            << r.err;
        EXPECT_TRUE(filesIn(dir.path() / "out").empty()) << input;
    }
}

TEST(CueRun, ShiftJisSheetWithTheGivenCodePage) {
    ScratchDir dir;
    makeAlbum(dir);
    writeFile(dir.file("jp.utf8"),
              "FILE album.wav WAVE\nTRACK 01 AUDIO\nTITLE \"トラック\"\nINDEX 01 00:00:00\n");
    EXPECT_EQ(shellOutput(dir.path(), "iconv -f UTF-8 -t SHIFT_JIS -o jp.cue jp.utf8"), "");
    auto r = runProgram("vaxe64", {"-D", "--text-codepage", "932", "jp.cue"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.file("01 トラック.wav"))) << r.err;
}

TEST(CueRun, SheetInAFlacTag) {
    ScratchDir dir;
    makeAlbum(dir);
    EXPECT_EQ(shellOutput(dir.path(), "flac -s -o album.flac album.wav && "
                                      "metaflac --set-tag-from-file=CUESHEET=album.cue album.flac && "
                                      "cp album.flac broken.flac && metaflac --remove-tag=CUESHEET "
                                      "--set-tag='CUESHEET=TITLE two words' broken.flac"),
              "");
    fs::remove(dir.file("album.wav"));
    fs::create_directory(dir.path() / "all");
    fs::create_directory(dir.path() / "some");
    auto all = runProgram("vaxe64", {"-D", "-d", "all", "album.flac", "broken.flac"}, dir.path());
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(filesIn(dir.path() / "all"), (std::vector<std::string>{"01 Intro.wav", "02 Song Two.wav",
                                                                     "03 Mr. Smith.wav", "broken.wav"}));
    EXPECT_EQ(samples(dir, "all/broken.wav"), 3 * 44100);
    auto some = runProgram("vaxe64", {"-D", "-d", "some", "--cue-tracks", "2-3", "album.flac"}, dir.path());
    ASSERT_EQ(some.status, 0) << some.err;
    EXPECT_EQ(filesIn(dir.path() / "some"),
              (std::vector<std::string>{"02 Song Two.wav", "03 Mr. Smith.wav"}));
}

TEST(InputNames, FromTagsKeepDotsAndStayInTheOutputFolder) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 8000 -c 1 -b 16 in.wav synth 0.5 sine 440");
    EXPECT_EQ(shellOutput(dir.path(), "flac -s -T 'TITLE=Op. 27.1' -T ARTIST=.. -o in.flac in.wav"), "");
    fs::create_directory(dir.path() / "out");
    fs::create_directory(dir.path() / "deep");
    auto r =
        runProgram("vaxe64", {"-D", "--fname-from-tag", "--fname-format", "${title}", "-d", "out", "in.flac"},
                   dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesIn(dir.path() / "out"), std::vector<std::string>{"Op. 27.1.wav"});
    r = runProgram(
        "vaxe64", {"-D", "--fname-from-tag", "--fname-format", "${artist}/${title}", "-d", "deep", "in.flac"},
        dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // The template's folder stays; a tag value of ".." does not climb out.
    EXPECT_TRUE(filesIn(dir.path() / "deep").empty());
    EXPECT_EQ(filesIn(dir.path() / "deep" / "_"), std::vector<std::string>{"Op. 27.1.wav"});
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"in.flac", "in.wav"}));
}

// The streams of a multiplexed first link open with their beginning pages,
// all before any other page: one of ours among them makes the file Ogg.
TEST(InputNames, OggProbeLooksAtEveryStreamOfTheFirstLink) {
    auto page = [](bool beginning, const std::string& packet) {
        std::string bytes =
            std::string("OggS") + '\0' + char(beginning ? 0x02 : 0x00) + std::string(20, '\0');
        bytes += char(1);
        bytes += char(packet.size());
        return bytes + packet;
    };
    const std::string speex = "Speex   1.2", vorbis = "\x01vorbis" + std::string(23, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        bool ogg;
    };
    const Case cases[] = {
        {"Speex, then Vorbis", page(true, speex) + page(true, vorbis) + page(false, "audio"), true},
        {"Speex, Speex, then Opus",
         page(true, speex) + page(true, speex) + page(true, "OpusHead" + std::string(11, '\1')), true},
        {"Vorbis only after the link's beginning pages",
         page(true, speex) + page(false, "x") + page(true, vorbis), false},
        {"two Speex streams", page(true, speex) + page(true, speex), false},
        {"cut in the second page", page(true, speex) + page(true, vorbis).substr(0, 20), false},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        writeFile(dir.file("probe.ogg"), c.bytes);
        SeekableInputStream stream(dir.file("probe.ogg"));
        EXPECT_EQ(probeOggCodec(stream), c.ogg) << c.name;
        EXPECT_EQ(stream.tell(), 0) << c.name;
    }
}

TEST(CueRun, TemplateFoldersAreKeptAndAReplacedOutputIsSaid) {
    ScratchDir dir;
    makeAlbum(dir);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto r = runProgram("vaxe64", {"-D", "--fname-format", "${album}/${title}", "-d", "out", "album.cue"},
                            dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(filesIn(dir.path() / "out").empty());
        EXPECT_EQ(filesIn(dir.path() / "out" / "Album"),
                  (std::vector<std::string>{"Intro.wav", "Mr. Smith.wav", "Song Two.wav"}));
        const bool said =
            r.err.find("WARNING: out/Album/Intro.wav: the existing file is replaced") != std::string::npos;
        EXPECT_EQ(said, run == 1) << r.err;
    }
    EXPECT_EQ(samples(dir, "out/Album/Song Two.wav"), 26460);
}

TEST(InputNames, OggProbeLooksAtTheFirstPacket) {
    auto page = [](int lacing, const std::string& packet) {
        std::string bytes = std::string("OggS") + std::string(22, '\0');
        bytes += char(lacing);
        bytes += std::string(size_t(lacing), '\x01');
        return bytes + packet + std::string(64, '\0');
    };
    struct Case {
        std::string bytes;
        bool ogg;
    };
    const Case cases[] = {
        {page(1, "OpusHead"), true},
        {page(1, "\x7F"
                 "FLAC"),
         true},
        {page(1, "\x01vorbis"), true},
        {page(1, "Speex   "), false},
        {page(29, "OpusHead"), true},
        {page(30, "OpusHead"), false}, // the packet would end past byte 64
        {"OggS", false},
        {"RIFF" + std::string(60, '\0'), false},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        writeFile(dir.file("probe.ogg"), c.bytes);
        SeekableInputStream stream(dir.file("probe.ogg"));
        EXPECT_EQ(probeOggCodec(stream), c.ogg) << c.bytes;
        EXPECT_EQ(stream.tell(), 0);
    }
}

TEST(MetadataRun, ChaptersLyricsAndTagFilesReachTheOutput) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 44100 -c 2 -b 16 a.wav synth 2 sine 440");
    sox(dir.path(), "-n -r 44100 -c 2 -b 16 b.wav synth 3 sine 660");
    writeFile(dir.file("ch.txt"), "00:00:00.000 First\n00:00:02.000 Second\n");
    writeFile(dir.file("lyrics.txt"), "\xEF\xBB\xBF"
                                      "la la\r\nla\r\n");
    writeFile(dir.file("title.txt"), "Title from a file");
    auto r = runProgram("vaxe64",
                        {"--concat", "a.wav", "b.wav", "-o", "x.m4a", "--chapter", "ch.txt", "--lyrics",
                         "lyrics.txt", "--tag", "nam:Switch title", "--tag-from-file", "nam:title.txt"},
                        dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(shellOutput(dir.path(),
                          "ffprobe -v error -show_entries chapter=start_time,end_time:chapter_tags=title "
                          "-of csv=p=0 x.m4a"),
              "0.000000,2.000000,First\n2.000000,5.000000,Second\n");
    Box file = parseFile(dir.file("x.m4a"));
    const Box* udta = file.find("moov/udta");
    ASSERT_NE(udta, nullptr);
    TagMap tags = itemsToTagMap(parseUserDataItems(udta->payload));
    EXPECT_EQ(tags["LYRICS"], "la la\nla\n");
    EXPECT_EQ(tags["title"], "Title from a file");
}

TEST(MetadataRun, ArtworkSwitches) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 44100 -c 2 -b 16 in.wav synth 0.5 sine 440");
    EXPECT_EQ(shellOutput(dir.path(),
                          "convert -size 1200x800 xc:red cover.jpg && convert -size 64x32 xc:blue own.png "
                          "&& flac -s --picture=cover.jpg -o in.flac in.wav"),
              "");
    writeFile(dir.file("notes.txt"), "not a picture");
    struct Case {
        std::vector<std::string> switches;
        std::vector<std::string> covers; // identify of each stored cover
        bool warning;
    };
    const Case cases[] = {
        {{"--copy-artwork"}, {"JPEG 1200x800"}, false},
        {{"--copy-artwork", "--artwork-size", "300"}, {"JPEG 300x200"}, false},
        {{"--copy-artwork", "--artwork", "own.png"}, {"PNG 64x32"}, false},
        {{"--copy-artwork", "--artwork", "notes.txt"}, {"JPEG 1200x800"}, true},
        {{"--artwork", "own.png", "--artwork", "notes.txt"}, {"PNG 64x32"}, true},
        {{}, {}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.switches;
        args.insert(args.end(), {"-o", "out.m4a", "in.flac"});
        auto r = runProgram("vaxe64", args, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> covers;
        for (const auto& cover : coversOf(dir.file("out.m4a")))
            covers.push_back(identifyBytes(dir, cover));
        EXPECT_EQ(covers, c.covers) << args.front();
        EXPECT_EQ(r.err.find("WARNING: Unknown artwork image type") != std::string::npos, c.warning) << r.err;
    }
}

TEST(OggRun, ChainsOfSupportedCodecsBecomeEntries) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 16000 -c 1 -b 16 tone.wav synth 0.5 sine 440");
    sox(dir.path(), "-n -r 44100 -c 2 -b 16 one.wav synth 0.4 sine 440");
    sox(dir.path(), "-n -r 44100 -c 2 -b 16 two.wav synth 0.6 sine 660");
    EXPECT_EQ(shellOutput(dir.path(),
                          "opusenc --quiet tone.wav a.opus && speexenc tone.wav b.spx 2>/dev/null && "
                          "opusenc --quiet tone.wav c.opus && cat a.opus b.spx c.opus > chain.ogg && "
                          "oggenc -Q -o one.ogg one.wav && oggenc -Q -o two.ogg two.wav && "
                          "cat one.ogg two.ogg > live.ogg && "
                          "oggenc -Q -t 'Song A' -N 1 -o ta.ogg one.wav && "
                          "oggenc -Q -t 'Song B' -N 2 -o tb.ogg two.wav && cat ta.ogg tb.ogg > tagged.ogg && "
                          "cat b.spx b.spx > speex.ogg && "
                          "opusenc --quiet --title 'Op. 27.1' tone.wav single.opus"),
              "");
    for (const char* folder : {"chain", "live", "tagged", "speex", "named", "plain"})
        fs::create_directory(dir.path() / folder);

    auto chain = runProgram("vaxe64", {"-D", "-d", "chain", "chain.ogg"}, dir.path());
    ASSERT_EQ(chain.status, 0) << chain.err;
    EXPECT_NE(chain.err.find("WARNING: chain.ogg: chain 2 has unsupported codec (unknown), skipped\n"),
              std::string::npos)
        << chain.err;
    EXPECT_EQ(filesIn(dir.path() / "chain"), (std::vector<std::string>{"chain-1.wav", "chain-3.wav"}));
    EXPECT_EQ(samples(dir, "chain/chain-3.wav"), 24000); // 0.5 s decoded at Opus's 48 kHz

    auto live = runProgram("vaxe64", {"-D", "-d", "live", "live.ogg"}, dir.path());
    ASSERT_EQ(live.status, 0) << live.err;
    EXPECT_EQ(filesIn(dir.path() / "live"), (std::vector<std::string>{"live-1.wav", "live-2.wav"}));
    EXPECT_EQ(samples(dir, "live/live-1.wav"), samples(dir, "one.wav"));
    EXPECT_EQ(samples(dir, "live/live-2.wav"), samples(dir, "two.wav"));

    auto tagged = runProgram("vaxe64", {"-D", "-d", "tagged", "tagged.ogg"}, dir.path());
    ASSERT_EQ(tagged.status, 0) << tagged.err;
    EXPECT_EQ(filesIn(dir.path() / "tagged"), (std::vector<std::string>{"01 Song A.wav", "02 Song B.wav"}));

    // A file whose first link holds no stream of ours is left to the other
    // readers.
    auto speex = runProgram("vaxe64", {"-D", "-d", "speex", "speex.ogg"}, dir.path());
    EXPECT_EQ(speex.status, 2) << speex.err;
    EXPECT_NE(speex.err.find("ERROR: Not available input file format"), std::string::npos) << speex.err;
    EXPECT_TRUE(filesIn(dir.path() / "speex").empty());

    // A single chain is named like any other input.
    auto named = runProgram(
        "vaxe64", {"-D", "-d", "named", "--fname-from-tag", "--fname-format", "${title}", "single.opus"},
        dir.path());
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(filesIn(dir.path() / "named"), std::vector<std::string>{"Op. 27.1.wav"});
    auto plain = runProgram("vaxe64", {"-D", "-d", "plain", "single.opus"}, dir.path());
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(filesIn(dir.path() / "plain"), std::vector<std::string>{"single.wav"});
}

// A first link multiplexing Speex with Vorbis: the Speex stream is skipped
// with a warning, the Vorbis stream decoded.
TEST(OggRun, SpeexBesideVorbisInTheFirstLink) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 16000 -c 1 -b 16 speech.wav synth 0.5 sine 440");
    sox(dir.path(), "-n -r 44100 -c 2 -b 16 music.wav synth 0.6 sine 660");
    ASSERT_EQ(shellOutput(dir.path(), "ffmpeg -v error -i speech.wav -i music.wav -map 0 -map 1 "
                                      "-c:a:0 libspeex -c:a:1 libvorbis mux.ogg && echo ok"),
              "ok\n");
    auto r = runProgram("vaxe64", {"-D", "mux.ogg"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("WARNING: mux.ogg: chain 1 has unsupported codec (unknown), skipped\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(filesIn(dir.path()),
              (std::vector<std::string>{"music.wav", "mux-2.wav", "mux.ogg", "speech.wav"}));
    EXPECT_EQ(samples(dir, "mux-2.wav"), samples(dir, "music.wav"));
    EXPECT_EQ(soxInfo(dir.path(), "-r", "mux-2.wav"), "44100\n");
}
