/*
 * Implements the small counted value objects behind the service interfaces: text, byte blocks,
 * fixed, growable and deferred arrays, callbacks and receivers. The implementation classes are
 * private to this code; the functions at the end wrap them in service_impl_t and hand them out as
 * interface pointers. Arrays hold counted pointers, so copying an array shares its items and does
 * not duplicate them.
 */
#include "sdk/service/service_values.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "foundation/zcl/containers/sort.h"
#include "sdk/service/exceptions.h"

namespace tlyn {
namespace {

// The text is copied in and never changes, so the pointer from c_str stays good as long as the
// object lives.
class string_impl : public string {
public:
    string_impl(const char* text, std::size_t length) : m_text(text, length) {}
    const char* c_str() override { return m_text.c_str(); }

private:
    std::string m_text;
};

class mem_block_impl : public memBlock {
public:
    explicit mem_block_impl(std::vector<uint8_t>&& bytes) : m_bytes(std::move(bytes)) {}
    // May be null when the block is empty, so readers go by size.
    const void* data() override { return m_bytes.data(); }
    std::size_t size() override { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
};

class array_fixed_impl : public array {
public:
    explicit array_fixed_impl(std::vector<service_ptr>&& items) : m_items(std::move(items)) {}
    std::size_t count() override { return m_items.size(); }
    // An index past the end throws std::out_of_range. The result carries a reference of its own
    // and may outlive the array.
    service_ptr item(std::size_t index) override { return m_items.at(index); }

private:
    const std::vector<service_ptr> m_items;
};

// Storage grows by doubling and shrinks by halving while the count is below a
// quarter, so a run of single inserts or removals never reallocates twice in
// a row near one size.
std::size_t capacity_for(std::size_t current, std::size_t n) {
    std::size_t capacity = current == 0 ? 1 : current;
    while (capacity < n) {
        // One more doubling would wrap to 0, and the loop would never end.
        if (capacity > SIZE_MAX / 2) throw std::bad_alloc();
        capacity *= 2;
    }
    // From 16, three items give 8 (3 < 4, but not 3 < 2), while four items keep 16. Emptying an
    // array of 8 stops at 2, because 2 / 4 is 0 in whole numbers.
    while (capacity > 1 && n < capacity / 4)
        capacity /= 2;
    return capacity;
}

class array_mutable_impl : public arrayMutable {
public:
    std::size_t count() override { return m_items.size(); }
    service_ptr item(std::size_t index) override { return m_items.at(index); }

    // Closes the gaps in one pass and keeps the order: with items A, B, C and only bit 1 set, C
    // moves to slot 1 and the count becomes 2.
    void remove_mask(const zcl::bit_array& mask) override {
        std::size_t out = 0;
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            if (mask.get(i)) continue;
            if (out != i) m_items[out] = std::move(m_items[i]);
            ++out;
        }
        set_count(out);
    }
    void insert(const service_ptr& item, std::size_t position) override {
        // A position past the end appends.
        position = std::min(position, m_items.size());
        // Reserving first keeps growth under the rule of capacity_for; the insert then finds room
        // and does not reallocate by the vector's own policy.
        reserve_for(m_items.size() + 1);
        m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(position), item);
    }
    void insert_from(const array::ptr& source, std::size_t position) override {
        if (source.is_empty()) return;
        // Inserting into itself reads the items from a snapshot, so the moving
        // tail is never read half moved.
        std::vector<service_ptr> incoming;
        const std::size_t n = source->count();
        incoming.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            incoming.push_back(source->item(i));
        position = std::min(position, m_items.size());
        reserve_for(m_items.size() + n);
        m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(position), incoming.begin(),
                       incoming.end());
    }
    void reorder(const std::size_t* order, std::size_t count) override {
        // The swapper works on the bare data pointer and cannot check bounds, so the count has to
        // match before it starts.
        if (count != m_items.size()) tlyn_bug_check(TLYN_BugCheck_message("arrayMutable::reorder"));
        zcl::reorder_callback_impl_t<service_ptr> swapper(m_items.data());
        zcl::reorder(swapper, order, count);
    }
    void resize(std::size_t count) override { set_count(count); }
    void set_item(std::size_t index, const service_ptr& item) override {
        // A bad index is the bug check here, whereas item throws for it.
        if (index >= m_items.size()) tlyn_bug_check(TLYN_BugCheck_message("arrayMutable::set_item"));
        m_items[index] = item;
    }
    std::size_t capacity() const override { return m_capacity; }

private:
    void reserve_for(std::size_t n) {
        m_capacity = capacity_for(m_capacity, n);
        m_items.reserve(m_capacity);
    }
    // Sets size and storage together. Slots added by growing hold empty pointers.
    void set_count(std::size_t n) {
        m_capacity = capacity_for(m_capacity, n);
        m_items.resize(n);
        // The vector keeps its memory when it gets smaller, and may take more than asked when it
        // grows. Only moving the items into a fresh vector gives the excess back; the moves leave
        // the reference counts alone.
        if (m_items.capacity() > m_capacity) {
            std::vector<service_ptr> smaller;
            smaller.reserve(m_capacity);
            for (auto& item : m_items)
                smaller.push_back(std::move(item));
            m_items.swap(smaller);
        } else {
            m_items.reserve(m_capacity);
        }
    }

    std::vector<service_ptr> m_items;
    // The capacity the rule asks for, kept apart from m_items.capacity(), which the library may
    // make larger. 0 at first, afterwards a power of two.
    std::size_t m_capacity = 0;
};

