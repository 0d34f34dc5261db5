// The player side of the renderer's transport: the renderer's own playlist
// that a control point's URLs go into, the metadata a control point sent with
// each URL, and the URIs published when the player opens a track.
#include "plugins/upnp/renderer/hosted_renderer.h"

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/stringLite.h"
#include "sdk/metadb/metadb.h"
#include "sdk/net/network_origin.h"
#include "sdk/playlist/playlist.h"
#include "sdk/service/abort_callback.h"

#include <cstdint>
#include <deque>
#include <strings.h>

namespace tlyn::UPnP::renderer {

namespace {

// The metadata of the URIs a control point set last, oldest first: the
// current URI's, kept until the next SetAVTransportURI, and those of the
// latest next URIs. Each text is at most maxRendererMetadataLength bytes.
constexpr std::size_t keptMetadataEntries = 16;
struct keptMetadata {
    std::string uri;
    std::string metadata;
};
std::mutex g_metadataLock; // guards g_metadata and g_currentURI
std::deque<keptMetadata> g_metadata;
std::string g_currentURI;

bool isHttpPath(const char* path) {
    return strncasecmp(path, "http://", 7) == 0 || strncasecmp(path, "https://", 8) == 0;
}

service_ptr_t<playlist_manager_v2> managerV2() {
    service_ptr_t<playlist_manager_v2> v2;
    playlist_manager::get()->service_query_t(v2);
    return v2;
}

void removeFrom(playlist_manager& manager, std::size_t playlist, std::size_t first) {
    const std::size_t count = manager.playlist_get_item_count(playlist);
    if (first >= count) return;
    manager.playlist_remove_items(playlist, zcl::bit_array_range(first, count - first));
}

void insertAtEnd(playlist_manager& manager, std::size_t playlist, const std::string& uri) {
    // A control point's URL: its fetch must never reach this computer's own
    // services.
    service_ptr_t<network_origin> origin;
    if (std_api_try_get(origin)) origin->note_from_network(uri.c_str());
    metadb_handle_list_t handles;
    handles.add_item(metadb::get()->handle_create(uri.c_str(), 0));
    manager.playlist_insert_items(playlist, SIZE_MAX, handles, zcl::bit_array_range(0, 0));
}

} // namespace

void rememberURIMetadata(const std::string& uri, const std::string& metadata, bool clear) {
    std::lock_guard guard(g_metadataLock);
    if (clear) {
        g_metadata.clear();
        g_currentURI = uri;
    }
    if (uri.empty()) return;
    std::erase_if(g_metadata, [&uri](const keptMetadata& kept) { return kept.uri == uri; });
    g_metadata.push_back({uri, metadata.substr(0, KV::UPnP::maxRendererMetadataLength)});
    // The oldest next URIs go first; the current one stays.
    for (auto it = g_metadata.begin(); g_metadata.size() > keptMetadataEntries && it != g_metadata.end();)
        it = it->uri == g_currentURI ? it + 1 : g_metadata.erase(it);
}

std::string lookupURIMetadata(const std::string& uri) {
    std::lock_guard guard(g_metadataLock);
    for (const keptMetadata& kept : g_metadata)
        if (kept.uri == uri) return kept.metadata;
    return {};
}

std::size_t rendererPlaylist(bool create) {
    auto manager = playlist_manager::get();
    auto v2 = managerV2();
    const std::size_t count = manager->get_playlist_count();
    for (std::size_t i = 0; i < count; ++i) {
        zcl::stringLite name;
        if (!manager->playlist_get_name(i, name) || std::string(name.c_str()) != playlistName) continue;
        if (v2.is_valid() && v2->playlist_have_property(i, playlistMark)) return i;
    }
    if (!create) return SIZE_MAX;
    const std::size_t index = manager->create_playlist(playlistName, SIZE_MAX, SIZE_MAX);
    if (index != SIZE_MAX && v2.is_valid())
        v2->playlist_set_property(index, playlistMark, nullptr, 0, tamberlyne_io::g_abort_dummy);
    return index;
}

void replaceAndPlay(const std::string& uri) {
    auto manager = playlist_manager::get();
    if (uri.empty()) {
        const std::size_t playlist = rendererPlaylist(false);
        if (playlist != SIZE_MAX) removeFrom(*manager, playlist, 0);
        return;
    }
    const std::size_t playlist = rendererPlaylist(true);
    if (playlist == SIZE_MAX) return;
    removeFrom(*manager, playlist, 0);
    insertAtEnd(*manager, playlist, uri);
    rendererPlaybackState& state = playbackState();
    const bool previous = state.remoteStart.exchange(true);
    if (auto v2 = managerV2(); v2.is_valid()) v2->playlist_execute_default_action(playlist, 0);
    state.remoteStart = previous;
}

void appendNext(const std::string& uri) {
    auto manager = playlist_manager::get();
    const std::size_t playlist = rendererPlaylist(true);
    if (playlist == SIZE_MAX) return;
    std::size_t first = 1;
    std::size_t playingList = SIZE_MAX, playingItem = SIZE_MAX;
    if (manager->get_playing_item_location(&playingList, &playingItem) && playingList == playlist)
        first = playingItem + 1;
    removeFrom(*manager, playlist, first);
    if (uri.empty()) return;
    insertAtEnd(*manager, playlist, uri);
    const std::size_t orders = manager->playback_order_get_count();
    for (std::size_t i = 0; i < orders; ++i) {
        if (manager->playback_order_get_guid(i) == defaultOrderGuid) {
            manager->playback_order_set_active(i);
            break;
        }
    }
}

void publishPlayingURIs(const metadb_handle_ptr& track) {
    auto* device = runningRenderer();
    if (!device || !track.is_valid()) return;
    std::string current, currentMeta, next, nextMeta;
    const char* path = track->get_location().get_path();
    if (isHttpPath(path)) {
        current = path;
        currentMeta = lookupURIMetadata(current);
    }
    auto manager = playlist_manager::get();
    const std::size_t active = manager->playback_order_get_active();
    std::size_t list = SIZE_MAX, item = SIZE_MAX;
    if (active < manager->playback_order_get_count() &&
        manager->playback_order_get_guid(active) == defaultOrderGuid &&
        manager->get_playing_item_location(&list, &item) &&
        item + 1 < manager->playlist_get_item_count(list)) {
        metadb_handle_ptr at, following;
        struct grab : playlist_enum_callback {
            std::vector<metadb_handle_ptr> handles;
            bool on_item(std::size_t, const metadb_handle_ptr& h, bool) override {
                handles.push_back(h);
                return true;
            }
        } items;
        zcl::bit_array_range range(item, 2);
        manager->playlist_enum_items(list, items, range);
        if (items.handles.size() == 2 && items.handles[0] == track) {
            const char* nextPath = items.handles[1]->get_location().get_path();
            if (isHttpPath(nextPath)) {
                next = nextPath;
                nextMeta = lookupURIMetadata(next);
            }
        }
    }
    using KV::UPnP::withoutURLCredentials;
    current = withoutURLCredentials(current);
    currentMeta = withoutURLCredentials(currentMeta);
    KV::UPnP::buildLastChange(device->getService(KV::UPnP::mediaRendererDevice::avTransport),
                              {{"AVTransportURI", current},
                               {"AVTransportURIMetaData", currentMeta},
                               {"CurrentTrackURI", current},
                               {"CurrentTrackMetaData", currentMeta},
                               {"NextAVTransportURI", withoutURLCredentials(next)},
                               {"NextAVTransportURIMetaData", withoutURLCredentials(nextMeta)}});
}

} // namespace tlyn::UPnP::renderer
