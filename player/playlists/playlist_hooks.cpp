#include "player/playlists/playlist_hooks.h"

#include <utility>

#include "player/playback/control/playback_entry_points.h"
#include "sdk/metadb/autoplaylist.h"

namespace {
// Playback control's own entry points until a test installs others.
playlist_playback_hooks g_playback{
    [](const metadb_handle_ptr& handle, std::size_t playlist, std::size_t item) {
        tlyn::playback_play_now(handle, playlist, item);
    },
    [](uint32_t reason) { tlyn::playback_stop_internal(static_cast<int>(reason)); }};
autoplaylist_restore_hook g_autoplaylist;
} // namespace

playlist_playback_hooks playlist_set_playback_hooks(playlist_playback_hooks hooks) {
    return std::exchange(g_playback, std::move(hooks));
}

void playback_play_now(const metadb_handle_ptr& handle, std::size_t playlist, std::size_t item) {
    if (g_playback.play_now) g_playback.play_now(handle, playlist, item);
}

void playback_stop_internal(uint32_t reason) {
    if (g_playback.stop_internal) g_playback.stop_internal(reason);
}

autoplaylist_restore_hook playlist_set_autoplaylist_restore(autoplaylist_restore_hook hook) {
    return std::exchange(g_autoplaylist, std::move(hook));
}

// Without a test's hook the autoplaylist manager re-attaches the binding;
// a program without one binds nothing.
bool autoplaylist_restore_from_property(std::size_t playlist) {
    if (g_autoplaylist) return g_autoplaylist(playlist);
    service_ptr_t<autoplaylist_restore> restore;
    return std_api_try_get(restore) && restore->restore_from_property(playlist);
}
