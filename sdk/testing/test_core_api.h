// A stand-in for the core in tests: a service registry the test fills, per
// class GUID in the order given, with factories (each lookup creates through
// the factory) or with objects (each lookup hands out the same object), and
// the program facts as settings the test may change. Header only, so a test
// program links it only when it includes it.
#pragma once

#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/zcl/guid.h"
#include "platform/system/main_loop.h"
#include "sdk/service/core_api.h"
#include "sdk/service/service.h"

namespace tam_testing {

// Registration and the settings belong to the test thread: change them only
// while no other thread asks. The atomic settings are the exception; a test
// may flip them while other threads read.
class test_core_api : public core_api_interface {
public:
    test_core_api() = default;
    // Serves every factory of the list.
    explicit test_core_api(service_factory_base* head) { add_factories(head); }
    virtual ~test_core_api() = default;
    test_core_api(const test_core_api&) = delete;
    test_core_api& operator=(const test_core_api&) = delete;

    // Serves the factories of a list in the order they were registered: the
    // list runs from the last registered to the first.
    void add_factories(service_factory_base* head) {
        std::vector<service_factory_base*> all;
        for (service_factory_base* f = head; f; f = f->get_next())
            all.push_back(f);
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            add_factory(*it);
    }
    void add_factory(service_factory_base* factory) {
        m_classes[factory->get_class_guid()].push_back({factory, {}});
    }

    // Registers object as a service of the class, the way a factory of a
    // single instance would hand it out. Throws std::logic_error when the
    // object does not implement the class.
    template <typename I> void add(const service_ptr_t<I>& object) { add(I::class_guid, object.get_ptr()); }
    void add(const GUID& cls, service_base* object) {
        service_ptr typed;
        if (!object->service_query(typed, cls)) throw std::logic_error("object does not implement the class");
        m_classes[cls].push_back({nullptr, typed});
    }

    // Drops every service of the class; the class stays known, with none.
    void clear_class(const GUID& cls) { m_classes[cls].clear(); }
    // Drops every class.
    void clear() { m_classes.clear(); }

    // From now on only the calling thread is the main thread; until then
    // main_thread is the answer on every thread.
    void pin_main_thread() { m_main_thread = std::this_thread::get_id(); }

    // The answers of is_main_thread and assert_main_thread while no thread is
    // pinned.
    std::atomic<bool> main_thread{true};
    // create_service fails for every class, as when a factory cannot make its
    // service.
    std::atomic<bool> refuse_create{false};
    std::atomic<bool> shutting_down{false};
    std::atomic<bool> initializing{false};
    std::atomic<bool> portable_mode{false};
    std::atomic<bool> quiet_mode{false};
    std::string profile_path = "/profile";
    // What get_main_window answers; no window unless a test sets one.
    core_window_handle main_window{};

    service_class_ref find_service_class(const GUID& guid) override {
        auto it = m_classes.find(guid);
        return it == m_classes.end() ? nullptr : &it->second;
    }
    bool create_service(service_ptr& out, service_class_ref cls, std::size_t n) override {
        if (!cls || refuse_create) return false;
        const auto& list = *static_cast<const std::vector<entry>*>(cls);
        if (n >= list.size()) return false;
        if (list[n].factory)
            list[n].factory->instance_create(out);
        else
            out = list[n].object;
        return true;
    }
    std::size_t count_services(service_class_ref cls) override {
        return cls ? static_cast<const std::vector<entry>*>(cls)->size() : 0;
    }
    core_window_handle get_main_window() override { return main_window; }
    bool assert_main_thread() override { return is_main_thread(); }
    bool is_main_thread() override {
        const std::thread::id pinned = m_main_thread;
        return pinned == std::thread::id{} ? main_thread.load() : pinned == std::this_thread::get_id();
    }
    bool is_shutting_down() override { return shutting_down; }
    const char* get_profile_path() override { return profile_path.c_str(); }
    bool is_initializing() override { return initializing; }
    bool is_portable_mode() override { return portable_mode; }
    bool is_quiet_mode() override { return quiet_mode; }
    int get_api_version() override { return core_api_version; }
    uint64_t reserved_12() override { return 0; }
    void reserved_13() override {}
    void reserved_14() override {}
    void reserved_15() override {}
    void reserved_16() override {}
    bool reserved_17() override { return false; }

private:
    // One service: a factory, or when that is null, the object itself.
    struct entry {
        service_factory_base* factory;
        service_ptr object;
    };

    // An empty id: no thread pinned.
    std::atomic<std::thread::id> m_main_thread{};
    std::map<GUID, std::vector<entry>, zcl::guid_less> m_classes;
};

// Points the module's g_core_api at a core while it lives, then back at the
// one before. Scopes nest; end them in the reverse order.
class core_api_scope {
public:
    explicit core_api_scope(core_api_interface& api) : m_saved(g_core_api) { g_core_api = &api; }
    ~core_api_scope() { g_core_api = m_saved; }
    core_api_scope(const core_api_scope&) = delete;
    core_api_scope& operator=(const core_api_scope&) = delete;

private:
    core_api_interface* m_saved;
};

// A test core that is the module's core while it lives.
class scoped_test_core_api final : public test_core_api {
public:
    using test_core_api::test_core_api;

private:
    core_api_scope m_scope{*this};
};

} // namespace tam_testing
