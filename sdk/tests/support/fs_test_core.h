// The core of the file-system tests: one test core for the whole test
// program, serving every factory the program links. Header only, so other
// test programs of the module do not link it.
#pragma once

#include "sdk/service/service.h"
#include "sdk/testing/test_core_api.h"

namespace fs_test {

using test_core_api = tam_testing::test_core_api;

// Installs the program's core on first use; tests that need other services
// install a registry of their own for their duration.
inline test_core_api& install() {
    static test_core_api* api = [] {
        auto* made = new test_core_api(service_factory_base::list_head());
        g_core_api = made;
        return made;
    }();
    return *api;
}

} // namespace fs_test
