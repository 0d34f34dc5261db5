// The core's side of the desktop's media controls: whether to use the
// media-controls bridge, loading it from the program folder, its seven
// buttons as playback commands on the main thread, and the playback state,
// the playing track's title and artist and its picture sent back to it.
#pragma once

#include <string>

#include "sdk/playback/media_controls_bridge.h"
#include "sdk/ui/now_playing_album_art.h"
#include "sdk/playback/play_callback.h"

namespace tlyn_core {

// "core.useUVC" (default on), read from the configuration store. Main thread.
bool uvc_enabled();

// When uvc_enabled, posts the binding of the program's one binding to the
// main thread and returns true; otherwise false. Main thread.
bool initialize_UVC();

// One binding to one bridge library. Everything but the button functions
// belongs to the main thread.
class media_controls_binding final : private KV::UVC::callback_t,
                                     private play_callback_events_ignored<play_callback>,
                                     private now_playing_album_art_notify {
public:
    media_controls_binding() = default;
    // Unregisters what bind registered; the bridge must be released before.
    ~media_controls_binding();
    media_controls_binding(const media_controls_binding&) = delete;
    media_controls_binding& operator=(const media_controls_binding&) = delete;

    // Binds once: nothing when the program is shutting down, when it ran
    // before or when uvc_enabled is false. Loads the bridge from folder
    // (no trailing "/") and starts it; a library that is missing or cannot
    // be loaded, a missing export or a failed start print one console line
    // and leave the program without the bridge. Once bound, playback events
    // and picture changes reach the bridge.
    void bind(const std::string& folder);
    // Forgets the bridge, then destroys it (the bridge withdraws from the
    // controls). The registrations stay but do nothing from then on.
    void release();
    bool bound() const { return m_bridge != nullptr; }

private:
    enum class button { play, pause, stop, next, previous, fast_forward, rewind };

    // The bridge's thread: these only queue the button for the main thread.
    void onPlay() override { post(button::play); }
    void onPause() override { post(button::pause); }
    void onStop() override { post(button::stop); }
    void onNext() override { post(button::next); }
    void onPrevious() override { post(button::previous); }
    void onFastForward() override { post(button::fast_forward); }
    void onRewind() override { post(button::rewind); }
    void post(button pressed);
    void run(button pressed);

    void on_playback_starting(int command, bool paused) override;
    void on_playback_new_track(const metadb_handle_ptr& track) override;
    void on_playback_stop(int reason) override;
    void on_playback_pause(bool paused) override;
    void on_playback_dynamic_info_track(const file_info& info) override;
    void on_album_art(const tlyn::memBlock::ptr& picture) override;
    void update_metadata();

    KV::UVC::API* m_bridge = nullptr;
    bool m_ran = false;
    bool m_play_callback_registered = false;
    service_ptr_t<now_playing_album_art_notify_manager> m_album_art;
};

} // namespace tlyn_core
