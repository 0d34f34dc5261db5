/*
 * Carries changes to tracks and files into the playlists: new track information redraws rows,
 * deleted files lose their rows, and moved files get new handles. Deletions and moves also go
 * through the undo and redo snapshots and the playback queue, or an old path could come back from
 * there. The path lists must be sorted, as they are searched with the sorted_paths helpers.
 */
#include "player/playlists/playlist_manager_impl.h"

#include <algorithm>
#include <deque>
#include <map>

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/exceptions.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/playlists/playlist_hooks.h"
#include "player/playlists/playlist_record.h"
#include "sdk/service/core_api.h"

using namespace playlist_internal;


void playlist_manager_impl::on_tracks_changed(const metadb_handle_list_t& handles) {
    if (refused()) return;
    bool wanted_by_all = false;
    for (const registration& reg : m_registry)
        if (reg.all && (reg.flags & playlist_flag_items_modified)) wanted_by_all = true;
    bool wanted_by_active = false;
    for (const registration& reg : m_registry)
        if (reg.active && (reg.flags & playlist_flag_items_modified)) wanted_by_active = true;
    // Without a listener for modified items the search through the playlists would be wasted.
    if (!wanted_by_all && !wanted_by_active) return;
    std::vector<const metadb_handle*> changed;
    for (std::size_t k = 0; k < handles.get_count(); ++k)
        changed.push_back(handles[k].get_ptr());
    // Sorted by address for the binary search below. A row matches when it holds the same handle
    // object, so a track that stands in a playlist twice marks both rows.
    std::sort(changed.begin(), changed.end());
    for (std::size_t p = 0; p < m_playlists.size(); ++p) {
        const record& r = *m_playlists[p];
        // A playlist whose items are still pending is passed over, not loaded just for a redraw.
        if (r.items_pending) continue;
        // When only active-playlist listeners want the news, the other playlists need no search.
        if (!wanted_by_all && !(wanted_by_active && p == m_callback_active)) continue;
        zcl::bit_array_bytes mask(r.items.size());
        std::size_t hits = 0, last = 0;
        for (std::size_t k = 0; k < r.items.size(); ++k)
            if (std::binary_search(changed.begin(), changed.end(), r.items[k].get_ptr())) {
                mask.set(k, true);
                ++hits;
                last = k;
            }
        if (hits == 0) continue;
        const zcl::bit_array_one one(last);
        // A single hit is sent as a one-row mask: row 5 alone goes out as one(5), rows 5 and 9 as
        // the full mask. The cast gives both branches a common base type.
        const zcl::bit_array& sent = hits == 1 ? static_cast<const zcl::bit_array&>(one) : mask;
        send_items_modified(p, sent);
    }
}


void playlist_manager_impl::remove_deleted_files(const zcl::list_base_const_t<const char*>& path_items) {
    if (refused()) return;
    const std::vector<std::string> paths = path_list(path_items);
    const auto deleted = [&](const metadb_handle_ptr& h) {
        return sorted_paths_contain(paths, h->get_location().get_path());
    };
    for (std::size_t p = 0; p < get_playlist_count(); ++p) {
        record& r = access(p);
        zcl::bit_array_bytes mask(r.items.size());
        bool any = false;
        for (std::size_t k = 0; k < r.items.size(); ++k)
            if (deleted(r.items[k])) {
                mask.set(k, true);
                any = true;
            }
        if (any) remove_items(p, mask, true);
        // Undo must not bring a deleted file back either.
        for (std::deque<snapshot>* list : {&r.undo, &r.redo})
            for (snapshot& s : *list) {
                // The indices below all refer to the snapshot before removal, so focus and cursor
                // are worked out from the old count and the mask.
                const std::size_t n = s.items.size();
                zcl::bit_array_bytes gone(n);
                std::size_t removed = 0;
                for (std::size_t k = 0; k < n; ++k)
                    if (deleted(s.items[k])) {
                        gone.set(k, true);
                        ++removed;
                    }
                if (removed == 0) continue;
                s.focus = playlist_removal_remap(s.focus, gone, n);
                if (removed == n) {
                    s.cursor = {SIZE_MAX, false};
                } else if (s.cursor.index != SIZE_MAX) {
                    const std::size_t i = s.cursor.index;
                    const bool survives = i < n && !gone.get(i);
                    // The cursor moves up by the rows removed before it. With rows 1 and 3 of five
                    // gone, a cursor at 4 becomes 2 and stays valid. A cursor at 3 also becomes 2,
                    // where old row 4 now stands, but is marked invalid because its own track
                    // went.
                    s.cursor = {i - playlist_removed_before(i, gone, n), s.cursor.valid && survives};
                }
                std::vector<metadb_handle_ptr> items;
                std::vector<uint8_t> selection;
                for (std::size_t k = 0; k < n; ++k)
                    if (!gone.get(k)) {
                        items.push_back(std::move(s.items[k]));
                        // A selection shorter than the items counts as unselected for the rest.
                        selection.push_back(k < s.selection.size() ? s.selection[k] : 0);
                    }
                s.items = std::move(items);
                s.selection = std::move(selection);
            }
    }
    bool removed = false;
    const std::vector<playlist_queue_entry> redraw = m_queue.remove_deleted(paths, removed);
    // Queue listeners hear of it only when an entry was really removed.
    if (!removed) return;
    queue_notify(playback_queue::reason_removed);
    queue_redraw(redraw);
}

