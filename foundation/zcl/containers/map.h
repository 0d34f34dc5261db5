// Ordered key-value maps on AVL trees, and the text comparators the library's
// sets and maps use. Not locked: each owner guards its own map.
#pragma once

#include "foundation/zcl/containers/avltree.h"
#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace zcl {

namespace detail {
template <typename S> const char* text_of(const S& s) {
    if constexpr (std::is_convertible_v<const S&, const char*>)
        return s;
    else
        return s.c_str();
}
inline int sign_of(int c) {
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
} // namespace detail

// Texts by strcmp (byte order).
struct comparator_strcmp {
    template <typename A, typename B> static int compare(const A& a, const B& b) {
        return detail::sign_of(std::strcmp(detail::text_of(a), detail::text_of(b)));
    }
};

// Texts ignoring ASCII case.
struct comparator_stricmp_ascii {
    template <typename A, typename B> static int compare(const A& a, const B& b) {
        return detail::sign_of(strcmp_nocase_ascii(detail::text_of(a), detail::text_of(b)));
    }
};

// Texts ignoring case by lower-cased code points.
struct comparator_stricmp_utf8 {
    template <typename A, typename B> static int compare(const A& a, const B& b) {
        return detail::sign_of(stricmp_utf8(detail::text_of(a), detail::text_of(b)));
    }
};

// An ordered map from K to V; keys are compared by Comparator::compare.
template <typename K, typename V, typename Comparator = comparator_default> class map_t {
public:
    template <typename KeyArg> struct key_ref;

    // One entry: the key and its value.
    struct entry {
        template <typename KeyArg> explicit entry(const key_ref<KeyArg>& k) : m_key(k.key), m_value() {}
        entry(const entry&) = default;

        K m_key;
        V m_value;
    };

    // Sets or replaces the value of key. Throws std::bad_alloc.
    template <typename KeyArg> void set(const KeyArg& key, const V& value) { find_or_add(key) = value; }

    // The value of key, added with a default value when missing.
    template <typename KeyArg> V& find_or_add(const KeyArg& key) {
        return m_tree.add_item(key_ref<KeyArg>{key}).m_value;
    }
    template <typename KeyArg> V& operator[](const KeyArg& key) { return find_or_add(key); }

    // Copies the value of key into out; returns whether key is present.
    template <typename KeyArg> bool query(const KeyArg& key, V& out) const {
        const V* v = query_ptr(key);
        if (!v) return false;
        out = *v;
        return true;
    }
    template <typename KeyArg> const V* query_ptr(const KeyArg& key) const {
        const entry* e = m_tree.find_item_ptr(key_ref<KeyArg>{key});
        return e ? &e->m_value : nullptr;
    }
    template <typename KeyArg> V* query_ptr(const KeyArg& key) {
        entry* e = m_tree.find_item_ptr(key_ref<KeyArg>{key});
        return e ? &e->m_value : nullptr;
    }
    template <typename KeyArg> bool have_item(const KeyArg& key) const { return query_ptr(key) != nullptr; }

    // Removes key; returns whether it was present.
    template <typename KeyArg> bool remove(const KeyArg& key) {
        return m_tree.remove_item(key_ref<KeyArg>{key});
    }

    void remove_all() noexcept { m_tree.remove_all(); }
    std::size_t get_count() const noexcept { return m_tree.get_count(); }
    bool is_empty() const noexcept { return m_tree.is_empty(); }

    // Calls f (key, value) in ascending key order.
    template <typename F> void enumerate(F&& f) const {
        m_tree.enumerate([&](const entry& e) { f(e.m_key, e.m_value); });
    }
    // Calls f (key, value) with writable values.
    template <typename F> void enumerate_mutable(F&& f) {
        m_tree.enumerate_mutable([&](entry& e) { f(const_cast<const K&>(e.m_key), e.m_value); });
    }

    auto begin() const { return m_tree.begin(); }
    auto end() const { return m_tree.end(); }

    // A key being looked up or inserted; entries are made from it on insertion.
    template <typename KeyArg> struct key_ref { const KeyArg& key; };

private:
    struct entry_comparator {
        template <typename KeyArg> static int compare(const key_ref<KeyArg>& a, const entry& b) {
            return Comparator::compare(a.key, b.m_key);
        }
        static int compare(const entry& a, const entry& b) { return Comparator::compare(a.m_key, b.m_key); }
    };

    avltree_t<entry, entry_comparator> m_tree;
};

} // namespace zcl
