// Reference-counted library objects and their owning pointer.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace zcl {

// Base of reference-counted library objects. The count is atomic, so objects
// may be shared between threads that only read them; everything else about a
// derived object is guarded by its owner.
class refcounted_object_root {
public:
    refcounted_object_root() = default;
    refcounted_object_root(const refcounted_object_root&) = delete;
    refcounted_object_root& operator=(const refcounted_object_root&) = delete;
    virtual ~refcounted_object_root() = default;

    // Returns the new count.
    long refcount_add_ref() noexcept { return m_counter.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Deletes the object when this was the last reference; returns the new count.
    long refcount_release() noexcept {
        long previous = m_counter.fetch_sub(1, std::memory_order_acq_rel);
        if (previous == 1) delete this;
        return previous - 1;
    }

private:
    std::atomic<int32_t> m_counter{0};
};

// Owning pointer to a reference-counted object: copying adds a reference,
// destruction and reset release one.
template <typename T> class rcptr_t {
public:
    rcptr_t() noexcept = default;
    rcptr_t(T* p) noexcept : m_ptr(p) { // NOLINT: implicit by design, like a raw pointer
        if (m_ptr) m_ptr->refcount_add_ref();
    }
    rcptr_t(const rcptr_t& other) noexcept : rcptr_t(other.m_ptr) {}
    rcptr_t(rcptr_t&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    template <typename U> rcptr_t(const rcptr_t<U>& other) noexcept : rcptr_t(other.get_ptr()) {}
    ~rcptr_t() { release(); }

    rcptr_t& operator=(const rcptr_t& other) noexcept {
        rcptr_t(other).swap(*this);
        return *this;
    }
    rcptr_t& operator=(rcptr_t&& other) noexcept {
        rcptr_t(std::move(other)).swap(*this);
        return *this;
    }
    rcptr_t& operator=(T* p) noexcept {
        rcptr_t(p).swap(*this);
        return *this;
    }

    void release() noexcept {
        if (T* p = std::exchange(m_ptr, nullptr)) p->refcount_release();
    }
    void swap(rcptr_t& other) noexcept { std::swap(m_ptr, other.m_ptr); }

    T* get_ptr() const noexcept { return m_ptr; }
    T* operator->() const noexcept { return m_ptr; }
    T& operator*() const noexcept { return *m_ptr; }
    bool is_valid() const noexcept { return m_ptr != nullptr; }
    bool is_empty() const noexcept { return m_ptr == nullptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }
    bool operator==(const rcptr_t& other) const noexcept { return m_ptr == other.m_ptr; }

private:
    T* m_ptr = nullptr;
};

// Creates a new object owned by the returned pointer.
template <typename T, typename... Args> rcptr_t<T> rcnew_t(Args&&... args) {
    return rcptr_t<T>(new T(std::forward<Args>(args)...));
}

} // namespace zcl

namespace zcl {

// A reference-counted node that holds one item; trees and chain lists derive
// from it and answer their neighbours. A lone node has none.
template <typename T> class _list_node : public refcounted_object_root {
public:
    template <typename... Args>
    explicit _list_node(Args&&... args) : m_content(std::forward<Args>(args)...) {}

    virtual _list_node* prev() { return nullptr; }
    virtual _list_node* next() { return nullptr; }

    T m_content;
};

} // namespace zcl
