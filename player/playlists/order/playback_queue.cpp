/*
 * Holds the queued entries in a list, with m_read marking the next one to hand out, and guards
 * both with m_lock, which each public method takes. Handing out an entry only moves m_read; the
 * entry itself goes later, in on_item_started or through one of the removals, which share
 * remove_locked. The remaining methods renumber the playlist and item indices of the entries when
 * playlists are edited, where SIZE_MAX means that an entry has no such place. The free functions
 * do the index arithmetic for removals and the search in sorted path lists.
 */
#include "player/playlists/order/playback_queue.h"

#include <algorithm>
#include <cstring>

#include "foundation/zcl/containers/bit_array.h"
#include "player/metadb/metadb_handle_impl.h"

namespace {

bool same_entry(const playlist_queue_entry& a, const playlist_queue_entry& b) {
    return a.handle == b.handle && a.playlist == b.playlist && a.item == b.item;
}

// Position of old index i under a permutation whose entry k is the old index
// of what now stands at k.
std::size_t permuted(std::size_t i, const std::size_t* order, std::size_t count) {
    // For the order {2, 0, 1}, old index 0 now stands at 1. An index the permutation does not hold
    // comes back unchanged.
    for (std::size_t k = 0; k < count; ++k)
        if (order[k] == i) return k;
    return i;
}

} // namespace

std::size_t sorted_paths_find(const std::vector<std::string>& sorted, const char* path) {
    // The list must be sorted as strcmp sorts, since the binary search compares that way; any
    // other sorting would miss paths that are there.
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), path,
                                     [](const std::string& a, const char* b) { return std::strcmp(a.c_str(), b) < 0; });
    return it != sorted.end() && std::strcmp(it->c_str(), path) == 0 ? std::size_t(it - sorted.begin()) : SIZE_MAX;
}

bool sorted_paths_contain(const std::vector<std::string>& sorted, const char* path) {
    return sorted_paths_find(sorted, path) != SIZE_MAX;
}

std::size_t playlist_removed_before(std::size_t i, const zcl::bit_array& mask, std::size_t n) {
    std::size_t r = 0;
    // With positions 1 and 3 set, index 4 has 2 removed entries before it; stopping at n keeps the
    // mask from being read past its entries.
    for (std::size_t k = 0; k < i && k < n; ++k)
        if (mask.get(k)) ++r;
    return r;
}

std::size_t playlist_remap_kept(std::size_t i, const zcl::bit_array& mask, std::size_t n) {
    if (i == SIZE_MAX || (i < n && mask.get(i))) return SIZE_MAX;
    // Index 4 with positions 1 and 3 removed becomes 4 - 2 = 2.
    return i - playlist_removed_before(i, mask, n);
}

std::size_t playlist_removal_remap(std::size_t i, const zcl::bit_array& mask, std::size_t n) {
    if (i == SIZE_MAX) return SIZE_MAX;
    const std::size_t removed_before = playlist_removed_before(i, mask, n);
    // Looks from i itself on, so an entry that was not removed counts as its own survivor.
    bool survivor_from_i = false;
    for (std::size_t k = i; k < n; ++k)
        if (!mask.get(k)) {
            survivor_from_i = true;
            break;
        }
    // Removing 1 and 2 of 5 entries sends index 1 to 1 - 0 = 1, where old entry 3 now stands.
    if (survivor_from_i) return i - removed_before;
    // Removing 1 and 4 of 5 entries leaves nothing from index 4 on: 4 - 1 - 1 = 2 is the new place
    // of old entry 3, the last survivor.
    if (i - removed_before > 0) return i - removed_before - 1;
    return SIZE_MAX;
}

std::vector<playlist_queue_entry> playback_queue::all_locked() const {
    return {m_entries.begin(), m_entries.end()};
}

std::vector<playlist_queue_entry> playback_queue::add(const std::vector<playlist_queue_entry>& entries,
                                                      bool& added) {
    std::lock_guard<std::mutex> guard(m_lock);
    added = false;
    for (const playlist_queue_entry& e : entries) {
        // Entries beyond the capacity are dropped, and added still becomes true if at least one
        // fitted.
        if (m_entries.size() >= capacity) break;
        m_entries.push_back(e);
        added = true;
    }
    if (!added) return {};
    // A head handed out but not started yet is handed out again.
    if (m_read == m_entries.end()) m_read = m_entries.begin();
    return all_locked();
}

std::vector<playlist_queue_entry> playback_queue::remove_by_mask(const zcl::bit_array& mask, bool& removed) {
    return remove_if([&](std::size_t position, const playlist_queue_entry&) { return mask.get(position); },
                     removed);
}

std::vector<playlist_queue_entry>
playback_queue::remove_if(const std::function<bool(std::size_t, const playlist_queue_entry&)>& test,
                          bool& removed) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The test runs while the lock is held and the mutex is not recursive, so it must not call
    // back into the queue.
    return remove_locked(test, true, removed);
}

std::vector<playlist_queue_entry> playback_queue::remove_deleted(const std::vector<std::string>& paths,
                                                                 bool& removed) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Only the entries from the first removed one on change their place.
    return remove_locked(
        [&](std::size_t, const playlist_queue_entry& e) {
            return sorted_paths_contain(paths, e.handle->get_location().get_path());
        },
        false, removed);
}

