// How a remembered playlist index moves when the playlists change: after an
// insert at index, after a reorder (order[new] = old), after a removal by
// mask (SIZE_MAX when it was removed itself). SIZE_MAX stays SIZE_MAX.
#pragma once

#include <cstddef>

#include "foundation/zcl/containers/bit_array.h"

namespace tlyn_shell {

std::size_t playlist_index_after_insert(std::size_t playlist, std::size_t index);
std::size_t playlist_index_after_reorder(std::size_t playlist, const std::size_t* order, std::size_t count);
std::size_t playlist_index_after_removal(std::size_t playlist, const zcl::bit_array& mask,
                                         std::size_t old_count);

} // namespace tlyn_shell
