#include "player/playlists/playlist_manager_impl.h"
#include "sdk/initquit.h"

namespace {
service_factory_single_t<playlist_manager_impl, playlist_manager> g_playlist_manager_factory;

// Once the program is up the active playback order gets ready for the
// playlist on screen.
service_factory_single_t<initquit_from_functions, initquit>
    g_playlist_start([] { g_playlist_manager_factory.get_static_instance().on_init(); }, nullptr);
} // namespace
