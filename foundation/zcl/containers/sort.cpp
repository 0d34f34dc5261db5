#include "foundation/zcl/containers/sort.h"

#include "foundation/zcl/containers/bit_array.h"

#include <atomic>
#include <memory>
#include <utility>

namespace zcl {
namespace {

// Bumped by every draw and every seeding, from any thread.
std::atomic<uint32_t> g_random_counter{0};

// A per-thread generator with 15-bit results: the pivot arithmetic below
// combines draws in steps of 2^15, so a wider generator would overlap bits.
thread_local uint32_t t_rand_state = 1;

int rand15() {
    t_rand_state = t_rand_state * 214013u + 2531011u;
    return int((t_rand_state >> 16) & 0x7FFF);
}

void seed_for_sort(std::size_t n) {
    t_rand_state = (g_random_counter.fetch_add(1) + 1) ^ uint32_t(n);
}

// Wraps a callback so that equal items compare by their original position.
class stable_wrap final : public sort_callback {
public:
    stable_wrap(sort_callback& inner, std::size_t* positions) : m_inner(inner), m_positions(positions) {}
    int compare(std::size_t i, std::size_t j) override {
        int c = m_inner.compare(i, j);
        if (c != 0) return c;
        return m_positions[i] < m_positions[j] ? -1 : 1;
    }
    void swap(std::size_t i, std::size_t j) override {
        m_inner.swap(i, j);
        std::swap(m_positions[i], m_positions[j]);
    }

private:
    sort_callback& m_inner;
    std::size_t* m_positions;
};

} // namespace

std::size_t random_index(std::size_t n) {
    if (n == 0) return 0;
    uint64_t sum = 0, factor = 1;
    do {
        sum += factor * uint64_t(rand15());
        factor <<= 15;
    } while (factor < n);
    uint32_t counter = g_random_counter.fetch_add(1) + 1;
    uint64_t mix = uint64_t(int64_t(int32_t(counter)));
    return std::size_t((sum ^ mix) % n);
}

void sort(sort_callback& cb, std::size_t start, std::size_t n) {
    while (n > 4) {
        std::size_t r0 = random_index(n), r1 = random_index(n - 1), r2 = random_index(n - 2);
        if (r1 >= r0) ++r1;
        if (r2 >= r0) ++r2;
        if (r2 >= r1) ++r2;

        std::size_t lo = start + r0, hi = start + r1;
        if (cb.compare(lo, hi) > 0) std::swap(lo, hi);
        std::size_t m = start + r2;
        if (cb.compare(lo, m) > 0) m = lo;
        std::size_t pivot = cb.compare(hi, m) > 0 ? m : hi;

        const std::size_t end = start + n - 1;
        if (pivot != end) cb.swap(pivot, end);

        // Equal keys alternate between the two sides, so a run of equal items
        // splits evenly instead of degrading to quadratic time.
        std::size_t j = start;
        bool take_equal = false;
        for (std::size_t i = start; i < end; ++i) {
            int c = cb.compare(i, end);
            bool move = c < 0;
            if (c == 0) {
                move = take_equal;
                take_equal = !take_equal;
            }
            if (move) {
                if (i != j) cb.swap(i, j);
                ++j;
            }
        }
        if (j != end) cb.swap(end, j);

        // Recurse into the left part, loop on the right one.
        sort(cb, start, j - start);
        const std::size_t stop = start + n;
        start = j + 1;
        n = stop - start;
    }
    for (std::size_t i = start + 1; i < start + n; ++i)
        for (std::size_t k = start; k < i; ++k)
            if (cb.compare(k, i) > 0) cb.swap(k, i);
}

void sort_seeded(sort_callback& cb, std::size_t n) {
    seed_for_sort(n);
    sort(cb, 0, n);
}

void sort_keep_order(sort_callback& cb, std::size_t n) {
    std::vector<std::size_t> positions = order_identity(n);
    seed_for_sort(n);
    stable_wrap wrap(cb, positions.data());
    sort(wrap, 0, n);
}

void reorder(reorder_callback& cb, const std::size_t* order, std::size_t n) {
    // One done-bit per position; small permutations stay on the stack.
    constexpr std::size_t local_bytes = 1024;
    uint8_t local[local_bytes] = {};
    std::unique_ptr<uint8_t[]> heap;
    uint8_t* done = local;
    if (n > local_bytes * 8) {
        heap = std::make_unique<uint8_t[]>((n + 7) / 8);
        done = heap.get();
    }
    auto is_done = [done](std::size_t k) { return (done[k >> 3] >> (k & 7)) & 1; };
    auto mark = [done](std::size_t k) { done[k >> 3] |= uint8_t(1u << (k & 7)); };

    for (std::size_t i = 0; i < n; ++i) {
        if (order[i] == i || is_done(i)) continue;
        std::size_t d = i, k = order[i];
        for (;;) {
            cb.swap(d, k);
            mark(k);
            if (order[k] == i) break;
            d = k;
            k = order[k];
        }
    }
}

std::vector<std::size_t> order_identity(std::size_t n) {
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = i;
    return order;
}

bool order_move_selected(std::size_t* order, std::size_t n, const bit_array& selection, int delta) {
    std::vector<bool> flags(n);
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = i;
        flags[i] = selection.get(i);
    }
    bool changed = false;
    if (n < 2) return changed;
    const long long passes = delta < 0 ? -(long long)delta : delta;
    auto exchange = [&](std::size_t a, std::size_t b) {
        std::swap(order[a], order[b]);
        bool fa = flags[a];
        flags[a] = flags[b];
        flags[b] = fa;
        changed = true;
    };
    if (delta < 0) {
        for (long long pass = 0; pass < passes; ++pass)
            for (std::size_t i = 1; i < n; ++i)
                if (flags[i] && !flags[i - 1]) exchange(i - 1, i);
    } else {
        for (long long pass = 0; pass < passes; ++pass)
            for (std::size_t i = n - 1; i-- > 0;)
                if (flags[i] && !flags[i + 1]) exchange(i, i + 1);
    }
    return changed;
}

} // namespace zcl
