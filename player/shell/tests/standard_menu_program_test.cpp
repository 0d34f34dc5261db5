// The standard commands in the real program, run by name from a second start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/zcl/format.h"
#include "foundation/zcl/guid.h"
#include "player/core/config/config_store.h"
#include "player/core/tests/support/startup_test_support.h"

using namespace startup_test;

namespace {

constexpr GUID null_output = {0xEEEB07DE, 0xC2C8, 0x44C2, {0x98, 0x5C, 0xC8, 0x58, 0x56, 0xD9, 0x6D, 0xA1}};

// The profile plays to the null output, with the given playlist active.
void play_to_null_output(const sandbox& box, int64_t active_playlist) {
    config_store_impl::options options;
    options.folder = box.profile();
    options.poster = [](std::function<void()> f) { f(); };
    service_ptr_t<config_store_impl> store = new service_impl_t<config_store_impl>(options);
    store->setConfigString("core.output.mode", zcl::guid_to_text(null_output).c_str());
    store->setConfigInt("core.activePlaylistIndex", active_playlist);
    store->shutdown();
}

// Runs the arguments in a second start, which hands them to the instance.
void send(sandbox& box, const std::vector<std::string>& arguments) {
    child sender = box.start(arguments);
    EXPECT_EQ(sender.exit_code(), 0) << arguments.front();
}

TEST(StandardMenuProgram, NewPlaylistFromASecondStartLandsInTheFirstInstancesStore) {
    sandbox box;
    child instance = box.start_instance();
    child sender = box.start({"/command:New playlist"});
    EXPECT_EQ(sender.exit_code(), 0);
    // The store has written its index by the time the program has ended.
    EXPECT_EQ(box.stop_instance(instance), 0);
    const std::string index = read_file(box.profile() + "/playlists-v2.0/index.txt");
    EXPECT_NE(index.find(":New Playlist"), std::string::npos) << index << box.log();
}

// Two playlists of one WAV file each, made by sox, played to the null output;
// the probe component writes each new track into the crash log.
TEST(StandardMenuProgram, NextFromASecondStartPlaysTheOtherPlaylistsTrack) {
    sandbox box;
    std::filesystem::create_directories(box.profile() + "/playlists-v2.0");
    std::string index = "\xEF\xBB\xBF";
    std::vector<std::string> tracks;
    const char* ids[] = {"6A1B8E2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B", "7B2C9F3B-4D5E-4F60-9BAC-1D2E3F4A5B6C"};
    for (int i = 0; i < 2; ++i) {
        const std::string path = box.work + "/track" + std::to_string(i) + ".wav";
        const std::string command = "sox -n -r 44100 -c 2 -b 16 \"" + path + "\" synth 30 sine 440 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << "sox is needed to make the test files";
        tracks.push_back("file://" + path);
        index += std::string(ids[i]) + (i == 0 ? ":A\r\n" : ":B\r\n");
        write_file(box.profile() + "/playlists-v2.0/playlist-" + ids[i] + ".kblite",
                   "\xEF\xBB\xBF" + tracks.back() + "\n");
    }
    write_file(box.profile() + "/playlists-v2.0/index.txt", index);
    play_to_null_output(box, 0);

    child instance = box.start_instance();
    send(box, {"/command:Play"});
    ASSERT_TRUE(wait_until([&] { return box.log_has("probe play: new track " + tracks[0]); }))
        << instance.output() << box.log();
    // Next follows the active playlist once playback follows the cursor.
    send(box, {"/command:Playback follows cursor"});
    send(box, {"/command:Next playlist"});
    send(box, {"/command:Next"});
    EXPECT_TRUE(wait_until([&] { return box.log_has("probe play: new track " + tracks[1]); }))
        << instance.output() << box.log();
    EXPECT_EQ(box.stop_instance(instance), 0);
}

// An address on a web server of the test (nginx on 127.0.0.1) as a playlist
// entry of the real program: added from a second start, then played.
TEST(StandardMenuProgram, AnAddedWebAddressPlays) {
    sandbox box;
    const std::string root = box.work + "/site";
    std::filesystem::create_directories(root);
    // The server's worker runs as another user when the tests run as root:
    // it must be able to reach the file.
    std::filesystem::permissions(box.root, std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    const std::string command =
        "sox -n -r 44100 -c 2 -b 16 \"" + root + "/a.wav\" synth 30 sine 440 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << "sox is needed to make the test file";
    kvtest::nginxServer web(box.work, root);
    const std::string address = web.url("/a.wav");
    play_to_null_output(box, 0);

    child instance = box.start_instance();
    send(box, {"/add", address});
    // The address is resolved after the second start has handed it over.
    ASSERT_TRUE(wait_until([&] { return box.log_has("probe playlist: added " + address); })) << box.log();
    send(box, {"/command:Play"});
    EXPECT_TRUE(wait_until([&] { return box.log_has("probe play: new track " + address); }))
        << instance.output() << box.log();
    EXPECT_TRUE(wait_until([&] { return box.log_has("probe play: time 1"); })) << box.log();
    EXPECT_FALSE(box.log_has("Unable to open item for playback")) << box.log();
    EXPECT_EQ(box.stop_instance(instance), 0);
}

} // namespace
