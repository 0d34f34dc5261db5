// The core a benchmark runs under: this program's service factories, the
// calling thread as the main thread, no profile, and a program that is
// neither starting nor stopping.
#pragma once

#include "platform/system/main_loop.h"
#include "player/core/core_api_impl.h"
#include "player/core/service_registry.h"

namespace bench {

// Installs the core once per process; later calls do nothing.
inline void install_core() {
    class bench_state final : public core_program_state {
    public:
        core_window_handle main_window() const override { return {}; }
        bool shutting_down() const override { return false; }
        const char* profile_path() const override { return ""; }
        bool initializing() const override { return false; }
        bool portable_mode() const override { return false; }
        bool quiet_mode() const override { return false; }
    };
    static const bool installed = [] {
        static service_class_index index;
        index.build(service_factory_base::list_head(), 1);
        static bench_state state;
        static core_api_impl api(index, main_thread_record::program(), state);
        g_core_api = &api;
        return true;
    }();
    (void)installed;
}

} // namespace bench
