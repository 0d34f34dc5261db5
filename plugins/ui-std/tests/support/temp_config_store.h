// A configuration store on a temporary folder for the module's tests,
// registered in the test's core and opened again from its files as a
// restart does. Header only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <stdlib.h>

#include "player/core/config/config_store.h"
#include "sdk/testing/test_core_api.h"

namespace ui_std_test {

class temp_config_store {
public:
    explicit temp_config_store(tam_testing::test_core_api& core) : m_core(core) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tam-uistd-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        reopen();
    }
    ~temp_config_store() {
        store.release();
        std::filesystem::remove_all(folder);
    }
    temp_config_store(const temp_config_store&) = delete;
    temp_config_store& operator=(const temp_config_store&) = delete;

    // A new store over the folder in place of the one registered.
    void reopen() {
        m_core.clear_class(tlyn::configStore::class_guid);
        config_store_impl::options options;
        options.folder = folder;
        options.poster = [](std::function<void()>) {};
        store = new service_impl_t<config_store_impl>(options);
        m_core.add(tlyn::configStore::class_guid, store.get_ptr());
    }

    std::string folder;
    service_ptr_t<config_store_impl> store;

private:
    tam_testing::test_core_api& m_core;
};

} // namespace ui_std_test
