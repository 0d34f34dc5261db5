// Exact-size arrays and growable lists. zcl::list_base_const_t and
// zcl::list_base_t are the polymorphic list interfaces that cross module
// boundaries; their operation order is part of the binary interface. Lists
// are not locked: each owner guards its own.
#pragma once

#include "foundation/zcl/containers/alloc.h"
#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/containers/sort.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

namespace zcl {

// An array of exactly get_size() constructed items, allocated through
// zcl::raw_realloc. Plain values move with realloc; other items are moved into
// a new block. Allocation failure throws std::bad_alloc and keeps the old items.
template <typename T> class array_t {
    static_assert(alignof(T) <= alignof(std::max_align_t), "malloc alignment");
    static constexpr bool plain =
        std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>;

public:
    array_t() noexcept = default;
    array_t(const array_t& other) { *this = other; }
    array_t(array_t&& other) noexcept
        : m_items(std::exchange(other.m_items, nullptr)), m_count(std::exchange(other.m_count, 0)) {}
    array_t& operator=(const array_t& other) {
        if (this != &other) {
            array_t copy;
            copy.set_size(other.m_count);
            for (std::size_t i = 0; i < other.m_count; ++i)
                copy.m_items[i] = other.m_items[i];
            swap(copy);
        }
        return *this;
    }
    array_t& operator=(array_t&& other) noexcept {
        array_t gone(std::move(*this));
        swap(other);
        return *this;
    }
    ~array_t() { set_size_destroy_all(); }

    void swap(array_t& other) noexcept {
        std::swap(m_items, other.m_items);
        std::swap(m_count, other.m_count);
    }

    // Makes the array hold exactly n items: new ones are value-initialised,
    // dropped ones destroyed.
    void set_size(std::size_t n) {
        if (n == m_count) return;
        if constexpr (plain) {
            auto* items = static_cast<T*>(raw_realloc(m_items, mul_size_checked(n, sizeof(T))));
            if (n > m_count) std::memset(static_cast<void*>(items + m_count), 0, (n - m_count) * sizeof(T));
            m_items = items;
            m_count = n;
        } else {
            if (n == 0) {
                set_size_destroy_all();
                return;
            }
            auto* items = static_cast<T*>(raw_realloc(nullptr, mul_size_checked(n, sizeof(T))));
            std::size_t built = 0;
            try {
                const std::size_t kept = n < m_count ? n : m_count;
                for (; built < kept; ++built)
                    new (items + built) T(std::move_if_noexcept(m_items[built]));
                for (; built < n; ++built)
                    new (items + built) T();
            } catch (...) {
                while (built > 0)
                    items[--built].~T();
                raw_realloc(items, 0);
                throw;
            }
            set_size_destroy_all();
            m_items = items;
            m_count = n;
        }
    }

    std::size_t get_size() const noexcept { return m_count; }
    T* get_ptr() noexcept { return m_items; }
    const T* get_ptr() const noexcept { return m_items; }
    T& operator[](std::size_t i) noexcept { return m_items[i]; }
    const T& operator[](std::size_t i) const noexcept { return m_items[i]; }

private:
    void set_size_destroy_all() noexcept {
        if constexpr (!plain)
            for (std::size_t i = 0; i < m_count; ++i)
                m_items[i].~T();
        raw_realloc(m_items, 0);
        m_items = nullptr;
        m_count = 0;
    }

    T* m_items = nullptr;
    std::size_t m_count = 0;
};

// Growth policy of lists: capacity doubles to fit and halves only while the
// count is below a quarter of it, so alternating adds and removes do not
// reallocate every time.
struct alloc_fast {
    // The capacity for a count of n, starting from current. Throws
    // std::bad_alloc when doubling overflows.
    static std::size_t capacity_for(std::size_t current, std::size_t n) {
        std::size_t c = current == 0 ? 1 : current;
        while (c < n) {
            if (c > SIZE_MAX / 2) throw_bad_alloc();
            c *= 2;
        }
        while (n < c / 4)
            c /= 2;
        return c;
    }
};

// The read side of a list.
template <typename T> class list_base_const_t {
public:
    virtual std::size_t get_count() const = 0;
    // Copies the item at index into out.
    virtual void get_item(T& out, std::size_t index) const = 0;

protected:
    ~list_base_const_t() = default;
};

// A writable list.
template <typename T> class list_base_t : public list_base_const_t<T> {
public:
    using compare_t = std::function<int(const T&, const T&)>;

    // Keeps only the items whose bit is set, in their order.
    virtual void keep_mask(const bit_array& mask) = 0;
    // Inserts every item of source before position (clamped to the count);
    // returns the position used. Throws std::bad_alloc.
    virtual std::size_t insert_items(const list_base_const_t<T>& source, std::size_t position) = 0;
    // Makes item base + i the one that was at base + order[i], for i < count.
    // Throws zcl::exception_invalid_params when the range exceeds the list.
    virtual void reorder_partial(std::size_t base, const std::size_t* order, std::size_t count) = 0;
    // Quicksort; not stable.
    virtual void sort(const compare_t& compare) = 0;
    // Stable sort. Throws std::bad_alloc.
    virtual void sort_stable(const compare_t& compare) = 0;
    virtual void replace_item(std::size_t index, const T& value) = 0;
    // Exchanges the item at index with value.
    virtual void swap_item_with(std::size_t index, T& value) = 0;
    virtual void swap_items(std::size_t index1, std::size_t index2) = 0;

protected:
    ~list_base_t() = default;
};

// A list over zcl::array_t with a growth policy. Positions at or beyond the
// count hold empty (value-initialised) items.
template <typename T, typename Policy = alloc_fast> class list_impl_t : public list_base_t<T> {
public:
    using compare_t = typename list_base_t<T>::compare_t;

    list_impl_t() = default;
    list_impl_t(const list_impl_t& other) : m_buffer(), m_count(0) { list_append(other); }
    list_impl_t(list_impl_t&& other) noexcept
        : m_buffer(std::move(other.m_buffer)), m_count(std::exchange(other.m_count, 0)) {}
    list_impl_t& operator=(const list_impl_t& other) {
        if (this != &other) {
            list_impl_t copy(other);
            swap(copy);
        }
        return *this;
    }
    list_impl_t& operator=(list_impl_t&& other) noexcept {
        list_impl_t gone(std::move(*this));
        swap(other);
        return *this;
    }
    ~list_impl_t() = default;

    void swap(list_impl_t& other) noexcept {
        m_buffer.swap(other.m_buffer);
        std::swap(m_count, other.m_count);
    }

    std::size_t get_count() const override { return m_count; }
    void get_item(T& out, std::size_t index) const override { out = m_buffer[index]; }

    void keep_mask(const bit_array& mask) override {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_count; ++i) {
            if (!mask.get(i)) continue;
            if (i != kept) m_buffer[kept] = std::move(m_buffer[i]);
            ++kept;
        }
        set_count(kept);
    }

