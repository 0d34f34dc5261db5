// Ordered sets on AVL trees of reference-counted nodes. Used as the storage of
// zcl::map_t and of index sets. Not locked: each owner guards its own tree;
// trees that are only read may be shared.
#pragma once

#include "foundation/zcl/guid.h"
#include "foundation/zcl/refcounted.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

namespace zcl {

// Orders by operator< (unsigned integers, pointers, anything comparable).
struct comparator_default {
    template <typename A, typename B> static int compare(const A& a, const B& b) {
        if (a < b) return -1;
        if (b < a) return 1;
        return 0;
    }
};

// Orders GUIDs by their 16 bytes as stored.
struct comparator_guid {
    // Reduces the result to -1, 0 or 1, so that find_nearest_item can negate it without overflow.
    static int compare(const GUID& a, const GUID& b) {
        int c = guid_compare(a, b);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
};

// A tree node. Child links own a reference; the parent link does not. The
// height of a node is depth + 1, of an empty link 0.
template <typename T> class _avltree_node : public _list_node<T> {
public:
    using self_ptr = rcptr_t<_avltree_node>;

    template <typename... Args>
    explicit _avltree_node(Args&&... args) : _list_node<T>(std::forward<Args>(args)...) {}

    // In-order predecessor, or null.
    _avltree_node* prev() override {
        // With a left subtree, the predecessor is its rightmost node. Otherwise it is the nearest
        // ancestor reached through a right link, so the loop climbs while it comes from a left
        // one.
        if (m_left) {
            _avltree_node* n = m_left.get_ptr();
            while (n->m_right)
                n = n->m_right.get_ptr();
            return n;
        }
        _avltree_node* n = this;
        while (n->m_parent && n->m_parent->m_left.get_ptr() == n)
            n = n->m_parent;
        return n->m_parent;
    }
    // In-order successor, or null.
    _avltree_node* next() override {
        // Mirror of prev. With 20 above 10 and 30, node 10 is not a right child, so 20 is returned
        // at once; from 30 the climb passes 20 and ends at null.
        if (m_right) {
            _avltree_node* n = m_right.get_ptr();
            while (n->m_left)
                n = n->m_left.get_ptr();
            return n;
        }
        _avltree_node* n = this;
        while (n->m_parent && n->m_parent->m_right.get_ptr() == n)
            n = n->m_parent;
        return n->m_parent;
    }

    self_ptr m_left, m_right;
    // Not owned, since a parent and child owning each other would never be freed. Relinking must
    // keep it current, because prev and next climb by it.
    _avltree_node* m_parent = nullptr;
    // Longest path down to a leaf, so 0 for a leaf. It is stored, not computed on demand, so
    // changes must recalculate it from the bottom up.
    std::size_t m_depth = 0;
};

// An ordered set of T. `Comparator::compare (key, item)` returns negative, 0
// or positive; keys may be of another type than T when the comparator takes
// them (a text looked up in a set of strings).
template <typename T, typename Comparator = comparator_default> class avltree_t {
public:
    using node = _avltree_node<T>;
    using node_ptr = rcptr_t<node>;

    // Holds a plain pointer without a reference, so the item must stay in the tree meanwhile.
    // Adding items keeps it valid, as rotations relink nodes without moving them. The end is a
    // null node.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        explicit const_iterator(node* n = nullptr) : m_node(n) {}
        const T& operator*() const { return m_node->m_content; }
        const T* operator->() const { return &m_node->m_content; }
        const_iterator& operator++() {
            m_node = m_node->next();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const const_iterator& other) const { return m_node == other.m_node; }

    private:
        node* m_node;
    };

    avltree_t() = default;
    avltree_t(const avltree_t& other) { copy_from(other); }
    avltree_t(avltree_t&& other) noexcept : m_root(std::move(other.m_root)) {}
    avltree_t& operator=(const avltree_t& other) {
        if (this != &other) {
            // The copy is complete before the swap, so a throw while copying leaves this tree as
            // it was; the old nodes go when copy is destroyed.
            avltree_t copy(other);
            m_root.swap(copy.m_root);
        }
        return *this;
    }
    avltree_t& operator=(avltree_t&& other) noexcept {
        avltree_t gone(std::move(*this));
        m_root = std::move(other.m_root);
        return *this;
    }
    ~avltree_t() { remove_all(); }

    // Adds the item unless an equal one is stored. Returns the stored item and
    // whether it was new. Throws std::bad_alloc.
    template <typename K> std::pair<T*, bool> add_item_check(const K& item) {
        bool is_new = false;
        node* n = add_internal(m_root, nullptr, item, is_new);
        return {&n->m_content, is_new};
    }
    template <typename K> T& add_item(const K& item) { return *add_item_check(item).first; }

