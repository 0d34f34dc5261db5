/*
 * Attaches locks to playlists, at most one to each, and passes questions about a playlist on to
 * its lock. Installing and uninstalling announce the change through send_locked after the record
 * has been updated. The default action of an item goes to the lock first and falls back to playing
 * the item.
 */
#include "player/playlists/playlist_manager_impl.h"

#include <algorithm>
#include <deque>
#include <map>

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/exceptions.h"
#include "player/playlists/playlist_hooks.h"
#include "player/playlists/playlist_record.h"
#include "sdk/service/core_api.h"

using namespace playlist_internal;

// ---- locks

void playlist_manager_impl::tell_locks_from(std::size_t first) {
    // Gives each lock from first on the present index of its playlist, so it has to run after
    // m_playlists has changed.
    for (std::size_t k = first; k < m_playlists.size(); ++k)
        if (m_playlists[k]->lock.is_valid()) m_playlists[k]->lock->on_playlist_index_change(k);
}

bool playlist_manager_impl::playlist_lock_install(std::size_t playlist, const service_ptr_t<playlist_lock>& lock) {
    if (refused() || !valid_playlist(playlist) || lock.is_empty()) return false;
    record& r = *m_playlists[playlist];
    // A second lock is refused rather than replacing the first.
    if (r.lock.is_valid()) return false;
    r.lock = lock;
    send_locked(playlist, true);
    return true;
}

bool playlist_manager_impl::playlist_lock_uninstall(std::size_t playlist,
                                                    const service_ptr_t<playlist_lock>& lock) {
    if (refused() || !valid_playlist(playlist)) return false;
    record& r = *m_playlists[playlist];
    // Only the very lock that was installed can be taken off, so its holder must keep it.
    if (r.lock.is_empty() || r.lock != lock) return false;
    r.lock.release();
    send_locked(playlist, false);
    return true;
}

bool playlist_manager_impl::playlist_lock_is_present(std::size_t playlist) {
    return valid_playlist(playlist) && m_playlists[playlist]->lock.is_valid();
}

bool playlist_manager_impl::playlist_lock_query_name(std::size_t playlist, zcl::string_base& out) {
    if (!playlist_lock_is_present(playlist)) return false;
    m_playlists[playlist]->lock->get_lock_name(out);
    return true;
}

bool playlist_manager_impl::playlist_lock_show_ui(std::size_t playlist) {
    if (!playlist_lock_is_present(playlist)) return false;
    m_playlists[playlist]->lock->show_ui();
    return true;
}

uint32_t playlist_manager_impl::playlist_lock_get_filter_mask(std::size_t playlist) {
    // No such playlist gives all bits set, while a playlist without a lock gives 0, nothing
    // filtered.
    if (!valid_playlist(playlist)) return UINT32_MAX;
    const auto& lock = m_playlists[playlist]->lock;
    return lock.is_valid() ? lock->get_filter_mask() : 0;
}

bool playlist_manager_impl::playlist_execute_default_action(std::size_t playlist, std::size_t item) {
    if (!valid_playlist(playlist)) return false;
    const record& r = access(playlist);
    // SIZE_MAX stands for the focused item; if there is no focus either, the range check below
    // ends the call.
    if (item == SIZE_MAX) item = r.focus;
    if (item >= r.items.size()) return false;
    // A lock that returns false leaves the action to normal playback, which counts as done once it
    // has been asked.
    if (r.lock.is_valid() && r.lock->execute_default_action(item)) return true;
    playback_play_now(r.items[item], playlist, item);
    return true;
}

