// The program beside the real player, each player on a scratch profile of its
// own, playing on the sound library's dummy device; what playback does is
// read from the events the recorder component writes down.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "player/core/tests/support/startup_test_support.h"

using namespace startup_test;

namespace {

class player_box : public sandbox {
public:
    player_box() {
        add_component("tam_playback_recorder");
        events = root + "/events.txt";
        extra_env = {"TAMBERLYNE_SOUNDIO_BACKEND=dummy", "TAMBERLYNE_PLAYBACK_RECORDER=" + events};
    }
    void add_sender() {
        sender = program_folder + "/TlynShellExt";
        fs::create_hard_link(std::string(TAM_TEST_BINARY_DIR) + "/bin/TlynShellExt", sender);
    }
    // Runs the sender at that path with this box's environment, in the work
    // folder; its exit code.
    int send(const std::vector<std::string>& arguments, const std::string& path = {}) {
        const std::string player = program;
        program = path.empty() ? sender : path;
        child c = start(arguments);
        program = player;
        const int code = c.exit_code();
        if (code != 0) ADD_FAILURE() << c.output();
        return code;
    }
    void song(const std::string& name, double seconds) {
        const std::string command = "sox -n -r 44100 -c 2 -b 16 '" + work + "/" + name + "' synth " +
                                    std::to_string(seconds) + " sine 440";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::string recorded() const { return read_file(events); }

    std::string events, sender;
};

} // namespace

TEST(RealPlayer, EnqueueAddsTheSelectionWithoutPlayingAndPlayPlaysIt) {
    player_box box;
    box.add_sender();
    box.song("a.flac", 1.5);
    box.song("b.flac", 1.5);
    child player = box.start_instance();

    EXPECT_EQ(box.send({"--verb", "tamberlyne.enqueue", "a.flac", "file://" + box.work + "/b.flac"}), 0);
    ASSERT_TRUE(wait_until([&] {
        return box.log_has("Shell operation files (enqueue): " + box.work + "/a.flac | " + box.work +
                           "/b.flac");
    })) << box.log();
    ASSERT_TRUE(wait_until([&] {
        return box.log_has("probe playlist: added file://" + box.work + "/b.flac");
    })) << box.log();
    EXPECT_TRUE(box.log_has("probe playlist: added file://" + box.work + "/a.flac"));
    EXPECT_EQ(box.recorded().find("on_playback_starting"), std::string::npos) << box.recorded();

    EXPECT_EQ(box.send({"--verb", "tamberlyne.play", box.work + "/a.flac"}), 0);
    ASSERT_TRUE(wait_until([&] {
        return box.recorded().find("on_playback_new_track file://" + box.work + "/a.flac") !=
               std::string::npos;
    })) << box.recorded();
    // The player's own exit status after playback is not this program's
    // concern; it is checked by the player's start-up tests.
    box.stop_instance(player);
}

TEST(RealPlayer, OnlyThePlayerOfTheSendersOwnInstallationReceivesTheSelection) {
    player_box ours;
    // The other installation's folder differs from ours only in case: on
    // Linux that is another program file. Its player runs on a profile of
    // its own, with its socket beside ours.
    player_box other;
    const std::string other_folder = ours.root + "/Prog";
    fs::copy(ours.program_folder, other_folder,
             fs::copy_options::recursive | fs::copy_options::create_hard_links);
    other.program_folder = other_folder;
    other.program = other_folder + "/tamberlyne";
    other.runtime = ours.runtime;
    ours.add_sender();
    ours.song("a.flac", 1.5);

    child other_player = other.start_instance();
    child our_player = ours.start_instance();
    EXPECT_EQ(ours.send({"--verb", "tamberlyne.enqueue", "a.flac"}), 0);
    const std::string expected = "Shell operation files (enqueue): " + ours.work + "/a.flac";
    ASSERT_TRUE(wait_until([&] { return ours.log_has(expected); })) << ours.log();

    // Started through a folder that is a symbolic link, it still finds its
    // own player.
    fs::create_directory_symlink(ours.program_folder, ours.root + "/link");
    EXPECT_EQ(
        ours.send({"--verb", "tamberlyne.enqueue", ours.work + "/a.flac"}, ours.root + "/link/TlynShellExt"),
        0);
    ASSERT_TRUE(wait_until([&] {
        const std::vector<std::string> lines = ours.log_lines();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                   return line.find(expected) != std::string::npos;
               }) == 2;
    })) << ours.log();

    EXPECT_EQ(ours.stop_instance(our_player), 0);
    EXPECT_EQ(other.stop_instance(other_player), 0);
    EXPECT_FALSE(other.log_has("Shell operation files")) << other.log();
}
