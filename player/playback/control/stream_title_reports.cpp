// Tells the terminal of each new title a stream announces while no window
// of ours shows it.
#include "player/playback/control/playback_error_reports.h"
#include "sdk/playback/play_callback.h"

namespace tlyn {

namespace {

class stream_title_reporter : public play_callback_events_ignored<play_callback_static> {
public:
    uint32_t get_flags() override { return play_callback_flag_dynamic_info_track; }
    void on_playback_dynamic_info_track(const file_info& info) override {
        const std::string text = playback_stream_title_text(info);
        if (!text.empty()) playback_terminal_line(text);
    }
};

service_factory_single_t<stream_title_reporter> g_stream_title_reporter;

} // namespace

} // namespace tlyn
