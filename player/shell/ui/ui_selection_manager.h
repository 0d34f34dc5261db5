// The UI selection manager: the process-wide selection that views feed
// through holders, with the playing track standing in for an empty or
// abandoned selection, and the hooks that keep it current (playback events,
// active-playlist events, quit). One object for the program; tests make their
// own and feed its hooks. Main thread only, no locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "sdk/playback/play_callback.h"
#include "sdk/playlist/playlist.h"
#include "sdk/service/initquit.h"
#include "sdk/ui/ui_selection.h"

namespace tlyn_shell {

class ui_selection_manager_impl : public ui_selection_manager_v3 {
public:
    void get_selection(metadb_handle_list_t& out) override { get_selection_ex(out, 0); }
    void register_callback(ui_selection_callback* callback) override { register_callback_ex(callback, 0); }
    void unregister_callback(ui_selection_callback* callback) override;
    service_ptr_t<ui_selection_holder> acquire_selection_holder() override;
    GUID get_selection_type() override { return get_selection_type_ex(0); }
    void get_selection_ex(metadb_handle_list_t& out, uint32_t flags) override;
    GUID get_selection_type_ex(uint32_t flags) override;
    void register_callback_ex(ui_selection_callback* callback, uint32_t flags) override;
    void watch_type(ui_selection_callback* callback, const GUID& type) override;
    bool is_type_watched(const GUID& type) override;

    // The hooks. New track and stop of playback; any of the tracked
    // playlist events; the program's quit.
    void on_new_track(const metadb_handle_ptr& track);
    void on_stop();
    void on_playlist_event();
    void on_quit();

    // The setter behind every holder: the fatal check from inside a
    // notification.
    void set_selection(const metadb_handle_list_t& list, const GUID& type);

    // What the holders report.
    void holder_tracking(bool selection_only);
    void holder_released(bool tracked_selection, bool tracked_playlist);

    // The program's object.
    static ui_selection_manager_impl& program();

private:
    bool fallback_applies(uint32_t flags);
    void notify(uint32_t bit);
    void tracker_update();

    metadb_handle_list_t m_selection;
    GUID m_type = zcl::guid_null;
    metadb_handle_ptr m_now_playing;
    std::size_t m_holders = 0;
    std::size_t m_selection_trackers = 0;
    std::size_t m_playlist_trackers = 0;
    bool m_update_pending = false;
    bool m_dispatching = false;
    std::map<ui_selection_callback*, uint32_t> m_callbacks;
    std::map<ui_selection_callback*, std::set<GUID, zcl::guid_less>> m_filters;
    // Tells queued work that the object is gone (test objects die early).
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

public:
    ~ui_selection_manager_impl() { *m_alive = false; }
};

// The hooks as static services, bound to one manager.
class ui_selection_play_callback : public play_callback_events_ignored<play_callback_static> {
public:
    explicit ui_selection_play_callback(ui_selection_manager_impl& manager) : m_manager(manager) {}
    uint32_t get_flags() override { return play_callback_flag_new_track | play_callback_flag_stop; }
    void on_playback_new_track(const metadb_handle_ptr& track) override { m_manager.on_new_track(track); }
    void on_playback_stop(int) override { m_manager.on_stop(); }

private:
    ui_selection_manager_impl& m_manager;
};

class ui_selection_playlist_callback : public playlist_callback_empty<playlist_callback_static> {
public:
    explicit ui_selection_playlist_callback(ui_selection_manager_impl& manager) : m_manager(manager) {}
    uint32_t get_flags() override;
    void on_items_added(std::size_t, std::size_t, const metadb_handle_list_t&,
                        const zcl::bit_array&) override {
        m_manager.on_playlist_event();
    }
    void on_items_reordered(std::size_t, const std::size_t*, std::size_t) override {
        m_manager.on_playlist_event();
    }
    void on_items_removed(std::size_t, const zcl::bit_array&, std::size_t, std::size_t) override {
        m_manager.on_playlist_event();
    }
    void on_items_selection_change(std::size_t, const zcl::bit_array&, const zcl::bit_array&) override {
        m_manager.on_playlist_event();
    }
    void on_items_replaced(std::size_t, const zcl::bit_array&,
                           const zcl::list_base_const_t<playlist_item_replacement>&) override {
        m_manager.on_playlist_event();
    }
    void on_playlist_activate(std::size_t, std::size_t) override { m_manager.on_playlist_event(); }

private:
    ui_selection_manager_impl& m_manager;
};

} // namespace tlyn_shell
