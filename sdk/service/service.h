// Services: reference-counted objects implementing interfaces named by class
// GUIDs, announced by factories while the module loads and found through the
// core API object.
//
// Modules are compiled apart and call each other through the positions of
// virtual operations, so every interface keeps its operations in declaration
// order and adds new ones only in derived interfaces with GUIDs of their own.
// For the same reason no interface declares a virtual destructor: it would
// take vtable positions ahead of release, add_ref and service_query.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "foundation/zcl/guid.h"

// Globals that every module (the program and each plug-in) keeps a copy of
// for itself, even when the symbols could otherwise be shared at load time.
// The sanitizer builds define it empty: there a test program and the shared
// copies of its libraries are one module between them.
#ifndef TAM_MODULE_LOCAL
#define TAM_MODULE_LOCAL __attribute__((visibility("hidden")))
#endif

class service_base;
template <typename T> class service_ptr_t;
using service_ptr = service_ptr_t<service_base>;

// The root of every interface. Thread-safe counting; what else is safe to call
// from which thread is for each interface to say.
class service_base {
public:
    // Marks the end of an interface chain: service_base has no class GUID.
    using t_interface = service_base;

    // Position 0. Drops a reference and returns the count after the drop; the
    // object destroys itself when that is zero.
    virtual int release() noexcept = 0;
    // Position 1. Adds a reference and returns the new count.
    virtual int add_ref() noexcept = 0;
    // Position 2. When the object implements the class named by guid (its own
    // or one it derives from), stores a new reference to itself in out,
    // releasing what out held, and returns true. Otherwise returns false and
    // leaves out alone.
    virtual bool service_query(service_ptr& out, const GUID& guid) = 0;

    // Typed form of service_query for interface T (its class GUID).
    template <typename T> bool service_query_t(service_ptr_t<T>& out);

protected:
    service_base() = default;
    service_base(const service_base&) = default;
    service_base& operator=(const service_base&) = default;
    // Objects are destroyed by their implementation wrapper, never through an
    // interface pointer.
    ~service_base() = default;
};

// Declares the class GUID and the parent of an interface. Written at the top
// of every interface class body.
#define TAM_SERVICE_INTERFACE(THIS, PARENT, ...)                                                             \
public:                                                                                                      \
    using t_interface = THIS;                                                                                \
    using t_interface_parent = PARENT;                                                                       \
    static constexpr GUID class_guid = __VA_ARGS__;                                                          \
                                                                                                             \
private:

// The owning pointer to a service: one pointer. Copying adds a reference,
// assigning takes the new object before releasing the old one, destruction
// releases. Not synchronised: one pointer object belongs to one thread at a
// time (the object it points to may be shared).
template <typename T> class service_ptr_t {
public:
    service_ptr_t() noexcept = default;
    service_ptr_t(std::nullptr_t) noexcept {}
    service_ptr_t(T* p) noexcept : m_ptr(p) {
        if (m_ptr) m_ptr->add_ref();
    }
    service_ptr_t(const service_ptr_t& other) noexcept : service_ptr_t(other.m_ptr) {}
    service_ptr_t(service_ptr_t&& other) noexcept : m_ptr(other.detach()) {}
    template <typename U>
    requires std::is_convertible_v<U*, T*> service_ptr_t(const service_ptr_t<U>& other)
    noexcept : service_ptr_t(other.get_ptr()) {}
    template <typename U>
    requires std::is_convertible_v<U*, T*> service_ptr_t(service_ptr_t<U>&& other)
    noexcept : m_ptr(other.detach()) {}
    ~service_ptr_t() { release(); }

    service_ptr_t& operator=(const service_ptr_t& other) noexcept { return *this = other.m_ptr; }
    service_ptr_t& operator=(service_ptr_t&& other) noexcept {
        if (this != &other) attach(other.detach());
        return *this;
    }
    template <typename U>
    requires std::is_convertible_v<U*, T*> service_ptr_t& operator=(const service_ptr_t<U>& other) noexcept {
        return *this = static_cast<T*>(other.get_ptr());
    }
    service_ptr_t& operator=(T* p) noexcept {
        if (p) p->add_ref();
        attach(p);
        return *this;
    }
    service_ptr_t& operator=(std::nullptr_t) noexcept {
        release();
        return *this;
    }

    // Drops the reference held, if any.
    void release() noexcept {
        T* old = m_ptr;
        m_ptr = nullptr;
        if (old) old->release();
    }
    // Takes over a reference that the caller already owns.
    void attach(T* p) noexcept {
        T* old = m_ptr;
        m_ptr = p;
        if (old) old->release();
    }
    // Gives up the reference without releasing it.
    T* detach() noexcept {
        T* p = m_ptr;
        m_ptr = nullptr;
        return p;
    }

    T* get_ptr() const noexcept { return m_ptr; }
    T* operator->() const noexcept { return m_ptr; }
    T& operator*() const noexcept { return *m_ptr; }
    bool is_valid() const noexcept { return m_ptr != nullptr; }
    bool is_empty() const noexcept { return m_ptr == nullptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }

    // Asks the object for interface U; false (out untouched) when it does not
    // implement it or this pointer is empty.
    template <typename U> bool service_query_t(service_ptr_t<U>& out) const {
        return m_ptr && m_ptr->template service_query_t<U>(out);
    }

    friend bool operator==(const service_ptr_t& a, const service_ptr_t& b) noexcept {
        return a.m_ptr == b.m_ptr;
    }

private:
    T* m_ptr = nullptr;
};

