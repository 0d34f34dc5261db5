// A test's own registry for shell code: the test double of the core API with
// a real configuration store in a temporary profile folder and the program's
// command locator. The test adds its own command sets and items. Header only.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "player/core/config/config_store.h"
#include "player/shell/menus/command_locator.h"
#include "sdk/testing/captured_console.h"
#include "sdk/testing/test_core_api.h"

namespace shell_test {

class shell_env {
public:
    shell_env() : m_saved(g_core_api), m_saved_available(services_available.load()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tam-shell-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        open_store();
        api.add<command_locator>(&tlyn_shell::command_locator_impl::program());
        api.add<console_sink>(console);
        g_core_api = &api;
        services_available = true;
    }
    ~shell_env() {
        g_core_api = m_saved;
        services_available = m_saved_available;
        api.clear();
        store.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    shell_env(const shell_env&) = delete;
    shell_env& operator=(const shell_env&) = delete;

    // Writes what is pending and opens the profile's store again, as a new
    // run of the program would.
    void reopen_store() {
        store->flushPendingWrites();
        api.clear_class(tlyn::configStore::class_guid);
        store.reset();
        open_store();
    }

    // Runs the store's change notices posted so far, as the main loop would.
    void run_posted() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> guard(m_posted_lock);
            now.swap(m_posted);
        }
        for (auto& fn : now)
            fn();
    }

    std::string folder;
    tam_testing::test_core_api api;
    std::unique_ptr<service_impl_single_t<config_store_impl>> store;
    service_ptr_t<tam_testing::captured_console> console =
        new service_impl_t<tam_testing::captured_console>();

private:
    void open_store() {
        config_store_impl::options options;
        options.folder = folder;
        options.poster = [this](std::function<void()> fn) {
            std::lock_guard<std::mutex> guard(m_posted_lock);
            m_posted.push_back(std::move(fn));
        };
        options.writeDelaySeconds = 60;
        store = std::make_unique<service_impl_single_t<config_store_impl>>(options);
        api.clear_class(tlyn::configStore::class_guid);
        api.add<tlyn::configStore>(store.get());
    }

    std::mutex m_posted_lock; // the store may post from its writer thread
    std::vector<std::function<void()>> m_posted;
    core_api_interface* m_saved;
    bool m_saved_available;
};

} // namespace shell_test