    std::size_t insert_items(const list_base_const_t<T>& source, std::size_t position) override {
        if (static_cast<const void*>(&source) == static_cast<const void*>(this)) {
            list_impl_t copy(*this);
            return insert_items(copy, position);
        }
        if (position > m_count) position = m_count;
        const std::size_t n = source.get_count();
        if (n == 0) return position;
        const std::size_t old_count = m_count;
        reserve_for(add_size_checked(old_count, n));
        for (std::size_t i = old_count; i-- > position;)
            m_buffer[i + n] = std::move(m_buffer[i]);
        m_count = old_count + n;
        for (std::size_t i = 0; i < n; ++i)
            source.get_item(m_buffer[position + i], i);
        return position;
    }

    void reorder_partial(std::size_t base, const std::size_t* order, std::size_t count) override {
        if (base > m_count || count > m_count - base) throw exception_invalid_params();
        reorder_callback_impl_t<T> cb(m_buffer.get_ptr() + base);
        reorder(cb, order, count);
    }

    void sort(const compare_t& compare) override {
        sort_callback_impl_simple_wrap_t<T, const compare_t&> cb(m_buffer.get_ptr(), compare);
        sort_seeded(cb, m_count);
    }
    void sort_stable(const compare_t& compare) override {
        sort_callback_impl_simple_wrap_t<T, const compare_t&> cb(m_buffer.get_ptr(), compare);
        sort_keep_order(cb, m_count);
    }
    void replace_item(std::size_t index, const T& value) override { m_buffer[index] = value; }
    void swap_item_with(std::size_t index, T& value) override {
        using std::swap;
        swap(m_buffer[index], value);
    }
    void swap_items(std::size_t index1, std::size_t index2) override {
        using std::swap;
        swap(m_buffer[index1], m_buffer[index2]);
    }

