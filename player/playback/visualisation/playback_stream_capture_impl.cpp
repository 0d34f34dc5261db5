// Capture of the played audio: registration, the delivery timer, and the
// quit hook that stops it.
#include "player/playback/visualisation/playback_stream_capture_impl.h"

#include <algorithm>
#include <vector>

#include "player/playback/visualisation/visualisation_state.h"
#include "player/playback/visualisation/visualisation_stream_impl.h"
#include "sdk/service/core_api.h"
#include "sdk/service/initquit.h"
#include "sdk/threads/main_thread_timer.h"

namespace tlyn {

namespace {
// Untimed callbacks are served this often, and timed ones at least as often.
constexpr double longest_tick = 0.2;
constexpr double shortest_tick = 0.01;
} // namespace

void playback_stream_capture_impl::add_callback(playback_stream_capture_callback* callback) {
    add_callback_timed(callback, -1);
}

void playback_stream_capture_impl::remove_callback(playback_stream_capture_callback* callback) {
    core_api::ensure_main_thread();
    if (m_shutting_down) return;
    // What was heard since the last tick reaches every callback first, the
    // leaving one too: a play that ended just before is handed on whole.
    if (m_callbacks.count(callback)) on_tick();
    m_callbacks.erase(callback);
    toggle_timer();
}

void playback_stream_capture_impl::add_callback_timed(playback_stream_capture_callback* callback,
                                                      double interval) {
    core_api::ensure_main_thread();
    if (m_shutting_down) return;
    m_callbacks[callback] = interval;
    toggle_timer();
}

void playback_stream_capture_impl::shutdown() {
    if (!m_shutting_down && !m_callbacks.empty()) on_tick();
    m_shutting_down = true;
    m_callbacks.clear();
    toggle_timer();
}

void playback_stream_capture_impl::toggle_timer() {
    if (m_shutting_down || m_callbacks.empty()) {
        m_timer.release();
        m_stream.release();
        visualisation_state::instance().set_tracking(false);
        return;
    }
    if (m_stream.is_empty()) visualisation_manager_instance().create_stream(m_stream, 0);
    double interval = longest_tick;
    m_timed = false;
    for (const auto& [callback, wanted] : m_callbacks) {
        if (wanted < 0) continue;
        m_timed = true;
        interval = std::min(interval, wanted);
    }
    interval = std::max(interval, shortest_tick);
    if (m_timer.is_valid() && m_timer_interval == interval) {
        visualisation_state::instance().set_tracking(true);
        return;
    }
    m_timer.release();
    m_timer = registerTimer(interval, [this] { on_tick(); });
    m_timer_interval = interval;
    visualisation_state::instance().set_tracking(true);
}

void playback_stream_capture_impl::on_tick() {
    // A callback that unregisters itself from its delivery gets nothing
    // twice: the delivery under way hands on what it collected.
    if (m_delivering) return;
    m_delivering = true;
    struct done_t {
        bool& flag;
        ~done_t() { flag = false; }
    } done{m_delivering};
    std::vector<audio_chunk_impl> played;
    visualisation_state::instance().collect(played, m_timed);
    for (const audio_chunk_impl& chunk : played) {
        // A callback may unregister itself or others while it runs.
        std::vector<playback_stream_capture_callback*> callbacks;
        for (const auto& [callback, interval] : m_callbacks)
            callbacks.push_back(callback);
        for (playback_stream_capture_callback* callback : callbacks)
            if (m_callbacks.count(callback)) callback->on_chunk(chunk);
    }
}

namespace {
service_factory_single_t<playback_stream_capture_impl, playback_stream_capture> g_capture;
service_factory_single_t<initquit_from_functions> g_capture_quit(std::function<void()>{}, [] {
    g_capture.get_static_instance().shutdown();
});
} // namespace

playback_stream_capture_impl& playback_stream_capture_instance() {
    return g_capture.get_static_instance();
}

} // namespace tlyn
