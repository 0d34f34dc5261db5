/*
 * Recomputes a remembered playlist index after the list of playlists has changed.
 */
#include "player/shell/ui/playlist_index.h"

namespace tlyn_shell {

std::size_t playlist_index_after_insert(std::size_t playlist, std::size_t index) {
    // An insert at the remembered index shifts it too: with index 2, 2 becomes 3 and 1 stays.
    return playlist != SIZE_MAX && index <= playlist ? playlist + 1 : playlist;
}

std::size_t playlist_index_after_reorder(std::size_t playlist, const std::size_t* order, std::size_t count) {
    if (playlist == SIZE_MAX) return playlist;
    // With order {2, 0, 1}, old index 0 is found at 1.
    for (std::size_t i = 0; i < count; ++i)
        if (order[i] == playlist) return i;
    return playlist;
}

std::size_t playlist_index_after_removal(std::size_t playlist, const zcl::bit_array& mask,
                                         std::size_t old_count) {
    if (playlist == SIZE_MAX || playlist >= old_count || mask.get(playlist)) return SIZE_MAX;
    std::size_t below = 0;
    for (std::size_t i = 0; i < playlist; ++i)
        if (mask.get(i)) ++below;
    // Removing 1 and 3 turns 4 into 2.
    return playlist - below;
}

} // namespace tlyn_shell
