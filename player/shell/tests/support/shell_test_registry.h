// The program's registry as tests of the shell use it: the core API object
// answering from the class index built over this test program's factories.
#pragma once

#include "player/core/services/core_api_impl.h"
#include "player/core/services/service_registry.h"
#include "sdk/service/service.h"

namespace shell_test {

// Builds the index with a fixed seed, so every test of a program sees the
// same registry order, and points the module at the core API object.
class registry_scope {
public:
    registry_scope() : m_saved(g_core_api) {
        service_class_index::program().build(service_factory_base::list_head(), 1);
        g_core_api = &core_api_impl::program();
    }
    ~registry_scope() {
        g_core_api = m_saved;
        service_class_index::program().clear();
    }
    registry_scope(const registry_scope&) = delete;
    registry_scope& operator=(const registry_scope&) = delete;

private:
    core_api_interface* m_saved;
};

constexpr GUID guid_of(uint32_t n) {
    return GUID{n, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
}

} // namespace shell_test
