// The UI selection manager, its holders, the playing-track fallback and the
// hooks that keep the selection in step with playback and the active
// playlist.
#include "player/shell/ui/ui_selection_manager.h"

#include <vector>

#include "platform/shared/bugcheck.h"
#include "player/shell/ui/main_thread_call.h"
#include "player/shell/ui/prefer_now_playing.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/service/core_api.h"

namespace tlyn_shell {

// Keeps one selection that holders write and listeners read, and swaps in the playing track when
// fallback_applies() says so. A holder either sets a list directly or registers as a tracker,
// after which playlist events queue tracker_update() to read the active playlist; both routes end
// in set_selection(). That stores list and type and calls notify(), once for listeners to the
// stored selection and, where needed, once for those who may see the playing track instead.
// Setting a selection from inside a notification is fatal, so listeners must not do it.
config_bool_value cfg_prefer_now_playing(guid_cfg_prefer_now_playing, false);

namespace {

bool same_list(const metadb_handle_list_t& a, const metadb_handle_list_t& b) {
    if (a.get_count() != b.get_count()) return false;
    for (std::size_t i = 0; i < a.get_count(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// One holder: its tracking flags, and the manager it reports to.
class holder_impl : public ui_selection_holder {
public:
    explicit holder_impl(ui_selection_manager_impl& manager) : m_manager(manager) {}
    // Hands back just the counts this holder took. The flags are set at most once, so a holder
    // adds no more than one to each tracker count however often tracking is requested.
    ~holder_impl() { m_manager.holder_released(m_tracks_selection, m_tracks_playlist); }

    void set_selection(const metadb_handle_list_t& selection) override {
        set_selection_ex(selection, zcl::guid_null);
    }
    void set_playlist_selection_tracking() override {
        core_api::ensure_main_thread();
        if (m_tracks_selection) return;
        m_tracks_selection = true;
        // Updates the selection at once, so asking for tracking from inside a notification ends in
        // the fatal check of set_selection().
        m_manager.holder_tracking(true);
    }
    void set_playlist_tracking() override {
        core_api::ensure_main_thread();
        if (m_tracks_playlist) return;
        m_tracks_playlist = true;
        m_manager.holder_tracking(false);
    }
    void set_selection_ex(const metadb_handle_list_t& selection, const GUID& type) override {
        m_manager.set_selection(selection, type);
    }

private:
    ui_selection_manager_impl& m_manager;
    bool m_tracks_selection = false;
    bool m_tracks_playlist = false;
};

} // namespace

// A function-local static is built on first use, so the service factories at the end can bind to
// it during static initialisation whatever the order.
ui_selection_manager_impl& ui_selection_manager_impl::program() {
    static service_impl_single_t<ui_selection_manager_impl> object;
    return object;
}

// The playing track stands in if there is one, the caller did not opt out, and the setting is on,
// the selection is empty or its type is fallback. With two tracks selected and the setting off, it
// stays hidden until the type becomes fallback.
bool ui_selection_manager_impl::fallback_applies(uint32_t flags) {
    if (flags & ui_selection_flags::no_now_playing) return false;
    if (m_now_playing.is_empty()) return false;
    return cfg_prefer_now_playing.get() || m_selection.get_count() == 0 ||
           m_type == ui_selection_type::fallback;
}

void ui_selection_manager_impl::get_selection_ex(metadb_handle_list_t& out, uint32_t flags) {
    core_api::ensure_main_thread();
    out.remove_all();
    if (fallback_applies(flags))
        out.add_item(m_now_playing);
    else
        for (std::size_t i = 0; i < m_selection.get_count(); ++i)
            out.add_item(m_selection[i]);
}

GUID ui_selection_manager_impl::get_selection_type_ex(uint32_t flags) {
    core_api::ensure_main_thread();
    return fallback_applies(flags) ? ui_selection_type::now_playing : m_type;
}

void ui_selection_manager_impl::register_callback_ex(ui_selection_callback* callback, uint32_t flags) {
    core_api::ensure_main_thread();
    m_callbacks[callback] = flags;
}

void ui_selection_manager_impl::unregister_callback(ui_selection_callback* callback) {
    core_api::ensure_main_thread();
    m_callbacks.erase(callback);
    // The filter goes too, so the same pointer registered again later starts out hearing every
    // type.
    m_filters.erase(callback);
}

void ui_selection_manager_impl::watch_type(ui_selection_callback* callback, const GUID& type) {
    core_api::ensure_main_thread();
    m_filters[callback].insert(type);
}

// A registered callback without a filter hears every type, so it alone makes the answer true.
// Filters of pointers that are not registered do not count.
bool ui_selection_manager_impl::is_type_watched(const GUID& type) {
    core_api::ensure_main_thread();
    for (const auto& [callback, flags] : m_callbacks) {
        auto filter = m_filters.find(callback);
        if (filter == m_filters.end() || filter->second.count(type)) return true;
    }
    return false;
}

service_ptr_t<ui_selection_holder> ui_selection_manager_impl::acquire_selection_holder() {
    core_api::ensure_main_thread();
    ++m_holders;
    return new service_impl_main_thread_t<holder_impl>(*this);
}

void ui_selection_manager_impl::set_selection(const metadb_handle_list_t& list, const GUID& type) {
    core_api::ensure_main_thread();
    if (m_dispatching) uBugCheck("`anonymous-namespace'::level1::g_set_selection");
    metadb_handle_list_t empty;
    // During shutdown whatever is passed in becomes an empty list with a null type, so no holder
    // can put tracks back.
    const bool quitting = core_api::is_shutting_down();
    const metadb_handle_list_t& wanted = quitting ? empty : list;
    const GUID wanted_type = quitting ? zcl::guid_null : type;
    if (wanted_type == m_type && same_list(wanted, m_selection)) return;
    const bool before = fallback_applies(0);
    metadb_handle_list_t copy;
    for (std::size_t i = 0; i < wanted.get_count(); ++i)
        copy.add_item(wanted[i]);
    m_selection = std::move(copy);
    m_type = wanted_type;
    notify(1);
    // Listeners on bit 0 are skipped if they saw the playing track before and would see it again.
    // With the setting on and a track playing, going from three selected tracks to five calls just
    // the bit 1 listeners.
    if (!(before && fallback_applies(0))) notify(0);
}

void ui_selection_manager_impl::notify(uint32_t bit) {
    // Saved and restored, not simply cleared: a notification started inside another one must leave
    // the flag raised for the outer walk.
    const bool outer = m_dispatching;
    m_dispatching = true;
    metadb_handle_list_t list;
    GUID type = m_type;
    if (bit == 0 && fallback_applies(0)) {
        list.add_item(m_now_playing);
        type = ui_selection_type::now_playing;
    } else {
        for (std::size_t i = 0; i < m_selection.get_count(); ++i)
            list.add_item(m_selection[i]);
    }
    // A snapshot of the registrations: callbacks may unregister themselves
    // or others while the walk runs, and a removed one is skipped.
    std::vector<ui_selection_callback*> order;
    for (const auto& entry : m_callbacks)
        order.push_back(entry.first);
    for (ui_selection_callback* callback : order) {
        auto registered = m_callbacks.find(callback);
        if (registered == m_callbacks.end()) continue;
        if ((registered->second & 1u) != bit) continue;
        // The filter is tested against the type being sent, which is now_playing when the track
        // stands in, not against m_type.
        auto filter = m_filters.find(callback);
        if (filter != m_filters.end() && !filter->second.count(type)) continue;
        callback->on_selection_changed(list);
    }
    m_dispatching = outer;
}

void ui_selection_manager_impl::holder_tracking(bool selection_only) {
    ++(selection_only ? m_selection_trackers : m_playlist_trackers);
    tracker_update();
}

void ui_selection_manager_impl::holder_released(bool tracked_selection, bool tracked_playlist) {
    if (tracked_selection) --m_selection_trackers;
    if (tracked_playlist) --m_playlist_trackers;
    --m_holders;
    if (m_holders != 0 || core_api::is_shutting_down()) return;
    // Deferred so that one view can release its holder and another acquire one without a switch:
    // the queued check then finds m_holders at 1 and leaves the type alone. The shared alive flag
    // is read before any member.
    queue_main_thread([this, alive = m_alive] {
        if (!*alive || m_holders != 0 || m_type == ui_selection_type::fallback) return;
        const bool before = fallback_applies(0);
        // The stored list stays. With nothing playing, readers still get it, and the next new
        // track takes its place.
        m_type = ui_selection_type::fallback;
        if (before != fallback_applies(0)) notify(0);
    });
}

void ui_selection_manager_impl::tracker_update() {
    // Cleared first, so an event raised during the update can queue another.
    m_update_pending = false;
    const bool selection = m_selection_trackers > 0;
    if (!selection && m_playlist_trackers == 0) return;
    metadb_handle_list_t items;
    service_ptr_t<playlist_manager> playlists;
    if (std_api_try_get(playlists)) {
        const std::size_t active = playlists->get_active_playlist();
        if (active != SIZE_MAX) {
            // A single selection tracker outranks any number of whole-playlist trackers. Without
            // an active playlist the list stays empty and is still set.
            if (selection)
                playlist_helpers::items_selected(*playlists, active, items);
            else
                playlist_helpers::items_in_mask(*playlists, active, items, zcl::bit_array_true());
        }
    }
    set_selection(items, selection ? ui_selection_type::active_playlist_selection
                                   : ui_selection_type::active_playlist_all);
}

void ui_selection_manager_impl::on_playlist_event() {
    core_api::ensure_main_thread();
    // Five events before the queued call runs lead to one update, not five.
    if (m_update_pending || (m_selection_trackers == 0 && m_playlist_trackers == 0)) return;
    m_update_pending = true;
    queue_main_thread([this, alive = m_alive] {
        if (*alive) tracker_update();
    });
}

void ui_selection_manager_impl::on_new_track(const metadb_handle_ptr& track) {
    core_api::ensure_main_thread();
    m_now_playing = track;
    if (fallback_applies(0)) notify(0);
}

void ui_selection_manager_impl::on_stop() {
    core_api::ensure_main_thread();
    // Read before the release, since fallback_applies() is false without a playing track. The
    // notification then carries the stored selection.
    const bool before = fallback_applies(0);
    m_now_playing.release();
    if (before) notify(0);
}

void ui_selection_manager_impl::on_quit() {
    set_selection(metadb_handle_list_t(), zcl::guid_null);
}

// The six flags match the six overrides in the class; keep the two in step.
uint32_t ui_selection_playlist_callback::get_flags() {
    return playlist_flag_items_added | playlist_flag_items_reordered | playlist_flag_items_removed |
           playlist_flag_items_selection_change | playlist_flag_items_replaced |
           playlist_flag_playlist_activate;
}

namespace {

service_factory_single_ref_t<ui_selection_manager> g_manager(ui_selection_manager_impl::program());
service_factory_single_t<ui_selection_play_callback> g_play_callback(ui_selection_manager_impl::program());
service_factory_single_t<ui_selection_playlist_callback>
    g_playlist_callback(ui_selection_manager_impl::program());
service_factory_single_t<initquit_from_functions> g_quit(nullptr, [] {
    ui_selection_manager_impl::program().on_quit();
});

} // namespace

} // namespace tlyn_shell
