// The capture service: hands every played sample, in order and once, to the
// registered callbacks from a periodic main-thread timer. Main thread only.
#pragma once

#include <map>

#include "sdk/playback/visualisation.h"

namespace tlyn {

class playback_stream_capture_impl : public playback_stream_capture_v2 {
public:
    void add_callback(playback_stream_capture_callback* callback) override;
    // The callbacks get what was heard since the last tick before one of
    // them leaves.
    void remove_callback(playback_stream_capture_callback* callback) override;
    void add_callback_timed(playback_stream_capture_callback* callback, double interval) override;

    // Shut-down: what was heard since the last tick is handed on, then the
    // callbacks are dropped and later registrations do nothing.
    void shutdown();

    // The tick's interval while the timer runs, 0 otherwise; for tests.
    double timer_interval() const { return m_timer.is_valid() ? m_timer_interval : 0; }

private:
    void toggle_timer();
    void on_tick();

    std::map<playback_stream_capture_callback*, double> m_callbacks; // interval, -1 for none
    visualisation_stream::ptr m_stream; // keeps the history recording while callbacks exist
    service_ptr m_timer;
    double m_timer_interval = 0;
    bool m_timed = false;
    bool m_shutting_down = false;
    bool m_delivering = false;
};

// The one capture object (as its service factory registers it).
playback_stream_capture_impl& playback_stream_capture_instance();

} // namespace tlyn
