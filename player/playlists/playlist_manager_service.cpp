#include "player/playlists/playlist_manager_impl.h"
#include "player/playlists/store/playlist_store.h"

namespace {
// The program's manager keeps its playlists in the profile.
class stored_playlist_manager : public playlist_manager_impl {
public:
    stored_playlist_manager() : playlist_manager_impl(std::make_unique<playlist_store>()) {}
};

service_factory_single_t<stored_playlist_manager, playlist_manager> g_playlist_manager_factory;
} // namespace
