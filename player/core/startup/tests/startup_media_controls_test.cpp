// The real program with a fake media-controls bridge beside it: bound at
// start, told of the playing track, and released at exit once playback has
// stopped. The bridge writes its calls to a file of the sandbox.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "player/core/tests/support/startup_test_support.h"
#include "sdk/playback/media_controls_bridge.h"

using namespace startup_test;

namespace {

// Gives the program a fake bridge and reads back the calls it records. The constructor puts the
// library beside the program under the name the program loads, and names the log file through the
// environment, so a bridge_box must exist before the instance starts. The tests play generated
// files, poll the log while the program runs, and check the order of calls after it has stopped.
// The last test uses a plain sandbox to show a start without a bridge.
class bridge_box : public sandbox {
public:
    bridge_box() {
        fs::copy_file(std::string(TAM_TEST_BINARY_DIR) + "/tests/media_bridge/working/" +
                          media_controls_bridge::file_name,
                      program_folder + "/" + media_controls_bridge::file_name);
        bridge_log = root + "/bridge.txt";
        // The dummy backend plays without a sound device. This assignment replaces the whole list,
        // so further variables must be appended after construction.
        extra_env = {"TAMBERLYNE_SOUNDIO_BACKEND=dummy", "FAKE_BRIDGE_LOG=" + bridge_log};
    }
    std::vector<std::string> bridge_calls() const {
        std::vector<std::string> lines;
        std::istringstream in(read_file(bridge_log));
        // The file is read afresh on each call, so a line caught half written is seen whole at the
        // next poll.
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool bridge_heard(const std::string& call) const {
        const std::vector<std::string> lines = bridge_calls();
        // Compares whole lines, so "playing" is not found inside a longer call.
        return std::find(lines.begin(), lines.end(), call) != lines.end();
    }

    std::string bridge_log;
};

} // namespace

TEST(StartupMediaControls, TheBridgeShowsThePlayingTrackAndIsReleasedAfterPlaybackStops) {
    bridge_box box;
    // Sixty seconds of tone, so that playback is ended by the shut-down and not by the end of the
    // track.
    const std::string command = "sox -n -r 44100 -c 2 -b 16 --add-comment 'TITLE=Long Tone' --add-comment "
                                "'ARTIST=Oscillators' '" +
                                box.work + "/tone.flac' synth 60 sine 440";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    child first = box.start_instance({"tone.flac"});
    ASSERT_TRUE(wait_until([&] { return box.bridge_heard("metadata Long Tone|Oscillators|0"); }))
        << read_file(box.bridge_log) << box.log();
    EXPECT_EQ(box.stop_instance(first), 0);

    const std::vector<std::string> calls = box.bridge_calls();
    // Fatal on purpose: front(), back() and size() - 2 below need entries, and the unsigned
    // subtraction would wrap on a shorter list.
    ASSERT_GE(calls.size(), 4u) << read_file(box.bridge_log);
    EXPECT_EQ(calls.front(), "init");
    EXPECT_TRUE(box.bridge_heard("playing"));
    // Shut-down stops playback first, then lets the bridge go.
    EXPECT_EQ(calls[calls.size() - 2], "stopped");
    EXPECT_EQ(calls.back(), "released");
}

// The bridge's line for a picture: its size and FNV-1a hash.
std::string picture_line(const std::string& bytes) {
    uint64_t hash = 1469598103934665603ull;
    // Unsigned bytes keep values above 0x7F from being sign-extended before the XOR; the product
    // wraps modulo 2^64. The result must equal the hash the bridge writes.
    for (unsigned char c : bytes)
        hash = (hash ^ c) * 1099511628211ull;
    // The longest line is 8 characters of "picture ", 20 digits, a space and 16 hex digits: 45 and
    // the terminator, within 64.
    char line[64];
    std::snprintf(line, sizeof line, "picture %zu %016llx", bytes.size(),
                  static_cast<unsigned long long>(hash));
    return line;
}

// The cover follows the playing track: a file's embedded front cover, then,
// for a file of another album without one, the folder picture beside it.
TEST(StartupMediaControls, TheBridgeGetsTheEmbeddedCoverThenTheNextAlbumsFolderPicture) {
    bridge_box box;
    const std::string a = box.work + "/one", b = box.work + "/two";
    fs::create_directories(a);
    fs::create_directories(b);
    // Chained with &&, so one failing tool fails the whole command. The cover.jpg lies in the
    // parent folder, not beside a.flac, so that track's picture has to come from the file itself;
    // folder.jpg does lie beside b.flac.
    const std::string make = "ffmpeg -nostdin -v error -f lavfi -i color=red:s=64x48 -frames:v 1 '" +
                             box.work +
                             "/cover.jpg' && "
                             "ffmpeg -nostdin -v error -f lavfi -i color=blue:s=40x40 -frames:v 1 '" +
                             b +
                             "/folder.jpg' && "
                             "sox -n -r 44100 -c 2 -b 16 --add-comment 'ALBUM=One' '" +
                             a +
                             "/a.flac' synth 8 sine 440 && "
                             "sox -n -r 44100 -c 2 -b 16 --add-comment 'ALBUM=Two' '" +
                             b +
                             "/b.flac' synth 30 sine 660 && "
                             "metaflac --import-picture-from='3||||" +
                             box.work + "/cover.jpg' '" + a + "/a.flac'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const std::string cover = picture_line(read_file(box.work + "/cover.jpg"));
    const std::string folder = picture_line(read_file(b + "/folder.jpg"));
    // With equal lines the second wait below would be met by the first track's picture.
    ASSERT_NE(cover, folder);

    // The first file lasts eight seconds, so playback reaches the second by itself within the
    // 60-second wait.
    child first = box.start_instance({a + "/a.flac", b + "/b.flac"});
    EXPECT_TRUE(wait_until([&] { return box.bridge_heard(cover); }, 60))
        << read_file(box.bridge_log) << box.log();
    EXPECT_TRUE(wait_until([&] { return box.bridge_heard(folder); }, 60))
        << read_file(box.bridge_log) << box.log();
    EXPECT_EQ(box.stop_instance(first), 0);
}

TEST(StartupMediaControls, WithoutTheBridgeTheProgramRunsAndSaysSo) {
    sandbox box;
    child first = box.start_instance();
    // Exit code 0 shows that a missing bridge is reported but does not end the program.
    EXPECT_EQ(box.stop_instance(first), 0);
    EXPECT_TRUE(box.log_has("Media controls: cannot load " + box.program_folder + "/" +
                            media_controls_bridge::file_name))
        << box.log();
}
