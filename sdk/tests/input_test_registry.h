// A stand-in for the core's service registry in the SDK tests: services are
// registered as objects per class GUID, in the order given, and the module's
// core API pointer points at the registry while a scope object lives.
#pragma once

#include <map>
#include <stdexcept>
#include <vector>

#include "platform/system/main_loop.h"
#include "sdk/core_api.h"
#include "sdk/service.h"

namespace input_test {

class registry final : public core_api_interface {
public:
    registry() : m_saved(g_core_api) { g_core_api = this; }
    ~registry() { g_core_api = m_saved; }
    registry(const registry&) = delete;
    registry& operator=(const registry&) = delete;

    // Registers object as a service of the class: it answers that class's
    // query the way the core's factories hand services out.
    template <typename I> void add(const service_ptr_t<I>& object) { add(I::class_guid, object.get_ptr()); }
    void add(const GUID& cls, service_base* object) {
        service_ptr typed;
        if (!object->service_query(typed, cls)) throw std::logic_error("object does not implement the class");
        m_classes[cls].push_back(typed);
    }

    service_class_ref find_service_class(const GUID& guid) override {
        auto it = m_classes.find(guid);
        return it == m_classes.end() ? nullptr : &it->second;
    }
    bool create_service(service_ptr& out, service_class_ref cls, std::size_t n) override {
        if (!cls) return false;
        const auto& list = *static_cast<const std::vector<service_ptr>*>(cls);
        if (n >= list.size()) return false;
        out = list[n];
        return true;
    }
    std::size_t count_services(service_class_ref cls) override {
        return cls ? static_cast<const std::vector<service_ptr>*>(cls)->size() : 0;
    }
    core_window_handle get_main_window() override { return {}; }
    bool assert_main_thread() override { return true; }
    bool is_main_thread() override { return true; }
    bool is_shutting_down() override { return false; }
    const char* get_profile_path() override { return "/profile"; }
    bool is_initializing() override { return false; }
    bool is_portable_mode() override { return false; }
    bool is_quiet_mode() override { return false; }
    int get_api_version() override { return 81; }
    uint64_t reserved_12() override { return 0; }
    void reserved_13() override {}
    void reserved_14() override {}
    void reserved_15() override {}
    void reserved_16() override {}
    bool reserved_17() override { return false; }

private:
    core_api_interface* m_saved;
    std::map<GUID, std::vector<service_ptr>, zcl::guid_less> m_classes;
};

} // namespace input_test
