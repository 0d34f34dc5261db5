/*
 * Splices fresh handles into each playlist in two passes: a scan over a collected copy of the
 * items finds the runs to replace, then the runs are removed and refilled from last to first. The
 * handles grouped by path are built once and stay unchanged, so the runs of all playlists can
 * point at the same groups.
 */
#include "sdk/playlist/playlist_refresh.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/zcl/containers/bit_array.h"
#include "sdk/playlist/playlist.h"

namespace {

class collect_items : public playlist_enum_callback {
public:
    bool on_item(std::size_t, const metadb_handle_ptr& handle, bool) override {
        items.push_back(handle);
        return true;
    }
    std::vector<metadb_handle_ptr> items;
};

struct entry_run {
    std::size_t start;
    std::size_t count;
    // Points into the map of grouped handles, which has to outlive the run.
    const metadb_handle_list_t* replacement;
};

} // namespace

void playlist_refresh_subsongs(playlist_manager& manager, const metadb_handle_list_t& handles) {
    std::map<std::string, metadb_handle_list_t> by_path;
    for (std::size_t i = 0; i < handles.get_count(); ++i)
        by_path[handles[i]->get_location().get_path()].add_item(handles[i]);
    if (by_path.empty()) return;

    const std::size_t playlists = manager.get_playlist_count();
    for (std::size_t p = 0; p < playlists; ++p) {
        collect_items collected;
        manager.playlist_enum_items(p, collected, zcl::bit_array_true());
        const std::vector<metadb_handle_ptr>& items = collected.items;
        std::vector<entry_run> runs;
        for (std::size_t i = 0; i < items.size();) {
            auto found = by_path.find(items[i]->get_location().get_path());
            std::size_t end = i + 1;
            if (found == by_path.end()) {
                i = end;
                continue;
            }
            // Subsong numbers play no part here: with entries A, A, B, A and only A refreshed, the
            // runs are start 0 count 2 and start 3 count 1.
            while (end < items.size() &&
                   std::strcmp(items[end]->get_location().get_path(), found->first.c_str()) == 0)
                ++end;
            runs.push_back({i, end - i, &found->second});
            i = end;
        }
        // From the end, so that the positions of earlier runs stay valid.
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
            // A refused removal must skip the insertion too, or the new entries would stand beside
            // the old ones.
            if (!manager.playlist_remove_items(p, zcl::bit_array_range(run->start, run->count))) continue;
            manager.playlist_insert_items(p, run->start, *run->replacement, zcl::bit_array_range(0, 0));
        }
    }
}
