// Driving a shared-mode output by hand, as the output helper would.
#pragma once

#include <chrono>

#include "player/playback/output/devices/output_wasapi_shared.h"
#include "sdk/playback/output_exceptions.h"

namespace playback_test {

// Updates whenever the output asks until an update throws
// exception_output_invalidated; false when none did within a generous
// deadline.
inline bool drive_until_invalidated(tlyn::output_wasapi_shared& out) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            if (platform::event* e = out.get_trigger_event()) e->wait_for(0.1);
            out.update_v2();
        } catch (const exception_output_invalidated&) {
            return true;
        }
    }
    return false;
}

} // namespace playback_test