    // The stored item equal to key, or null.
    template <typename K> const T* find_item_ptr(const K& key) const {
        node* n = find_node(key);
        return n ? &n->m_content : nullptr;
    }
    template <typename K> T* find_item_ptr(const K& key) {
        node* n = find_node(key);
        return n ? &n->m_content : nullptr;
    }
    template <typename K> bool have_item(const K& key) const { return find_node(key) != nullptr; }

    // The nearest stored item above (or below) key; equal counts when inclusive.
    template <bool above, bool inclusive, typename K> const T* find_nearest_item(const K& key) const {
        // With 10, 20 and 30 stored, 20 on top, and key 20: above and exclusive rejects 20 (c is
        // 0), goes right, takes 30 (c is 1) and returns it. Inclusive takes 20, looks left for
        // something nearer, rejects 10 and returns 20.
        node* best = nullptr;
        node* n = m_root.get_ptr();
        while (n) {
            int c = -Comparator::compare(key, n->m_content); // item against key
            bool take = above ? (c > 0 || (inclusive && c == 0)) : (c < 0 || (inclusive && c == 0));
            if (take) best = n;
            if (above)
                n = take ? n->m_left.get_ptr() : n->m_right.get_ptr();
            else
                n = take ? n->m_right.get_ptr() : n->m_left.get_ptr();
        }
        return best ? &best->m_content : nullptr;
    }

    // Removes the item equal to key; returns whether there was one.
    template <typename K> bool remove_item(const K& key) { return remove_internal(m_root, key); }

    void remove_all() noexcept { release_subtree(m_root); }
    // Visits every node, since no count is stored; is_empty looks at the root alone.
    std::size_t get_count() const noexcept { return count_subtree(m_root.get_ptr()); }
    bool is_empty() const noexcept { return !m_root; }

    const_iterator begin() const { return const_iterator(first_node()); }
    const_iterator end() const { return const_iterator(); }
    node* first_node() const {
        node* n = m_root.get_ptr();
        while (n && n->m_left)
            n = n->m_left.get_ptr();
        return n;
    }
    node* last_node() const {
        node* n = m_root.get_ptr();
        while (n && n->m_right)
            n = n->m_right.get_ptr();
        return n;
    }

    // Calls f (item) in ascending order.
    template <typename F> void enumerate(F&& f) const {
        // The step to the next node comes after f, so f must not remove the item it is given.
        for (node* n = first_node(); n; n = n->next())
            f(n->m_content);
    }
    // Calls f (item) with a writable item; f must not change its ordering.
    template <typename F> void enumerate_mutable(F&& f) {
        for (node* n = first_node(); n; n = n->next())
            f(n->m_content);
    }

    // Height of the whole tree (0 when empty).
    std::size_t get_height() const noexcept { return height(m_root); }

private:
    static std::size_t height(const node_ptr& n) noexcept { return n ? n->m_depth + 1 : 0; }
    static void recalc_depth(node* n) noexcept {
        n->m_depth = std::max(height(n->m_left), height(n->m_right));
    }
    // Positive when the right side is taller. The casts come before the subtraction because
    // unsigned heights would wrap for a left-heavy node.
    static long balance_of(const node* n) noexcept {
        return long(height(n->m_right)) - long(height(n->m_left));
    }

    // Lifts the right child, which must exist, into link and hands its left subtree, whose items
    // lie between the two, to the old top. link is the owning slot itself, so assigning it
    // reattaches the subtree above.
    static void rotate_left(node_ptr& link) {
        node_ptr top = link;
        node_ptr pivot = top->m_right;
        node* parent = top->m_parent;
        top->m_right = pivot->m_left;
        if (top->m_right) top->m_right->m_parent = top.get_ptr();
        pivot->m_left = top;
        top->m_parent = pivot.get_ptr();
        pivot->m_parent = parent;
        link = pivot;
        recalc_depth(top.get_ptr());
        recalc_depth(pivot.get_ptr());
    }
    static void rotate_right(node_ptr& link) {
        node_ptr top = link;
        node_ptr pivot = top->m_left;
        node* parent = top->m_parent;
        top->m_left = pivot->m_right;
        if (top->m_left) top->m_left->m_parent = top.get_ptr();
        pivot->m_right = top;
        top->m_parent = pivot.get_ptr();
        pivot->m_parent = parent;
        link = pivot;
        recalc_depth(top.get_ptr());
        recalc_depth(pivot.get_ptr());
    }
    // Restores a height difference of at most 1, given balanced subtrees that differ by at most 2.
    // Adding 1, 2, 3 gives node 1 a balance of 2, and one left rotation puts 2 on top.
    static void rebalance(node_ptr& link) {
        node* n = link.get_ptr();
        long b = balance_of(n);
        if (b > 1) {
            // Adding 1, 3, 2 gives node 1 balance 2 but node 3 balance -1; turning 3 right first
            // makes the chain 1, 2, 3, which the left rotation levels. A child balance of 0,
            // possible after a removal, needs only the single rotation.
            if (balance_of(n->m_right.get_ptr()) < 0) rotate_right(n->m_right);
            rotate_left(link);
        } else if (b < -1) {
            if (balance_of(n->m_left.get_ptr()) > 0) rotate_left(n->m_left);
            rotate_right(link);
        }
    }

