// Saves the program's total time played at each new track, stop and track
// info change, so that a crash loses little of it.
#include "player/playback/control/playback_control_impl.h"
#include "player/playback/engine/total_time_played.h"
#include "sdk/playback/play_callback.h"

namespace tlyn {

namespace {

class total_time_saver : public play_callback_events_ignored<play_callback_static> {
public:
    uint32_t get_flags() override {
        return play_callback_flag_new_track | play_callback_flag_stop | play_callback_flag_dynamic_info_track;
    }
    void on_playback_new_track(const metadb_handle_ptr&) override { total_time_played_save(); }
    void on_playback_stop(int) override { total_time_played_save(); }
    void on_playback_dynamic_info_track(const file_info&) override { total_time_played_save(); }
};

} // namespace

play_callback_static& total_time_played_saver() {
    static service_impl_single_t<total_time_saver> one;
    return one;
}

namespace {
service_factory_single_ref_t<play_callback_static> g_total_time_saver(total_time_played_saver());
} // namespace

} // namespace tlyn
