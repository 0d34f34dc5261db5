// The registry of play callbacks and the now-playing status it keeps: every
// playback event goes from playback control through here to the callbacks
// that asked for it, highest priority first, and a callback registered late
// hears the status at once. Decoders' dynamic information is merged over the
// track's own here. Main thread only: the registry has no lock, and the
// in-dispatch flag keeps it from changing under an event.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sdk/metadb/file_info.h"
#include "sdk/playback/play_callback.h"

namespace tlyn {

// The now-playing album-art holder: the art source the decoder handed over,
// a counter of changes, and a check run after every change (empty until the
// album-art views exist).
struct now_playing_album_art {
    service_ptr source;
    uint64_t changes = 0;
    std::function<void()> change_check;

    void set_source(const service_ptr& art);
};

class play_callback_manager_impl : public play_callback_manager_v2 {
public:
    // The process's one registry, answering both manager interfaces.
    static play_callback_manager_impl& instance();

    void register_callback(play_callback* callback, uint32_t flags, bool forward_status) override;
    void unregister_callback(play_callback* callback) override;
    void set_callback_priority(play_callback* callback, double priority) override;

    // True while an event is being delivered.
    bool in_dispatch() const { return m_in_dispatch; }

    // ---- Events, sent by playback control ----
    void on_playback_starting(int command, bool paused);
    // The track becomes the current one; the dynamic information is
    // forgotten.
    void on_playback_new_track(const metadb_handle_ptr& track);
    void on_playback_stop(int reason);
    // Sets the time and forgets the dynamic information.
    void on_playback_seek(double seconds);
    void on_playback_pause(bool paused);
    void on_playback_time(double seconds);
    // custom: the device has its own volume control, which keeps the value;
    // otherwise db becomes the output device's stored volume.
    void on_volume_change(float db, bool custom);
    // Sends the stored dynamic information.
    void on_playback_dynamic_info();
    void on_playback_dynamic_info_track();
    // The track database changed the track; unless from_hook, the dynamic
    // information is rebuilt over its new information first.
    void on_playback_edited(const metadb_handle_ptr& track, bool from_hook);

    // ---- Dynamic information from the engine ----
    // An info change (file_info_change) for the track, or its new picture
    // (album_art_extractor_instance) for the album-art holder.
    void dynamic_track_info(const service_ptr& info);
    // An info change of the stream.
    void dynamic_info(const service_ptr& info);

    // ---- Status ----
    bool is_playing() const { return m_playing; }
    bool is_paused() const { return m_paused; }
    double time() const { return m_time; }
    const metadb_handle_ptr& current_track() const { return m_current; }
    bool dynamic_track_info_valid() const { return m_track_info_valid; }
    bool dynamic_info_valid() const { return m_info_valid; }
    const file_info& dynamic_track_info_record() const { return m_track_info; }
    const file_info& dynamic_info_record() const { return m_info; }
    bool custom_volume() const { return m_custom_volume; }
    // A device without a volume of its own was chosen: its stored volume
    // (dB) is dispatched as it stands, and the custom volume ends.
    void on_soft_volume_selected(float db);
    // While set, a change of the output configuration dispatches nothing
    // here: playback control reports the chosen device's volume.
    void report_device_switches_elsewhere(bool set) { m_switches_reported_elsewhere = set; }
    float custom_volume_value() const { return m_custom_volume_value; }
    now_playing_album_art& album_art() { return m_album_art; }

    // Back to a fresh process: no callbacks, static ones not collected,
    // nothing playing. For tests that build several programs in one process.
    void reset();

private:
    struct entry {
        play_callback* callback;
        uint32_t flags;
        double priority;
    };

    void check_registry_call();
    void collect_static_callbacks();
    void sort_registry();
    void forget_dynamic_info();
    // Calls fn for every entry that asked for bit, flags set around each.
    void dispatch(uint32_t bit, const std::function<void(play_callback&)>& fn);
    void call_one(const entry& e, uint32_t bit, const std::function<void(play_callback&)>& fn);
    void forward_status(const entry& e);
    // The current track's information with the sources applied in order.
    bool track_info_with(file_info_impl& out);

    std::vector<entry> m_entries;
    std::vector<service_ptr_t<play_callback_static>> m_static; // kept for the run
    service_ptr m_output_listener;                             // re-announces the volume after output changes
    bool m_in_dispatch = false;
    bool m_static_collected = false;

    bool m_playing = false;
    bool m_paused = false;
    double m_time = 0;
    bool m_custom_volume = false;
    bool m_switches_reported_elsewhere = false;
    float m_custom_volume_value = 0;
    metadb_handle_ptr m_current;
    service_ptr m_track_info_source, m_info_source;
    file_info_impl m_track_info, m_info;
    bool m_track_info_valid = false, m_info_valid = false;
    now_playing_album_art m_album_art;
};

// The output device's stored volume in dB, under the key of the configured
// output type and device; 0 when no output is configured. Any thread.
float output_device_volume();
void output_device_volume_set(float db);
// The configured output type and device; false when there is no output
// manager. Any thread.
bool configured_output(GUID& type, GUID& device);

} // namespace tlyn