    template <typename K>
    static node* add_internal(node_ptr& link, node* parent, const K& item, bool& is_new) {
        if (!link) {
            // The node is built before link changes, so a throw here leaves the tree as it was.
            link = new node(item);
            link->m_parent = parent;
            is_new = true;
            return link.get_ptr();
        }
        int c = Comparator::compare(item, link->m_content);
        if (c == 0) {
            is_new = false;
            return link.get_ptr();
        }
        // The child slot goes down by reference so that a rotation below can replace it in place.
        // result stays valid through the rotations, which change links and not the node's address.
        node* result = add_internal(c < 0 ? link->m_left : link->m_right, link.get_ptr(), item, is_new);
        if (is_new) {
            recalc_depth(link.get_ptr());
            rebalance(link);
        }
        return result;
    }

    template <typename K> node* find_node(const K& key) const {
        node* n = m_root.get_ptr();
        while (n) {
            int c = Comparator::compare(key, n->m_content);
            if (c == 0) return n;
            n = c < 0 ? n->m_left.get_ptr() : n->m_right.get_ptr();
        }
        return nullptr;
    }

    // Detaches the leftmost node below link, rebalancing the path it leaves.
    static node_ptr unlink_leftmost(node_ptr& link) {
        if (link->m_left) {
            node_ptr found = unlink_leftmost(link->m_left);
            recalc_depth(link.get_ptr());
            rebalance(link);
            return found;
        }
        node_ptr found = link;
        node* parent = found->m_parent;
        link = found->m_right;
        if (link) link->m_parent = parent;
        found->m_right.release();
        return found;
    }

    static void remove_node(node_ptr& link) {
        node_ptr victim = link;
        node* parent = victim->m_parent;
        // With two children, the in-order successor takes the place, which keeps the order.
        // Removing 20 from above 10 and 30, where 30 has 25 on its left, detaches 25, gives it 10
        // and 30 as children and puts it in link. The right subtree may be empty by then.
        if (victim->m_left && victim->m_right) {
            node_ptr heir = unlink_leftmost(victim->m_right);
            heir->m_left = victim->m_left;
            heir->m_left->m_parent = heir.get_ptr();
            heir->m_right = victim->m_right;
            if (heir->m_right) heir->m_right->m_parent = heir.get_ptr();
            heir->m_parent = parent;
            link = heir;
            recalc_depth(heir.get_ptr());
        } else if (victim->m_left) {
            link = victim->m_left;
            link->m_parent = parent;
        } else if (victim->m_right) {
            link = victim->m_right;
            link->m_parent = parent;
        } else {
            link.release();
        }
        // Another reference may still hold victim; emptied links keep it from holding parts of the
        // tree alive or pointing to a parent that may go.
        victim->m_left.release();
        victim->m_right.release();
        victim->m_parent = nullptr;
        victim->m_depth = 0;
    }

    // key may refer to the stored item itself, as it is not read again once the node has been
    // detached.
    template <typename K> static bool remove_internal(node_ptr& link, const K& key) {
        if (!link) return false;
        int c = Comparator::compare(key, link->m_content);
        if (c == 0)
            remove_node(link);
        else if (!remove_internal(c < 0 ? link->m_left : link->m_right, key))
            return false;
        // Empty after removing a leaf. Otherwise each level on the way up is repaired, since a
        // removal can shorten the subtree at several levels.
        if (link) {
            recalc_depth(link.get_ptr());
            rebalance(link);
        }
        return true;
    }

    // Children go first, and each node loses its parent pointer, so one still referenced elsewhere
    // ends up alone and not pointing to a freed parent.
    static void release_subtree(node_ptr& link) noexcept {
        if (!link) return;
        release_subtree(link->m_left);
        release_subtree(link->m_right);
        link->m_parent = nullptr;
        link->m_depth = 0;
        link.release();
    }

    static std::size_t count_subtree(const node* n) noexcept {
        return n ? 1 + count_subtree(n->m_left.get_ptr()) + count_subtree(n->m_right.get_ptr()) : 0;
    }

    // Rebuilds from the items through add_item, so the copy shares no nodes with other, and its
    // shape may differ.
    void copy_from(const avltree_t& other) {
        for (node* n = other.first_node(); n; n = n->next())
            add_item(n->m_content);
    }

    node_ptr m_root;
};

} // namespace zcl
