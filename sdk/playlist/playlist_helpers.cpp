/*
 * Reads and edits playlists through the playlist manager passed to each call, keeping no state of
 * its own between calls. Reads pass through one enumeration wrapper, which turns a lambda into the
 * callback the manager expects; lookups stop it early, while list builders let it run to the end.
 * SIZE_MAX is the shared marker: as a result it means no playlist or a refused insert, as an
 * insert position it means the end. The two larger edits take a snapshot of the entries, work out
 * the change from it and then apply it, so their positions hold only while nothing else alters the
 * playlist in between.
 */
#include "sdk/playlist/playlist_helpers.h"

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"
#include "sdk/service/console.h"
#include "sdk/playlist/playlist_incoming.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace playlist_helpers {
namespace {

// Calls fn(position, handle, selected) for each position of the mask; fn
// answers false to stop.
template <typename Fn>
void for_each_item(playlist_manager& manager, std::size_t playlist, const zcl::bit_array& mask, Fn&& fn) {
    // Holds the callable by reference and lives on the stack, so both must last until the
    // enumeration returns; the callback must not be kept beyond that.
    struct walker final : playlist_enum_callback {
        explicit walker(Fn& f) : fn(f) {}
        bool on_item(std::size_t position, const metadb_handle_ptr& handle, bool selected) override {
            return fn(position, handle, selected);
        }
        Fn& fn;
    } callback(fn);
    manager.playlist_enum_items(playlist, callback, mask);
}

// Adds to out without emptying it, which lets all_playlists_items gather several playlists into
// one list. Callers that want a fresh list clear it first.
void append_items(playlist_manager& manager, std::size_t playlist, metadb_handle_list_t& out,
                  const zcl::bit_array& mask, bool selected_only) {
    for_each_item(manager, playlist, mask, [&](std::size_t, const metadb_handle_ptr& handle, bool selected) {
        if (!selected_only || selected) out.add_item(handle);
        return true;
    });
}

// Entries match by handle, not by path or tags. The walk stops at the first hit, so of several
// equal entries the lowest position is reported; position is left unwritten when nothing matches.
bool find(playlist_manager& manager, std::size_t playlist, const metadb_handle_ptr& wanted, bool selected_only,
          std::size_t& position) {
    bool found = false;
    for_each_item(manager, playlist, zcl::bit_array_true(),
                  [&](std::size_t at, const metadb_handle_ptr& handle, bool selected) {
                      if (handle != wanted || (selected_only && !selected)) return true;
                      position = at;
                      found = true;
                      return false;
                  });
    return found;
}

// A mask with no position set, whatever the index. Passed as the selection of an insert, it brings
// the new entries in unselected.
class bit_array_false final : public zcl::bit_array {
public:
    bool get(std::size_t) const override { return false; }
};

} // namespace

// A position beyond the end yields no callback, so found stays false and out keeps its former
// value.
bool item_handle_at(playlist_manager& manager, std::size_t playlist, std::size_t position, metadb_handle_ptr& out) {
    bool found = false;
    for_each_item(manager, playlist, zcl::bit_array_one(position),
                  [&](std::size_t, const metadb_handle_ptr& handle, bool) {
                      out = handle;
                      found = true;
                      return false;
                  });
    return found;
}

metadb_handle_ptr item_handle_at(playlist_manager& manager, std::size_t playlist, std::size_t position) {
    metadb_handle_ptr out;
    if (!item_handle_at(manager, playlist, position, out)) throw zcl::exception_invalid_params();
    return out;
}

// Shares the one-position mask with item_handle_at: without an entry there the lambda never runs
// and the initial false is the answer.
bool is_entry_selected(playlist_manager& manager, std::size_t playlist, std::size_t position) {
    bool result = false;
    for_each_item(manager, playlist, zcl::bit_array_one(position), [&](std::size_t, const metadb_handle_ptr&, bool selected) {
        result = selected;
        return false;
    });
    return result;
}

void items_in_mask(playlist_manager& manager, std::size_t playlist, metadb_handle_list_t& out,
                   const zcl::bit_array& mask) {
    out.remove_all();
    append_items(manager, playlist, out, mask, false);
}

void items_selected(playlist_manager& manager, std::size_t playlist, metadb_handle_list_t& out) {
    out.remove_all();
    append_items(manager, playlist, out, zcl::bit_array_true(), true);
}