template <typename T> bool service_base::service_query_t(service_ptr_t<T>& out) {
    service_ptr found;
    if (!service_query(found, T::class_guid)) return false;
    // The object stored the service_base that belongs to T's own chain, so
    // the downcast lands on the right subobject even for objects that
    // implement several unrelated interfaces.
    out.attach(static_cast<T*>(found.detach()));
    return true;
}

// Lists the interfaces of an implementation that answers several unrelated
// chains: `using t_service_interfaces = service_interface_list<A, B>;`
template <typename... I> struct service_interface_list {};

namespace service_detail {

template <typename I> bool query_chain(I* self, service_ptr& out, const GUID& guid) {
    if constexpr (std::is_same_v<I, service_base>) {
        return false;
    } else {
        if (guid == I::class_guid) {
            out = static_cast<service_base*>(self);
            return true;
        }
        return query_chain<typename I::t_interface_parent>(self, out, guid);
    }
}

template <typename X, typename = void> struct interfaces_of {
    using type = service_interface_list<typename X::t_interface>;
};
template <typename X> struct interfaces_of<X, std::void_t<typename X::t_service_interfaces>> {
    using type = typename X::t_service_interfaces;
};

template <typename X, typename... I>
bool query_list(X* self, service_ptr& out, const GUID& guid, service_interface_list<I...>) {
    return (query_chain<I>(static_cast<I*>(self), out, guid) || ...);
}

} // namespace service_detail

// service_query for an implementation X: its interface's class GUID, then
// every base interface's, for each chain X implements.
template <typename X> bool implement_service_query(X* self, service_ptr& out, const GUID& guid) {
    return service_detail::query_list(self, out, guid, typename service_detail::interfaces_of<X>::type{});
}

