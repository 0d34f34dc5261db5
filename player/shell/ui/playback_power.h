// Keeping the computer awake while audio plays: the power-request service
// over the platform's power lock, and the playback listener that holds one
// request from the start (or resume) of playback to its stop (or pause).
// "core.keepDisplayUp" (Boolean, default off) adds the display.
#pragma once

#include <cstdint>
#include <memory>

#include "sdk/config/config_store.h"
#include "sdk/playback/play_callback.h"
#include "sdk/ui/power_request.h"

namespace tlyn_shell {

// The request's reason as the system's inhibitor lists show it.
inline constexpr const char* playback_power_reason = "tamberlyne audio playback";
inline constexpr const char* keep_display_up_key = "core.keepDisplayUp";

class power_request_service_impl : public power_request_service {
public:
    void create_request(service_ptr& out, const char* reason, uint32_t flags) override;
    bool is_on_ac_power() override;
};

// The listener (flags: starting, stop, pause). Main thread.
class playback_power_listener : public play_callback_events_ignored<play_callback_static> {
public:
    uint32_t get_flags() override;
    void on_playback_starting(int, bool paused) override { hold(!paused); }
    void on_playback_stop(int) override { hold(false); }
    void on_playback_pause(bool paused) override { hold(!paused); }

    bool holding() const { return m_request.is_valid(); }
    bool keep_display() const { return m_keep_display; }

private:
    void hold(bool on);
    void setting_changed();
    void take();

    service_ptr m_request;       // held from start or resume to stop or pause
    bool m_keep_display = false; // "core.keepDisplayUp" as last read
    bool m_initialised = false;
    std::unique_ptr<tlyn::config_change_listener_adapter> m_subscription;
};

} // namespace tlyn_shell
