#include "player/playlists/playlist_manager_impl.h"
#include "player/playlists/playlist_setting_listener.h"
#include "player/playlists/store/playlist_store.h"
#include "sdk/service/initquit.h"
#include "sdk/metadb/metadb.h"

namespace {
// The program's manager keeps its playlists in the profile.
class stored_playlist_manager : public playlist_manager_impl {
public:
    stored_playlist_manager() : playlist_manager_impl(std::make_unique<playlist_store>()) {}
};

service_factory_single_t<stored_playlist_manager, playlist_manager> g_playlist_manager_factory;

// Once the program is up the active playback order gets ready for the
// playlist on screen.
service_factory_single_t<initquit_from_functions, initquit>
    g_playlist_start([] { g_playlist_manager_factory.get_static_instance().on_init(); }, nullptr);

// Rows of tracks whose information changed are redrawn.
class playlist_track_listener : public metadb_io_callback {
public:
    void on_changed_sorted(const metadb_handle_list_t& handles, bool) override {
        g_playlist_manager_factory.get_static_instance().on_tracks_changed(handles);
    }
};

service_factory_single_t<playlist_track_listener, metadb_io_callback> g_playlist_track_listener;

// Rows are drawn anew when the default display format changes.
service_factory_single_t<playlist_setting_listener, config_change_listener>
    g_playlist_setting_listener(g_playlist_manager_factory.get_static_instance());
} // namespace
