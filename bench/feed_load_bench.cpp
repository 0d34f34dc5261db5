// Feed entries into playlists: 1,000 results placed into a new playlist in
// 20 portions of 50 beside the same 1,000 entries inserted by the playlist
// manager directly; and one auto-update of a 30-item feed whose top moved by
// 2 beside the first update of the same feed. The playlists are the feed
// tests' in-memory manager, so the ratios compare the feed code's own work.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/anchor.h"
#include "plugins/video/feeds/auto/schedule.h"
#include "plugins/video/feeds/auto/storage.h"
#include "plugins/video/feeds/auto/tests/support/fake_playlists.h"
#include "plugins/video/feeds/destination.h"
#include "plugins/video/feeds/playlist_ids.h"
#include "sdk/testing/test_core_api.h"

namespace {

using feed_test::FakePlaylists;
using feed_test::Track;

struct environment {
    tam_testing::test_core_api api{service_factory_base::list_head()};
    service_ptr_t<FakePlaylists> playlists = new service_impl_t<FakePlaylists>();
    environment() {
        g_core_api = &api;
        api.clear_class(playlist_manager::class_guid);
        api.add<playlist_manager>(service_ptr_t<playlist_manager>(playlists.get_ptr()));
    }
};

environment& env() {
    static environment e;
    return e;
}

std::vector<zu::feed::Portion> Portions(int count, int size, int first = 0) {
    std::vector<zu::feed::Portion> out(count);
    for (int p = 0; p < count; ++p)
        for (int i = 0; i < size; ++i)
            out[p].handles.add_item(
                Track("zu+https://www.deridod.test/watch?v=v" + std::to_string(first + p * size + i)));
    return out;
}

void BM_FeedLoadIntoNewPlaylist(benchmark::State& state) {
    auto& e = env();
    const auto portions = Portions(20, 50);
    metadb_handle_list_t all;
    for (const auto& p : portions)
        all.insert_items(p.handles, all.get_count());
    bench::against_anchor(
        state,
        [&] {
            zu::feed::Placement request;
            request.destination.set_mode(pb::DESTINATION_NEW_PLAYLIST);
            zu::feed::PlaceEntries(request, "", "cats", portions);
        },
        [&] {
            const std::size_t p = e.playlists->create_playlist("cats", SIZE_MAX, SIZE_MAX);
            zcl::bit_array_true selected;
            e.playlists->playlist_insert_items(p, 0, all, selected);
        },
        [&] { e.playlists->lists.clear(); });
}
BENCHMARK(BM_FeedLoadIntoNewPlaylist)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One update of the feed from its portions: trimming, insertion, statistics
// and rescheduling.
void Update(std::size_t playlist, const std::string& feedUrl, const std::string& oldTop,
            std::vector<zu::feed::Portion> portions) {
    auto process = std::make_shared<auto_feed::UpdateProcess>(feedUrl, oldTop);
    for (auto& portion : portions)
        if (!process->Take(portion)) break;
    auto_feed::OnUpdateDone(process, *zu::feed::GetPlaylistId(playlist), false);
}

void BM_AutoUpdateTopMovedByTwo(benchmark::State& state) {
    auto& e = env();
    const std::string feed = "zu+playlist://deridod.test?list=PL1";
    const auto before = Portions(1, 30, 2);
    const auto after = Portions(1, 30, 0);
    const std::string oldTop = std::string(before[0].handles[0]->get_location().get_path());
    auto prepare = [&] {
        e.playlists->lists.clear();
        const std::size_t p = e.playlists->create_playlist("Feed", SIZE_MAX, SIZE_MAX);
        zu::feed::AssignPlaylistId(p);
        auto_feed::Storage storage;
        auto* info = storage.add_info();
        info->set_url(feed);
        info->set_enabled(true);
        info->set_interval(60);
        auto_feed::WriteStorage(p, storage);
        return p;
    };
    std::size_t first = prepare();
    std::size_t later = first;
    bench::against_anchor(
        state, [&] { Update(later, feed, oldTop, after); }, [&] { Update(first, feed, "", before); },
        [&] {
            first = prepare();
            later = first;
        });
}
BENCHMARK(BM_AutoUpdateTopMovedByTwo)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
