// The track database's changes of the playing track: the early callback
// takes the new record before anyone formats the track, the ordinary one
// re-reads the length and tells the play callbacks.
#include "platform/shared/bugcheck.h"
#include "player/playback/control/playback_control_impl.h"
#include "sdk/metadb/metadb.h"

namespace tlyn {

namespace {

std::size_t find_handle(const metadb_handle_list_t& sorted, const metadb_handle_ptr& handle) {
    for (std::size_t i = 0; i < sorted.get_count(); ++i)
        if (sorted[i] == handle) return i;
    return SIZE_MAX;
}

class metadb_io_callback_playback : public metadb_io_callback {
public:
    void on_changed_sorted(const metadb_handle_list_t& handles, bool from_hook) override {
        playback_control_impl& control = playback_control_impl::instance();
        metadb_handle_ptr now;
        if (control.get_now_playing(now) && find_handle(handles, now) != SIZE_MAX)
            control.on_info_changed(from_hook);
    }
};

// Runs ahead of the ordinary callbacks (priority 1), so that formatting the
// playing track in any of them sees the new information.
class metadb_io_callback_playback_early : public metadb_io_callback_v2 {
public:
    void on_changed_sorted(const metadb_handle_list_t&, bool) override {
        uBugCheck("`anonymous-namespace'::metadb_io_callback_playback_early::on_changed_sorted");
    }
    void on_changed_sorted_v2(const metadb_handle_list_t& handles, metadb_io_callback_v2_data& data,
                              bool) override {
        playback_control_impl& control = playback_control_impl::instance();
        metadb_handle_ptr now;
        if (!control.get_now_playing(now)) return;
        const std::size_t at = find_handle(handles, now);
        if (at != SIZE_MAX) control.on_record_changed(data.get(at));
    }
    double get_callback_priority() override { return 1.0; }
};

} // namespace

metadb_io_callback& now_playing_info_callback() {
    static service_impl_single_t<metadb_io_callback_playback> one;
    return one;
}

metadb_io_callback& now_playing_record_callback() {
    static service_impl_single_t<metadb_io_callback_playback_early> one;
    return one;
}

namespace {
service_factory_single_ref_t<metadb_io_callback> g_info_factory(now_playing_info_callback());
service_factory_single_ref_t<metadb_io_callback> g_record_factory(now_playing_record_callback());
} // namespace

} // namespace tlyn
