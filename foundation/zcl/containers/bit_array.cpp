/*
 * Searches for the next index with a wanted bit value, by stepping through get in the general case
 * and by comparison, tree lookup or bisection where the set indices are stored. Classes that store
 * only set indices go back to the stepping search when asked for a clear bit. A miss comes back as
 * start + count throughout, which is what ends bit_array_for_each when the packed copy is built
 * from another array.
 */
#include "foundation/zcl/containers/bit_array.h"

#include <algorithm>

namespace zcl {

std::size_t bit_array::find(bool val, std::size_t start, t_ssize count) const {
    if (count > 0) {
        const std::size_t end = start + std::size_t(count);
        for (std::size_t i = start; i < end; ++i)
            if (get(i) == val) return i;
    } else if (count < 0) {
        const std::size_t steps = std::size_t(-count);
        for (std::size_t s = 0; s < steps; ++s)
            if (get(start - s) == val) return start - s;
    }
    // The unsigned addition wraps, so a negative count subtracts: start 10 with count -3 gives 7.
    return start + std::size_t(count);
}

std::size_t bit_array_one::find(bool val, std::size_t start, t_ssize count) const {
    if (count == 0) return start;
    if (val) {
        // The order test comes first so that the unsigned difference cannot wrap. With m_index 7,
        // start 5 and count 3, 7 - 5 = 2 is below 3, a hit.
        bool inside = count > 0 ? (m_index >= start && m_index - start < std::size_t(count))
                                : (m_index <= start && start - m_index < std::size_t(-count));
        return inside ? m_index : start + std::size_t(count);
    }
    if (start != m_index) return start;
    // The neighbour of the single set bit is clear, and with a count of 1 or -1 it equals the miss
    // value as well.
    return count > 0 ? start + 1 : start - 1;
}

bit_array_bytes::bit_array_bytes(const bit_array& source, std::size_t size) {
    resize(size);
    // Needs the resize first, because set ignores indices at or above the size; the clear bits are
    // already zero.
    bit_array_for_each(source, size, [this](std::size_t i) { set(i, true); });
}

void bit_array_bytes::resize(std::size_t size) {
    const std::size_t old_size = m_size;
    // Bits past the old size in its last byte may hold stale values from an
    // earlier larger size; clear them so growing never exposes them.
    if (old_size & 7) m_bytes[old_size >> 3] &= uint8_t((1u << (old_size & 7)) - 1);
    m_bytes.resize((size + 7) / 8, 0);
    m_size = size;
    if (size & 7) m_bytes[size >> 3] &= uint8_t((1u << (size & 7)) - 1);
}

std::size_t bit_array_index_set::find(bool val, std::size_t start, t_ssize count) const {
    if (!val || count == 0) return bit_array::find(val, start, count);
    if (count > 0) {
        const std::size_t* next = m_set.find_nearest_item<true, true>(start);
        if (next && *next - start < std::size_t(count)) return *next;
    } else {
        const std::size_t* prev = m_set.find_nearest_item<false, true>(start);
        if (prev && start - *prev < std::size_t(-count)) return *prev;
    }
    return start + std::size_t(count);
}

bit_array_sorted_indices::bit_array_sorted_indices(std::vector<std::size_t> indices)
    : m_indices(std::move(indices)) {
    std::sort(m_indices.begin(), m_indices.end());
    m_indices.erase(std::unique(m_indices.begin(), m_indices.end()), m_indices.end());
}

bool bit_array_sorted_indices::get(std::size_t n) const {
    return std::binary_search(m_indices.begin(), m_indices.end(), n);
}

std::size_t bit_array_sorted_indices::find(bool val, std::size_t start, t_ssize count) const {
    if (!val || count == 0) return bit_array::find(val, start, count);
    if (count > 0) {
        auto it = std::lower_bound(m_indices.begin(), m_indices.end(), start);
        if (it != m_indices.end() && *it - start < std::size_t(count)) return *it;
    } else {
        auto it = std::upper_bound(m_indices.begin(), m_indices.end(), start);
        // The entry before upper_bound is the largest index not above start. For {2, 5, 9}, start
        // 7 and count -3 that is 5, and 7 - 5 = 2 is below 3.
        if (it != m_indices.begin() && start - *(it - 1) < std::size_t(-count)) return *(it - 1);
    }
    return start + std::size_t(count);
}

std::size_t bit_array_count(const bit_array& bits, bool val, std::size_t start, std::size_t count,
                            std::size_t max) {
    std::size_t found = 0;
    for (std::size_t i = start; i < start + count && found < max; ++i)
        if (bits.get(i) == val) ++found;
    return found;
}

} // namespace zcl