// Without an active playlist the list comes back empty, the same result as for an active playlist
// with no entries.
void active_items(playlist_manager& manager, metadb_handle_list_t& out) {
    out.remove_all();
    const std::size_t active = manager.get_active_playlist();
    if (active != SIZE_MAX) append_items(manager, active, out, zcl::bit_array_true(), false);
}

void active_items_selected(playlist_manager& manager, metadb_handle_list_t& out) {
    out.remove_all();
    const std::size_t active = manager.get_active_playlist();
    if (active != SIZE_MAX) append_items(manager, active, out, zcl::bit_array_true(), true);
}

void all_playlists_items(playlist_manager& manager, metadb_handle_list_t& out) {
    out.remove_all();
    const std::size_t count = manager.get_playlist_count();
    for (std::size_t p = 0; p < count; ++p) append_items(manager, p, out, zcl::bit_array_true(), false);
}

bool find_entry(playlist_manager& manager, std::size_t playlist, const metadb_handle_ptr& handle,
                std::size_t& position) {
    return find(manager, playlist, handle, false, position);
}

bool find_selected_entry(playlist_manager& manager, std::size_t playlist, const metadb_handle_ptr& handle,
                         std::size_t& position) {
    return find(manager, playlist, handle, true, position);
}

// The selection mask is indexed by position within tracks, not within the playlist.
bool append_to_active(playlist_manager& manager, const metadb_handle_list_t& tracks, const zcl::bit_array& selection) {
    const std::size_t active = manager.get_active_playlist();
    if (active == SIZE_MAX) return false;
    return manager.playlist_insert_items(active, SIZE_MAX, tracks, selection) != SIZE_MAX;
}

bool append_filtered(playlist_manager& manager, std::size_t playlist, const metadb_handle_list_t& tracks) {
    metadb_handle_list_t filtered;
    // An empty input ends here, before the playlist is touched. The filter may also drop repeated
    // handles, so fewer entries can arrive than tracks holds.
    if (!playlist_incoming_item_filter::get()->sort_incoming(tracks, filtered)) return false;
    return manager.playlist_insert_items(playlist, SIZE_MAX, filtered, zcl::bit_array_true()) != SIZE_MAX;
}

// Locked playlists count too, unlike in find_or_make_by_name. A playlist whose name cannot be read
// is passed over.
std::size_t find_by_name(playlist_manager& manager, const char* name) {
    const std::size_t count = manager.get_playlist_count();
    zcl::stringLite text;
    for (std::size_t p = 0; p < count; ++p)
        if (manager.playlist_get_name(p, text) && zcl::stricmp_utf8(text.c_str(), name) == 0) return p;
    return SIZE_MAX;
}

// Has its own loop because find_by_name stops at the first match: with a locked "Mix" at 0 and an
// unlocked "mix" at 3, the search must go on to 3. If all matches are locked, a second playlist of
// the same name is created.
std::size_t find_or_make_by_name(playlist_manager& manager, const char* name) {
    const std::size_t count = manager.get_playlist_count();
    zcl::stringLite text;
    for (std::size_t p = 0; p < count; ++p)
        if (manager.playlist_get_name(p, text) && zcl::stricmp_utf8(text.c_str(), name) == 0 &&
            !manager.playlist_lock_is_present(p))
            return p;
    return manager.create_playlist(name, SIZE_MAX, SIZE_MAX);
}

zcl::stringLite default_name(playlist_manager& manager) {
    zcl::stringLite name(default_playlist_name);
    // With "New Playlist" and "new playlist (2)" present, the first two candidates are taken, as
    // case is ignored, and "New Playlist (3)" is returned. The loop ends because the playlists are
    // finite in number and each candidate differs.
    for (unsigned n = 2; find_by_name(manager, name.c_str()) != SIZE_MAX; ++n)
        name = std::string(default_playlist_name) + " (" + std::to_string(n) + ")";
    return name;
}

std::size_t make_with_default_name(playlist_manager& manager) {
    const zcl::stringLite name = default_name(manager);
    return manager.create_playlist(name.c_str(), SIZE_MAX, SIZE_MAX);
}

