// Playback control's commands, the engine poll that keeps the engine a track
// ahead, the volume, resume across runs and the program's entry points.
#include "player/playback/control/playback_control_impl.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/debug_text.h"
#include "foundation/zcl/exceptions.h"
#include "platform/shared/bugcheck.h"
#include "player/playback/control/play_callback_manager_impl.h"
#include "player/playback/control/playback_entry_points.h"
#include "player/playback/control/playback_error_reports.h"
#include "player/playback/output/output_threads.h"
#include "player/playback/engine/playback_settings.h"
#include "player/playback/control/replaygain_settings.h"
#include "sdk/config/cfg_var.h"
#include "sdk/config/config_object.h"
#include "sdk/config/config_store.h"
#include "sdk/service/core_api.h"
#include "sdk/playback/dsp_config_manager.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/popup_message.h"
#include "sdk/threads/main_thread_timer.h"
#include "sdk/playback/replaygain_settings_manager.h"

namespace tlyn {

namespace {

// These two settings are config objects, while those below are variables of this file. Their
// defaults are given where they are read: stop-after-current is off and following the cursor is
// on.
const GUID guid_stop_after_current = {
    0xB572C86F, 0x4206, 0x40A0, {0x84, 0x76, 0xC7, 0xB2, 0x7E, 0x74, 0xDB, 0x2D}};
const GUID guid_cursor_follows_playback = {
    0x58D3E2D6, 0xDD6D, 0x48DD, {0x98, 0xEB, 0x4E, 0xAB, 0xF0, 0xAC, 0xFE, 0xB8}};

// After every stop, non-zero turns stop-after-current off again.
config_int_value
    g_reset_stop_after_current({0x5C95ED2B, 0x2034, 0x4990, {0xB8, 0x72, 0x60, 0xB3, 0xE5, 0x05, 0x4B, 0x5E}},
                               1);
// What played when the program last ended, for resume.
config_float_value
    g_resume_position({0xDCE8F400, 0xA5B0, 0x4B3E, {0xA0, 0x53, 0x8D, 0xCB, 0x0B, 0x0F, 0xBC, 0xB2}}, -1.0);
// -1 in the item or the playlist means that there is nothing to resume. resume() wants both to be
// at least 0.
config_int_value g_resume_item({0x2E2E55DA, 0xD239, 0x4B83, {0x87, 0xA9, 0xE4, 0x3F, 0x58, 0x4E, 0x67, 0xF4}},
                               -1);
config_int_value
    g_resume_playlist({0x15DAAA99, 0xF433, 0x40BA, {0x8B, 0x87, 0x1B, 0x89, 0x6A, 0x52, 0x3C, 0x60}}, -1);
config_bool_value
    g_resume_paused({0xA35D9B94, 0xD24D, 0x4215, {0xBF, 0x32, 0x7D, 0xF2, 0xB4, 0x02, 0x4F, 0x4E}}, false);
// The active playlist's cursor when nothing played at exit.
config_int_value
    g_stopped_cursor({0x3BA5EA31, 0x2A96, 0x4BEB, {0xBC, 0x90, 0xFD, 0xEF, 0x59, 0xF9, 0xA5, 0x97}}, -1);

bool flush_queue_on_manual_change() {
    return playback_settings::flush_queue_on_manual_change();
}

bool cursor_follows_playback() {
    return config_object::g_get_data_bool(guid_cursor_follows_playback, true);
}

play_callback_manager_impl& callbacks() {
    return play_callback_manager_impl::instance();
}

// A missing record counts as length 0, the same value track_length gives for a track without
// information.
double info_length(const metadb_info_container::ptr& record) {
    return record.is_valid() ? record->info().get_duration() : 0.0;
}

// The handle's length from its stored information; 0 when unknown.
double track_length(const metadb_handle_ptr& track) {
    file_info_impl info;
    return track->get_info(info) ? info.get_duration() : 0.0;
}

// A playlist index as the 32-bit value stored for resume; SIZE_MAX is -1.
int64_t stored_index(std::size_t index) {
    // 2147483647 is the largest index that can be stored, and 2147483648 throws. save_state works
    // out each value before it sets any, so the throw leaves the former state whole.
    if (index == SIZE_MAX) return -1;
    if (index > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw zcl::exception_overflow();
    return static_cast<int64_t>(index);
}

// The playlist's item, or null when the index is out of range.
metadb_handle_ptr item_at(playlist_manager& manager, std::size_t playlist, std::size_t item) {
    // The mask lets through one row, and the callback copies its handle and ends the walk. For a
    // row that does not exist the callback never runs and the handle stays null.
    struct grab final : playlist_enum_callback {
        metadb_handle_ptr found;
        bool on_item(std::size_t, const metadb_handle_ptr& handle, bool) override {
            found = handle;
            return false;
        }
    } g;
    manager.playlist_enum_items(playlist, g, zcl::bit_array_one(item));
    return g.found;
}

// The first selected row holding the track, else the first row; SIZE_MAX
// when none does.
std::size_t find_item(playlist_manager& manager, std::size_t playlist, const metadb_handle_ptr& track) {
    // With the track in rows 2, 5 and 7 and row 5 selected, row 2 is noted as the first and the
    // walk ends at row 5, which is the answer. With none of them selected the walk runs to the end
    // and gives 2.
    struct search final : playlist_enum_callback {
        explicit search(const metadb_handle_ptr& t) : track(t) {}
        const metadb_handle_ptr& track;
        std::size_t first = SIZE_MAX, selected = SIZE_MAX;
        bool on_item(std::size_t position, const metadb_handle_ptr& handle, bool is_selected) override {
            if (handle != track) return true;
            if (first == SIZE_MAX) first = position;
            if (is_selected) selected = position;
            return selected == SIZE_MAX;
        }
    } s(track);
    manager.playlist_enum_items(playlist, s, zcl::bit_array_true());
    return s.selected != SIZE_MAX ? s.selected : s.first;
}

// Lets other components reach the internal entry points through a service. The null clock in
// init() selects the system's output clock.
class internal_entry_points : public playback_control_internal {
public:
    void init() override { playback_control_impl::instance().init(nullptr); }
    void shutdown() override { playback_control_impl::instance().shutdown(); }
    void resume(bool allowed) override { playback_control_impl::instance().resume(allowed); }
    void save_state() override { playback_control_impl::instance().save_state(); }
    void play_now(const metadb_handle_ptr& track, std::size_t playlist, std::size_t item) override {
        playback_control_impl::instance().play_now(track, playlist, item);
    }
    void smart_stop() override { playback_control_impl::instance().smart_stop(); }
    void stop_internal(int reason) override { playback_control_impl::instance().stop_internal(reason); }
};

// Hands a changed DSP chain to the engine.
class dsp_chain_listener : public dsp_config_callback {
public:
    void on_chain_changed(const dsp_chain_config& chain) override {
        // Before init() there is no engine, and the change can be let go: init() reads the current
        // chain itself.
        if (playback_process* engine = playback_control_impl::instance().engine())
            engine->set_dsp_config(chain);
    }
};

service_factory_single_ref_t<playback_control> g_control_factory(playback_control_impl::instance());
service_factory_single_t<internal_entry_points> g_internal_factory;
service_factory_single_t<dsp_chain_listener> g_dsp_listener_factory;

} // namespace

// Built at the first call, so the factory above can ask for it during static initialization.
playback_control_impl& playback_control_impl::instance() {
    static service_impl_single_t<playback_control_impl> one;
    return one;
}

// Commands from outside pass through here, queries only check the thread. A command from within a
// play callback would send its own events in the middle of the one being delivered, so some
// callbacks would hear them in the wrong order.
void playback_control_impl::guard() {
    if (!core_api::is_main_thread()) {
        zcl::report_not_main_thread();
        uBugCheck();
    }
    if (callbacks().in_dispatch()) uBugCheck("playback_control: called from a play callback");
}

// ---- State queries

bool playback_control_impl::get_now_playing(metadb_handle_ptr& out) {
    // The handle is set when a track is reported, not at the start. Between the two this returns
    // false although is_playing() is already true.
    core_api::ensure_main_thread();
    out = m_handle;
    return m_handle.is_valid();
}

bool playback_control_impl::is_playing() {
    core_api::ensure_main_thread();
    // During start() the engine is not running yet when the starting event goes out. The flag lets
    // callbacks that ask at that moment hear that playback is on.
    return m_engine && (m_start_in_progress || m_engine->is_running());
}

bool playback_control_impl::is_paused() {
    core_api::ensure_main_thread();
    // For the same reason the requested state answers here until the engine has been started with
    // it.
    if (m_start_in_progress) return m_requested_paused;
    return m_engine && m_engine->is_paused();
}

bool playback_control_impl::get_stop_after_current() {
    core_api::ensure_main_thread();
    return config_object::g_get_data_bool(guid_stop_after_current, false);
}

void playback_control_impl::set_stop_after_current(bool state) {
    core_api::ensure_main_thread();
    config_object::g_set_data_bool(guid_stop_after_current, state);
}

bool playback_control_impl::playback_can_seek() {
    core_api::ensure_main_thread();
    return m_can_seek;
}

double playback_control_impl::playback_get_position() {
    core_api::ensure_main_thread();
    double position = 0;
    // Position 0 is also the answer when the engine has no position for the track, for instance
    // before the first one is reported.
    if (m_engine && m_engine->is_running() && m_engine->get_track_position(m_playing_id, position))
        return position;
    return 0.0;
}

// ---- Start and stop

void playback_control_impl::start(int command, bool paused) {
    guard();
    if (!m_engine) return;
    // The old playback ends completely, with its own stop event, before anything of the new one is
    // set.
    if (m_engine->is_running()) stop_internal(stop_reason_starting_another);
    playback_error_popup_suppress(false);
    // The play command is deliberately absent from this list: play_now fills the queue and then
    // starts with it, and emptying the queue here would lose the track it just put in.
    const bool manual = command == track_command_prev || command == track_command_settrack ||
                        command == track_command_rand || command == track_command_resume;
    if (manual && flush_queue_on_manual_change()) m_manager->queue_remove_by_mask(zcl::bit_array_true());

    m_can_seek = false;
    m_last_second = 0;
    // The old values are put back at the end instead of plain false, so a start inside another
    // start does not end the outer one's state early.
    const bool saved_in_progress = m_start_in_progress, saved_paused = m_requested_paused;
    m_start_in_progress = true;
    m_requested_paused = paused;
    callbacks().on_playback_starting(command, paused);
    m_manager->reserved_81();
    // Used by the first pass of queue_tracks and set to 0 there, so it chooses only the first
    // track of this start.
    m_pending_command = command;
    m_engine->start(paused);
    // Replacing the handle cancels the previous timer.
    m_timer = registerTimer(0.2, [this] { time_tick(); });
    // The first track is thus queued as soon as the main loop gets to it, not at the first timer
    // tick 0.2 seconds later. If playback has ended by then, poll() finds the engine stopped and
    // returns.
    postToMainThread([this] { poll(); });
    m_start_in_progress = saved_in_progress;
    m_requested_paused = saved_paused;
}

void playback_control_impl::stop() {
    guard();
    stop_internal(stop_reason_user);
}

// The handle, the record and the length describe one track and are cleared together, so that none
// outlives the others.
void playback_control_impl::clear_now_playing() {
    m_handle.release();
    m_record = {};
    m_length = 0;
}

// The one way playback ends, shared by the user's stop, the end of the queue and a start that
// replaces what plays. It has no guard of its own. When the engine is not running it returns
// before any event, so a second stop sends nothing.
void playback_control_impl::stop_internal(int reason) {
    if (!m_engine || !m_engine->is_running()) return;
    // Has to come before stop(), while the engine can still tell a change of track from a real
    // end.
    if (reason == stop_reason_starting_another) m_engine->prepare_track_change();
    m_engine->stop();
    m_playing_id = -1;
    m_can_seek = false;
    clear_now_playing();
    // Read here because the last line of this method may turn the setting off.
    const bool stop_after_current_end = reason == stop_reason_eof && get_stop_after_current();
    std::size_t playlist = SIZE_MAX, item = SIZE_MAX;
    // Taken before the manager is told of the stop, so that whatever it then does with its playing
    // item cannot affect the search for the next one.
    const bool had_location = m_manager->get_playing_item_location(&playlist, &item);
    callbacks().on_playback_stop(reason);
    m_manager->notify_playback_stop(static_cast<uint32_t>(reason));
    m_timer.release();
    // The track after the one that ended gets the focus, so that the next
    // start plays on from there.
    if (stop_after_current_end && had_location) {
        metadb_handle_ptr next;
        GUID order;
        // playlist and item go in as the place of the track that ended and come back as the place
        // of the next. If there is none, focus and selection stay where they are.
        if (m_manager->get_next_item(next, track_command_default, playlist, item, true, order) &&
            cursor_follows_playback()) {
            m_manager->playlist_set_focus_item(playlist, item);
            // The first mask names the affected rows, here all of them, and the second their new
            // state, so only the next track's row ends up selected.
            m_manager->playlist_set_selection(playlist, zcl::bit_array_true(), zcl::bit_array_one(item));
        }
    }
    // Reached for any reason of stopping, so choosing another track by hand also uses up the
    // setting.
    if (g_reset_stop_after_current.get() != 0) set_stop_after_current(false);
}

void playback_control_impl::pause(bool state) {
    guard();
    // Asking for the state already in force sends no event.
    if (!m_engine || !m_engine->is_running() || m_engine->is_paused() == state) return;
    m_engine->set_pause(state);
    callbacks().on_playback_pause(state);
    m_manager->notify_playback_pause();
}

void playback_control_impl::restart() {
    // is_playing() is true only with an engine, so the pointer needs no test of its own.
    if (is_playing()) m_engine->restart();
}

// ---- The poll

void playback_control_impl::poll() {
    // Called by the timer and by the call posted in start(). The order matters: tracks are
    // reported first, then the end is handled, then new tracks are queued, then dynamic
    // information is fetched for the track just reported.
    core_api::ensure_main_thread();
    if (!m_engine || !m_engine->is_running()) return;
    const int32_t id = m_engine->get_playing_id();
    // Ids grow by one per track: a track shorter than a poll interval is
    // still reported.
    if (id != -1)
        for (int32_t next = m_playing_id + 1; next <= id; ++next)
            report_new_track(next);
    // Tested after the reports, so a very short last track is still announced before its stop
    // event.
    if (m_engine->is_finished()) {
        stop_internal(stop_reason_eof);
        return;
    }
    if (m_engine->wants_next_track()) queue_tracks();

    play_callback_manager_impl& status = callbacks();
    // The track's information comes before the stream's, because the stream's record is built on
    // top of the track's.
    if (m_engine->dispatch_dynamic_info(
            id, true, [&status](const service_ptr& info) { status.dynamic_track_info(info); }) &&
        status.dynamic_track_info_valid()) {
        // A track inside a stream may have its own duration. From here on it is the upper limit
        // for seeks.
        m_length = status.dynamic_track_info_record().get_duration();
        status.on_playback_dynamic_info_track();
        m_manager->notify_playback_dynamic_info_track();
    }
    if (m_engine->dispatch_dynamic_info(id, false,
                                        [&status](const service_ptr& info) { status.dynamic_info(info); }) &&
        status.dynamic_info_valid()) {
        status.on_playback_dynamic_info();
        m_manager->notify_playback_dynamic_info();
    }
}

// Known lengths shorter than half a second go to the engine together with
// the track after them, so that the engine always holds the next track.
int32_t playback_control_impl::queue_tracks() {
    // Returns the id of the first track it added, or -1 when there was none to add. Lengths of
    // 0.2, 0.2 and 0.3 seconds give totals of 0.2, 0.4 and 0.7, so three tracks go in and the id
    // of the first comes back.
    int command = m_pending_command;
    double total = 0.0;
    int32_t first = -1;
    for (;;) {
        m_pending_command = 0;
        playback_track_request request;
        std::size_t playlist = SIZE_MAX, item = SIZE_MAX;
        if (!m_manager->get_next_item(request.handle, command, playlist, item, false, request.order)) {
            // Tells the engine that nothing follows, so that it can finish. Tracks added earlier
            // in the loop still count, hence first and not -1.
            m_engine->end_of_queue();
            return first;
        }
        // The place travels with the track through the engine. report_new_track hands it back to
        // the manager once the track is really heard, which may be long after it was queued.
        request.origin_a = playlist;
        request.origin_b = item;
        const int32_t id = m_engine->add_track(request);
        if (first == -1) first = id;
        const double length = track_length(request.handle);
        // An unknown length ends the loop like a long one. The negated test also catches a value
        // that is not a number.
        if (!(length > 0)) return first;
        total += length;
        if (total >= 0.5) return first;
        command = m_pending_command;
    }
}

// Makes the track the current one: state first, then the callbacks, then the playlist manager.
// Older tracks can be forgotten because reports come in rising order of id.
void playback_control_impl::report_new_track(int32_t id) {
    m_engine->forget_tracks_before(id);
    // A track refused at its open was never heard: it is no new track.
    if (m_engine->get_track_failed(id)) return;
    playback_track_request request;
    bool seekable = false;
    if (m_engine->get_track(id, request) && m_engine->get_track_seekable(id, seekable)) {
        m_can_seek = seekable;
        // The tick compares whole seconds with this, so second 0 is not announced and the first
        // time event of a track is 1.
        m_last_second = 0;
        m_playing_id = id;
        m_handle = request.handle;
        m_record = m_handle->get_record();
        m_length = info_length(m_record.info);
        callbacks().on_playback_new_track(m_handle);
        m_manager->set_playing_item(m_handle, static_cast<std::size_t>(request.origin_a),
                                    static_cast<std::size_t>(request.origin_b), cursor_follows_playback(),
                                    true);
        // A resumed position is announced after its track, not before.
        if (m_pending_seek >= 0) {
            // Cleared before the notification, so the position is announced once. If the first
            // track failed to open, it waits for the next one that is reported.
            const double time = m_pending_seek;
            m_pending_seek = -1.0;
            seek_notification(time);
        }
    }
}

// Called only when the playing track is among the changed ones. The length is read again before
// the callbacks hear of the edit, so a seek is limited by the new one.
void playback_control_impl::on_info_changed(bool from_hook) {
    m_length = track_length(m_handle);
    callbacks().on_playback_edited(m_handle, from_hook);
}

void playback_control_impl::time_tick() {
    // The poll may report a new track or end playback, so the handle and the id are looked at only
    // afterwards.
    poll();
    double position = 0;
    if (!m_engine || !m_handle.is_valid() || !m_engine->get_track_position(m_playing_id, position)) return;
    // 12.9 counts as second 12, and a slightly negative position as 0. With a tick every 0.2
    // seconds, about five ticks fall in one second and only the first sends an event.
    const auto whole = static_cast<int64_t>(std::trunc(std::max(position, 0.0)));
    if (whole == m_last_second) return;
    m_last_second = whole;
    callbacks().on_playback_time(static_cast<double>(whole));
    m_manager->notify_playback_time();
}

// ---- Seeking

void playback_control_impl::playback_seek(double seconds) {
    guard();
    if (!m_engine || !m_engine->is_running()) return;
    double target = seconds;
    // The negated comparison is true for NaN as well. In a track of 240 seconds, 300 becomes 240
    // and -5 becomes 0.
    if (!(seconds >= 0))
        target = 0; // negative or not a number
    else if (seconds > m_length)
        target = m_length;
    // Listeners are told the limited target, and only if the engine accepted the seek.
    if (m_engine->seek(m_playing_id, target)) seek_notification(target);
}

// The sum is limited by playback_seek: 10 seconds back from second 4 asks for -6 and lands on 0.
void playback_control_impl::playback_seek_delta(double seconds) {
    guard();
    double position = 0;
    if (m_engine && m_engine->is_running() && m_engine->get_track_position(m_playing_id, position))
        playback_seek(position + seconds);
}

void playback_control_impl::seek_notification(double time) {
    // After a seek to 42.7 the last second is 42, so a tick within that second adds no time event
    // to the seek event.
    m_last_second = static_cast<int64_t>(std::trunc(time));
    callbacks().on_playback_seek(time);
    m_manager->notify_playback_seek();
}

// ---- Volume

// A device with a volume control of its own does the volume: the engine then
// plays at full scale, the device's stored soft volume is left as it is, and
// the value the player shows is the control's, kept as the custom volume.
float playback_control_impl::get_volume() {
    core_api::ensure_main_thread();
    if (m_volume_control.is_valid()) return device_volume();
    return callbacks().custom_volume() ? callbacks().custom_volume_value() : output_device_volume();
}

// Even a valid control does not bypass this path: do_set_volume decides between the device and the
// engine.
void playback_control_impl::set_volume(float db) {
    guard();
    do_set_volume(db, false);
}

// Limits the value to -100 to 0 dB, then takes one of two ways: to the device's control if there
// is one, otherwise to the engine and the store. forced marks a report that came from the device
// and not from the user.
void playback_control_impl::do_set_volume(float db, bool forced) {
    float v = db;
    if (db >= 0)
        v = 0;
    else if (!(db >= -100)) // below -100 or not a number
        v = -100;
    const int kind = volume_kind();
    if (kind >= 0) {
        // Forced values are the device's own report.
        if (forced) {
            // Only announced and not written back, or each report of the device would set its
            // volume again.
            callbacks().on_volume_change(v, true);
            return;
        }
        if (kind == output_volume_control::scale_decibels) {
            // Compared before the control is set, as get_volume() reads the device. Listeners then
            // get what the device reports, which may differ from the value asked for.
            const bool changed = v != get_volume();
            m_volume_control->set_volume_db(v);
            if (changed) callbacks().on_volume_change(device_volume(), true);
        } else {
            // The control has steps but no decibel scale, so a value in dB cannot be set on it.
            tell_no_scalar_volume();
        }
        return;
    }
    // Without this test a step up at 0 dB, already limited to 0, would write the store and send an
    // event for nothing.
    if (!forced && v == get_volume()) return;
    if (m_engine) m_engine->set_volume(v);
    callbacks().on_volume_change(v, false);
}

// At most one message in 30 seconds, since dragging a slider can lead here many times a second.
// The steady clock keeps the interval right when the system time is changed.
void playback_control_impl::tell_no_scalar_volume() {
    const auto now = std::chrono::steady_clock::now();
    if (m_no_scalar_told && now - *m_no_scalar_told < std::chrono::seconds(30)) return;
    m_no_scalar_told = now;
    service_ptr_t<popup_message_service> popup;
    if (!std_api_try_get(popup)) return;
    popup->show("The output device does not support scalar volume control. Use the Volume Up and Volume Down "
                "menu commands or keyboard shortcuts to change its volume.",
                -1, "Information", -1, 0);
}

float playback_control_impl::get_volume_step() {
    const std::string text = playback_settings::volume_step_db_text();
    const float step = std::strtof(text.c_str(), nullptr);
    // Text that is not a number reads as 0. That, a negative value and NaN all fall back to 1 dB,
    // so the step is always positive.
    return step > 0 ? step : 1.0f;
}

// The sign of delta gives the direction. Callers have already passed the guard.
void playback_control_impl::volume_step(float delta) {
    if (volume_kind() == output_volume_control::scale_steps) {
        // The device moves by one of its own steps, whatever the size of delta.
        custom_volume_set(m_volume_control->get_volume() + (delta > 0 ? 1 : -1));
        return;
    }
    const float current = get_volume();
    const float step = std::fabs(delta);
    float target = current + delta;
    // Steps whose double is whole land on multiples of the step, rounding
    // halves up, and always move in the step's direction.
    const float twice = 2 * step;
    // True for steps such as 0.5, 1 or 3. A step of 0.3 doubles to 0.6 and is simply added.
    if (twice == std::floor(twice)) {
        target = current;
        if (step > 0) {
            // With step 1, going up from -3.4 gives -2.4, which rounds to -2, and going down gives
            // -4.4, which rounds to -4. With step 0.5, up from -3.2 gives -2.7 and lands on -2.5.
            target = step * std::floor((current + delta) / step + 0.5f);
            if (delta > 0 && target < current) target += step;
            if (delta < 0 && target > current) target -= step;
        }
    }
    do_set_volume(target, false);
}

void playback_control_impl::volume_up() {
    guard();
    volume_step(get_volume_step());
}

void playback_control_impl::volume_down() {
    guard();
    volume_step(-get_volume_step());
}

void playback_control_impl::volume_mute_toggle() {
    guard();
    // The device's own mute keeps its volume for the un-mute.
    if (m_volume_control.is_valid()) {
        m_volume_control->set_mute(!m_volume_control->get_mute());
        // device_volume() gives -100 while the device is muted, so listeners see the mute as the
        // lowest volume.
        callbacks().on_volume_change(device_volume(), true);
        return;
    }
    const float current = get_volume();
    // Without a device mute, -100 dB itself is the muted state. From -12 the first call keeps -12
    // and goes to -100, and the second goes back to -12 and forgets the kept value.
    if (current != -100) {
        m_pre_mute = current;
        do_set_volume(-100, false);
    } else {
        do_set_volume(m_pre_mute, false);
        m_pre_mute = -100;
    }
}

bool playback_control_impl::custom_volume_is_active() {
    // Only controls that count in steps are custom here. A decibel control is driven through
    // set_volume instead.
    return volume_kind() == output_volume_control::scale_steps;
}
int playback_control_impl::custom_volume_get() {
    // 0 stands for no such control. Since it may also be a real step, custom_volume_is_active() is
    // what tells them apart.
    return custom_volume_is_active() ? m_volume_control->get_volume() : 0;
}
void playback_control_impl::custom_volume_set(int value) {
    if (!custom_volume_is_active()) return;
    m_volume_control->set_volume(value);
    // The step itself is not in the event. For an unmuted control of this kind device_volume() is
    // 0, so a listener has to ask custom_volume_get() for the position.
    callbacks().on_volume_change(device_volume(), true);
}
int playback_control_impl::custom_volume_get_min() {
    return custom_volume_is_active() ? m_volume_control->get_volume_min() : 0;
}
int playback_control_impl::custom_volume_get_max() {
    return custom_volume_is_active() ? m_volume_control->get_volume_max() : 0;
}
bool playback_control_impl::get_volume_control(service_ptr& out) {
    // Without a control, out is set to null and the result is false.
    out = m_volume_control;
    return out.is_valid();
}

// -1 means no control. do_set_volume relies on the kinds of attached controls being 0 or more.
int playback_control_impl::volume_kind() {
    return m_volume_control.is_valid() ? m_volume_control->get_scale_kind() : -1;
}

// Needs an attached control, which each caller checks first. The mute wins over the scale, and a
// control without decibels shows as full volume. A reading of 3 becomes 0, while -120 and NaN
// become -100.
float playback_control_impl::device_volume() {
    if (m_volume_control->get_mute()) return -100;
    if (m_volume_control->get_scale_kind() != output_volume_control::scale_decibels) return 0;
    const float db = m_volume_control->get_volume_db();
    return db >= 0 ? 0 : (db >= -100 ? db : -100);
}

float playback_control_impl::engine_volume() {
    // With a device control the engine stays at 0 dB, otherwise the volume would be applied twice.
    return m_volume_control.is_valid() ? 0.0f : get_volume();
}

void playback_control_impl::device_volume_listener::on_volume_changed(int) {
    // The number passed in is not used: the volume is read again from the control, with mute and
    // limits applied.
    m_owner.device_volume_changed();
}

void playback_control_impl::device_volume_changed() {
    // true marks it as the device's own report, so it is announced and not sent back to the
    // device.
    if (m_volume_control.is_valid()) do_set_volume(device_volume(), true);
}

void playback_control_impl::detach_volume_control() {
    // Forgotten even when there is no control, so that the next attach looks the device up again.
    m_volume_device.reset();
    if (!m_volume_control.is_valid()) return;
    // The listener is a member of this object and others may still hold the control, so it is
    // taken off before our reference goes.
    m_volume_control->remove_callback(&m_volume_listener);
    m_volume_control.release();
}

// Finds the configured device's own volume control and listens to it, or falls back to soft
// volume. Called at init and again after each change of the output configuration.
void playback_control_impl::attach_volume_control(bool report_soft) {
    GUID type{}, device{};
    const bool configured = configured_output(type, device);
    // Other changes of the output configuration keep the device, and its
    // control with it.
    if (configured && m_volume_device && m_volume_device->first == type && m_volume_device->second == device)
        return;
    // Must be read before the detach. Losing a control has to be announced even when report_soft
    // is false, as the volume shown changes with it.
    const bool had = m_volume_control.is_valid();
    detach_volume_control();
    // Remembered even if the device turns out to have no control, so an unrelated change of the
    // configuration does not search and announce again.
    if (configured) m_volume_device = std::make_pair(type, device);
    output_entry::ptr entry;
    service_ptr_t<output_entry_v2> v2;
    service_ptr found;
    // Each link may be missing: the configuration, the output's entry, its v2 interface or the
    // control itself. Any gap leaves soft volume in charge.
    if (configured && output_entry_find(type, entry) && entry->service_query_t(v2) &&
        v2->get_volume_control(found, device) && found.is_valid()) {
        service_ptr_t<output_volume_control> control;
        if (found->service_query_t(control) && control->get_scale_kind() != output_volume_control::scale_none) {
            m_volume_control = control;
            m_volume_control->add_callback(&m_volume_listener);
        }
    }
    if (m_volume_control.is_valid())
        callbacks().on_volume_change(device_volume(), true);
    else if (had || report_soft)
        callbacks().on_soft_volume_selected(output_device_volume());
}

// ---- Entry points

void playback_control_impl::init(output_clock* clock) {
    core_api::ensure_main_thread();
    service_ptr_t<playlist_manager> manager = playlist_manager::get();
    service_ptr_t<playlist_manager_v6> v6;
    // Thrown before anything is changed, so a failed init leaves the previous members as they
    // were.
    if (!manager->service_query_t(v6)) throw exception_service_extension_not_found();
    m_manager = v6;
    // Destroys an earlier engine before the new one is built. The assignment alone would have both
    // alive for a moment.
    m_engine.reset();
    m_engine = std::make_unique<playback_process_impl>(&playback_engine_callback(),
                                                       clock ? *clock : output_clock_system());
    // Has to come before the engine's volume is set, because engine_volume() depends on whether a
    // control is attached.
    attach_volume_control(false);
    m_engine->set_volume(engine_volume());
    // The one ReplayGain settings service; none or several is an error.
    replaygain_mode_settings replaygain;
    replaygain_settings_manager::get()->get_settings(replaygain);
    m_engine->set_replaygain_config(replaygain);
    // The sink holds this object's address. It passes on later changes of the settings until
    // shutdown() replaces it with an empty one.
    replaygain_settings_set_engine_sink([this](const replaygain_mode_settings& changed) {
        if (m_engine) m_engine->set_replaygain_config(changed);
    });
    service_ptr_t<dsp_config_manager> dsp;
    // The DSP manager is optional, unlike ReplayGain: without it the engine keeps the chain it was
    // built with.
    if (std_api_try_get(dsp)) {
        dsp_chain_config_impl chain;
        dsp->get_chain(chain);
        m_engine->set_dsp_config(chain);
    }
    // Every device keeps its own volume: a switch plays at the new one's.
    service_ptr_t<output_manager> outputs;
    m_output_listener.release();
    if (std_api_try_get(outputs)) {
        // The registry has a listener of its own for output changes. Silencing it keeps a device
        // switch from being announced twice.
        callbacks().report_device_switches_elsewhere(true);
        m_output_listener = output_manager_v2::addCallback([this] {
            // The new device's control must be in place first, as it decides whether the engine
            // plays at full scale or at the stored volume.
            attach_volume_control(true);
            if (m_engine) m_engine->set_volume(engine_volume());
        });
    }
}

// save_state() has to run before this: afterwards there is no track or manager to read, and it
// would store -1 for everything. No stop event is sent from here.
void playback_control_impl::shutdown() {
    core_api::ensure_main_thread();
    // The sources of outside calls, that is the sink, the listener, the control and the timer, are
    // cut off before the engine they use is destroyed.
    replaygain_settings_set_engine_sink({});
    m_output_listener.release();
    callbacks().report_device_switches_elsewhere(false);
    detach_volume_control();
    m_timer.release();
    m_manager.release();
    m_engine.reset();
    clear_now_playing();
    m_playing_id = -1;
    m_can_seek = false;
    m_last_second = 0;
    m_pending_command = 0;
    m_pending_seek = -1.0;
}

void playback_control_impl::resume(bool allowed) {
    core_api::ensure_main_thread();
    if (!m_manager) return;
    // Takes up the saved track if that is allowed and its row still exists. Otherwise only the
    // cursor is restored, further down.
    if (m_engine && !m_engine->is_running() && allowed) {
        const int64_t item = g_resume_item.get(), playlist = g_resume_playlist.get();
        const double position = g_resume_position.get();
        // Nothing reads the Shift keys without a display: they count as up.
        if (item >= 0 && position >= 0 && playlist >= 0 &&
            static_cast<uint64_t>(playlist) < m_manager->get_playlist_count() &&
            static_cast<uint32_t>(item) <
                m_manager->playlist_get_item_count(static_cast<std::size_t>(playlist))) {
            m_manager->set_playing_playlist(static_cast<std::size_t>(playlist));
            m_manager->playlist_set_cursor(static_cast<std::size_t>(playlist),
                                           static_cast<std::size_t>(item));
            // Started paused so that nothing is heard from the beginning of the track before the
            // seek is in place.
            start(track_command_resume, true);
            // Queued here and not left to the posted poll, because the seek below needs the
            // track's id now.
            const int32_t id = queue_tracks();
            if (id != -1) {
                // The track has not been reported yet, so the seek event is held back in
                // m_pending_seek for report_new_track. Position 0 needs no seek.
                if (position > 0 && m_engine->seek(id, position)) m_pending_seek = position;
                if (!g_resume_paused.get()) pause(false);
            }
        }
    }
    if (!m_engine || !m_engine->is_running()) {
        // Also reached when the resume above started nothing. A stored 0 or -1 leaves the cursor
        // alone.
        const int64_t cursor = g_stopped_cursor.get();
        const std::size_t active = m_manager->get_active_playlist();
        if (cursor > 0 && active != SIZE_MAX)
            m_manager->playlist_set_cursor(active, static_cast<std::size_t>(cursor));
    }
}

void playback_control_impl::save_state() {
    core_api::ensure_main_thread();
    double position = -1.0;
    int64_t item = -1, playlist = -1;
    bool paused = false;
    std::size_t at_playlist = SIZE_MAX, at_item = SIZE_MAX;
    double heard = 0;
    // The row must still hold the playing track. If the playlist was edited so that another track
    // is there, nothing is saved for resume, since a later run would start the wrong one.
    if (m_handle.is_valid() && m_engine && m_manager && m_engine->get_track_position(m_playing_id, heard) &&
        m_manager->get_playing_item_location(&at_playlist, &at_item) &&
        item_at(*m_manager, at_playlist, at_item) == m_handle) {
        // A track that cannot seek is resumed from its beginning.
        position = m_can_seek ? heard : 0.0;
        item = stored_index(at_item);
        playlist = stored_index(at_playlist);
        paused = m_engine->is_paused();
    }
    int64_t stopped = -1;
    const std::size_t active = m_manager ? m_manager->get_active_playlist() : SIZE_MAX;
    if (active != SIZE_MAX) {
        // While something plays, the row of the playing track is saved if it lies in the active
        // playlist. If playback runs in another playlist, -1 is saved and the cursor is not
        // touched at the next start.
        const bool playing = m_engine && (m_start_in_progress || m_engine->is_running());
        if (!playing)
            stopped = stored_index(m_manager->playlist_get_cursor(active));
        else if (m_manager->get_playing_playlist() == active &&
                 m_manager->get_playing_item_location(&at_playlist, &at_item))
            stopped = stored_index(at_item);
    }
    // Set together at the end, after the conversions that may throw, so the five values always
    // belong to one moment.
    g_resume_position.set(position);
    g_resume_item.set(item);
    g_resume_playlist.set(playlist);
    g_resume_paused.set(paused);
    g_stopped_cursor.set(stopped);
}

// SIZE_MAX for playlist or item means not given: the active playlist is taken, and the track is
// looked up in it. A row in the active playlist is played in place, anything else goes through the
// queue.
void playback_control_impl::play_now(const metadb_handle_ptr& track, std::size_t playlist, std::size_t item) {
    core_api::ensure_main_thread();
    if (!m_manager) return;
    const std::size_t active = m_manager->get_active_playlist();
    if (playlist == SIZE_MAX) playlist = active;
    if (item == SIZE_MAX && playlist != SIZE_MAX) item = find_item(*m_manager, playlist, track);
    if (item != SIZE_MAX && playlist == active) {
        m_manager->set_playing_playlist(playlist);
        m_manager->playlist_set_focus_item(playlist, item);
        start(track_command_settrack, false);
        return;
    }
    // Stops before the queue is rebuilt, and brings the guard with it for this path.
    stop();
    zcl::list_impl_t<playlist_queue_entry> kept;
    if (!flush_queue_on_manual_change()) m_manager->queue_get_items(kept);
    // The queue is emptied and refilled so that the track comes first. With A and B waiting,
    // playing X gives X, A, B, or X alone if manual changes flush the queue.
    m_manager->queue_remove_by_mask(zcl::bit_array_true());
    if (playlist != SIZE_MAX && item != SIZE_MAX)
        m_manager->queue_add_playlist_item(playlist, item);
    else
        m_manager->queue_add_handle(track);
    for (std::size_t k = 0; k < kept.get_count(); ++k) {
        const playlist_queue_entry& e = kept[k];
        // An entry that came from a playlist row goes back as that row and not as a bare track, so
        // its place is not lost.
        if (e.playlist != SIZE_MAX && e.item != SIZE_MAX)
            m_manager->queue_add_playlist_item(e.playlist, e.item);
        else
            m_manager->queue_add_handle(e.handle);
    }
    // Unlike settrack above, this command does not make start() flush the queue, which would
    // remove the track just added.
    start(track_command_play, false);
}

// With the setting on, the first call lets the track play to its end and a second one during that
// track stops at once.
void playback_control_impl::smart_stop() {
    if (!playback_settings::smart_stop() || get_stop_after_current())
        stop();
    else
        set_stop_after_current(true);
}

// ---- Internal entry points

void playback_control_init(output_clock* clock) {
    playback_control_impl::instance().init(clock);
}
void playback_control_shutdown() {
    playback_control_impl::instance().shutdown();
}
void playback_control_resume(bool allowed) {
    playback_control_impl::instance().resume(allowed);
}
void playback_control_save_state() {
    playback_control_impl::instance().save_state();
}
void playback_play_now(const metadb_handle_ptr& track, std::size_t playlist, std::size_t item) {
    playback_control_impl::instance().play_now(track, playlist, item);
}
void playback_smart_stop() {
    playback_control_impl::instance().smart_stop();
}
void playback_stop_internal(int reason) {
    playback_control_impl::instance().stop_internal(reason);
}

// Hands out the variable itself, so a caller can change it. At 0, stop-after-current stays on from
// one stop to the next.
config_int_value& cfg_reset_stop_after_current() {
    return g_reset_stop_after_current;
}

} // namespace tlyn
