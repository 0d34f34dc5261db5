// Files and switches given to the real program, its own command line or a
// second start's, played on libsoundio's dummy device; what playback does is
// read from the events the recorder component writes down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/zcl/format.h"
#include "player/core/tests/support/startup_test_support.h"
#include "sdk/ui/data_object.h"

using namespace startup_test;

namespace {

// Reads the recorder's event file back for the tests. Each question opens the file anew, so it can
// be asked again while the program is still writing, and a line once written goes on counting
// until a test empties the file.
class playback_box : public sandbox {
public:
    playback_box() {
        add_component("tam_playback_recorder");
        events = root + "/events.txt";
        // This assignment replaces the whole list, so a variable that one test needs besides has
        // to be pushed after construction, and before the start, because a process gets its
        // environment when it is created.
        extra_env = {"TAMBERLYNE_SOUNDIO_BACKEND=dummy", "TAMBERLYNE_PLAYBACK_RECORDER=" + events};
    }
    // A sine of that length in the work folder.
    void song(const std::string& name, double seconds) {
        // std::to_string writes 1.5 as 1.500000, which sox takes as seconds. The path stands in
        // single quotes for the shell, so a name must not contain one.
        const std::string command = "sox -n -r 44100 -c 2 -b 16 '" + work + "/" + name + "' synth " +
                                    std::to_string(seconds) + " sine 440";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // Leaves out the dynamic info and volume lines, so that a test can compare the rest as one
    // exact list. rfind with position 0 looks at the start of the line only.
    std::vector<std::string> recorded() const {
        std::vector<std::string> lines;
        std::istringstream in(read_file(events));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("on_playback_dynamic_info", 0) != 0 && line.rfind("on_volume_change", 0) != 0)
                lines.push_back(line);
        return lines;
    }
    bool heard(const std::string& line) const {
        const std::vector<std::string> lines = recorded();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool wait_for(const std::string& line, double seconds = 60) {
        return wait_until([&] { return heard(line); }, seconds);
    }
    std::string track(const std::string& name) const { return "on_playback_new_track file://" + work + "/" + name; }
    // The playlist names of the store's index, in order.
    std::vector<std::string> playlist_names() const {
        std::vector<std::string> out;
        for (const auto& [id, name] : playlists())
            out.push_back(name);
        return out;
    }
    // The bytes of the named playlist's item file.
    std::string playlist_items(const std::string& name) const {
        // The id from the index names the file to read. Letter case counts here, and an unknown
        // playlist gives an empty text, the same as an empty file would.
        for (const auto& [id, n] : playlists())
            if (n == name) return read_file(profile() + "/playlists-v2.0/playlist-" + id + ".kblite");
        return {};
    }
    // Splits each index line at its first colon, so a name may hold colons itself: "7:Rock: live"
    // gives the id "7" and the name "Rock: live". Lines without a colon are passed over.
    std::vector<std::pair<std::string, std::string>> playlists() const {
        std::vector<std::pair<std::string, std::string>> out;
        std::istringstream in(read_file(profile() + "/playlists-v2.0/index.txt"));
        for (std::string line; std::getline(in, line);) {
            // getline cuts at the line feed only; a carriage return left at the end would become
            // part of the playlist's name.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                // Left in place, the mark would become part of the first id and so of the item
                // file's name, and that file would not be found.
                std::string id = line.substr(0, colon);
                // A byte-order mark may open the file.
                if (id.rfind("\xEF\xBB\xBF", 0) == 0) id.erase(0, 3);
                out.emplace_back(id, line.substr(colon + 1));
            }
        }
        return out;
    }

