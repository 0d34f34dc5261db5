/*
 * Keeps the undo and redo lists of the playlists and the recycler of removed ones. A snapshot
 * holds items, selection, focus and cursor; undo_redo moves the state between the two lists while
 * restore_snapshot puts it into the playlist under the rules of its lock. After a restore the
 * cursor and the now-playing item are matched again with the track being played. The recycler part
 * hands out, drops or recreates removed playlists by their index in m_recycler.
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
#include "sdk/playback/playback_control.h"

using namespace playlist_internal;

// ---- undo and redo

playlist_manager_impl::snapshot playlist_manager_impl::take_snapshot(record& r) const {
    return {r.cursor, r.focus, r.items, r.selection};
}

// The newest snapshot is at the front, so cutting the list to undo_depth drops the oldest ones.
void playlist_manager_impl::push_snapshot(std::deque<snapshot>& list, snapshot s) {
    list.push_front(std::move(s));
    if (list.size() > undo_depth) list.resize(undo_depth);
}

// Has to be called before the change it guards, since it stores the state as it is now. A new
// backup empties the redo list, whose states no longer follow from the current one.
void playlist_manager_impl::playlist_undo_backup(std::size_t playlist) {
    if (refused() || !valid_playlist(playlist)) return;
    record& r = access(playlist);
    push_snapshot(r.undo, take_snapshot(r));
    r.redo.clear();
}

bool playlist_manager_impl::playlist_undo_restore(std::size_t playlist) {
    return undo_redo(playlist, false);
}

bool playlist_manager_impl::playlist_redo_restore(std::size_t playlist) {
    return undo_redo(playlist, true);
}

bool playlist_manager_impl::playlist_is_undo_available(std::size_t playlist) {
    return valid_playlist(playlist) && !access(playlist).undo.empty();
}

bool playlist_manager_impl::playlist_is_redo_available(std::size_t playlist) {
    return valid_playlist(playlist) && !access(playlist).redo.empty();
}

// Undo and redo alike: the current state goes onto the other list; the
// snapshot leaves its list only when it was restored, else the state pushed
// is taken back, so a refused restore leaves both lists as they were.
bool playlist_manager_impl::undo_redo(std::size_t playlist, bool redo) {
    if (refused() || !valid_playlist(playlist)) return false;
    record& r = access(playlist);
    std::deque<snapshot>& from = redo ? r.redo : r.undo;
    std::deque<snapshot>& to = redo ? r.undo : r.redo;
    if (from.empty()) return false;
    // The playlist is not the active one while its content is swapped; it is made active again
    // below whether or not the restore succeeded.
    const bool was_active = playlist == get_active_playlist();
    if (was_active) set_active_playlist(SIZE_MAX);
    // Taken before the restore overwrites the record. With undo {S2, S1}, redo empty and the
    // current state C, an undo ends with undo {S1} and redo {C}.
    to.push_front(take_snapshot(r));
    // A copy, so that the snapshot stays whole whatever happens to the list during the restore.
    const snapshot wanted = from.front();
    const bool ok = restore_snapshot(playlist, wanted);
    if (ok) {
        from.pop_front();
        // Trimmed only after success: trimming earlier would lose the oldest snapshot even when
        // the restore is refused.
        if (to.size() > undo_depth) to.resize(undo_depth);
    } else {
        to.pop_front();
    }
    if (was_active) set_active_playlist(playlist);
    return ok;
}

namespace {
// The permutation that turns items into wanted (order[k] = position in items
// of what ends at k), pairing equal handles in the order they appear.
bool permutation_to(const std::vector<metadb_handle_ptr>& items, const std::vector<metadb_handle_ptr>& wanted,
                    std::vector<std::size_t>& order) {
    // Items {a, b, a} and wanted {a, a, b} give the order {0, 2, 1}. Each position is handed out
    // once, so with equal sizes the result is a full permutation. On false, order may be partly
    // filled and must not be used.
    if (items.size() != wanted.size()) return false;
    std::map<const metadb_handle*, std::deque<std::size_t>> places;
    for (std::size_t k = 0; k < items.size(); ++k)
        places[items[k].get_ptr()].push_back(k);
    order.clear();
    for (const metadb_handle_ptr& h : wanted) {
        auto it = places.find(h.get_ptr());
        if (it == places.end() || it->second.empty()) return false;
        order.push_back(it->second.front());
        it->second.pop_front();
    }
    return true;
}
} // namespace

// Tries to replace all items and falls back to a reorder when adding or removing is refused.
// Focus, cursor and selection follow once the items are in place, as they refer to rows of the
// restored list.
bool playlist_manager_impl::restore_snapshot(std::size_t playlist, const snapshot& s) {
    record& r = access(playlist);
    const metadb_handle_list_t wanted = handle_list(s.items);
    const zcl::bit_array_range nothing(0, 0);
    // Replacing the items needs the lock's leave to add as well as to remove;
    // without it only a reorder can bring the snapshot back.
    const bool may_add = r.lock.is_empty() || r.lock->query_items_add(0, wanted, nothing);
    bool done = false;
    if (may_add) {
        // Copied before the removal empties r.items; it is what goes back if the insertion is
        // refused.
        const std::vector<metadb_handle_ptr> old_items = r.items;
        if (remove_items(playlist, zcl::bit_array_true(), false)) {
            if (insert_items(playlist, 0, wanted, nothing, true) == SIZE_MAX) {
                // The lock changed its mind: put back what was there.
                insert_items(playlist, 0, handle_list(old_items), nothing, false);
                return false;
            }
            done = true;
        }
    }
    if (!done) {
        std::vector<std::size_t> order;
        // A reorder can only succeed if the playlist holds the same tracks, each as often as the
        // snapshot does.
        if (!permutation_to(r.items, s.items, order)) return false;
        if (!playlist_reorder_items(playlist, order.data(), order.size())) return false;
    }
    // A focus beyond the restored items becomes SIZE_MAX, no focus.
    playlist_set_focus_item(playlist, s.focus < r.items.size() ? s.focus : SIZE_MAX);
    r.cursor = s.cursor;
    zcl::bit_array_bytes state(r.items.size());
    for (std::size_t k = 0; k < s.selection.size() && k < r.items.size(); ++k)
        state.set(k, s.selection[k] != 0);
    playlist_set_selection(playlist, zcl::bit_array_true(), state);
    // Comes last because it starts its search at the cursor just restored and may replace it.
    follow_playing_after_restore(playlist);
    return true;
}

// Both the row left and the row entered are announced, after the member has changed, so that
// listeners who ask get the new item. SIZE_MAX stands for no item and is not announced.
void playlist_manager_impl::set_now_playing_item(std::size_t item) {
    const std::size_t old = m_now_playing_item;
    if (old == item) return;
    m_now_playing_item = item;
    if (old != SIZE_MAX) send_modified_fromplayback(m_now_playing_playlist, old, fromplayback_playing);
    if (item != SIZE_MAX) send_modified_fromplayback(m_now_playing_playlist, item, fromplayback_playing);
}

// Looks for the playing track at the cursor, then in the row after it, then through all rows from
// the cursor on with a wrap. With 5 rows and a valid cursor at 3 that is 3, 4, then 3, 4, 0, 1, 2,
// so among duplicates the one at or next after the cursor wins. In a playlist that is not the
// playing one the cursor is dropped.
void playlist_manager_impl::follow_playing_after_restore(std::size_t playlist) {
    record& r = access(playlist);
    const std::size_t n = r.items.size();
    if (playlist != m_now_playing_playlist || m_now_playing.is_empty() || n == 0) {
        r.cursor = {SIZE_MAX, false};
        return;
    }
    const std::size_t c = r.cursor.index;
    std::size_t found = SIZE_MAX;
    if (c < n && r.items[c] == m_now_playing) {
        // Without the SIZE_MAX test, c + 1 would wrap to 0 and take the first row for the next
        // one.
        found = c;
    } else if (const std::size_t next = r.cursor.valid ? c + 1 : c; c != SIZE_MAX && next < n &&
                                                                    r.items[next] == m_now_playing) {
        found = next;
    } else {
        const std::size_t start = c < n ? c : 0;
        for (std::size_t k = 0; k < n && found == SIZE_MAX; ++k)
            if (r.items[(start + k) % n] == m_now_playing) found = (start + k) % n;
    }
    if (found == SIZE_MAX) {
        r.cursor = {SIZE_MAX, false};
        return;
    }
    r.cursor = {found, true};
    set_now_playing_item(found);
}

void playlist_manager_impl::playlist_sync_cursor(std::size_t playlist) {
    if (!valid_playlist(playlist)) return;
    record& r = access(playlist);
    const std::size_t n = r.items.size();
    // A cursor that is missing or past the end is taken from the newest undo snapshot with exactly
    // the same items and a usable cursor.
    if (r.cursor.index == SIZE_MAX || r.cursor.index >= n)
        for (const snapshot& s : r.undo)
            if (s.items == r.items && s.cursor.in_range(n)) {
                r.cursor = s.cursor;
                break;
            }
    // The now-playing item is filled in only where none is known yet, and only if the row at the
    // cursor holds the track that playback reports.
    if (!r.cursor.in_range(n) || playlist != m_now_playing_playlist || m_now_playing_item != SIZE_MAX) return;
    service_ptr_t<playback_control> playback;
    metadb_handle_ptr playing;
    if (!std_api_try_get(playback) || !playback->get_now_playing(playing)) return;
    if (r.cursor.index < n && playing.is_valid() && r.items[r.cursor.index] == playing)
        set_now_playing_item(r.cursor.index);
}

// ---- the recycler

std::size_t playlist_manager_impl::recycler_get_count() {
    return m_recycler.size();
}

namespace {
// Throws on an index past the end, so the functions below need no check of their own and leave
// their output untouched in that case.
template <typename T> T& recycled_at(std::vector<T>& all, std::size_t index) {
    if (index >= all.size()) throw zcl::exception_invalid_params();
    return all[index];
}
} // namespace

void playlist_manager_impl::recycler_get_content(std::size_t index, metadb_handle_list_t& out) {
    const recycled& e = recycled_at(m_recycler, index);
    out.remove_all();
    for (const metadb_handle_ptr& h : e.items)
        out.add_item(h);
}

void playlist_manager_impl::recycler_get_name(std::size_t index, zcl::string_base& out) {
    const recycled& e = recycled_at(m_recycler, index);
    out.set_bounded(e.name.c_str(), e.name.size());
}

uint32_t playlist_manager_impl::recycler_get_id(std::size_t index) {
    return recycled_at(m_recycler, index).id;
}

// Entries whose bit is set are dropped; the others keep their order and ids, but their indexes
// close up.
void playlist_manager_impl::recycler_purge(const zcl::bit_array& mask) {
    std::vector<recycled> kept;
    for (std::size_t k = 0; k < m_recycler.size(); ++k)
        if (!mask.get(k)) kept.push_back(std::move(m_recycler[k]));
    m_recycler = std::move(kept);
}

// An entry leaves the recycler only once its playlist has been created, so a failed creation loses
// nothing.
void playlist_manager_impl::recycler_restore(std::size_t index) {
    const recycled& e = recycled_at(m_recycler, index);
    const std::size_t created = create_with_properties(e.name.c_str(), e.name.size(), SIZE_MAX, e.properties);
    if (created == SIZE_MAX) return;
    // Moved out and erased before the items go in, so that the entry is no longer listed while the
    // insertion runs; e must not be used from here on.
    const recycled taken = std::move(m_recycler[index]);
    m_recycler.erase(m_recycler.begin() + std::ptrdiff_t(index));
    if (!taken.items.empty()) insert_items(created, SIZE_MAX, handle_list(taken.items), zcl::bit_array_range(0, 0), true);
    autoplaylist_restore_from_property(created);
    // Activates the first playlist, which need not be the one restored.
    if (get_active_playlist() == SIZE_MAX) set_active_playlist(0);
}