    // Appends a copy of item; returns its index. Throws std::bad_alloc.
    // The item is taken before the buffer grows, since it may be one of this
    // list's own items and growing moves them.
    std::size_t add_item(const T& item) {
        T copy(item);
        reserve_for(m_count + 1);
        m_buffer[m_count] = std::move(copy);
        return m_count++;
    }
    std::size_t add_item(T&& item) {
        T taken(std::move(item));
        reserve_for(m_count + 1);
        m_buffer[m_count] = std::move(taken);
        return m_count++;
    }

    // Sets the count: new positions hold empty items, dropped items are
    // released, and the capacity follows the growth policy.
    void set_count(std::size_t n) {
        if (n > m_count) {
            reserve_for(n);
        } else {
            for (std::size_t i = n; i < m_count; ++i)
                m_buffer[i] = T();
            if (n != m_count) {
                m_count = n;
                m_buffer.set_size(Policy::capacity_for(m_buffer.get_size(), n));
            }
        }
        m_count = n;
    }
    // Count 0 and no storage.
    void remove_all() noexcept {
        array_t<T> gone;
        gone.swap(m_buffer);
        m_count = 0;
    }

    std::size_t get_capacity() const noexcept { return m_buffer.get_size(); }
    T& operator[](std::size_t index) noexcept { return m_buffer[index]; }
    const T& operator[](std::size_t index) const noexcept { return m_buffer[index]; }
    T* get_ptr() noexcept { return m_buffer.get_ptr(); }
    const T* get_ptr() const noexcept { return m_buffer.get_ptr(); }
    T* begin() noexcept { return m_buffer.get_ptr(); }
    T* end() noexcept { return m_buffer.get_ptr() + m_count; }
    const T* begin() const noexcept { return m_buffer.get_ptr(); }
    const T* end() const noexcept { return m_buffer.get_ptr() + m_count; }

private:
    // Grows the capacity (never shrinks) so that n items fit.
    void reserve_for(std::size_t n) {
        std::size_t c = Policy::capacity_for(m_buffer.get_size(), n);
        if (c > m_buffer.get_size()) m_buffer.set_size(c);
    }
    void list_append(const list_base_const_t<T>& source) { insert_items(source, m_count); }

    array_t<T> m_buffer; // size is the capacity
    std::size_t m_count = 0;
};

template <typename T, typename Policy = alloc_fast> class list_t : public list_impl_t<T, Policy> {
public:
    list_t() = default;
    list_t(std::initializer_list<T> items) {
        for (const T& item : items)
            this->add_item(item);
    }
};

// A list of raw pointers; owns nothing they point to.
template <typename T> class ptr_list_t : public list_t<T*> {};

// Appends every item of source.
template <typename T, typename Policy>
void list_append_list(list_impl_t<T, Policy>& list, const list_base_const_t<T>& source) {
    list.insert_items(source, list.get_count());
}
// Sets the count; see list_impl_t::set_count.
template <typename T, typename Policy> void list_resize(list_impl_t<T, Policy>& list, std::size_t n) {
    list.set_count(n);
}
// Count 0, storage freed.
template <typename T, typename Policy> void list_clear(list_impl_t<T, Policy>& list) noexcept {
    list.remove_all();
}

} // namespace zcl