    std::string events;
};

// The events of one track played to its end by a play request.
std::vector<std::string> played_through(const playback_box& box, const std::string& name) {
    // Fits a track that lasts between one and two seconds, such as 1.5: one time event, for second
    // 1. The 1 after stop is what playback reports at the end of the last track; /stop gives 0.
    return {"on_playback_starting 1 playing", box.track(name), "on_playback_time 1", "on_playback_stop 1"};
}

TEST(StartupPlayback, OwnCommandLinePlaysTheFilesInOrder) {
    playback_box box;
    // Two tones of their own lengths, so that what is heard tells the files,
    // their order and their ends apart.
    const std::string a = box.work + "/a.flac", b = box.work + "/b.flac";
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + a + "' synth 1.5 sine 440").c_str()), 0);
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + b + "' synth 1.25 sine 660").c_str()), 0);
    const std::string heard = box.root + "/heard.f64";
    box.extra_env.push_back("TAMBERLYNE_PLAYBACK_SAMPLES=" + heard);
    child first = box.start_instance({"a.flac", "b.flac"});
    ASSERT_TRUE(box.wait_for("on_playback_stop 1")) << read_file(box.events);
    // One start covers both files: the second track follows without another starting event. At 1.5
    // and 1.25 seconds each track passes second 1 once, hence one time line for each.
    EXPECT_EQ(box.recorded(),
              (std::vector<std::string>{"on_playback_starting 1 playing", box.track("a.flac"), "on_playback_time 1",
                                        box.track("b.flac"), "on_playback_time 1", "on_playback_stop 1"}));
    EXPECT_EQ(box.stop_instance(first), 0);

    // Every sample of both files, in order, as sox reads them back.
    const std::string want_path = box.root + "/want.f64";
    // Given two inputs, sox joins them in order; f64 is raw 64-bit samples without a header, so
    // the result compares byte for byte with the recorder's.
    ASSERT_EQ(std::system(("sox '" + a + "' '" + b + "' -t f64 '" + want_path + "'").c_str()), 0);
    const std::string got = read_file(heard), want = read_file(want_path);
    // 1.5 s and 1.25 s at 44100 Hz are 66150 and 55125 frames; two channels of 8 bytes each make
    // 1,940,400 bytes. Checking the reference first keeps a short sox result from matching an
    // equally short recording.
    ASSERT_EQ(want.size(), (66150u + 55125u) * 2 * sizeof(double));
    ASSERT_EQ(got.size(), want.size()) << "frames heard: " << got.size() / 16;
    // A plain comparison of truth values keeps nearly two megabytes of binary data out of the
    // failure message.
    EXPECT_TRUE(got == want) << "the samples heard differ from the files'";
}

TEST(StartupPlayback, SecondStartsSteerPlayback) {
    playback_box box;
    // Long tones, so that both tracks are still running when the commands arrive and no event
    // comes from a track that ended by itself.
    box.song("a.flac", 30);
    box.song("b.flac", 30);
    child first = box.start_instance({"a.flac"});
    ASSERT_TRUE(box.wait_for("on_playback_time 1")) << read_file(box.events);

    EXPECT_EQ(box.start({"/add", "b.flac"}).exit_code(), 0);
    ASSERT_TRUE(wait_until([&] { return box.log_has("Command line files (enqueue): file://" + box.work + "/b.flac"); }));
    // The files are read before they join the playlist: /next waits for it.
    ASSERT_TRUE(wait_until([&] { return box.log_has("probe playlist: added file://" + box.work + "/b.flac"); }))
        << box.log();
    EXPECT_EQ(box.start({"/next"}).exit_code(), 0);
    ASSERT_TRUE(box.wait_for(box.track("b.flac"))) << read_file(box.events) << box.log();
    // The enqueue did not interrupt a.flac: one start before /next.
    const std::vector<std::string> lines = box.recorded();
    // The number after starting is the kind of request: 1 for the play request of the first start,
    // 2 for /next.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "on_playback_starting 1 playing"), 1);
    EXPECT_TRUE(box.heard("on_playback_starting 2 playing"));

    EXPECT_EQ(box.start({"/pause"}).exit_code(), 0);
    ASSERT_TRUE(box.wait_for("on_playback_pause 1"));
    EXPECT_EQ(box.start({"/play"}).exit_code(), 0);
    ASSERT_TRUE(box.wait_for("on_playback_pause 0"));
    EXPECT_EQ(box.start({"/stop"}).exit_code(), 0);
    ASSERT_TRUE(box.wait_for("on_playback_stop 0"));
    EXPECT_EQ(box.stop_instance(first), 0);
}

TEST(StartupPlayback, PlaylistSwitchMakesOrFindsThePlaylistAndContextCommandsAreConsumed) {
    playback_box box;
    box.song("a.flac", 1.5);
    child first = box.start_instance();
    EXPECT_EQ(box.start({"/playlist:Rock"}).exit_code(), 0);
    // The other letter case has to find Rock, not make a third playlist. X is the command each
    // context switch names, so it must not turn up as a file to play.
    EXPECT_EQ(box.start({"/playlist:rock", "/playlist_command:X", "/playing_command:X"}).exit_code(), 0);
    // Files go to the active playlist, which /playlist: chose.
    EXPECT_EQ(box.start({"/immediate", "a.flac"}).exit_code(), 0);
    ASSERT_TRUE(box.wait_for("on_playback_stop 1")) << read_file(box.events);
    EXPECT_FALSE(box.log_has("Command line files (play): file://" + box.work + "/X"));
    EXPECT_FALSE(box.log_has("Unrecognized command line parameter"));
    EXPECT_EQ(box.stop_instance(first), 0);
    EXPECT_EQ(box.playlist_names(), (std::vector<std::string>{"Default", "Rock"}));
    EXPECT_NE(box.playlist_items("Rock").find(box.work + "/a.flac"), std::string::npos);
    // The names checked above prove that Default exists; without that, an empty text for an
    // unknown playlist would pass here too.
    EXPECT_EQ(box.playlist_items("Default").find("a.flac"), std::string::npos);
}