// Makes X instantiable as a counted object: the count starts at zero and the
// object deletes itself when a release brings it back to zero.
template <typename X> class service_impl_t final : public X {
public:
    template <typename... A> explicit service_impl_t(A&&... args) : X(std::forward<A>(args)...) {}

    int add_ref() noexcept override { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    int release() noexcept override {
        const int now = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (now == 0) delete this;
        return now;
    }
    bool service_query(service_ptr& out, const GUID& guid) override {
        return implement_service_query<X>(this, out, guid);
    }

private:
    std::atomic<int> m_count{0};
};

namespace service_impl_helper {
// Takes a reference and posts its release, so the object's last release (and
// its destruction) happen on the main thread. Any thread.
void release_object_delayed(service_ptr object);
// Whether an object whose count reached zero may be destroyed on the calling
// thread by service_impl_main_thread_t: on the main thread, and on any thread
// while no main thread is known yet.
bool may_destroy_here() noexcept;
} // namespace service_impl_helper

namespace service_detail {
template <typename I, typename... More> I* first_interface(void*, service_interface_list<I, More...>);
template <typename X>
using first_interface_t =
    std::remove_pointer_t<decltype(first_interface(nullptr, typename interfaces_of<X>::type{}))>;
} // namespace service_detail

// service_impl_t for objects that must be destroyed on the main thread (they
// unregister from main-thread services, or own windows). A last release on
// another thread takes the reference back and hands the final release to the
// main-thread queue; on the main thread the object is destroyed at once.
template <typename X> class service_impl_main_thread_t final : public X {
public:
    template <typename... A> explicit service_impl_main_thread_t(A&&... args) : X(std::forward<A>(args)...) {}

    int add_ref() noexcept override { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    int release() noexcept override {
        const int now = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (now != 0) return now;
        if (service_impl_helper::may_destroy_here()) {
            delete this;
        } else {
            // Nobody else holds the object at zero, so reviving it is safe;
            // the queued release brings it back to zero on the main thread.
            using first = service_detail::first_interface_t<X>;
            service_impl_helper::release_object_delayed(
                service_ptr(static_cast<service_base*>(static_cast<first*>(this))));
        }
        return now;
    }
    bool service_query(service_ptr& out, const GUID& guid) override {
        return implement_service_query<X>(this, out, guid);
    }

private:
    std::atomic<int> m_count{0};
};

// Makes X a service that lives as long as the module (a global, or the object
// inside a single-instance factory): counting does nothing.
template <typename X> class service_impl_single_t final : public X {
public:
    template <typename... A> explicit service_impl_single_t(A&&... args) : X(std::forward<A>(args)...) {}

    int add_ref() noexcept override { return 1; }
    int release() noexcept override { return 1; }
    bool service_query(service_ptr& out, const GUID& guid) override {
        return implement_service_query<X>(this, out, guid);
    }
};

// One registration record per service implementation. Factories are globals
// of the module that link themselves at the head of the module's list during
// static initialisation (so the list runs from the last constructed to the
// first) and live until the process ends.
class service_factory_base {
public:
    // Position 0. Stores a reference to a service of the factory's class in out.
    virtual void instance_create(service_ptr& out) = 0;

    const GUID& get_class_guid() const noexcept { return *m_class; }
    service_factory_base* get_next() const noexcept { return m_next; }
    // The component loader joins the lists of loaded modules behind the core's
    // own list through this link.
    void set_next(service_factory_base* next) noexcept { m_next = next; }

    // The head of this module's own factory list.
    static service_factory_base* list_head() noexcept;

protected:
    // Links the factory at the head of this module's list.
    explicit service_factory_base(const GUID& class_guid) noexcept;
    // Links the factory at the head of the given list, for lists kept apart
    // from the module's own.
    service_factory_base(const GUID& class_guid, service_factory_base*& list) noexcept;
    ~service_factory_base() = default;

private:
    service_factory_base* m_next;
    const GUID* m_class;
};

// Selects the factory constructors that link into a list kept apart from the
// module's own.
struct service_factory_in_list {
    service_factory_base*& list;
};

// Ends the process through the fatal check with "forced cast failure".
[[noreturn]] void service_forced_cast_failure();

// A factory whose one object lies inside the factory record. Every create
// hands out that same object, through its own query for the factory's class;
// an object that refuses is the fatal check "forced cast failure".
template <typename T, typename I = typename T::t_interface>
class service_factory_single_t : public service_factory_base {
public:
    template <typename... A>
    explicit service_factory_single_t(A&&... args)
        : service_factory_base(I::class_guid), m_object(std::forward<A>(args)...) {}
    template <typename... A>
    explicit service_factory_single_t(service_factory_in_list in, A&&... args)
        : service_factory_base(I::class_guid, in.list), m_object(std::forward<A>(args)...) {}

    void instance_create(service_ptr& out) override {
        if (!m_object.service_query(out, get_class_guid())) service_forced_cast_failure();
    }
    T& get_static_instance() noexcept { return m_object; }

private:
    service_impl_single_t<T> m_object;
};

// A single-instance factory whose object is a separate static object of the
// module (one whose counting does nothing).
template <typename I> class service_factory_single_ref_t : public service_factory_base {
public:
    explicit service_factory_single_ref_t(service_base& object)
        : service_factory_base(I::class_guid), m_object(object) {}
    service_factory_single_ref_t(service_factory_in_list in, service_base& object)
        : service_factory_base(I::class_guid, in.list), m_object(object) {}

    void instance_create(service_ptr& out) override {
        if (!m_object.service_query(out, get_class_guid())) service_forced_cast_failure();
    }

private:
    service_base& m_object;
};

// A factory that makes a new counted object on every create.
template <typename T, typename I = typename T::t_interface>
class service_factory_t : public service_factory_base {
public:
    service_factory_t() noexcept : service_factory_base(I::class_guid) {}
    explicit service_factory_t(service_factory_in_list in) noexcept
        : service_factory_base(I::class_guid, in.list) {}

    void instance_create(service_ptr& out) override {
        service_ptr_t<I> object = static_cast<I*>(new service_impl_t<T>());
        out = object;
    }
};

class core_api_interface;

// This module's factory list, core API pointer and services-available flag.
// The core sets g_core_api before any code of the module touches a service,
// and sets services_available once it has initialised the module's services
// (clearing it again when it shuts them down).
extern TAM_MODULE_LOCAL service_factory_base* g_service_factory_list;
extern TAM_MODULE_LOCAL core_api_interface* g_core_api;
extern TAM_MODULE_LOCAL std::atomic<bool> services_available;

// Registry access. Every lookup asks the core again; callers that use a
// service often keep their pointer. Callable from any thread once the core
// has built its class index.

// The one service of the class. Throws exception_service_not_found when none
// exists, exception_service_duplicated when several do.
void std_api_get(service_ptr& out, const GUID& guid);
// True with the service in out when exactly one exists; false, out untouched,
// when none or several do. Never throws.
bool std_api_try_get(service_ptr& out, const GUID& guid) noexcept;
// The one service of the class; the fatal check when there is not exactly one.
void std_api_get_checked(service_ptr& out, const GUID& guid);

template <typename T> service_ptr_t<T> std_api_get() {
    service_ptr found;
    std_api_get(found, T::class_guid);
    return service_ptr_t<T>(static_cast<T*>(found.get_ptr()));
}
template <typename T> bool std_api_try_get(service_ptr_t<T>& out) noexcept {
    service_ptr found;
    if (!std_api_try_get(found, T::class_guid)) return false;
    out = static_cast<T*>(found.get_ptr());
    return true;
}
// The `::get()` accessor of single-service interfaces.
template <typename T> service_ptr_t<T> service_get_checked() {
    service_ptr found;
    std_api_get_checked(found, T::class_guid);
    return service_ptr_t<T>(static_cast<T*>(found.get_ptr()));
}

// Asks object for interface T. An empty object gives an empty out; an object
// that does not implement T is the fatal check "forced cast failure".
template <typename T, typename U>
void service_query_forced(service_ptr_t<T>& out, const service_ptr_t<U>& object) {
    if (object.is_empty()) {
        out.release();
        return;
    }
    if (!object->template service_query_t<T>(out)) service_forced_cast_failure();
}

// Walks every service of a class in the registry's order for this run. A
// service that the registry counted but cannot create is the fatal check.
class service_class_enum {
public:
    explicit service_class_enum(const GUID& guid);
    std::size_t count() const noexcept { return m_count; }
    // The next service, or false after the last one.
    bool next(service_ptr& out);

private:
    const void* m_class;
    std::size_t m_count;
    std::size_t m_index = 0;
};

template <typename T> class service_enum_t {
public:
    service_enum_t() : m_enum(T::class_guid) {}
    std::size_t count() const noexcept { return m_enum.count(); }
    bool next(service_ptr_t<T>& out) {
        service_ptr found;
        if (!m_enum.next(found)) return false;
        out = static_cast<T*>(found.get_ptr());
        return true;
    }

private:
    service_class_enum m_enum;
};

// Services asked before quitting whether the program may quit now.
class quit_check : public service_base {
    TAM_SERVICE_INTERFACE(quit_check, service_base,
                          {0x13F9CB11, 0x0EAE, 0x4417, {0xAF, 0x0C, 0x88, 0x94, 0xDE, 0xB6, 0x5E, 0x8B}})
public:
    // Position 3. Main thread.
    virtual bool may_quit() = 0;

    // False at the first service that refuses; true when all agree or none
    // exist. Main thread.
    static bool g_can_quit();
};

// The optional service that dialogs ask for an object to decorate themselves
// with (the dark-mode hooks of the user interface). At most one exists; there
// may be none.
class optional_object_service : public service_base {
    TAM_SERVICE_INTERFACE(optional_object_service, service_base,
                          {0xE34839B0, 0xD899, 0x43C5, {0x94, 0x71, 0x14, 0xFF, 0x48, 0x1D, 0x5E, 0xE8}})
public:
    // Position 3. The hooks object of dialogs that drive the hooks
    // themselves; may be empty. Main thread.
    virtual service_ptr create_hooks() = 0;
    // Position 4. The object of the common dialog set-up; may be empty. Main
    // thread.
    virtual service_ptr create_object() = 0;
};

// The object of the one optional_object_service; empty while this module's
// services are not available, and when there is no such service or more than
// one. Throws what the service's create_object throws. Main thread.
void optional_service_object(service_ptr& out);

namespace zcl {
template <typename T> class list_base_const_t;
}

// Item n of a list of service pointers, as a new counted pointer in out.
template <typename T>
void service_list_get_item(service_ptr_t<T>& out, const zcl::list_base_const_t<service_ptr_t<T>>& list,
                           std::size_t n) {
    list.get_item(out, n);
}

// Both lists hold the same objects in the same order.
template <typename List> bool service_lists_equal(const List& a, const List& b) {
    std::size_t count;
    if constexpr (requires { a.get_count(); }) {
        count = a.get_count();
        if (b.get_count() != count) return false;
    } else {
        count = a.size();
        if (b.size() != count) return false;
    }
    for (std::size_t i = 0; i < count; ++i)
        if (a[i].get_ptr() != b[i].get_ptr()) return false;
    return true;
}