std::vector<playlist_queue_entry>
playback_queue::remove_locked(const std::function<bool(std::size_t, const playlist_queue_entry&)>& test,
                              bool redraw_all_kept, bool& removed) {
    std::vector<playlist_queue_entry> redraw, kept;
    removed = false;
    std::size_t position = 0;
    // position counts the places before the removal: it advances for erased entries too, so a mask
    // made for the old list stays aligned.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++position) {
        if (!test(position, *it)) {
            // removed doubles as the mark that the first removal is behind. With A B C D and B
            // picked, the result is B C D, or B A C D when all kept entries are wanted.
            if (redraw_all_kept || removed) kept.push_back(*it);
            ++it;
            continue;
        }
        // Erasing invalidates the iterator to the erased entry, so the read position has to step
        // off it first.
        if (it == m_read) m_read = std::next(it);
        redraw.push_back(*it);
        it = m_entries.erase(it);
        removed = true;
    }
    if (!removed) return {};
    redraw.insert(redraw.end(), kept.begin(), kept.end());
    return redraw;
}

void playback_queue::replace_moved(const std::vector<std::string>& old_paths,
                                   const std::vector<std::string>& new_paths) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (playlist_queue_entry& e : m_entries) {
        const playable_location& location = e.handle->get_location();
        // Each entry is looked up once, so with moves from a to b and from b to c a track at a
        // ends at b, not at c.
        const std::size_t k = sorted_paths_find(old_paths, location.get_path());
        // location refers into the old handle; the new location is complete before the assignment
        // lets that handle go. An old path without a counterpart in new_paths is passed over.
        if (k != SIZE_MAX && k < new_paths.size())
            e.handle = metadb_handle_create(playable_location(new_paths[k].c_str(), location.get_subsong()));
    }
}

std::size_t playback_queue::count() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries.size();
}

std::vector<playlist_queue_entry> playback_queue::items() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return all_locked();
}

std::size_t playback_queue::find(const playlist_queue_entry& entry) const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::size_t position = 0;
    for (const playlist_queue_entry& e : m_entries) {
        if (same_entry(e, entry)) return position;
        ++position;
    }
    return SIZE_MAX;
}

bool playback_queue::positions_text(const playlist_queue_entry& entry, std::string& out) const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::string text;
    std::size_t position = 1;
    for (const playlist_queue_entry& e : m_entries) {
        if (same_entry(e, entry)) {
            if (!text.empty()) text += ',';
            // An entry queued first and third gives "1,3".
            text += std::to_string(position);
        }
        ++position;
    }
    if (text.empty()) return false;
    out = std::move(text);
    return true;
}

std::optional<playlist_queue_entry> playback_queue::take_next(bool peek) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Either the queue is empty or all of it has been handed out.
    if (m_read == m_entries.end()) return std::nullopt;
    playlist_queue_entry e = *m_read;
    if (!peek) ++m_read;
    return e;
}

std::vector<playlist_queue_entry> playback_queue::on_item_started(const playlist_queue_entry& started,
                                                                  bool& head_left) {
    std::lock_guard<std::mutex> guard(m_lock);
    head_left = false;
    if (m_entries.empty()) return {};
    // Copied before the erase, so that the leaving head is redrawn too.
    std::vector<playlist_queue_entry> redraw = all_locked();
    const auto head = m_entries.begin();
    // A read position past the head means that the head was handed out, so it leaves whatever
    // track started. If it was not handed out and another track started, the queue stays as it is.
    if (same_entry(*head, started) || head != m_read) {
        // Has to come before the erase, which would leave m_read pointing at a dead entry.
        if (m_read == head) ++m_read;
        m_entries.erase(head);
        head_left = true;
    }
    return redraw;
}

void playback_queue::reset_read_position() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Entries handed out but not started are handed out again. On an empty list begin equals end,
    // which take_next reads as nothing left.
    m_read = m_entries.begin();
}

void playback_queue::items_reordered(std::size_t playlist, const std::size_t* order, std::size_t count) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (playlist_queue_entry& e : m_entries)
        if (e.playlist == playlist && e.item != SIZE_MAX) e.item = permuted(e.item, order, count);
}

void playback_queue::items_inserted(std::size_t playlist, std::size_t base, std::size_t count) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Inserting 3 items at 2 moves item 2 to 5 and leaves item 1 alone.
    for (playlist_queue_entry& e : m_entries)
        if (e.playlist == playlist && e.item != SIZE_MAX && e.item >= base) e.item += count;
}

void playback_queue::items_removed(std::size_t playlist, const zcl::bit_array& mask, std::size_t old_count) {
    std::lock_guard<std::mutex> guard(m_lock);
    // An entry whose item was removed stays queued with its handle, but its item becomes SIZE_MAX.
    for (playlist_queue_entry& e : m_entries)
        if (e.playlist == playlist) e.item = playlist_remap_kept(e.item, mask, old_count);
}

void playback_queue::playlist_inserted(std::size_t playlist) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Without the SIZE_MAX check, an entry without a playlist would wrap round to playlist 0.
    for (playlist_queue_entry& e : m_entries)
        if (e.playlist != SIZE_MAX && e.playlist >= playlist) ++e.playlist;
}

void playback_queue::playlists_removed(const zcl::bit_array& mask, std::size_t old_count) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (playlist_queue_entry& e : m_entries)
        e.playlist = playlist_remap_kept(e.playlist, mask, old_count);
}

void playback_queue::playlists_reordered(const std::size_t* order, std::size_t count) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (playlist_queue_entry& e : m_entries)
        if (e.playlist != SIZE_MAX) e.playlist = permuted(e.playlist, order, count);
}
