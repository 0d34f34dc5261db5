// Makes the null output, on the clock given, the configured output of a
// test's profile.
#pragma once

#include "foundation/zcl/format.h"
#include "player/playback/tests/support/playback_test_env.h"
#include "player/shell/null_output.h"
#include "sdk/playback/output.h"

namespace engine_test {

inline void install_null_output(playback_test::scope& env, output_manager& manager,
                                tlyn::output_clock& clock) {
    playback_test::core().add<output_manager>(service_ptr_t<output_manager>(&manager));
    playback_test::core().add<output_entry>(
        service_ptr_t<output_entry>(new service_impl_t<tlyn::null_output_entry>(clock)));
    env.store->setConfigString("core.output.mode", zcl::guid_to_text(tlyn::null_output_entry_guid).c_str());
    env.store->setConfigString("core.output.device",
                               zcl::guid_to_text(tlyn::null_output_device_guid).c_str());
}

} // namespace engine_test
