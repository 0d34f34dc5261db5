// The library selection playlist over a real playlist manager, the shell's
// selection manager and a configuration store whose change listeners the
// test runs by hand.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/shell/tests/support/standard_menu_env.h"
#include "player/shell/ui/library_selection_playlist.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/ui/ui_selection.h"

namespace {

using tlyn_shell::library_selection_playlist;

class LibrarySelectionPlaylist : public shell_test::standard_menu_env {
protected:
    LibrarySelectionPlaylist() {
        config_store_impl::options opts;
        opts.folder = store_folder.path();
        opts.poster = [this](std::function<void()> f) { posted.push_back(std::move(f)); };
        listened = std::make_unique<service_impl_single_t<config_store_impl>>(opts);
        core.clear_class(tlyn::configStore::class_guid);
        core.add<tlyn::configStore>(listened.get());
        make({{"Default", {"a", "b", "c"}}});
        for (const char* name : {"a", "b", "c", "d"})
            tracks[name] = playlist_test::track(name);
        holder = selection.acquire_selection_holder();
        playlist_holder = selection.acquire_selection_holder();
    }
    ~LibrarySelectionPlaylist() override {
        feature.reset();
        holder.release();
        playlist_holder.release();
        // The registry gives back the fixture's own store before ours goes.
        core.clear_class(tlyn::configStore::class_guid);
        core.add<tlyn::configStore>(store.get());
    }

    void start(bool enabled, bool activate = true) {
        listened->setConfigInt(tlyn_shell::library_selection_enabled_key, enabled ? 1 : 0);
        listened->setConfigInt(tlyn_shell::library_selection_activate_key, activate ? 1 : 0);
        settle();
        feature = std::make_unique<library_selection_playlist>();
        feature->on_init();
        settle();
    }
    // Runs what the store and the main thread have queued until neither
    // holds anything.
    void settle() {
        while (!posted.empty() || queue.size() > 0) {
            auto now = std::move(posted);
            posted.clear();
            for (auto& f : now)
                f();
            queue.run_all();
        }
    }
    void set(const char* key, int value) {
        listened->setConfigInt(key, value);
        settle();
    }
    metadb_handle_list_t list(std::initializer_list<const char*> names) {
        metadb_handle_list_t out;
        for (const char* n : names)
            out.add_item(tracks[n]);
        return out;
    }
    void select_in_library(std::initializer_list<const char*> names) {
        holder->set_selection_ex(list(names), ui_selection_type::media_library_viewer);
        settle();
    }
    // Every playlist: its name and item names; the marked one starred.
    std::vector<std::string> playlists() {
        service_ptr_t<playlist_manager_v2> v2;
        manager->service_query_t(v2);
        std::vector<std::string> out;
        for (std::size_t p = 0; p < manager->get_playlist_count(); ++p) {
            zcl::stringLite name;
            manager->playlist_get_name(p, name);
            std::string line = std::string(name.c_str()) + (v2->playlist_have_property(p, tlyn_shell::library_selection_marker) ? "*" : "") + ":";
            metadb_handle_list_t items;
            playlist_helpers::items_in_mask(*manager, p, items, zcl::bit_array_true());
            for (std::size_t i = 0; i < items.get_count(); ++i)
                for (auto& [n, h] : tracks)
                    if (h == items[i]) line += n;
            out.push_back(line);
        }
        return out;
    }
    std::string active_name() {
        zcl::stringLite name;
        manager->playlist_get_name(manager->get_active_playlist(), name);
        return name.c_str();
    }

