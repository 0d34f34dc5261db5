// The playback orders: which item of the playing playlist comes next, moving
// the playlist's cursor. A cursor either stands on an item (valid) or in the
// gap just before its index, where the item it stood on was removed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/service/random_generator.h"
#include "sdk/service/service.h"

struct playlist_cursor {
    std::size_t index = SIZE_MAX;
    bool valid = false;

    bool in_range(std::size_t n) const { return valid ? index < n : index <= n; }
    bool operator==(const playlist_cursor&) const = default;
};

// What an order sees of the playing playlist.
struct playback_order_view {
    std::size_t count;
    std::size_t focus; // SIZE_MAX for none
};

class playback_order_table {
public:
    static constexpr std::size_t count = 7;
    static constexpr std::size_t default_order = 0;

    static const char* name(std::size_t order);
    static GUID guid(std::size_t order);
    // The order with the identifier, or SIZE_MAX.
    static std::size_t find(const GUID& guid);

    // One step of an order: direction -1, 0 or +1. False when the order has
    // nothing to play; the cursor may have moved anyway.
    static bool get_next(std::size_t order, const playback_order_view& view, playlist_cursor& cursor,
                         int direction, bool follow_focus, bool user, mersenne_twister_state& random);
    static bool get_random(std::size_t order, const playback_order_view& view, playlist_cursor& cursor,
                           mersenne_twister_state& random);
};