void ensure_active(playlist_manager& manager) {
    if (manager.get_active_playlist() != SIZE_MAX) return;
    // Playlist 0 must exist before it can be activated, so an empty manager gets one first.
    if (manager.get_playlist_count() == 0) make_with_default_name(manager);
    manager.set_active_playlist(0);
}

uint32_t active_lock_mask(playlist_manager& manager) {
    const std::size_t active = manager.get_active_playlist();
    // With no active playlist each filter bit reads as set, so a caller testing for a blocked
    // operation finds it blocked.
    return active == SIZE_MAX ? ~uint32_t(0) : manager.playlist_lock_get_filter_mask(active);
}

bool remove_active(playlist_manager& manager) {
    const std::size_t active = manager.get_active_playlist();
    const std::size_t count = manager.get_playlist_count();
    // The order of the tests matters: the removal is attempted only once an active playlist and at
    // least one other are known to exist.
    if (active != SIZE_MAX && count > 1 && manager.remove_playlists(zcl::bit_array_one(active))) {
        const std::size_t left = manager.get_playlist_count();
        // The count is read again after the removal. Removing 2 of playlists 0 to 2 leaves two, so
        // 1 becomes active; removing 0 keeps index 0, now the former playlist 1.
        if (left > 0) manager.set_active_playlist(active < left ? active : left - 1);
        return true;
    }
    // Where a window would beep, the refusal is told on the console.
    console_broadcast("Cannot remove the active playlist");
    return false;
}

bool show_playing_entry(playlist_manager& manager) {
    std::size_t playlist = SIZE_MAX, item = SIZE_MAX;
    if (!manager.get_playing_item_location(&playlist, &item)) return false;
    manager.set_active_playlist(playlist);
    manager.playlist_set_focus_item(playlist, item);
    // The first mask names the entries affected, the second their new state: covering all of them
    // is what deselects the others.
    manager.playlist_set_selection(playlist, zcl::bit_array_true(), zcl::bit_array_one(item));
    manager.playlist_ensure_visible(playlist, item);
    return true;
}

// Compares by handle, then removes, appends and reorders. For a playlist A, B, C and content C, D,
// A: B is removed and D appended, giving A, C, D, and the order 1, 2, 0 turns that into C, D, A.
bool sync_content(playlist_manager& manager, std::size_t playlist, const metadb_handle_list_t& content) {
    metadb_handle_list_t present;
    items_in_mask(manager, playlist, present, zcl::bit_array_true());
    const bit_array_false none;
    if (present.get_count() == 0) {
        if (content.get_count() == 0) return false;
        // The undo point is taken once a change is certain and before the first edit, so a call
        // that changes nothing adds no undo step.
        manager.playlist_undo_backup(playlist);
        // Inserted into an empty playlist, the tracks already stand in the order of content, so no
        // reordering follows.
        manager.playlist_insert_items(playlist, SIZE_MAX, content, none);
        return true;
    }
    std::set<const metadb_handle*> in_playlist, in_content;
    for (std::size_t i = 0; i < present.get_count(); ++i) in_playlist.insert(present[i].get_ptr());
    for (std::size_t i = 0; i < content.get_count(); ++i) in_content.insert(content[i].get_ptr());
    metadb_handle_list_t added;
    for (std::size_t i = 0; i < content.get_count(); ++i)
        if (!in_playlist.contains(content[i].get_ptr())) added.add_item(content[i]);
    // Indexed by positions in the snapshot, so it must be applied before the playlist changes in
    // any other way.
    zcl::bit_array_bytes removed(present.get_count());
    bool any_removed = false;
    for (std::size_t i = 0; i < present.get_count(); ++i)
        if (!in_content.contains(present[i].get_ptr())) {
            removed.set(i, true);
            any_removed = true;
        }
    if (added.get_count() == 0 && !any_removed) return false;
    manager.playlist_undo_backup(playlist);
    if (any_removed) manager.playlist_remove_items(playlist, removed);
    manager.playlist_insert_items(playlist, SIZE_MAX, added.get_count() == content.get_count() ? content : added,
                                  none);
    // Into the order of `content` when the entries match it one to one.
    items_in_mask(manager, playlist, present, zcl::bit_array_true());
    if (present.get_count() != content.get_count()) return true;
    // Maps each handle to its current positions. A multimap is needed because the same track may
    // stand in the playlist more than once.
    std::multimap<const metadb_handle*, std::size_t> positions;
    for (std::size_t i = 0; i < present.get_count(); ++i) positions.emplace(present[i].get_ptr(), i);
    std::vector<std::size_t> order(content.get_count());
    for (std::size_t i = 0; i < content.get_count(); ++i) {
        const auto at = positions.find(content[i].get_ptr());
        // Equal counts do not prove equal entries: A, B, B against A, A, B has no position left
        // for the second A. The entries then stay in their present order.
        if (at == positions.end()) return true;
        // order[i] is the current position of the entry that is to stand at i. Erasing each
        // position once used keeps duplicates from claiming it twice, so the result is a true
        // permutation.
        order[i] = at->second;
        positions.erase(at);
    }
    manager.playlist_reorder_items(playlist, order.data(), order.size());
    return true;
}

