#include "player/playlists/playlist_manager_impl.h"

namespace {
service_factory_single_t<playlist_manager_impl, playlist_manager> g_playlist_manager_factory;
} // namespace
