// The graph's object model: reference-counted objects that answer for their
// interfaces by identifier (QueryInterface, AddRef, Release), without a
// system object broker. Every object lives in this process; an interface
// identifier only tells the interfaces of one object apart.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "foundation/zcl/guid.h"
#include "plugins/video/input/graph/hresult.h"

namespace graph {

using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using ULONG = uint32_t;

// Every interface declares its identifier as `static constexpr IID iid`.
class IUnknown {
public:
    static constexpr IID iid{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    // Puts the interface asked for, with a reference added, into *out. Null
    // out gives E_POINTER; an interface the object lacks E_NOINTERFACE with
    // *out null. Any thread.
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    // Both return the new count; the object frees itself when it reaches 0.
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

// Holds one reference to an interface. Attach() takes over a reference the
// caller already owns (what functions with an out-pointer hand back).
template <typename T> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Adds a reference of its own.
    explicit ComPtr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <typename U> ComPtr(const ComPtr<U>& o) : ComPtr(static_cast<T*>(o.Get())) {}
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComPtr() { Reset(); }

    static ComPtr Attach(T* p) {
        ComPtr r;
        r.p_ = p;
        return r;
    }
    // Gives up the reference without releasing it.
    T* Detach() { return std::exchange(p_, nullptr); }
    void Reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    // Releases what it holds and gives the address to fill with a new reference.
    T** Put() {
        Reset();
        return &p_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const ComPtr& o) const { return p_ == o.p_; }

    // Queries the held object for interface U; empty when it lacks U.
    template <typename U> ComPtr<U> As() const {
        ComPtr<U> r;
        if (p_) p_->QueryInterface(U::iid, r.PutVoid());
        return r;
    }

private:
    T* p_ = nullptr;
};

// Queries any object for interface U; empty for null or when it lacks U.
template <typename U, typename T> ComPtr<U> Query(T* object) {
    ComPtr<U> r;
    if (object) object->QueryInterface(U::iid, r.PutVoid());
    return r;
}

// The interface pointer of p for id, walking p's interface bases (an
// interface that extends another names it as `using Base = ...`); null when
// neither matches.
template <typename I> void* MatchInterface(I* p, REFIID id) {
    if (id == I::iid) return p;
    if constexpr (requires { typename I::Base; }) {
        return MatchInterface(static_cast<typename I::Base*>(p), id);
    } else {
        return nullptr;
    }
}

// Same object test: both answer the same IUnknown.
bool IsSameObject(IUnknown* a, IUnknown* b);

// An atomic reference count that frees the object at zero, for classes that
// implement one or more interfaces:
//   class X : public RefCounted<X, IPin, IMemInputPin> { ... };
// QueryInterface answers IUnknown and each listed interface with the
// interfaces it extends; a class with more to answer overrides
// QueryInterface and falls back to RefCounted::QueryInterface.
template <typename Self, typename... Interfaces> class RefCounted : public Interfaces... {
public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete static_cast<Self*>(this);
        return left;
    }
    HRESULT QueryInterface(REFIID id, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (id == IUnknown::iid) {
            *out = static_cast<IUnknown*>(static_cast<First*>(this));
        } else {
            (void)((*out = MatchInterface(static_cast<Interfaces*>(this), id)) || ...);
        }
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;

private:
    template <typename F, typename...> struct FirstOf {
        using type = F;
    };
    using First = typename FirstOf<Interfaces...>::type;
    std::atomic<ULONG> refs_{1}; // the creator's reference
};

// Makes an object of a RefCounted class; the ComPtr takes over the creator's
// reference.
template <typename T, typename... Args> ComPtr<T> MakeObject(Args&&... args) {
    return ComPtr<T>::Attach(new T(std::forward<Args>(args)...));
}

} // namespace graph
