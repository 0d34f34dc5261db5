/*
 * Adds up the seconds of a track that were really heard and tells the collectors once when a rule
 * is met. Playback events enter through a static callback object that forwards them to one
 * trigger, which holds the current track, its heard seconds and whether it was counted. Time
 * events feed the one-minute rule, while a track change or an end-of-file stop applies the
 * one-third rule to the outgoing track. A shutdown stop saves the state under the track's key, and
 * the first new track after a resuming start takes it back if the key matches.
 */
#include "player/playback/control/playback_statistics.h"

#include <cmath>
#include <cstring>
#include <string>

#include "platform/shared/crash_info.h"
#include "sdk/config/config_store.h"
#include "sdk/service/md5_hasher.h"
#include "sdk/playback/play_callback.h"
#include "sdk/playback/playback_control.h"
#include "sdk/playback/playback_statistics.h"

namespace tlyn {

namespace {

// Starts at the highest byte and shifts down to p[0], so the result does not depend on the
// machine's byte order: the bytes 01 02 followed by six zeros give 0x0201, which is 513.
int64_t read_le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k)
        v = (v << 8) | p[k];
    return static_cast<int64_t>(v);
}

// Returns 0 when no information is loaded, which apply_third_rule() treats as an unknown length.
double length_of(const metadb_handle_ptr& track) {
    metadb_info_container::ptr info;
    if (!track->get_info_ref(info) || info.is_empty()) return 0;
    return info->info().get_duration();
}

} // namespace

int64_t playback_statistics_key(const playable_location& location) {
    const char* path = location.get_path();
    const uint32_t subsong = location.get_subsong();
    // The bytes are laid out by hand because the key is stored between runs and must not vary with
    // byte order; subsong 258 becomes 02 01 00 00.
    const uint8_t subsong_bytes[4] = {uint8_t(subsong), uint8_t(subsong >> 8), uint8_t(subsong >> 16),
                                      uint8_t(subsong >> 24)};
    service_ptr_t<md5_hasher> hasher = service_get_checked<md5_hasher>();
    md5_hasher_state state;
    hasher->initialize(state);
    hasher->process(state, path, std::strlen(path));
    hasher->process(state, subsong_bytes, sizeof(subsong_bytes));
    const md5_hasher_result digest = hasher->get_result(state);
    return read_le64(digest.data()) ^ read_le64(digest.data() + 8);
}

uint32_t playback_statistics::wanted_flags() {
    // Starting, new track, stop, seek and time.
    return service_class_enum(playback_statistics_collector::class_guid).count() > 0 ? 0x10Fu : 0u;
}

void playback_statistics::count() {
    // Time events keep calling this after the minute has passed; m_counted makes the repeats
    // harmless.
    if (m_track.is_empty() || m_counted) return;
    uCallStackTracker label("playback statistics bump");
    service_enum_t<playback_statistics_collector> collectors;
    service_ptr_t<playback_statistics_collector> collector;
    while (collectors.next(collector))
        collector->on_item_played(m_track);
    m_counted = true;
}

void playback_statistics::apply_third_rule() {
    if (m_track.is_empty() || m_counted) return;
    const double length = length_of(m_track);
    // The negated test also catches a NaN length. A 90-second track needs more than 29.97 heard
    // seconds. Beyond roughly 180 seconds the one-minute rule is met first, so this one matters
    // for short tracks and unknown lengths.
    if (!(length > 0) || m_played > length * 0.333) count();
}

void playback_statistics::on_starting(int command) {
    m_track.release();
    m_resumed_start = command == playback_control::track_command_resume;
}

void playback_statistics::on_new_track(const metadb_handle_ptr& track) {
    // Must run before the members are overwritten, since it judges the outgoing track by its own
    // heard seconds.
    apply_third_rule();
    m_track = track;
    m_counted = false;
    m_played = 0;
    m_last_time = 0;
    if (m_resumed_start) {
        configStore::ptr store = configStore::get();
        // The saved record is used only if it belongs to this very track; otherwise counting
        // starts from zero.
        if (store->getConfigInt(key_playing, 0) == playback_statistics_key(track->get_location())) {
            m_counted = store->getConfigInt(key_bumped, 0) != 0;
            m_played = static_cast<double>(store->getConfigInt(key_position, 0));
        }
    }
    // Cleared after the first track, so later tracks of the same run never consult the record.
    m_resumed_start = false;
}

void playback_statistics::on_time(double seconds) {
    // Repeated, backward or NaN times add nothing. Times 10 and 11, a seek to 100, then 101 give
    // 10 + 1 + 1 = 12 heard seconds, because on_seek() moves only the reference point.
    if (!(seconds > m_last_time)) return;
    m_played += seconds - m_last_time;
    m_last_time = seconds;
    if (m_played > 60) count();
}

void playback_statistics::on_seek(double seconds) {
    m_last_time = seconds;
}

void playback_statistics::on_stop(int reason) {
    configStore::ptr store = configStore::get();
    if (reason == playback_control::stop_reason_shutting_down) {
        if (m_track.is_valid()) {
            // Held to the end of the block, so that the three values are written in one
            // transaction.
            service_ptr scope = store->acquireTransactionScope();
            store->setConfigInt(key_playing, playback_statistics_key(m_track->get_location()));
            store->setConfigInt(key_bumped, m_counted ? 1 : 0);
            // Fractions are dropped: 42.9 heard seconds are stored as 42.
            store->setConfigInt(key_position, static_cast<int64_t>(m_played));
        }
    } else {
        // Only a stop at the end of the file can count the track here; other stops just discard
        // the record, so a later resume finds nothing stale.
        if (reason == playback_control::stop_reason_eof) apply_third_rule();
        service_ptr scope = store->acquireTransactionScope();
        store->deleteConfigInt(key_playing);
        store->deleteConfigInt(key_bumped);
        store->deleteConfigInt(key_position);
    }
    // Released last, because both branches above may still read the track.
    m_track.release();
}

namespace {

// The one trigger of the program, fed by playback control's events.
class playback_statistics_callback : public play_callback_events_ignored<play_callback_static> {
public:
    uint32_t get_flags() override { return playback_statistics::wanted_flags(); }
    void on_playback_starting(int command, bool) override { m_trigger.on_starting(command); }
    void on_playback_new_track(const metadb_handle_ptr& track) override { m_trigger.on_new_track(track); }
    void on_playback_stop(int reason) override { m_trigger.on_stop(reason); }
    void on_playback_seek(double seconds) override { m_trigger.on_seek(seconds); }
    void on_playback_time(double seconds) override { m_trigger.on_time(seconds); }

private:
    playback_statistics m_trigger;
};

service_factory_single_t<playback_statistics_callback> g_playback_statistics_callback;

} // namespace

} // namespace tlyn
