// The program facts the core API object reports, read from where start-up
// keeps them.
#include "player/core/startup/app_state.h"
#include "player/core/services/core_api_impl.h"
#include "player/core/startup/startup_state.h"

namespace {

// Holds no data: each getter reads the start-up state at the moment of the call, so two calls can
// give different answers.
class program_state final : public core_program_state {
public:
    core_window_handle main_window() const override { return tlyn_core::main_window(); }
    bool shutting_down() const override { return tlyn_core::is_shutting_down(); }
    // Points into the string of the start-up state, so it is good only while that string is
    // neither changed nor destroyed.
    const char* profile_path() const override { return tlyn_core::g_startup_state().profile_path.c_str(); }
    bool initializing() const override { return tlyn_core::g_startup_state().initializing; }
    bool portable_mode() const override { return tlyn_core::g_startup_state().portable_mode; }
    bool quiet_mode() const override { return tlyn_core::g_startup_state().quiet_mode; }
};

} // namespace

const core_program_state& core_program_state_of_program() {
    static const program_state state;
    return state;
}