TEST(StartupPlayback, AFolderPlaysInPathOrderAndAPlaylistFileInItsOwn) {
    playback_box box;
    fs::create_directories(box.work + "/album");
    // Made as 2, 1, 10, listed as 2, 10, 1 and expected from the folder as 1, 2, 10, while plain
    // text order would be 1, 10, 2. No two of these agree, so a wrong order cannot pass.
    box.song("album/2.flac", 1.2);
    box.song("album/1.flac", 1.2);
    box.song("album/10.flac", 1.2);
    write_file(box.work + "/list.m3u8", "album/2.flac\nalbum/10.flac\nalbum/1.flac\n");
    child first = box.start_instance({"album"});
    ASSERT_TRUE(box.wait_for("on_playback_stop 1")) << read_file(box.events);
    std::vector<std::string> tracks;
    for (const std::string& line : box.recorded())
        if (line.rfind("on_playback_new_track", 0) == 0) tracks.push_back(line);
    // Numbers in names compare by value.
    EXPECT_EQ(tracks, (std::vector<std::string>{box.track("album/1.flac"), box.track("album/2.flac"),
                                                box.track("album/10.flac")}));

    // Emptied, or the wait below would be satisfied by the folder's own stop event.
    write_file(box.events);
    EXPECT_EQ(box.start({"/immediate", "list.m3u8"}).exit_code(), 0);
    ASSERT_TRUE(box.wait_for("on_playback_stop 1")) << read_file(box.events);
    tracks.clear();
    for (const std::string& line : box.recorded())
        if (line.rfind("on_playback_new_track", 0) == 0) tracks.push_back(line);
    EXPECT_EQ(tracks, (std::vector<std::string>{box.track("album/2.flac"), box.track("album/10.flac"),
                                                box.track("album/1.flac")}));
    EXPECT_EQ(box.stop_instance(first), 0);
}

TEST(StartupPlayback, BadFilesAreReportedAndTheOthersPlay) {
    playback_box box;
    box.song("good.flac", 1.2);
    write_file(box.work + "/x.flac", "this is text, not audio\n");
    // The good file stands last, so playback has to get past both bad ones to reach it.
    child first = box.start_instance({"missing.flac", "x.flac", "good.flac"});
    ASSERT_TRUE(box.wait_for("on_playback_stop 1")) << read_file(box.events);
    EXPECT_TRUE(box.heard(box.track("good.flac"))) << read_file(box.events);
    const std::string log = box.log();
    EXPECT_NE(log.find("missing.flac"), std::string::npos);
    EXPECT_EQ(box.stop_instance(first), 0);
}

// The /shellop: switch of a second start: a file list, base64 encoded, whose
// files are played (2) or enqueued (3) through the incoming item filter.
std::string shellop(int code, const std::vector<std::string>& paths) {
    const std::vector<uint8_t> block = file_list_block(paths);
    zcl::stringLite text;
    // The block is binary, so base64 carries it through the command line as plain text. The result
    // for code 2 is "/shellop:2," followed by that text.
    zcl::base64_encode(text, block.data(), block.size());
    return "/shellop:" + std::to_string(code) + "," + text.c_str();
}

