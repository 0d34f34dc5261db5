// Sorting and permutation through callback interfaces, so that any indexable
// storage (arrays, lists, playlist views) can be sorted in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zcl {

class bit_array;

// Compares and swaps items by index for zcl::sort and friends.
class sort_callback {
public:
    // Negative, 0 or positive as item i sorts before, with or after item j.
    virtual int compare(std::size_t i, std::size_t j) = 0;
    virtual void swap(std::size_t i, std::size_t j) = 0;

protected:
    ~sort_callback() = default;
};

// Swaps items by index for zcl::reorder.
class reorder_callback {
public:
    virtual void swap(std::size_t i, std::size_t j) = 0;

protected:
    ~reorder_callback() = default;
};

// Sorts array items with a compare function on item references.
template <typename T, typename Compare> class sort_callback_impl_simple_wrap_t final : public sort_callback {
public:
    sort_callback_impl_simple_wrap_t(T* items, Compare compare) : m_items(items), m_compare(compare) {}
    int compare(std::size_t i, std::size_t j) override { return m_compare(m_items[i], m_items[j]); }
    void swap(std::size_t i, std::size_t j) override {
        using std::swap;
        swap(m_items[i], m_items[j]);
    }

private:
    T* m_items;
    Compare m_compare;
};

// Sorts array items by their own ordering (operator<).
template <typename T> class sort_callback_impl_auto_wrap_t final : public sort_callback {
public:
    explicit sort_callback_impl_auto_wrap_t(T* items) : m_items(items) {}
    int compare(std::size_t i, std::size_t j) override {
        if (m_items[i] < m_items[j]) return -1;
        if (m_items[j] < m_items[i]) return 1;
        return 0;
    }
    void swap(std::size_t i, std::size_t j) override {
        using std::swap;
        swap(m_items[i], m_items[j]);
    }

private:
    T* m_items;
};

// Swaps array items.
template <typename T> class reorder_callback_impl_t final : public reorder_callback {
public:
    explicit reorder_callback_impl_t(T* items) : m_items(items) {}
    void swap(std::size_t i, std::size_t j) override {
        using std::swap;
        swap(m_items[i], m_items[j]);
    }

private:
    T* m_items;
};

// Passes swaps on with a base index added to both positions.
class reorder_callback_impl_delta final : public reorder_callback {
public:
    reorder_callback_impl_delta(reorder_callback& inner, std::size_t base) : m_inner(inner), m_base(base) {}
    void swap(std::size_t i, std::size_t j) override { m_inner.swap(i + m_base, j + m_base); }

private:
    reorder_callback& m_inner;
    std::size_t m_base;
};

// A random number in [0, n) (0 when n is 0). Mixes the calling thread's
// 15-bit generator with a process-wide counter, so concurrent sorts on
// different threads do not pick the same pivots. Any thread.
std::size_t random_index(std::size_t n);

// In-place quicksort of positions start .. start + n - 1, random
// median-of-three pivots, equal keys spread to both sides. Not stable.
void sort(sort_callback& callback, std::size_t start, std::size_t n);
// Seeds the generator, then sorts positions 0 .. n - 1.
void sort_seeded(sort_callback& callback, std::size_t n);
// Stable sort: items that compare equal keep their input order.
// Throws std::bad_alloc.
void sort_keep_order(sort_callback& callback, std::size_t n);

// Makes position i hold the item that was at order[i]. `order` must be a
// permutation of 0 .. n - 1. Needs no allocation up to 8,192 items; above that
// it may throw std::bad_alloc.
void reorder(reorder_callback& callback, const std::size_t* order, std::size_t n);

// 0, 1, ..., n - 1.
std::vector<std::size_t> order_identity(std::size_t n);

// Fills order[0 .. n) with the permutation that moves the selected items by
// delta places toward the back (delta > 0) or the front (delta < 0). Selected
// items stop at the list ends and against other selected items and never
// change their relative order. Returns whether the order differs from the
// identity.
bool order_move_selected(std::size_t* order, std::size_t n, const bit_array& selection, int delta);

// Searches positions 0 .. n - 1, where compare(i) is negative, 0 or positive
// as item i sorts before, equal to or after the wanted key. Returns whether it
// was found; position receives its index, or the insertion point.
template <typename Compare> bool binary_search(std::size_t n, Compare compare, std::size_t& position) {
    std::size_t lo = 0, hi = n;
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        int c = compare(mid);
        if (c < 0) {
            lo = mid + 1;
        } else if (c > 0) {
            hi = mid;
        } else {
            position = mid;
            return true;
        }
    }
    position = lo;
    return false;
}

} // namespace zcl
