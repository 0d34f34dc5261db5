// What the playlists call of neighbours: playback control's internal entry
// points (play one track now, stop), which the hooks call unless a test puts
// its own in place, and the autoplaylists' re-attachment of a binding stored
// in a playlist's properties, which the autoplaylist manager does unless a
// test puts a hook in place (without either no autoplaylist is bound). Main
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "sdk/metadb/metadb.h"

struct playlist_playback_hooks {
    // The track, and where it sits (SIZE_MAX, SIZE_MAX for no playlist row).
    std::function<void(const metadb_handle_ptr& handle, std::size_t playlist, std::size_t item)> play_now;
    std::function<void(uint32_t reason)> stop_internal;
};

// Installs hooks (empty members do nothing) and returns those they replace;
// the hooks at start call playback control.
playlist_playback_hooks playlist_set_playback_hooks(playlist_playback_hooks hooks);

void playback_play_now(const metadb_handle_ptr& handle, std::size_t playlist, std::size_t item);
void playback_stop_internal(uint32_t reason);

// Re-attaches the autoplaylist whose definition the playlist's properties
// hold; false when none was bound. Called whenever a playlist is created
// together with stored properties; callers ignore the answer.
using autoplaylist_restore_hook = std::function<bool(std::size_t playlist)>;
autoplaylist_restore_hook playlist_set_autoplaylist_restore(autoplaylist_restore_hook hook);
bool autoplaylist_restore_from_property(std::size_t playlist);
