// Keeping the storages in line with the playlists: the start-up pass once the
// media library has loaded, and the playlist listener while the user edits.
#include <memory>

#include "plugins/video/feeds/auto/playlist_update.h"
#include "plugins/video/feeds/auto/storage.h"
#include "sdk/playlist/playlist.h"
#include "sdk/service/component.h"
#include "sdk/service/initquit.h"
#include "sdk/service/random_generator.h"
#include "sdk/threads/main_thread_calls.h"

namespace auto_feed {
namespace {

// One generator for a whole pass, seeded from the clock, so that feeds
// overdue at start do not all come due in the same second.
std::function<uint32_t(uint32_t)> MakeDraw() {
    service_ptr_t<random_generator_service> random;
    if (g_core_api && std_api_try_get(random)) {
        random->seed(0);
        return [random](uint32_t bound) { return random->draw(bound); };
    }
    auto state = std::make_shared<mersenne_twister_state>();
    mersenne_twister_seed(*state);
    return [state](uint32_t bound) { return mersenne_twister_draw(*state, bound); };
}

// Stage 40 comes from the media library's own thread; the playlists are the
// main thread's.
class Sanitizer : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        // A host without playlists (a tool, a test host) has nothing to
        // bring in line.
        service_ptr_t<playlist_manager> manager;
        if (stage != 40 || !std_api_try_get(manager)) return;
        tlyn::postToMainThread([] { SanitizeAll(Now(), MakeDraw()); });
    }
};

class PlaylistUpdate : public initquit {
public:
    // A host without playlists (a tool, a test host) has nothing to keep.
    void on_init() override {
        service_ptr_t<playlist_manager> manager;
        if (std_api_try_get(manager)) m_callback = std::make_unique<PlaylistUpdateCallback>();
    }
    void on_quit() override { m_callback.reset(); }

private:
    std::unique_ptr<PlaylistUpdateCallback> m_callback;
};

service_factory_single_t<Sanitizer> g_sanitizer;
service_factory_single_t<PlaylistUpdate> g_playlistUpdate;

} // namespace

PlaylistUpdateCallback::PlaylistUpdateCallback()
    : playlist_callback_impl_base(playlist_flag_items_added | playlist_flag_items_removed |
                                  playlist_flag_items_modified | playlist_flag_items_replaced) {}

void PlaylistUpdateCallback::on_items_added(std::size_t playlist, std::size_t,
                                            const metadb_handle_list_t& handles, const zcl::bit_array&) {
    const Feeds feeds = FeedsAmong(handles);
    if (feeds.empty()) return;
    OptStorage storage = GetStorage(playlist);
    if (AddUnlistedFeeds(storage, feeds, playlist)) WriteStorage(playlist, storage);
}

void PlaylistUpdateCallback::on_items_removed(std::size_t playlist, const zcl::bit_array&, std::size_t,
                                              std::size_t) {
    const Feeds feeds = CollectFeeds(playlist, nullptr);
    OptStorage storage = GetStorage(playlist);
    if (storage && RemoveDeadFeeds(storage, feeds, playlist)) WriteStorage(playlist, storage);
}

void PlaylistUpdateCallback::on_items_modified(std::size_t playlist, const zcl::bit_array& mask) {
    const Feeds feeds = CollectFeeds(playlist, &mask);
    if (feeds.empty()) return;
    OptStorage storage = GetStorage(playlist);
    if (storage && UpdateFeedTitles(storage, feeds)) WriteStorage(playlist, storage);
}

void PlaylistUpdateCallback::on_items_replaced(std::size_t playlist, const zcl::bit_array&,
                                               const zcl::list_base_const_t<playlist_item_replacement>&) {
    const Feeds feeds = CollectFeeds(playlist, nullptr);
    OptStorage storage = GetStorage(playlist);
    bool changed = AddUnlistedFeeds(storage, feeds, playlist);
    changed = RemoveDeadFeeds(storage, feeds, playlist) || changed;
    if (changed) WriteStorage(playlist, storage);
}

} // namespace auto_feed
