/*
 * Copies the media library's selection into one playlist, found again by its marker property and
 * not by its name or index. A selection callback only queues update(), which reads the selection
 * afresh, drops an empty or unchanged one, stores the rest in m_last_selection and has fill()
 * write it to the playlist. resubscribe() is where the object registers with the selection
 * manager, and m_subscribed must match that registration. The two settings arrive through
 * listeners, and the service at the end passes start-up and shutdown on.
 */
#include "player/shell/ui/library_selection_playlist.h"

#include "foundation/zcl/containers/bit_array.h"
#include "sdk/filesystem/stream_ops.h"
#include "sdk/playlist/playlist.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/service/initquit.h"
#include "sdk/threads/main_thread_calls.h"

namespace tlyn_shell {

namespace {

// The raw selection: the playing track never stands in for it.
constexpr uint32_t raw = ui_selection_flags::no_now_playing;

template <typename I> service_ptr_t<I> selection_interface() {
    service_ptr_t<I> out;
    if (!ui_selection_manager::get()->service_query_t(out)) throw exception_service_extension_not_found();
    return out;
}

bool setting(const char* key, int64_t default_value) {
    return tlyn::configStore::get()->getConfigInt(key, default_value) != 0;
}

service_ptr_t<playlist_manager_v2> playlists() {
    service_ptr_t<playlist_manager_v2> out;
    if (!playlist_manager::get()->service_query_t(out)) throw exception_service_extension_not_found();
    return out;
}

// Looks only for the marker's presence, so a renamed or moved playlist is still found. With
// several marked the lowest index wins; SIZE_MAX means none.
std::size_t marked_playlist(playlist_manager_v2& manager) {
    const std::size_t count = manager.get_playlist_count();
    for (std::size_t i = 0; i < count; ++i)
        if (manager.playlist_have_property(i, library_selection_marker)) return i;
    return SIZE_MAX;
}

// Order counts: A, B against B, A is a difference, so the same tracks in a new order are written
// again.
bool same_tracks(const metadb_handle_list_t& a, const metadb_handle_list_t& b) {
    if (a.get_count() != b.get_count()) return false;
    for (std::size_t i = 0; i < a.get_count(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

} // namespace

library_selection_playlist::library_selection_playlist() = default;

library_selection_playlist::~library_selection_playlist() {
    if (m_subscribed) ui_selection_manager::get()->unregister_callback(this);
}

void library_selection_playlist::on_init() {
    m_enabled = setting(library_selection_enabled_key, 0);
    m_activate = setting(library_selection_activate_key, 1);
    auto store = tlyn::configStore::get();
    store->addChangeListener(library_selection_enabled_key, &m_enabled_listener);
    store->addChangeListener(library_selection_activate_key, &m_activate_listener);
    m_listening = true;
    tlyn::postToMainThread([this] { resubscribe(); });
}

void library_selection_playlist::on_quit() {
    resubscribe();
    // The flag makes a second call, or one without on_init(), leave the store alone.
    if (m_listening) {
        auto store = tlyn::configStore::get();
        store->removeChangeListener(library_selection_enabled_key, &m_enabled_listener);
        store->removeChangeListener(library_selection_activate_key, &m_activate_listener);
        m_listening = false;
    }
}

void library_selection_playlist::on_enabled_changed() {
    m_enabled = setting(library_selection_enabled_key, 0);
    // When the feature comes on, m_last_selection is empty: fill() provides the playlist without
    // tracks, and resubscribe() below then copies what the library has selected now.
    if (m_enabled)
        fill();
    else
        remove();
    resubscribe();
}

void library_selection_playlist::on_activate_changed() {
    m_activate = setting(library_selection_activate_key, 1);
}

void library_selection_playlist::resubscribe() {
    const bool wanted = m_enabled && !core_api::is_shutting_down();
    if (wanted == m_subscribed) return;
    if (wanted) {
        // Catches a selection made before the callback was registered.
        update();
        auto v3 = selection_interface<ui_selection_manager_v3>();
        v3->register_callback_ex(this, raw);
        v3->watch_type(this, ui_selection_type::media_library_viewer);
    } else {
        // Forgetting the tracks lets the same selection count as changed when the feature comes
        // back.
        m_last_selection.remove_all();
        ui_selection_manager::get()->unregister_callback(this);
    }
    // Set last, so that an exception from update() or a missing interface leaves it false and a
    // later call tries again.
    m_subscribed = wanted;
}

void library_selection_playlist::on_selection_changed(const metadb_handle_list_t&) {
    if (core_api::is_shutting_down()) return;
    if (selection_interface<ui_selection_manager_v2>()->get_selection_type_ex(raw) !=
        ui_selection_type::media_library_viewer)
        return;
    // The selection must not change while its callbacks run; the playlist
    // follows after this message.
    tlyn::postToMainThread([this] { update(); });
}

void library_selection_playlist::update() {
    if (core_api::is_shutting_down() || !m_enabled) return;
    auto v2 = selection_interface<ui_selection_manager_v2>();
    if (v2->get_selection_type_ex(raw) != ui_selection_type::media_library_viewer) return;
    metadb_handle_list_t selection;
    v2->get_selection_ex(selection, raw);
    // An empty selection keeps the playlist's last content. Several queued calls for one selection
    // write once, because the later ones find the same tracks.
    if (selection.get_count() == 0 || same_tracks(selection, m_last_selection)) return;
    // Stored first, because fill() takes its tracks from here.
    m_last_selection = selection;
    fill();
}

void library_selection_playlist::fill() {
    service_ptr_t<playlist_manager_v2> manager = playlists();
    std::size_t playlist = marked_playlist(*manager);
    if (playlist == SIZE_MAX) {
        playlist = manager->create_playlist(library_selection_name, SIZE_MAX, SIZE_MAX);
        if (playlist == SIZE_MAX) return;
        tamberlyne_io::abort_callback_dummy abort;
        tamberlyne_io::memory_stream_reader empty(nullptr, 0);
        // The value is empty, since the searches ask only whether the property exists. Without it
        // the next fill() would make another playlist.
        manager->playlist_set_property(playlist, library_selection_marker, &empty, 0, abort);
    }
    if (!playlist_helpers::sync_content(*manager, playlist, m_last_selection)) return;
    if (m_activate) manager->set_active_playlist(playlist);
}

void library_selection_playlist::remove() {
    service_ptr_t<playlist_manager_v2> manager = playlists();
    const std::size_t count = manager->get_playlist_count();
    zcl::bit_array_index_set marked;
    bool any = false;
    for (std::size_t i = 0; i < count; ++i)
        if (manager->playlist_have_property(i, library_selection_marker)) {
            // Collected first and removed in one call; removing one at a time would shift the
            // indices still to be visited.
            marked.set(i, true);
            any = true;
        }
    if (!any) return;
    manager->remove_playlists(marked);
    // The removal can leave no playlist at all, or none active. The checks run in this order so
    // that there is a playlist to make active.
    if (manager->get_playlist_count() == 0) playlist_helpers::make_with_default_name(*manager);
    if (manager->get_active_playlist() == SIZE_MAX) playlist_helpers::ensure_active(*manager);
}

namespace {

class initquit_mlplaylist : public initquit {
public:
    void on_init() override { m_playlist.on_init(); }
    void on_quit() override { m_playlist.on_quit(); }

private:
    library_selection_playlist m_playlist;
};

service_factory_single_t<initquit_mlplaylist, initquit> g_initquit_mlplaylist;

} // namespace

} // namespace tlyn_shell
