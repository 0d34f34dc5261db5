// Doubly linked lists of reference-counted elements: an element stays valid
// while anyone holds a reference to it, even after it left the list. Not
// locked: each owner guards its own list.
#pragma once

#include "foundation/zcl/refcounted.h"

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>

namespace zcl {

// A forward declaration is enough here, since string_split_to_list names the type only through a
// reference to the list.
class stringLite;

template <typename T> class chain_list;

// One element: the item and its neighbours. The list holds one reference to
// every element it contains.
template <typename T> class __chain_list_elem : public _list_node<T> {
public:
    template <typename... Args>
    explicit __chain_list_elem(Args&&... args) : _list_node<T>(std::forward<Args>(args)...) {}

    // Null at the first element, and also once the element has been removed from its list.
    __chain_list_elem* prev() override { return m_prev; }
    __chain_list_elem* next() override { return m_next; }

private:
    // Lets the list alone rewrite the links, which must change together with its ends and count.
    friend class chain_list<T>;
    // The links are plain pointers and hold no reference; the list's single reference per element
    // keeps the neighbours alive.
    __chain_list_elem* m_prev = nullptr;
    __chain_list_elem* m_next = nullptr;
};

template <typename T> class chain_list {
public:
    using elem = __chain_list_elem<T>;
    using elem_ptr = rcptr_t<elem>;

    // A bare element pointer that takes no reference, so it dangles if its element is removed and
    // nobody else holds it. The end position is a null pointer.
    template <bool is_const> class iterator_t {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<is_const, const T*, T*>;
        using reference = std::conditional_t<is_const, const T&, T&>;

        explicit iterator_t(elem* e = nullptr) : m_elem(e) {}
        reference operator*() const { return m_elem->m_content; }
        pointer operator->() const { return &m_elem->m_content; }
        iterator_t& operator++() {
            m_elem = m_elem->next();
            return *this;
        }
        // Walk backwards from last(), not end(): the end position has no element to step from.
        iterator_t& operator--() {
            m_elem = m_elem->prev();
            return *this;
        }
        iterator_t operator++(int) {
            iterator_t was = *this;
            ++*this;
            return was;
        }
        bool operator==(const iterator_t& other) const { return m_elem == other.m_elem; }
        elem* get_elem() const { return m_elem; }
        bool is_valid() const { return m_elem != nullptr; }

    private:
        elem* m_elem;
    };
    using iterator = iterator_t<false>;
    using const_iterator = iterator_t<true>;

    chain_list() = default;
    // Builds new elements from the items, so the two lists share none and removal from one leaves
    // the other alone.
    chain_list(const chain_list& other) {
        for (const T& item : other)
            insert_last(item);
    }
    // Takes over the chain without touching reference counts. The source must be emptied, or both
    // destructors would release the same elements. Iterators stay valid and now belong to this
    // list.
    chain_list(chain_list&& other) noexcept
        : m_first(std::exchange(other.m_first, nullptr)), m_last(std::exchange(other.m_last, nullptr)),
          m_count(std::exchange(other.m_count, 0)) {}
    chain_list& operator=(const chain_list& other) {
        if (this != &other) {
            // The copy is finished before the swap, so a failed allocation leaves this list as it
            // was. The old elements go when copy is destroyed.
            chain_list copy(other);
            swap(copy);
        }
        return *this;
    }
    chain_list& operator=(chain_list&& other) noexcept {
        // Empties this list first, so the swap leaves other empty and the former elements are
        // released when gone leaves scope.
        chain_list gone(std::move(*this));
        swap(other);
        return *this;
    }
    ~chain_list() { remove_all(); }

    void swap(chain_list& other) noexcept {
        std::swap(m_first, other.m_first);
        std::swap(m_last, other.m_last);
        std::swap(m_count, other.m_count);
    }

    // Inserts a new element; returns it. Throws std::bad_alloc.
    template <typename... Args> iterator insert_last(Args&&... args) {
        return link_after(m_last, new elem(std::forward<Args>(args)...));
    }
    template <typename... Args> iterator insert_first(Args&&... args) {
        return link_before(m_first, new elem(std::forward<Args>(args)...));
    }
    // Inserts before or after an element of this list.
    template <typename... Args> iterator insert_before(iterator where, Args&&... args) {
        // With end() as the position this appends, because link_before treats null as the place
        // after the last element.
        return link_before(where.get_elem(), new elem(std::forward<Args>(args)...));
    }
    template <typename... Args> iterator insert_after(iterator where, Args&&... args) {
        // With end() as the position this inserts at the front, because link_after treats null as
        // the place before the first element.
        return link_after(where.get_elem(), new elem(std::forward<Args>(args)...));
    }

    // Unlinks an element of this list and drops the list's reference to it.
    void remove(iterator where) noexcept {
        elem* e = where.get_elem();
        (e->m_prev ? e->m_prev->m_next : m_first) = e->m_next;
        (e->m_next ? e->m_next->m_prev : m_last) = e->m_prev;
        // Cleared because the element may outlive its membership. A loop that removes as it goes
        // must therefore fetch the next position beforehand.
        e->m_prev = e->m_next = nullptr;
        --m_count;
        // Comes last: the release may destroy the element and its item, and by then the links and
        // count no longer involve it.
        e->refcount_release();
    }
    void remove_all() noexcept {
        // Ends because remove moves m_first on to the following element each time.
        while (m_first)
            remove(iterator(m_first));
    }

    std::size_t get_count() const noexcept { return m_count; }
    bool is_empty() const noexcept { return m_count == 0; }
    iterator first() noexcept { return iterator(m_first); }
    iterator last() noexcept { return iterator(m_last); }
    const_iterator first() const noexcept { return const_iterator(m_first); }
    const_iterator last() const noexcept { return const_iterator(m_last); }

    iterator begin() noexcept { return iterator(m_first); }
    iterator end() noexcept { return iterator(); }
    const_iterator begin() const noexcept { return const_iterator(m_first); }
    const_iterator end() const noexcept { return const_iterator(); }

private:
    iterator link_after(elem* prev, elem* e) noexcept {
        // Takes the list's own reference, the one that remove gives back.
        e->refcount_add_ref();
        e->m_prev = prev;
        // Both neighbours are read before either is changed. Inserting B after A in A, C gives B
        // the links A and C; then A's next and C's prev are pointed at B. A missing neighbour
        // means m_first or m_last is updated instead.
        e->m_next = prev ? prev->m_next : m_first;
        (e->m_prev ? e->m_prev->m_next : m_first) = e;
        (e->m_next ? e->m_next->m_prev : m_last) = e;
        ++m_count;
        return iterator(e);
    }
    // Before the first element, m_prev is null and link_after inserts at the front; a null next
    // passes m_last and so appends.
    iterator link_before(elem* next, elem* e) noexcept { return link_after(next ? next->m_prev : m_last, e); }

    // Both ends are null exactly when the count is 0.
    elem* m_first = nullptr;
    elem* m_last = nullptr;
    std::size_t m_count = 0;
};

// Appends one element per piece of text between separators: empty pieces
// included, the last piece always. Throws std::bad_alloc.
void string_split_to_list(chain_list<stringLite>& out, const char* text, char separator);

} // namespace zcl
