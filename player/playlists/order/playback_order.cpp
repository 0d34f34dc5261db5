/*
 * Works out the next item for the orders that need no stored sequence: Default, the two repeats
 * and Random. get_next lets the focus win first, then hands the step to the helper of the order,
 * which moves the caller's cursor in place and says whether there is something to play. Nothing is
 * kept between calls. The shuffle orders have rows in the table, but get_next and get_random
 * answer false for them.
 */
#include "player/playlists/order/playback_order.h"

#include "foundation/zcl/guid.h"

namespace {

struct order_row {
    const char* name;
    GUID guid;
};

// The row number is the order's number: the first four rows must match the enum below, and rows 4
// to 6 must match shuffle_table::mode_of.
const order_row g_orders[playback_order_table::count] = {
    {"Default", {0xBFC61179, 0x49AD, 0x4E95, {0x8D, 0x60, 0xA2, 0x27, 0x06, 0x48, 0x55, 0x05}}},
    {"Repeat (playlist)", {0x681CC6EA, 0x60AE, 0x4BF9, {0x91, 0x3B, 0xBB, 0x5F, 0x4E, 0x86, 0x4F, 0x2A}}},
    {"Repeat (track)", {0x4BF4B280, 0x0BB4, 0x4DD0, {0x8E, 0x84, 0x37, 0xC3, 0x20, 0x9C, 0x3D, 0xA2}}},
    {"Random", {0x611AF974, 0x4316, 0x43AC, {0xAB, 0xEC, 0xC2, 0xEA, 0xA3, 0x5C, 0x3F, 0x9B}}},
    {"Shuffle (tracks)", {0xC5CF4A57, 0x8C01, 0x480C, {0xB3, 0x34, 0x36, 0x19, 0x64, 0x5A, 0xDA, 0x8B}}},
    {"Shuffle (albums)", {0x499E0B08, 0xC887, 0x48C1, {0x9C, 0xCA, 0x27, 0x37, 0x7C, 0x8B, 0xFD, 0x30}}},
    {"Shuffle (directories)", {0x83C37600, 0xD725, 0x4727, {0xB5, 0x3C, 0xBD, 0xEF, 0xFE, 0x5F, 0x8D, 0xC7}}},
};

enum : std::size_t { order_default, order_repeat_playlist, order_repeat_track, order_random };

uint32_t draw(mersenne_twister_state& random, std::size_t n) {
    return mersenne_twister_draw(random, uint32_t(n));
}

// Random's pick: never the item the cursor stands on, unless it is the only one.
void pick(const playback_order_view& view, playlist_cursor& cursor, mersenne_twister_state& random) {
    std::size_t r = draw(random, view.count);
    // With 5 items and the cursor on 4, a draw of 4 becomes (4 + 1) % 5 = 0; with a single item it
    // comes back to 0.
    if (cursor.valid && r == cursor.index) r = (r + 1) % view.count;
    cursor = {r, true};
}

// Needs a count above 0, which get_next checks; n - 1 would wrap otherwise.
bool step_default(const playback_order_view& view, playlist_cursor& cursor, int direction) {
    const std::size_t n = view.count, i = cursor.index;
    if (cursor.in_range(n)) {
        if (direction == 0) {
            // i equals n only in the gap after the last item, and that restarts at the first item.
            cursor = {i < n ? i : 0, true};
            return true;
        }
        if (direction < 0) {
            if (i > 0) {
                cursor = {i - 1, true};
                return true;
            }
            // The gap before item 0, so that a later step forward plays item 0.
            cursor = {0, false};
            return false;
        }
        // In a gap the follower of the removed item already stands at i, so i + 1 would skip it.
        const std::size_t j = cursor.valid ? i + 1 : i;
        // With 3 items and the cursor on 2, j is 3: the cursor rests in the end gap, from which a
        // step back finds 2 again.
        cursor = {j, j < n};
        return j < n;
    }
    if (direction < 0)
        cursor = {n - 1, true};
    else if (direction == 0)
        cursor = {view.focus != SIZE_MAX ? view.focus : 0, true};
    else
        cursor = {0, true};
    return true;
}

bool step_repeat_playlist(const playback_order_view& view, playlist_cursor& cursor, int direction) {
    const std::size_t n = view.count, i = cursor.index;
    if (!cursor.in_range(n)) {
        // No usable position, whatever the direction: start at the focus. A focus of SIZE_MAX
        // fails the comparison and gives item 0.
        cursor = {view.focus < n ? view.focus : 0, true};
        return true;
    }
    if (direction == 0) {
        cursor = {i < n ? i : 0, true};
    } else if (direction > 0) {
        std::size_t j = cursor.valid ? i + 1 : i;
        cursor = {j < n ? j : 0, true};
    } else {
        cursor = {i > 0 ? i - 1 : n - 1, true};
    }
    return true;
}

} // namespace

const char* playback_order_table::name(std::size_t order) {
    return order < count ? g_orders[order].name : nullptr;
}

GUID playback_order_table::guid(std::size_t order) {
    return g_orders[order < count ? order : default_order].guid;
}

std::size_t playback_order_table::find(const GUID& guid) {
    for (std::size_t k = 0; k < count; ++k)
        if (g_orders[k].guid == guid) return k;
    return SIZE_MAX;
}

bool playback_order_table::get_next(std::size_t order, const playback_order_view& view,
                                    playlist_cursor& cursor, int direction, bool follow_focus, bool user,
                                    mersenne_twister_state& random) {
    const std::size_t n = view.count;
    if (n == 0 || order > order_random) return false;
    // A focus the cursor is not on overrides order and direction; once the cursor's index equals
    // it, the normal step applies.
    if (follow_focus && view.focus != SIZE_MAX && view.focus != cursor.index) {
        cursor = {view.focus, true};
        return true;
    }
    switch (order) {
    case order_default:
        return step_default(view, cursor, direction);
    case order_repeat_playlist:
        return step_repeat_playlist(view, cursor, direction);
    case order_repeat_track:
        // Only a user's step leaves the track; when a track simply ends, the cursor stays on it.
        if (user && direction != 0) return step_repeat_playlist(view, cursor, direction);
        cursor = {cursor.index < n ? cursor.index : 0, true};
        return true;
    default:
        break;
    }
    // Random.
    if (cursor.index < n) {
        if (user && cursor.valid) {
            if (direction == 0) return true;
            // Random keeps no history, so a user's step back has nowhere to go and the cursor
            // stays.
            if (direction < 0) return false;
        }
        pick(view, cursor, random);
        return true;
    }
    cursor = {draw(random, n), true};
    return true;
}

bool playback_order_table::get_random(std::size_t order, const playback_order_view& view,
                                      playlist_cursor& cursor, mersenne_twister_state& random) {
    if (view.count == 0 || order > order_random) return false;
    cursor = {draw(random, view.count), true};
    return true;
}
