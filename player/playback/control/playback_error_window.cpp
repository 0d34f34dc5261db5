// The error window's state, its place among the playback error reports, and
// the information popup service.
#include "player/playback/control/playback_error_window.h"

#include <chrono>

#include "platform/system/main_loop.h"
#include "platform/ui/core/state.h"
#include "player/playback/control/playback_error_reports.h"
#include "player/playback/engine/playback_settings.h"
#include "player/playback/ui/playback_error_dialog.h"
#include "sdk/service/core_api.h"
#include "sdk/service/initquit.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/popup_message.h"

namespace tlyn {

// The clock is passed in, so the quiet-period arithmetic depends only on the values this callable
// returns; it must be callable, because close() and report() invoke it without a check.
playback_error_window_state::playback_error_window_state(clock now) : m_now(std::move(now)) {}

// An open window goes on collecting even when popups_on is false; the setting only decides whether
// a closed one may open. Message 33 is the last one stored. The next finds m_count at 33, adds the
// marker and makes it 34, after which neither branch matches and the text stops growing.
void playback_error_window_state::report(const std::string& text, bool popups_on) {
    if (m_open) {
        if (m_count < max_messages) {
            m_text += "\r\n\r\n";
            m_text += text;
            ++m_count;
        } else if (m_count == max_messages) {
            m_text += "\r\n\r\n(...)";
            ++m_count;
        }
        return;
    }
    if (!popups_on) return;
    // The flag is tested first because m_closed_at is 0 before any close and would look like a
    // real time. Closed at 5000, the window stays shut for errors up to and including 15000 and
    // can open from 15001.
    if (m_ever_closed && m_closed_at + quiet_period_ms >= m_now()) return;
    m_open = true;
    m_text = text;
    m_count = 1;
}

void playback_error_window_state::close() {
    // A second close must not move m_closed_at forward, or it would lengthen the quiet period.
    if (!m_open) return;
    m_open = false;
    m_text.clear();
    m_count = 0;
    m_ever_closed = true;
    m_closed_at = m_now();
}

// Clearing the flag is enough: m_closed_at keeps its old value but is read only while the flag is
// set.
void playback_error_window_state::end_quiet_period() {
    m_ever_closed = false;
}

playback_error_window_state& playback_error_window() {
    static playback_error_window_state window([] {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    });
    return window;
}

void playback_error_window_take(const std::string& text) {
    playback_error_window_state& window = playback_error_window();
    // This has to come before report(), which tests the quiet period. Suppression does not block
    // the window by itself: once the ten seconds are over, an error can open it with the flag
    // still set.
    if (!playback_error_popup_suppressed()) window.end_quiet_period();
    window.report(text, playback_settings::show_error_popups());
    // The window shows the state on a thread with windows: the main one.
    if (platform::message_loop::current())
        tlyn_playback::program_playback_error_dialog().sync(ui::detail::to_hwnd(core_api::get_main_window()));
}

void playback_error_window_close() {
    playback_error_window().close();
    playback_error_popup_suppress(true);
}

namespace {

// Routes playback error reports to the window while the program runs.
class error_window_hook : public initquit {
public:
    void on_init() override { playback_error_report_set_sink(playback_error_window_take); }
    void on_quit() override {
        // The sink goes first, so that no later report is routed to the dialog destroyed below.
        playback_error_report_set_sink({});
        if (platform::message_loop::current()) tlyn_playback::program_playback_error_dialog().destroy();
    }
};

service_factory_single_t<error_window_hook> g_error_window_hook;

class information_popup_impl : public information_popup {
public:
    void show(const char* text) override { popup_message_show(text, "Information", popup_icon::none); }
};

service_factory_single_t<information_popup_impl> g_information_popup;

} // namespace

} // namespace tlyn
