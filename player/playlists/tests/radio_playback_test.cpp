// The radio playlist on the real playlist manager, with playback standing in
// as a recorder of its calls.
#include "player/filesystems/radio/radio_playback.h"

#include <chrono>
#include <thread>

#include <cstdio>
#include "player/core/services/md5_hasher.h"
#include "player/filesystems/radio/radio_browser.h"
#include "player/filesystems/radio/radio_station_store.h"
#include "player/playlists/tests/playlist_test_support.h"
#include "player/playlists/tests/support/radio_test_support.h"
#include "sdk/service/console.h"
#include "sdk/metadb/file_info.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/tests/support/sdk_test_services.h"
#include "sdk/testing/captured_console.h"
#include "sdk/testing/recording_playback.h"

using namespace playlist_test;

namespace {



// The radio worker keeps the task service it first finds for the process.
sdk_test::counting_task_manager& tasks() {
    // A function-local static is built at the first call and lives until the process ends, so the
    // manager the worker holds on to does not go away with one test's fixture.
    static service_impl_single_t<sdk_test::counting_task_manager> instance;
    return instance;
}

// Handles keep the order of the names, which the item checks rely on. An empty list gives an empty
// handle list, used below as the request that must be refused.
metadb_handle_list_t tracks(std::initializer_list<const char*> names) {
    metadb_handle_list_t out;
    for (const char* name : names)
        out.add_item(track(name));
    return out;
}

class RadioPlayback : public fixture {
protected:
    // The members are already built when this body runs, so their addresses can be given to the
    // core here. The hasher and the console stay unregistered until the one test that needs them
    // adds them.
    RadioPlayback() {
        core.add<playback_control>(playback.get_ptr());
        core.add(metadb::class_guid, &database);
    }
    // The services below go before the fixture lets go of the core.
    ~RadioPlayback() override { core.clear(); }
    std::size_t selected_count(std::size_t playlist) {
        std::size_t n = 0;
        for (std::size_t k = 0; k < manager->playlist_get_item_count(playlist); ++k)
            n += playlist_helpers::is_entry_selected(*manager, playlist, k) ? 1 : 0;
        return n;
    }