TEST(StartupPlayback, ShellOperationsPlayAndEnqueueTheirFiles) {
    playback_box box;
    box.song("a.flac", 1.5);
    box.song("b.flac", 1.5);
    child first = box.start_instance();
    EXPECT_EQ(box.start({shellop(2, {box.work + "/a.flac"})}).exit_code(), 0);
    ASSERT_TRUE(box.wait_for("on_playback_stop 1")) << read_file(box.events);
    EXPECT_EQ(box.recorded(), played_through(box, "a.flac"));

    EXPECT_EQ(box.start({shellop(3, {box.work + "/b.flac"})}).exit_code(), 0);
    ASSERT_TRUE(wait_until([&] { return box.log_has("Shell operation files (enqueue): " + box.work + "/b.flac"); }));
    // Items of another system's shell are not resolved here: the text goes on
    // as it came, like any other location.
    EXPECT_EQ(box.start({shellop(3, {"win-shell://FAAfUOBP"})}).exit_code(), 0);
    ASSERT_TRUE(wait_until([&] { return box.log_has("Shell operation files (enqueue): win-shell://FAAfUOBP"); }));
    // First a list that is not base64, then no number and no list. A second start only hands the
    // switch over, so it ends with 0 though the running instance rejects both; the count of 2
    // below is one failure for each.
    EXPECT_EQ(box.start({"/shellop:3,not*base64"}).exit_code(), 0);
    EXPECT_EQ(box.start({"/shellop:x"}).exit_code(), 0);
    ASSERT_TRUE(wait_until([&] {
        const std::vector<std::string> lines = box.log_lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                   return line.find("Shell-op command line failed") != std::string::npos;
               }) == 2;
    })) << box.log();
    EXPECT_EQ(box.stop_instance(first), 0);
    const std::string items = box.playlist_items("Default");
    EXPECT_NE(items.find(box.work + "/a.flac"), std::string::npos) << items;
    EXPECT_NE(items.find(box.work + "/b.flac"), std::string::npos) << items;
    EXPECT_NE(items.find("\nwin-shell://FAAfUOBP"), std::string::npos) << items;
}

} // namespace

TEST(StartupPlayback, ContextMenuCommandsRunByPathOnFilesSelectionAndPlayingTrack) {
    playback_box box;
    box.add_component("tam_bulktag");
    box.song("a.flac", 30);
    box.song("b.flac", 30);
    const std::string a = "file://" + box.work + "/a.flac";
    const std::string b = "file://" + box.work + "/b.flac";
    const auto caller = [](const GUID& g) { return std::string(zcl::guid_to_text(g).c_str()); };
    const std::string none = caller(GUID{});
    // The probe is told who ran the command: selection is the id for /playlist_command, playing
    // the one for /playing_command, and none the one for files named on the command line.
    const std::string selection = caller({0x47502BA1, 0x816D, 0x4A3E, {0xAD, 0xE5, 0xA7, 0xA9, 0x86, 0x0A, 0x67, 0xDB}});
    const std::string playing = caller({0x994C0D0E, 0x319E, 0x45F3, {0x92, 0xFC, 0x51, 0x86, 0x16, 0xE7, 0x3A, 0xDC}});

    child first = box.start_instance({"a.flac", "b.flac"});
    ASSERT_TRUE(box.wait_for(box.track("a.flac"))) << read_file(box.events);

    // The files up to the next switch belong to the command, and /next is then carried out by
    // itself, which moves playback from a.flac to b.flac. The later check of the playing track
    // relies on that.
    EXPECT_EQ(box.start({"/context_command:Test/Record", "a.flac", "b.flac", "/next"}).exit_code(), 0);
    ASSERT_TRUE(wait_until([&] { return box.log_has("probe context: Record " + none + " " + a + " " + b); }))
        << box.log();
    ASSERT_TRUE(box.wait_for(box.track("b.flac"))) << read_file(box.events);

    // All lower case, so the path has to be found whatever its letter case.
    EXPECT_EQ(box.start({"/playing_command:test/record"}).exit_code(), 0);
    ASSERT_TRUE(wait_until([&] { return box.log_has("probe context: Record " + playing + " " + b); })) << box.log();
    EXPECT_EQ(box.start({"/playlist_command:Test/Record"}).exit_code(), 0);
    ASSERT_TRUE(wait_until([&] { return box.log_has("probe context: Record " + selection); })) << box.log();

    EXPECT_EQ(box.start({"/context_command:Test/Nothing", "a.flac"}).exit_code(), 0);
    ASSERT_TRUE(wait_until([&] { return box.log_has("Context menu command not found: Test/Nothing"); }))
        << box.log();
    // The obsolete component's item was never registered.
    EXPECT_EQ(box.start({"/context_command:Test/Bulk", "a.flac"}).exit_code(), 0);
    ASSERT_TRUE(wait_until([&] { return box.log_has("Context menu command not found: Test/Bulk"); })) << box.log();
    EXPECT_FALSE(box.log_has("probe context: Bulk"));
    EXPECT_EQ(box.stop_instance(first), 0);
}
