// The playback queue: up to 256 tracks that playback takes ahead of the
// playback order. The head leaves only when playback reports that it
// started; a read position marks the next entry to hand out. Counting and
// finding may come from any thread (one lock guards the list); everything
// else is the playlist manager's, on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sdk/playlist/playlist.h"

class playback_queue {
public:
    static constexpr std::size_t capacity = 256;

    // Reasons handed to queue listeners.
    enum reason : uint32_t { reason_added = 0, reason_removed = 1, reason_started = 2 };

    // Appends while there is room; returns the entries to redraw (every entry
    // when something was added, else none).
    std::vector<playlist_queue_entry> add(const std::vector<playlist_queue_entry>& entries, bool& added);
    // Removes the entries at the set positions; returns the removed and the
    // remaining ones to redraw.
    std::vector<playlist_queue_entry> remove_by_mask(const zcl::bit_array& mask, bool& removed);
    // Removes the entries the test picks (by position and entry); returns the
    // removed and the remaining ones to redraw.
    std::vector<playlist_queue_entry>
    remove_if(const std::function<bool(std::size_t, const playlist_queue_entry&)>& test, bool& removed);
    // Removes the entries whose track's path is one of paths (sorted byte by
    // byte); returns the removed entries and those after the first removed.
    std::vector<playlist_queue_entry> remove_deleted(const std::vector<std::string>& paths, bool& removed);
    // Entries whose track's path is old_paths[n] (sorted byte by byte) get the
    // track of new_paths[n] with the same subsong. Nothing is told.
    void replace_moved(const std::vector<std::string>& old_paths, const std::vector<std::string>& new_paths);

    std::size_t count() const;
    std::vector<playlist_queue_entry> items() const;
    // Position of the first entry with the same three fields, or SIZE_MAX.
    std::size_t find(const playlist_queue_entry& entry) const;
    // The one-based positions of every entry with the same three fields,
    // joined by ","; false (out untouched) when there is none. Any thread.
    bool positions_text(const playlist_queue_entry& entry, std::string& out) const;

    // The entry at the read position, which advances past it unless peek.
    std::optional<playlist_queue_entry> take_next(bool peek);
    // Playback started this track: the head leaves when it is the track or
    // when it was already handed out. Returns every entry to redraw and
    // whether the head left.
    std::vector<playlist_queue_entry> on_item_started(const playlist_queue_entry& started, bool& head_left);
    void reset_read_position();

    // Index upkeep of playlist edits (no notification).
    void items_reordered(std::size_t playlist, const std::size_t* order, std::size_t count);
    void items_inserted(std::size_t playlist, std::size_t base, std::size_t count);
    void items_removed(std::size_t playlist, const zcl::bit_array& mask, std::size_t old_count);
    void playlist_inserted(std::size_t playlist);
    void playlists_removed(const zcl::bit_array& mask, std::size_t old_count);
    void playlists_reordered(const std::size_t* order, std::size_t count);

private:
    std::vector<playlist_queue_entry> all_locked() const;
    // Under the lock: removes what the test picks; returns the removed
    // entries, then the kept ones (all, or those after the first removed).
    std::vector<playlist_queue_entry>
    remove_locked(const std::function<bool(std::size_t, const playlist_queue_entry&)>& test,
                  bool redraw_all_kept, bool& removed);

    mutable std::mutex m_lock;
    std::list<playlist_queue_entry> m_entries;
    std::list<playlist_queue_entry>::iterator m_read = m_entries.end();
};

// Whether the sorted list (byte order) holds the path.
bool sorted_paths_contain(const std::vector<std::string>& sorted, const char* path);
// The position of path in the sorted list, or SIZE_MAX.
std::size_t sorted_paths_find(const std::vector<std::string>& sorted, const char* path);

// The new position of index i after removing the set positions of a mask
// over n entries: a removed entry passes to the next survivor, or to the last
// one when none follows; SIZE_MAX when nothing survives (or i is SIZE_MAX).
std::size_t playlist_removal_remap(std::size_t i, const zcl::bit_array& mask, std::size_t n);
// The number of set positions below i (of the first n).
std::size_t playlist_removed_before(std::size_t i, const zcl::bit_array& mask, std::size_t n);
// The new position of an entry that does not pass to a neighbour: SIZE_MAX
// when it was removed (or is SIZE_MAX).
std::size_t playlist_remap_kept(std::size_t i, const zcl::bit_array& mask, std::size_t n);
