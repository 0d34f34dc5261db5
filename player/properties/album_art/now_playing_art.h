// The cover of the playing track: loaded in the background through the
// album-art manager whenever the playing track (or its stream's own
// picture) changes, with the listeners told when the picture changes. Main
// thread, except the load job, which runs on the CPU pool.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "sdk/playback/play_callback.h"
#include "sdk/service/abort_callback.h"
#include "sdk/titleformat/titleformat.h"
#include "sdk/ui/album_art.h"
#include "sdk/ui/now_playing_album_art.h"

namespace album_art {

class now_playing_album_art_notify_manager_impl : public now_playing_album_art_notify_manager_v2,
                                                  private play_callback_events_ignored<play_callback> {
public:
    void add(now_playing_album_art_notify* listener) override;
    void remove(now_playing_album_art_notify* listener) override;
    tlyn::memBlock::ptr current() override;
    tlyn::memBlock::ptr current_with_paths(service_ptr_t<album_art_path_list>& paths) override;

    // The playing stream handed over a picture source of its own.
    void set_live_source(const service_ptr_t<album_art_extractor_instance>& source);
    // The program shuts down: no further checks, the running load aborted.
    void on_quit();

    // The text the current picture belongs to; empty when none.
    const std::string& current_key() const { return m_key; }

private:
    void on_playback_new_track(const metadb_handle_ptr& track) override;
    void on_playback_stop(int reason) override;
    void on_playback_edited(const metadb_handle_ptr& track) override;
    void on_playback_dynamic_info_track(const file_info& info) override;

    void tryRegister();
    void checkForNewAA(bool force);
    void clear();
    void deliver(const tlyn::memBlock::ptr& picture, const service_ptr_t<album_art_path_list>& paths,
                 const std::shared_ptr<tamberlyne_io::abort_callback_impl>& job, const std::string& key);

    std::set<now_playing_album_art_notify*> m_listeners;
    tlyn::memBlock::ptr m_picture;
    service_ptr_t<album_art_path_list> m_paths;
    std::string m_key;
    std::shared_ptr<tamberlyne_io::abort_callback_impl> m_pending;
    bool m_started = false;
    bool m_quitting = false;
    service_ptr_t<album_art_extractor_instance> m_live;
    uint64_t m_liveGeneration = 0;
    service_ptr_t<titleformat_object> m_keyScript;
};

// The process's one manager, registered as the service of its class.
now_playing_album_art_notify_manager_impl& now_playing_album_art_manager();

} // namespace album_art