    service_ptr_t<tam_testing::recording_playback> playback = new service_impl_t<tam_testing::recording_playback>();
    service_impl_single_t<handle_maker> database;
    service_impl_single_t<md5_hasher_impl> hasher;
    service_impl_single_t<tam_testing::captured_console> console;
};

// The radio playlist sits at index 1 under a differently cased name, so a lookup that minded case
// would add a third playlist instead of filling this one.
TEST_F(RadioPlayback, TheRadioPlaylistIsEmptiedForEachPlayAndUndoBringsItBack) {
    make({{"Music", {"a", "b"}}, {"internet RADIO", {"x", "y"}}});
    ASSERT_TRUE(tlyn_radio::radio_play_handles(tracks({"s1"})));
    EXPECT_EQ(items(1), std::vector<std::string>{"s1"}) << "the name is found whatever its case";
    EXPECT_EQ(items(0), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(selected_count(1), 0u);
    EXPECT_EQ(manager->get_active_playlist(), 1u);
    EXPECT_EQ(manager->get_playing_playlist(), 1u);
    EXPECT_EQ(playback->calls, std::vector<std::string>{"start 1"});

    ASSERT_TRUE(tlyn_radio::radio_play_handles(tracks({"s2", "s3"})));
    EXPECT_EQ(items(1), (std::vector<std::string>{"s2", "s3"}));
    // Each play is one undo step. The first restore takes s2, s3 back to s1, and the second takes
    // s1 back to the x, y that were there before any play.
    ASSERT_TRUE(manager->playlist_undo_restore(1));
    EXPECT_EQ(items(1), std::vector<std::string>{"s1"});
    ASSERT_TRUE(manager->playlist_undo_restore(1));
    EXPECT_EQ(items(1), (std::vector<std::string>{"x", "y"}));
    // With no handles there is nothing to start, and the call reports that by returning false.
    EXPECT_FALSE(tlyn_radio::radio_play_handles(tracks({})));
}

TEST_F(RadioPlayback, WithoutARadioPlaylistOneIsMadeAtTheEnd) {
    make({{"Music", {"a"}}});
    // Queued beforehand so that the empty queue checked below is the work of the play call.
    manager->queue_add_handle(track("queued"));
    ASSERT_TRUE(tlyn_radio::radio_play_url("http://radio.test/live"));
    // Music keeps index 0 and the new playlist is added behind it, which is why the checks below
    // read index 1.
    ASSERT_EQ(manager->get_playlist_count(), 2u);
    zcl::stringLite name;
    manager->playlist_get_name(1, name);
    EXPECT_STREQ(name.c_str(), tlyn_radio::radio_playlist_title);
    metadb_handle_ptr entry;
    ASSERT_TRUE(playlist_helpers::item_handle_at(*manager, 1, 0, entry));
    EXPECT_STREQ(entry->get_location().get_path(), "http://radio.test/live");
    EXPECT_EQ(manager->queue_count(), 0u) << "the playback queue is cleared";
    EXPECT_EQ(playback->calls, std::vector<std::string>{"start 1"});
}

TEST_F(RadioPlayback, TheStationAlreadyPlayingIsShownNotRestarted) {
    make({{"Internet Radio", {"x", "y"}}, {"Music", {"a"}}});
    // Music is made active first, so that the later check for playlist 0 proves a switch.
    manager->set_active_playlist(1);
    // The manager's playing item and the recorder's current track must both say y, item 1 of
    // playlist 0, to set up a station in mid-play.
    manager->set_playing_item(track("y"), 0, 1, true, false);
    playback->now_playing = track("y");
    ASSERT_TRUE(tlyn_radio::radio_play_handles(tracks({"y"})));
    EXPECT_TRUE(playback->calls.empty());
    // Keeping x shows that the playlist was not emptied. The request only moved the view: playlist
    // 0 became active, with focus and selection on item 1.
    EXPECT_EQ(items(0), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(manager->get_active_playlist(), 0u);
    EXPECT_EQ(manager->playlist_get_focus_item(0), 1u);
    EXPECT_TRUE(playlist_helpers::is_entry_selected(*manager, 0, 1));
    EXPECT_FALSE(playlist_helpers::is_entry_selected(*manager, 0, 0));
}

TEST_F(RadioPlayback, PlayingADirectoryStationReportsItsClickAndRecordsItUnforced) {
    core.add<async_task_manager>(&tasks());
    core.add(md5_hasher::class_guid, &hasher);
    core.add<console_sink>(&console);
    // Set before the first store call, because the database queried further down is radio.sqlite
    // in this folder.
    core.profile_path = folder.path();
    services_available = true;
    make({{"Music", {"a"}}});

    file_info_impl mine;
    mine.replace_meta_field("title", "My Jazz");
    // Stored first under its own title and without a codec or bitrate, so the directory play of
    // the same address meets a row that already exists.
    ASSERT_TRUE(tlyn_radio::radio_store_add_station("http://jazz.test/live", mine, true));
    radioBrowser::stream_t station;
    station.name = "Directory Jazz";
    station.url = "http://jazz.test/live";
    station.codec = "MP3";
    station.stationuuid = "uuid-1";
    station.bitrate = 128;
    ASSERT_TRUE(tlyn_radio::playThisStream(station));
    metadb_handle_ptr entry;
    ASSERT_TRUE(playlist_helpers::item_handle_at(*manager, 1, 0, entry));
    EXPECT_STREQ(entry->get_location().get_path(), "http://jazz.test/live");
    EXPECT_EQ(playback->calls, std::vector<std::string>{"start 1"});

    // Codec and bitrate are left as they were, so this new address is recorded as Other with MP3
    // and 128.
    station.name = "Other";
    station.url = "http://other.test/";
    station.stationuuid = "uuid-2";
    ASSERT_TRUE(tlyn_radio::playThisStream(station));
    // The first row's codec stays empty between the bars even though the directory offered MP3,
    // while its bitrate becomes 128. Sorting by name puts My Jazz ahead of Other.
    EXPECT_EQ(sqlite3_output(folder.path() + "/radio.sqlite", "SELECT name, codec, bitrate FROM radio ORDER BY name"),
              "My Jazz||128\nOther|MP3|128\n")
        << "a stored station keeps its name and gains only a missing bitrate";

    // The click reports ran on the worker; with no directory set they fail
    // without a connection and say so on the console.
    std::vector<std::string> lines;
    // The reports come from another thread, so the lines are polled for and gathered over several
    // rounds. The loop ends as soon as both are in, and the deadline turns a lost report into a
    // failed check instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (lines.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        for (std::string& line : console.take())
            if (line.rfind("radio-browser ping failure: ", 0) == 0) lines.push_back(line);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(lines.size(), 2u);

    // An address with a line break in it and one with the file scheme are both refused.
    station.url = "http://evil.test/\r\nX: 1";
    EXPECT_FALSE(tlyn_radio::playThisStream(station));
    station.url = "file:///etc/passwd";
    EXPECT_FALSE(tlyn_radio::playThisStream(station));
    // Still the two starts from the accepted stations, so a refused one does not reach playback.
    EXPECT_EQ(playback->calls.size(), 2u);

    // The abort has to come before the wait, as it is what makes the worker finish. The manager is
    // shared by the whole process and nothing here resets the abort, so this step stands last.
    static_cast<tamberlyne_io::abort_callback_impl&>(tasks().get_shutdown_abort()).abort();
    EXPECT_TRUE(tasks().wait_idle()) << "shut-down ends the worker";
}

} // namespace
