// Texts of playback errors, their way to the main thread, the audio-device
// actions, and the engine's callback object that produces them.
#include "player/playback/control/playback_error_reports.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "player/playback/control/playback_control_impl.h"
#include "player/playback/visualisation/visualisation_state.h"
#include "sdk/playback/output_exceptions.h"
#include "sdk/playback/playback_control.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/main_thread_callback.h"
#include "sdk/threads/main_thread_calls.h"

namespace tlyn {

namespace {

std::string location_text(const metadb_handle_ptr& track) {
    if (!track.is_valid()) return "[invalid location]";
    const playable_location& location = track->get_location();
    return console_location_text(location.get_path(), location.get_subsong()).c_str();
}

std::string position_text(double position) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", position);
    return text;
}

playback_error_sink g_sink; // main thread
std::atomic<bool> g_popup_suppressed{false};

// A report that runs on the main thread.
class report_message : public main_thread_callback {
public:
    explicit report_message(std::string text) : m_text(std::move(text)) {}
    void callback_run() override { playback_error_report(m_text); }

private:
    std::string m_text;
};

// A failed track: the text is made on the main thread, where the handle's
// display path may be looked up.
class track_error_message : public main_thread_callback {
public:
    track_error_message(int kind, metadb_handle_ptr track, double position, std::string message)
        : m_kind(kind), m_track(std::move(track)), m_position(position), m_message(std::move(message)) {}
    void callback_run() override {
        playback_error_report(playback_track_error_text(m_kind, m_track, m_position, m_message.c_str()));
    }

private:
    int m_kind;
    metadb_handle_ptr m_track;
    double m_position;
    std::string m_message;
};

std::mutex g_hooks_lock; // guards g_hooks against a set while the engine reads
visualisation_capture_hooks g_hooks = visualisation_engine_hooks();

visualisation_capture_hooks hooks() {
    std::lock_guard hold(g_hooks_lock);
    return g_hooks;
}

// The engine's callback: wake-ups become polls on the main thread, reports
// become messages, audio goes to the visualisation capture.
class engine_callback final : public playback_process_callback {
public:
    void on_exiting_unrecoverable_error(const std::exception& error) override {
        if (auto reset = hooks().reset) reset();
        const std::string text = error.what();
        if (text == exception_output_invalidated().what() && m_audio_played)
            restart_after_device_loss();
        else if (text == exception_output_device_not_found().what())
            show_device_not_found();
        else
            show_unrecoverable_error(text.c_str());
        m_audio_played = false;
    }
    void on_exiting_aborted() override {
        if (auto reset = hooks().reset) reset();
    }
    bool on_error(int kind, const metadb_handle_ptr& track, double position,
                  const std::exception& error) override {
        show_track_error(kind, track, position, error.what());
        return true;
    }
    void on_request_tracks() override { post_poll(); }
    void on_track_changed(int32_t) override { post_poll(); }
    void on_finished() override { post_poll(); }
    void on_dynamic_info() override { post_poll(); }
    void on_output_data(const audio_chunk& chunk, double position) override {
        m_audio_played = true;
        if (auto data = hooks().data) data(chunk, position);
    }
    void on_output_flush() override {
        if (auto reset = hooks().reset) reset();
    }
    void on_output_paused(bool paused) override {
        if (auto fn = hooks().paused) fn(paused);
    }
    void on_output_timing(double position, double latency) override {
        if (position >= 0 && latency >= 0)
            if (auto fn = hooks().timing) fn(position, latency);
    }

private:
    // A poll posted while one is pending finds nothing new: harmless.
    static void post_poll() {
        postToMainThread([] { playback_control_impl::instance().poll(); });
    }

    // Written and read by the engine's threads only.
    std::atomic<bool> m_audio_played{false};
};

} // namespace

std::string playback_track_error_text(int kind, const metadb_handle_ptr& track, double position,
                                      const char* message) {
    const std::string location = location_text(track);
    const std::string at = position_text(position);
    switch (kind) {
    case playback_error_open:
        return std::string("Unable to open item for playback (") + message + "):\r\n" + location;
    case playback_error_seek:
        return "Seeking failed at " + at + " (" + message + "):\r\n" + location;
    case playback_error_decode:
        return "Decoding failure at " + at + " (" + message + "):\r\n" + location;
    case playback_error_continue_decoding:
        return "Unable to continue decoding at " + at + " (" + message + "):\r\n" + location;
    case playback_error_read_info:
        return std::string("Unable to read file info (") + message + "):\r\n" + location;
    case playback_error_integrity_status:
        return std::string("File verification status: ") + message + "\r\n" + location;
    case playback_error_integrity_warning:
        return std::string("File verification warning: ") + message + "\r\n" + location;
    case playback_error_integrity_error:
        return std::string("File verification error: ") + message + "\r\n" + location;
    default: {
        std::string text = std::string("Unknown error (") + message + ")";
        if (track.is_valid()) text += ":\r\n" + location;
        return text;
    }
    }
}

std::string playback_unrecoverable_error_text(const char* message) {
    return std::string("Unrecoverable playback error: ") + message;
}

void playback_error_report(const std::string& text) {
    console_broadcast(text.c_str());
    playback_terminal_line(text);
    if (g_sink) g_sink(text);
}

bool playback_reports_on_terminal() {
    // A main window without a desktop is seen by nobody.
    return !core_api::get_main_window() || !ui::gtk::desktop_in_use();
}

void playback_terminal_line(const std::string& text) {
    // Until a window of ours is shown on a desktop nothing would show it:
    // the terminal that started the program gets it, as one line.
    if (!playback_reports_on_terminal()) return;
    std::string line = text;
    for (std::size_t at; (at = line.find("\r\n")) != std::string::npos;)
        line.replace(at, 2, " ");
    std::fprintf(stderr, "tamberlyne: %s\n", line.c_str());
    std::fflush(stderr);
}

std::string playback_stream_title_text(const file_info& info) {
    const char* title = info.meta_value_by_name("TITLE");
    if (!title || !*title) return {};
    const char* artist = info.meta_value_by_name("ARTIST");
    std::string text = "Now playing: ";
    if (artist && *artist) text += std::string(artist) + " - ";
    return text + title;
}

playback_error_sink playback_error_report_set_sink(playback_error_sink sink) {
    return std::exchange(g_sink, std::move(sink));
}

void playback_error_popup_suppress(bool suppress) {
    g_popup_suppressed = suppress;
}

bool playback_error_popup_suppressed() {
    return g_popup_suppressed;
}

void show_track_error(int kind, const metadb_handle_ptr& track, double position, const char* message) {
    main_thread_callback_add(new service_impl_t<track_error_message>(kind, track, position, message));
}

void show_unrecoverable_error(const char* message) {
    main_thread_callback_add(new service_impl_t<report_message>(playback_unrecoverable_error_text(message)));
}

void restart_after_device_loss() {
    postToMainThread([] {
        service_ptr_t<playback_control_v3> control;
        service_query_forced(control, playback_control::get());
        control->restart();
    });
}

void show_device_not_found() {
    // Without a window of ours in focus (always so without a display) the
    // user gets the message rather than the output preferences.
    show_unrecoverable_error(exception_output_device_not_found().what());
}

visualisation_capture_hooks visualisation_capture_set_hooks(visualisation_capture_hooks next) {
    std::lock_guard hold(g_hooks_lock);
    return std::exchange(g_hooks, std::move(next));
}

playback_process_callback& playback_engine_callback() {
    static engine_callback one;
    return one;
}

} // namespace tlyn
