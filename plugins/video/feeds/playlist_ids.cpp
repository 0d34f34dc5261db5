// Playlist ids: the counter, the playlist listener that hands them out and
// the start-up pass for the playlists loaded before it.
#include "plugins/video/feeds/playlist_ids.h"

#include "sdk/playlist/playlist.h"
#include "sdk/service/component.h"
#include "sdk/service/core_api.h"

namespace zu::feed {
namespace {

// Only the main thread assigns: no lock.
int32_t g_nextId = 0;

service_ptr_t<playlist_manager_v3> Properties() {
    service_ptr_t<playlist_manager_v3> v3;
    playlist_manager::get()->service_query_t(v3);
    return v3;
}

class IdGenerator : public playlist_callback_empty<playlist_callback_static> {
public:
    uint32_t get_flags() override { return playlist_flag_playlist_created; }
    void on_playlist_created(std::size_t index, const char*, std::size_t) override {
        core_api::ensure_main_thread();
        AssignPlaylistId(index);
    }
};

class IdGeneratorInit : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        service_ptr_t<playlist_manager> manager;
        if (stage != 60 || !std_api_try_get(manager)) return;
        const std::size_t count = manager->get_playlist_count();
        for (std::size_t i = 0; i < count; ++i)
            AssignPlaylistId(i);
    }
};

service_factory_single_t<IdGenerator> g_idGenerator;
service_factory_single_t<IdGeneratorInit> g_idGeneratorInit;

} // namespace

void AssignPlaylistId(std::size_t index) {
    auto v3 = Properties();
    if (v3.is_empty()) return;
    service_ptr_t<IdProperty> property = new service_impl_t<IdProperty>();
    property->id = g_nextId++;
    v3->playlist_set_runtime_object(index, kIdPropertyKey, property);
}

std::optional<int32_t> GetPlaylistId(std::size_t index) {
    auto v3 = Properties();
    if (v3.is_empty()) return std::nullopt;
    service_ptr object;
    if (!v3->playlist_get_runtime_object(index, kIdPropertyKey, object) || object.is_empty())
        return std::nullopt;
    service_ptr_t<IdProperty> property;
    if (!object->service_query_t(property)) return std::nullopt;
    return property->id;
}

std::optional<std::size_t> FindPlaylistById(int32_t id) {
    const std::size_t count = playlist_manager::get()->get_playlist_count();
    for (std::size_t i = 0; i < count; ++i)
        if (GetPlaylistId(i) == id) return i;
    return std::nullopt;
}

} // namespace zu::feed