// The lists are parallel: entry k of the new paths is where entry k of the old ones went. Lists of
// different length are refused whole, since an index found in one is used in the other.
void playlist_manager_impl::relocate_moved_files(const zcl::list_base_const_t<const char*>& old_items,
                                                 const zcl::list_base_const_t<const char*>& new_items) {
    if (refused() || old_items.get_count() != new_items.get_count()) return;
    const std::vector<std::string> old_paths = path_list(old_items), new_paths = path_list(new_items);
    // The track at its new place, or an empty handle when it did not move.
    const auto moved = [&](const metadb_handle_ptr& h) {
        const playable_location& location = h->get_location();
        const std::size_t k = sorted_paths_find(old_paths, location.get_path());
        if (k == SIZE_MAX) return metadb_handle_ptr();
        // The subsong is kept, so subsong 3 of the old file becomes subsong 3 of the new one.
        return metadb_handle_create(playable_location(new_paths[k].c_str(), location.get_subsong()));
    };
    if (m_now_playing.is_valid())
        if (metadb_handle_ptr h = moved(m_now_playing); h.is_valid()) m_now_playing = h;
    for (std::size_t p = 0; p < get_playlist_count(); ++p) {
        // Asked again for each playlist, because the lock queries and notifications of the
        // previous round run in between.
        if (refused()) return;
        record& r = access(p);
        zcl::bit_array_bytes mask(r.items.size()), refused_rows(r.items.size());
        zcl::list_t<playlist_item_replacement> replaced;
        bool any_refused = false;
        for (std::size_t k = 0; k < r.items.size(); ++k) {
            const metadb_handle_ptr h = moved(r.items[k]);
            if (h.is_empty() || h == r.items[k]) continue;
            // The lock is asked row by row. Refused rows are only marked here, as removing them
            // inside the loop would shift the rows still to be visited.
            if (r.lock.is_valid() && !r.lock->query_item_replace(k, r.items[k], h)) {
                refused_rows.set(k, true);
                any_refused = true;
                continue;
            }
            // Recorded before the row is overwritten, while it still holds the old handle.
            replaced.add_item({k, r.items[k], h});
            r.items[k] = h;
            mask.set(k, true);
        }
        // Sent before refused rows are removed, because the mask counts them. If row 1 is refused
        // and row 2 replaced, the mask says 2, but after the removal that track stands at 1.
        if (replaced.get_count() > 0)
            send_items_replaced(p, mask, replaced);
        // A row whose lock keeps the old track cannot stay pointing nowhere.
        if (any_refused) remove_items(p, refused_rows, true);
        // Snapshots are changed in place without asking the lock. The number of items stays the
        // same, so cursor, focus and selection still fit.
        for (std::deque<snapshot>* list : {&r.undo, &r.redo})
            for (snapshot& s : *list)
                for (metadb_handle_ptr& item : s.items)
                    if (metadb_handle_ptr h = moved(item); h.is_valid()) item = h;
    }
    m_queue.replace_moved(old_paths, new_paths);
}

