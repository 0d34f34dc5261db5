// The auto-updated playlists' test set-up: in-memory playlists in place of
// the player's manager, a reader that takes feed items by their paths, and a
// clock the test sets. Header only.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "plugins/video/feeds/auto/storage.h"
#include "plugins/video/feeds/auto/tests/support/fake_playlists.h"
#include "plugins/video/feeds/playlist_ids.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace feed_test {

// Feed items are the paths that start with "zu+playlist://"; the text after
// a "#" is the item's title, the rest its feed URL.
class PathFeedReader final : public auto_feed::FeedItemReader {
public:
    std::optional<std::string> FeedUrl(const metadb_handle_ptr& item) override {
        const std::string path = PathOf(item);
        if (path.rfind("zu+playlist://", 0) != 0) return std::nullopt;
        return path.substr(0, path.find('#'));
    }
    std::optional<std::string> Title(const metadb_handle_ptr& item) override {
        const std::string path = PathOf(item);
        const auto hash = path.find('#');
        if (hash == std::string::npos) return std::nullopt;
        return path.substr(hash + 1);
    }
};

inline std::atomic<int64_t>& Clock() {
    static std::atomic<int64_t> now{1'700'000'000};
    return now;
}

class FeedTest : public video_test::SettingsTest {
protected:
    void SetUp() override {
        video_test::SettingsTest::SetUp();
        auto& api = video_test::core();
        m_previousReader = auto_feed::TheFeedItemReader();
        auto_feed::SetFeedItemReader(&reader);
        auto_feed::SetClockForTesting([] { return Clock().load(); });
        Clock() = 1'700'000'000;
        api.clear_class(playlist_manager::class_guid);
        api.add<playlist_manager>(service_ptr_t<playlist_manager>(playlists.get_ptr()));
    }
    void TearDown() override {
        video_test::core().clear_class(playlist_manager::class_guid);
        auto_feed::SetClockForTesting(nullptr);
        auto_feed::SetFeedItemReader(m_previousReader);
        video_test::SettingsTest::TearDown();
    }
    // A playlist with an id and the given items.
    std::size_t MakePlaylist(const std::string& name, const std::vector<std::string>& paths = {}) {
        const std::size_t index = playlists->create_playlist(name.c_str(), SIZE_MAX, SIZE_MAX);
        zu::feed::AssignPlaylistId(index);
        playlists->Add(index, paths);
        return index;
    }
    std::string RawProperty(std::size_t p) {
        auto& props = playlists->lists[p].properties;
        auto it = props.find(auto_feed::kStorageProperty);
        return it == props.end() ? std::string() : it->second;
    }
    bool HasProperty(std::size_t p) {
        return playlists->lists[p].properties.count(auto_feed::kStorageProperty) != 0;
    }

    service_ptr_t<FakePlaylists> playlists = new service_impl_t<FakePlaylists>();
    PathFeedReader reader;

private:
    auto_feed::FeedItemReader* m_previousReader = nullptr;
};

} // namespace feed_test
