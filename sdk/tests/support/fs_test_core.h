// A stand-in for the core API in file-system tests: serves the factories of
// this test program's own list, in registration order, and answers
// is_main_thread as the test says. Header only, so other test programs of the
// module do not link it.
#pragma once

#include <atomic>
#include <map>
#include <vector>

#include "foundation/zcl/guid.h"
#include "platform/system/window.h"
#include "sdk/core_api.h"
#include "sdk/service.h"

namespace fs_test {

class test_core_api final : public core_api_interface {
public:
    explicit test_core_api(service_factory_base* head) {
        std::vector<service_factory_base*> all;
        for (service_factory_base* f = head; f; f = f->get_next())
            all.push_back(f);
        // The list runs from the last registered to the first; serve them in
        // registration order.
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            m_classes[(*it)->get_class_guid()].push_back(*it);
    }
    service_class_ref find_service_class(const GUID& guid) override {
        auto it = m_classes.find(guid);
        return it == m_classes.end() ? nullptr : &it->second;
    }
    bool create_service(service_ptr& out, service_class_ref cls, std::size_t n) override {
        if (!cls) return false;
        auto& list = *static_cast<const std::vector<service_factory_base*>*>(cls);
        if (n >= list.size()) return false;
        list[n]->instance_create(out);
        return true;
    }
    std::size_t count_services(service_class_ref cls) override {
        return cls ? static_cast<const std::vector<service_factory_base*>*>(cls)->size() : 0;
    }
    core_window_handle get_main_window() override { return {}; }
    bool assert_main_thread() override { return main_thread; }
    bool is_main_thread() override { return main_thread; }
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

    std::atomic<bool> main_thread{true};

private:
    std::map<GUID, std::vector<service_factory_base*>, zcl::guid_less> m_classes;
};

// Installs one core for the whole test program: the path lookup caches
// services for the life of the process, so the registry must not change
// between tests.
inline test_core_api& install() {
    static test_core_api* api = [] {
        auto* made = new test_core_api(service_factory_base::list_head());
        g_core_api = made;
        return made;
    }();
    return *api;
}

} // namespace fs_test
