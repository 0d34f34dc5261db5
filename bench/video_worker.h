// What the video plug-in's network benchmarks share: a test core over a
// fresh profile folder and the HTTP worker, started once and stopped at exit.
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "plugins/video/inet/http/manager.h"
#include "sdk/testing/test_core_api.h"

namespace bench {

// name tags the profile folder ("/tmp/tam-<name>-profile-XXXXXX").
inline void startVideoWorker(const std::string& name) {
    static bool started = [&] {
        static tam_testing::test_core_api api;
        std::string pattern = "/tmp/tam-" + name + "-profile-XXXXXX";
        api.profile_path = ::mkdtemp(pattern.data());
        g_core_api = &api;
        inet::StartManager();
        std::atexit(inet::StopManager);
        return true;
    }();
    (void)started;
}

} // namespace bench
