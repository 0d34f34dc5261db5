// Plain values that services hand each other as counted service objects, so
// that they can cross module boundaries: an immutable text, an immutable byte
// block, arrays of service objects (fixed, growable and built on first use),
// and an object that runs a function when its last reference goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/containers/list.h"
#include "sdk/service/service.h"

namespace tlyn {

// An immutable UTF-8 text. Shareable between threads.
class string : public service_base {
    TAM_SERVICE_INTERFACE(string, service_base,
                          {0xB3572DE3, 0xDC77, 0x4494, {0xA3, 0x90, 0xB1, 0xFF, 0xD9, 0x17, 0x38, 0x77}})
public:
    using ptr = service_ptr_t<string>;
    // Position 3. NUL-terminated; valid while the object lives.
    virtual const char* c_str() = 0;
};

// An immutable byte block. Shareable between threads.
class memBlock : public service_base {
    TAM_SERVICE_INTERFACE(memBlock, service_base,
                          {0x9DDCE05C, 0xAA3F, 0x4565, {0xB3, 0x3A, 0xBD, 0x6A, 0xDC, 0xDD, 0x90, 0x37}})
public:
    using ptr = service_ptr_t<memBlock>;
    // Position 3.
    virtual const void* data() = 0;
    // Position 4. Bytes.
    virtual std::size_t size() = 0;
};

// An array of service objects; also a read-only zcl list of them. Fixed
// arrays are shareable between threads; growable ones belong to one owner.
class array : public service_base, public zcl::list_base_const_t<service_ptr> {
    TAM_SERVICE_INTERFACE(array, service_base,
                          {0x3F2C5273, 0x6CEA, 0x427D, {0x8C, 0x74, 0x34, 0x79, 0xC7, 0x22, 0x6A, 0x01}})
public:
    using ptr = service_ptr_t<array>;
    // Position 3.
    virtual std::size_t count() = 0;
    // Position 4. The item at index, with a new reference; index below count.
    virtual service_ptr item(std::size_t index) = 0;

    std::size_t get_count() const override { return const_cast<array*>(this)->count(); }
    void get_item(service_ptr& out, std::size_t index) const override {
        out = const_cast<array*>(this)->item(index);
    }
    // The item asked for interface T; the fatal check "forced cast failure"
    // when it does not implement it.
    template <typename T> service_ptr_t<T> item_t(std::size_t index) {
        service_ptr_t<T> out;
        service_query_forced(out, item(index));
        return out;
    }
};

// The growable array. One owner changes it; no lock.
class arrayMutable : public array {
    TAM_SERVICE_INTERFACE(arrayMutable, array,
                          {0x142709D1, 0x9CEF, 0x42C4, {0xB5, 0x63, 0xBC, 0x3A, 0xEE, 0x08, 0xDC, 0xE3}})
public:
    using ptr = service_ptr_t<arrayMutable>;
    // Position 5. Removes the items whose bit is set, keeping the order.
    virtual void remove_mask(const zcl::bit_array& mask) = 0;
    // Position 6. Inserts at position (clamped to the count).
    virtual void insert(const service_ptr& item, std::size_t position) = 0;
    // Position 7. Inserts every item of source at position (clamped); source
    // may be this array.
    virtual void insert_from(const array::ptr& source, std::size_t position) = 0;
    // Position 8. Item i becomes the one at order[i]; count must equal the
    // array's count (the fatal check otherwise).
    virtual void reorder(const std::size_t* order, std::size_t count) = 0;
    // Position 9. New positions are empty.
    virtual void resize(std::size_t count) = 0;
    // Position 10. index below the count (the fatal check otherwise).
    virtual void set_item(std::size_t index, const service_ptr& item) = 0;

    void add(const service_ptr& item) { insert(item, SIZE_MAX); }
    // The storage capacity; a power of two (or 0) that follows the count.
    virtual std::size_t capacity() const = 0;
};

// Receives objects from a service it subscribed to.
class objReceiver : public service_base {
    TAM_SERVICE_INTERFACE(objReceiver, service_base,
                          {0x1B3C49A6, 0x5E7B, 0x4D2C, {0x9A, 0x1F, 0x6C, 0x2B, 0x44, 0x8E, 0x10, 0x3D}})
public:
    using ptr = service_ptr_t<objReceiver>;
    // Position 3.
    virtual void receive(const service_ptr& object) = 0;
};

// Copies text. Throws std::bad_alloc.
string::ptr makeString(const char* text);
string::ptr makeString(const char* text, std::size_t length);
// Copies size bytes.
memBlock::ptr makeMemBlock(const void* data, std::size_t size);
// Takes over the buffer without copying.
memBlock::ptr makeMemBlock(std::vector<uint8_t>&& buffer);

arrayMutable::ptr makeArrayMutable();
// A growable copy; every item gets a new reference.
arrayMutable::ptr makeArrayMutableCopy(const array::ptr& source);
// A fixed copy of exactly count items.
array::ptr makeArrayFixedCopy(const array::ptr& source);
// A fixed array of the given items.
array::ptr makeArrayFixed(std::vector<service_ptr> items);
// A growable array becomes a fixed copy; anything else is returned as it is,
// so that what is stored or handed out cannot change behind the taker's back.
array::ptr asFixedArray(const array::ptr& source);
// Runs make on the first count or item call (once; concurrent callers wait)
// and forwards to what it returned.
array::ptr makeArrayDeferred(std::function<array::ptr()> make);

// An object that calls fn once when its last reference goes. An exception from
// fn, or an empty fn, is swallowed: the releasing code cannot handle it.
service_ptr newCallbackObject(std::function<void()> fn);

// Wraps fn in a receiver and hands it to the service's subscription
// (position 3 of the service, taking one objReceiver). Returns the receiver.
class objReceiverSource : public service_base {
public:
    // Position 3.
    virtual void subscribe(const objReceiver::ptr& receiver) = 0;
};
objReceiver::ptr subscribeObjReceiver(objReceiverSource& service, std::function<void(const service_ptr&)> fn);

// A list of texts (count, text by index), as string lists cross modules.
class stringList {
public:
    virtual std::size_t count() const = 0;
    virtual const char* text(std::size_t index) const = 0;

protected:
    ~stringList() = default;
};
// Both null: equal; one null: unequal; else the same count and texts byte for
// byte.
bool stringListEqual(const stringList* a, const stringList* b);

} // namespace tlyn
