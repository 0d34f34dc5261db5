// Makes g_core_api answer from the test program's service factories, with a
// temporary profile folder removed at exit. Header only.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/system/main_loop.h"
#include "player/core/services/core_api_impl.h"
#include "player/core/services/service_registry.h"

namespace playlists_test {

// Never destroyed: the configuration store's writer may still read it at exit.
inline std::string& profile_folder() {
    static std::string* folder = new std::string;
    return *folder;
}

// What the core answers for portable mode; a test that turns it on turns it
// off again.
inline std::atomic<bool>& portable_mode_switch() {
    static std::atomic<bool> on{false};
    return on;
}

class test_state final : public core_program_state {
public:
    core_window_handle main_window() const override { return {}; }
    bool shutting_down() const override { return false; }
    const char* profile_path() const override { return profile_folder().c_str(); }
    bool initializing() const override { return false; }
    bool portable_mode() const override { return portable_mode_switch(); }
    bool quiet_mode() const override { return false; }
};

inline void ensure_core() {
    static bool done = [] {
        char pattern[] = "/tmp/playlists-profile-XXXXXX";
        profile_folder() = mkdtemp(pattern);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(profile_folder(), ec);
        });
        static test_state state;
        static service_class_index index;
        index.build(service_factory_base::list_head(), 1);
        static core_api_impl api(index, main_thread_record::program(), state);
        g_core_api = &api;
        services_available = true;
        return true;
    }();
    (void)done;
}

} // namespace playlists_test
