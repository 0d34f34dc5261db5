// Reference-counted interfaces in the shape window code expects of them
// (QueryInterface, AddRef, Release and HRESULT results), without COM: the
// objects live in this process and interface identifiers only tell the
// interfaces of one object apart.
#pragma once

#include <atomic>
#include <cstring>
#include <utility>

#include "platform/ui/core/types.h"

namespace ui {

// Interface identifier: one 32-bit, two 16-bit words and eight bytes.
struct IID {
    DWORD Data1 = 0;
    WORD Data2 = 0;
    WORD Data3 = 0;
    BYTE Data4[8] = {};
};
using REFIID = const IID&;
inline bool operator==(REFIID a, REFIID b) {
    return std::memcmp(&a, &b, sizeof(IID)) == 0;
}

class IUnknown {
public:
    // Puts the interface asked for, with a reference added, into *out; null
    // out gives E_POINTER, an interface the object lacks E_NOINTERFACE with
    // *out null.
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    // Both return the new count; the object frees itself when it reaches 0.
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

inline constexpr IID IID_IUnknown{0x7a6d0000, 0x0001, 0x4c00, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};

// An atomic reference count that frees the object at zero, for classes that
// implement one or more interfaces: `class x : public ref_counted<x, IDataObject>`.
// QueryInterface stays the class's own.
template <typename Self, typename... Interfaces> class ref_counted : public Interfaces... {
public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete static_cast<Self*>(this);
        return left;
    }

protected:
    ref_counted() = default;
    virtual ~ref_counted() = default;

private:
    std::atomic<ULONG> refs_{1}; // the creator's reference
};

// Holds one reference to an interface. attach() takes over a reference the
// caller already owns (what functions with an out-pointer hand back).
template <typename T> class com_ptr {
public:
    com_ptr() = default;
    com_ptr(std::nullptr_t) {}
    // Adds a reference of its own.
    explicit com_ptr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    com_ptr(const com_ptr& o) : com_ptr(o.p_) {}
    com_ptr(com_ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    com_ptr& operator=(com_ptr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~com_ptr() { reset(); }

    static com_ptr attach(T* p) {
        com_ptr r;
        r.p_ = p;
        return r;
    }
    // Gives up the reference without releasing it.
    T* detach() { return std::exchange(p_, nullptr); }
    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    // Releases what it holds and gives the address to fill with a new reference.
    T** put() {
        reset();
        return &p_;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

} // namespace ui