// Puts off make until the first count or item call. One thread runs it while the others wait, and
// all of them then read the same m_array. make must not read this array itself, since call_once
// cannot be entered again on the same flag.
class array_deferred_impl : public array {
public:
    explicit array_deferred_impl(std::function<array::ptr()> make) : m_make(std::move(make)) {}
    std::size_t count() override { return produced()->count(); }
    service_ptr item(std::size_t index) override { return produced()->item(index); }

private:
    const array::ptr& produced() {
        std::call_once(m_once, [this] {
            // If an exception left the lambda, call_once would treat the run as not done and let
            // the next caller run make again.
            try {
                m_array = m_make();
            } catch (...) {
                // Readers on other threads wait on this; there is nobody to
                // report a half-built array to.
                std::abort();
            }
            // make may return an empty pointer; an empty array takes its place, so count and item
            // can dereference the result.
            if (m_array.is_empty()) m_array = makeArrayFixed({});
        });
        return m_array;
    }

    // Not cleared after the call, so whatever it captured lives as long as the array.
    std::function<array::ptr()> m_make;
    std::once_flag m_once;
    array::ptr m_array;
};

// Runs fn from its destructor, that is, when the last reference goes and on whichever thread drops
// it.
class callback_object_impl : public service_base {
public:
    using t_interface = callback_object_impl;
    using t_interface_parent = service_base;
    // The query code compares class_guid at every step up to service_base, so this class needs one
    // although it is handed out as a plain service_ptr.
    static constexpr GUID class_guid = {
        0x6F0E1D27, 0x0B7C, 0x4C55, {0x8D, 0x3A, 0x21, 0x5B, 0x6E, 0x90, 0x4F, 0x12}};

    explicit callback_object_impl(std::function<void()> fn) : m_fn(std::move(fn)) {}
    ~callback_object_impl() {
        try {
            if (m_fn) m_fn();
        } catch (...) {
            // Runs inside a release: the releasing code cannot take a failure.
        }
    }

private:
    std::function<void()> m_fn;
};

class obj_receiver_impl : public objReceiver {
public:
    // fn must hold a function: calling an empty one throws std::bad_function_call out of receive.
    explicit obj_receiver_impl(std::function<void(const service_ptr&)> fn) : m_fn(std::move(fn)) {}
    void receive(const service_ptr& object) override { m_fn(object); }

private:
    std::function<void(const service_ptr&)> m_fn;
};

} // namespace

string::ptr makeString(const char* text) {
    return makeString(text, text ? std::strlen(text) : 0);
}
string::ptr makeString(const char* text, std::size_t length) {
    // A null text gives an empty string, whatever length says.
    return new service_impl_t<string_impl>(text ? text : "", text ? length : 0);
}

memBlock::ptr makeMemBlock(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // A null data is fine with size 0: the range is then empty.
    std::vector<uint8_t> copy(bytes, bytes + size);
    return new service_impl_t<mem_block_impl>(std::move(copy));
}
memBlock::ptr makeMemBlock(std::vector<uint8_t>&& buffer) {
    return new service_impl_t<mem_block_impl>(std::move(buffer));
}

arrayMutable::ptr makeArrayMutable() {
    return new service_impl_t<array_mutable_impl>();
}
arrayMutable::ptr makeArrayMutableCopy(const array::ptr& source) {
    arrayMutable::ptr out = makeArrayMutable();
    // An empty source pointer inserts nothing, so the caller still gets an array, with no items.
    out->insert_from(source, 0);
    return out;
}
array::ptr makeArrayFixed(std::vector<service_ptr> items) {
    return new service_impl_t<array_fixed_impl>(std::move(items));
}
array::ptr makeArrayFixedCopy(const array::ptr& source) {
    std::vector<service_ptr> items;
    if (source.is_valid()) {
        const std::size_t n = source->count();
        items.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            items.push_back(source->item(i));
    }
    return makeArrayFixed(std::move(items));
}
array::ptr asFixedArray(const array::ptr& source) {
    arrayMutable::ptr growable;
    // Only an array that answers the query for arrayMutable is copied. Others come back as the
    // same object, a deferred one without being produced, and an empty pointer stays empty.
    if (source.service_query_t(growable)) return makeArrayFixedCopy(source);
    return source;
}
array::ptr makeArrayDeferred(std::function<array::ptr()> make) {
    return new service_impl_t<array_deferred_impl>(std::move(make));
}

service_ptr newCallbackObject(std::function<void()> fn) {
    // The count starts at zero and the returned pointer takes the first reference, so fn waits for
    // the caller to let go.
    return new service_impl_t<callback_object_impl>(std::move(fn));
}

objReceiver::ptr subscribeObjReceiver(objReceiverSource& service,
                                      std::function<void(const service_ptr&)> fn) {
    // Held here before subscribe, so a source that takes and drops a reference during the call
    // does not destroy the receiver.
    objReceiver::ptr receiver = new service_impl_t<obj_receiver_impl>(std::move(fn));
    service.subscribe(receiver);
    return receiver;
}

bool stringListEqual(const stringList* a, const stringList* b) {
    // Null equals only null; a null list and a list without entries differ.
    if (a == nullptr || b == nullptr) return a == b;
    const std::size_t n = a->count();
    if (n != b->count()) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::strcmp(a->text(i), b->text(i)) != 0) return false;
    }
    return true;
}

} // namespace tlyn
