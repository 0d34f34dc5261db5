// The radio playlist on the real playlist manager, with playback standing in
// as a recorder of its calls.
#include "player/filesystems/radio/radio_playback.h"

#include <chrono>
#include <thread>

#include "foundation/kv/tests/support/net_peers.h"
#include "player/core/md5_hasher.h"
#include "player/filesystems/radio/radio_browser.h"
#include "player/filesystems/radio_station_store.h"
#include "player/playlists/tests/playlist_test_support.h"
#include "sdk/console.h"
#include "sdk/file_info.h"
#include "sdk/playlist_helpers.h"
#include "sdk/tests/support/sdk_test_services.h"
#include "sdk/testing/captured_console.h"
#include "sdk/testing/recording_playback.h"

using namespace playlist_test;

namespace {

class handle_maker : public metadb {
public:
    void lock_info_scope() override {}
    void unlock_info_scope() override {}
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        out = metadb_handle_create(location);
    }
    void query_location(metadb_v2_rec_t&, const playable_location&) override {}
};

metadb_handle_list_t tracks(std::initializer_list<const char*> names) {
    metadb_handle_list_t out;
    for (const char* name : names)
        out.add_item(track(name));
    return out;
}

class RadioPlayback : public fixture {
protected:
    RadioPlayback() {
        core.add<playback_control>(playback.get_ptr());
        core.add(metadb::class_guid, &database);
    }
    std::size_t selected_count(std::size_t playlist) {
        std::size_t n = 0;
        for (std::size_t k = 0; k < manager->playlist_get_item_count(playlist); ++k)
            n += playlist_helpers::is_entry_selected(*manager, playlist, k) ? 1 : 0;
        return n;
    }

    service_ptr_t<tam_testing::recording_playback> playback = new service_impl_t<tam_testing::recording_playback>();
    service_impl_single_t<handle_maker> database;
};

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
    ASSERT_TRUE(manager->playlist_undo_restore(1));
    EXPECT_EQ(items(1), std::vector<std::string>{"s1"});
    ASSERT_TRUE(manager->playlist_undo_restore(1));
    EXPECT_EQ(items(1), (std::vector<std::string>{"x", "y"}));
    EXPECT_FALSE(tlyn_radio::radio_play_handles(tracks({})));
}

TEST_F(RadioPlayback, WithoutARadioPlaylistOneIsMadeAtTheEnd) {
    make({{"Music", {"a"}}});
    manager->queue_add_handle(track("queued"));
    ASSERT_TRUE(tlyn_radio::radio_play_url("http://radio.test/live"));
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
    manager->set_active_playlist(1);
    manager->set_playing_item(track("y"), 0, 1, true, false);
    playback->now_playing = track("y");
    ASSERT_TRUE(tlyn_radio::radio_play_handles(tracks({"y"})));
    EXPECT_TRUE(playback->calls.empty());
    EXPECT_EQ(items(0), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(manager->get_active_playlist(), 0u);
    EXPECT_EQ(manager->playlist_get_focus_item(0), 1u);
    EXPECT_TRUE(playlist_helpers::is_entry_selected(*manager, 0, 1));
    EXPECT_FALSE(playlist_helpers::is_entry_selected(*manager, 0, 0));
}

} // namespace