    sqltest::tempFolder store_folder;
    std::vector<std::function<void()>> posted;
    std::unique_ptr<service_impl_single_t<config_store_impl>> listened;
    std::map<std::string, metadb_handle_ptr> tracks;
    service_ptr_t<ui_selection_holder> holder, playlist_holder;
    std::unique_ptr<library_selection_playlist> feature;
};

using v = std::vector<std::string>;

TEST_F(LibrarySelectionPlaylist, OffByDefaultNothingFollowsTheLibrary) {
    start(false);
    EXPECT_FALSE(feature->subscribed());
    select_in_library({"a", "b"});
    EXPECT_EQ(playlists(), (v{"Default:abc"}));
}

TEST_F(LibrarySelectionPlaylist, ASelectionFillsTheMarkedPlaylistAndActivatesIt) {
    start(true);
    EXPECT_TRUE(feature->subscribed());
    select_in_library({"b", "d"});
    EXPECT_EQ(playlists(), (v{"Default:abc", "Library Selection*:bd"}));
    EXPECT_EQ(active_name(), "Library Selection");
    select_in_library({"d", "a", "c"});
    EXPECT_EQ(playlists(), (v{"Default:abc", "Library Selection*:dac"}));
}

TEST_F(LibrarySelectionPlaylist, TheSameOrAnEmptySelectionOrAnotherTypeLeavesThePlaylistAlone) {
    start(true);
    select_in_library({"a", "b"});
    manager->set_active_playlist(0);
    // The user's own edit stays until the selection differs.
    manager->playlist_remove_items(1, zcl::bit_array_one(0));
    select_in_library({"a", "b"});
    select_in_library({});
    playlist_holder->set_selection_ex(list({"c"}), ui_selection_type::active_playlist_selection);
    settle();
    EXPECT_EQ(playlists(), (v{"Default:abc", "Library Selection*:b"}));
    EXPECT_EQ(active_name(), "Default");
}

TEST_F(LibrarySelectionPlaylist, WithoutActivateThePlaylistFillsButStaysInTheBackground) {
    start(true, false);
    select_in_library({"c"});
    EXPECT_EQ(playlists(), (v{"Default:abc", "Library Selection*:c"}));
    EXPECT_EQ(active_name(), "Default");
    set(tlyn_shell::library_selection_activate_key, 1);
    select_in_library({"d"});
    EXPECT_EQ(active_name(), "Library Selection");
}

TEST_F(LibrarySelectionPlaylist, ARenamedPlaylistStaysTheOneARemovedOneComesBackAtTheNextChange) {
    start(true);
    select_in_library({"a"});
    manager->playlist_rename(1, "Mine", 4);
    select_in_library({"b"});
    EXPECT_EQ(playlists(), (v{"Default:abc", "Mine*:b"}));
    manager->remove_playlists(zcl::bit_array_one(1));
    select_in_library({"b"}); // the same as the last: nothing
    EXPECT_EQ(playlists(), (v{"Default:abc"}));
    select_in_library({"c"});
    EXPECT_EQ(playlists(), (v{"Default:abc", "Library Selection*:c"}));
}

TEST_F(LibrarySelectionPlaylist, TurningItOnFillsAtOnceAndOffRemovesEveryMarkedPlaylist) {
    start(false);
    set(tlyn_shell::library_selection_enabled_key, 1);
    EXPECT_TRUE(feature->subscribed());
    // Nothing selected in the library yet: an empty marked playlist.
    EXPECT_EQ(playlists(), (v{"Default:abc", "Library Selection*:"}));
    select_in_library({"a"});
    set(tlyn_shell::library_selection_enabled_key, 0);
    EXPECT_FALSE(feature->subscribed());
    EXPECT_EQ(playlists(), (v{"Default:abc"}));
    select_in_library({"b"});
    EXPECT_EQ(playlists(), (v{"Default:abc"}));
}

TEST_F(LibrarySelectionPlaylist, OffWhileItIsTheOnlyPlaylistLeavesOneNewActivePlaylist) {
    start(true);
    select_in_library({"a"});
    manager->remove_playlists(zcl::bit_array_one(0));
    ASSERT_EQ(playlists(), (v{"Library Selection*:a"}));
    set(tlyn_shell::library_selection_enabled_key, 0);
    EXPECT_EQ(playlists(), (v{std::string(playlist_helpers::default_playlist_name) + ":"}));
    EXPECT_EQ(manager->get_active_playlist(), 0u);
}

TEST_F(LibrarySelectionPlaylist, AfterTheQuitTheSettingsAreNoLongerFollowed) {
    start(true);
    feature->on_quit();
    EXPECT_TRUE(feature->subscribed()) << "the program is not shutting down";
    set(tlyn_shell::library_selection_enabled_key, 0);
    EXPECT_TRUE(feature->subscribed()) << "the settings are no longer followed";
}

} // namespace