// Take tracks X1, X2, X3 of file X and a playlist X1, X2, X1, Y. The first run ends before the
// repeated X1 and becomes X1, X2, X3; the next starts at position 3 and is replaced likewise,
// giving X1, X2, X3, X1, X2, X3, Y.
void replace_file_runs(playlist_manager& manager, const metadb_handle_list_t& tracks) {
    // Groups the tracks by exact path, keeping their given order within each file. A group exists
    // only once a track is added, so no replacement is empty.
    std::map<std::string, metadb_handle_list_t> groups;
    for (std::size_t i = 0; i < tracks.get_count(); ++i)
        groups[tracks[i]->get_location().get_path()].add_item(tracks[i]);
    if (groups.empty()) return;
    const std::size_t count = manager.get_playlist_count();
    for (std::size_t p = 0; p < count; ++p) {
        if (manager.playlist_lock_is_present(p)) continue;
        metadb_handle_list_t items;
        std::vector<bool> selected;
        for_each_item(manager, p, zcl::bit_array_true(), [&](std::size_t, const metadb_handle_ptr& h, bool s) {
            items.add_item(h);
            selected.push_back(s);
            return true;
        });
        std::size_t j = 0;
        while (j < items.get_count()) {
            // Points into the location of items[j], so it must not be used once items is replaced
            // at the end of the pass.
            const char* path = items[j]->get_location().get_path();
            const auto group = groups.find(path);
            if (group == groups.end()) {
                ++j;
                continue;
            }
            // The run: the entries from j on of the same file, up to the
            // first repeated subsong; selected when any entry of it was.
            std::set<uint32_t> subsongs{items[j]->get_location().get_subsong()};
            bool any_selected = selected[j];
            std::size_t end = j + 1;
            while (end < items.get_count() && std::string(items[end]->get_location().get_path()) == path) {
                // A repeated subsong means the file was added to the playlist a second time;
                // breaking here lets that copy be replaced as a run of its own.
                if (!subsongs.insert(items[end]->get_location().get_subsong()).second) break;
                any_selected = any_selected || selected[end];
                ++end;
            }
            // Once the run is gone, the entry that followed it stands at j, so inserting at j puts
            // the new tracks exactly where the run was.
            manager.playlist_remove_items(p, zcl::bit_array_range(j, end - j));
            const metadb_handle_list_t& replacement = group->second;
            if (any_selected)
                manager.playlist_insert_items(p, j, replacement, zcl::bit_array_true());
            else
                manager.playlist_insert_items(p, j, replacement, bit_array_false());
            // Mirror the change in the local copy and go on after it.
            metadb_handle_list_t rebuilt;
            std::vector<bool> rebuilt_selected;
            for (std::size_t k = 0; k < j; ++k) {
                rebuilt.add_item(items[k]);
                rebuilt_selected.push_back(selected[k]);
            }
            for (std::size_t k = 0; k < replacement.get_count(); ++k) {
                rebuilt.add_item(replacement[k]);
                rebuilt_selected.push_back(any_selected);
            }
            for (std::size_t k = end; k < items.get_count(); ++k) {
                rebuilt.add_item(items[k]);
                rebuilt_selected.push_back(selected[k]);
            }
            items = std::move(rebuilt);
            selected = std::move(rebuilt_selected);
            // Steps over the inserted tracks. They have the same path as the run, so staying at j
            // would match them again without end.
            j += replacement.get_count();
        }
    }
}

} // namespace playlist_helpers
