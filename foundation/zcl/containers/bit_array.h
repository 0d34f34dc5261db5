// Bit arrays: read-only and writable views of "which indices are set", used as
// selections and masks. Indices are size_t; search counts are signed (a
// negative count searches backwards). Not locked.
#pragma once

#include "foundation/zcl/containers/avltree.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zcl {

using t_ssize = std::ptrdiff_t;

class bit_array {
public:
    virtual bool get(std::size_t n) const = 0;
    // The first index at or after start (count >= 0), or at or before start
    // going backwards (count < 0), within |count| steps, whose bit equals val.
    // When there is none the result is start + count (wrapping below 0).
    virtual std::size_t find(bool val, std::size_t start, t_ssize count) const;

protected:
    ~bit_array() = default;
};

class bit_array_var : public bit_array {
public:
    virtual void set(std::size_t n, bool val) = 0;

protected:
    ~bit_array_var() = default;
};

// Every bit set.
class bit_array_true final : public bit_array {
public:
    bool get(std::size_t) const override { return true; }
    std::size_t find(bool val, std::size_t start, t_ssize count) const override {
        return val ? start : start + std::size_t(count);
    }
};

// Only the bit at one index set.
class bit_array_one final : public bit_array {
public:
    explicit bit_array_one(std::size_t index) : m_index(index) {}
    bool get(std::size_t n) const override { return n == m_index; }
    std::size_t find(bool val, std::size_t start, t_ssize count) const override;

private:
    std::size_t m_index;
};

// The bits of [start, start + count) set.
class bit_array_range final : public bit_array {
public:
    bit_array_range(std::size_t start, std::size_t count) : m_start(start), m_count(count) {}
    bool get(std::size_t n) const override { return n >= m_start && n - m_start < m_count; }

private:
    std::size_t m_start, m_count;
};

// The inverse of another bit array (which must outlive it).
class bit_array_not final : public bit_array {
public:
    explicit bit_array_not(const bit_array& inner) : m_inner(inner) {}
    bool get(std::size_t n) const override { return !m_inner.get(n); }
    std::size_t find(bool val, std::size_t start, t_ssize count) const override {
        return m_inner.find(!val, start, count);
    }

private:
    const bit_array& m_inner;
};

// Bits packed into bytes: bit i is bit (i mod 8) of byte i / 8. Indices at or
// above the size read as false and ignore writes.
class bit_array_bytes final : public bit_array_var {
public:
    bit_array_bytes() = default;
    explicit bit_array_bytes(std::size_t size) { resize(size); }
    // Copies the first `size` bits of another bit array. Throws std::bad_alloc.
    bit_array_bytes(const bit_array& source, std::size_t size);

    bool get(std::size_t n) const override { return n < m_size && ((m_bytes[n >> 3] >> (n & 7)) & 1) != 0; }
    void set(std::size_t n, bool val) override {
        if (n >= m_size) return;
        uint8_t mask = uint8_t(1u << (n & 7));
        if (val)
            m_bytes[n >> 3] |= mask;
        else
            m_bytes[n >> 3] &= uint8_t(~mask);
    }
    // Changes the size; new bits read as false. Throws std::bad_alloc.
    void resize(std::size_t size);
    std::size_t size() const noexcept { return m_size; }

private:
    std::vector<uint8_t> m_bytes;
    std::size_t m_size = 0;
};

// A set of indices on an AVL tree; suits sparse selections over huge ranges.
class bit_array_index_set final : public bit_array_var {
public:
    bool get(std::size_t n) const override { return m_set.have_item(n); }
    // Throws std::bad_alloc when adding.
    void set(std::size_t n, bool val) override {
        if (val)
            m_set.add_item(n);
        else
            m_set.remove_item(n);
    }
    std::size_t find(bool val, std::size_t start, t_ssize count) const override;
    std::size_t get_count() const noexcept { return m_set.get_count(); }

private:
    avltree_t<std::size_t> m_set;
};

// A sorted array of set indices, searched by bisection.
class bit_array_sorted_indices final : public bit_array {
public:
    // The indices need not be sorted or unique. Throws std::bad_alloc.
    explicit bit_array_sorted_indices(std::vector<std::size_t> indices);
    bool get(std::size_t n) const override;
    std::size_t find(bool val, std::size_t start, t_ssize count) const override;

private:
    std::vector<std::size_t> m_indices;
};

// Calls f (index) for every set index below n, in ascending order.
template <typename F> void bit_array_for_each(const bit_array& bits, std::size_t n, F&& f) {
    for (std::size_t i = bits.find(true, 0, t_ssize(n)); i < n;
         i = bits.find(true, i + 1, t_ssize(n - i - 1)))
        f(i);
}

// How many indices in [start, start + count) have the bit `val`, counting no
// further than max.
std::size_t bit_array_count(const bit_array& bits, bool val, std::size_t start, std::size_t count,
                            std::size_t max = std::size_t(-1));

} // namespace zcl
