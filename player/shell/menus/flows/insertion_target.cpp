#include "player/shell/menus/flows/insertion_target.h"

#include "sdk/playback/playback_control.h"
#include "sdk/playlist/playlist_helpers.h"

namespace tlyn_shell {

insertion_target::insertion_target(file_flows::open_mode mode)
    : m_manager(playlist_manager::get()), m_mode(mode) {
    playlist_helpers::ensure_active(*m_manager);
    if (m_manager->playlist_lock_get_filter_mask(m_manager->get_active_playlist()) &
        playlist_lock::filter_add) {
        const std::size_t fresh = playlist_helpers::make_with_default_name(*m_manager);
        if (fresh != SIZE_MAX) m_manager->set_active_playlist(fresh);
    }
    m_playlist = m_manager->get_active_playlist();
    m_manager->register_callback(this, playlist_flag_all);
}

insertion_target::~insertion_target() {
    m_manager->unregister_callback(this);
}

void insertion_target::on_playlist_created(std::size_t index, const char*, std::size_t) {
    m_playlist = playlist_index_after_insert(m_playlist, index);
}

void insertion_target::on_playlists_reorder(const std::size_t* order, std::size_t count) {
    m_playlist = playlist_index_after_reorder(m_playlist, order, count);
}

void insertion_target::on_playlists_removed(const zcl::bit_array& mask, std::size_t old_count, std::size_t) {
    m_playlist = playlist_index_after_removal(m_playlist, mask, old_count);
}

void insertion_target::on_processed(const metadb_handle_list_t& items) {
    const std::size_t p = m_playlist;
    if (p == SIZE_MAX) return;
    m_manager->playlist_undo_backup(p);
    if (m_mode == file_flows::open_mode::add) {
        const std::size_t before = m_manager->playlist_get_item_count(p);
        m_manager->playlist_set_selection(p, zcl::bit_array_true(),
                                          zcl::bit_array_not(zcl::bit_array_true()));
        m_manager->playlist_insert_items(p, before, items, zcl::bit_array_true());
        if (m_manager->playlist_get_item_count(p) > before) m_manager->playlist_set_focus_item(p, before);
        return;
    }
    auto playback = playback_control::get();
    playback->stop();
    m_manager->playlist_remove_items(p, zcl::bit_array_true());
    m_manager->playlist_insert_items(p, 0, items, zcl::bit_array_not(zcl::bit_array_true()));
    m_manager->set_active_playlist(p);
    m_manager->set_playing_playlist(p);
    m_manager->queue_remove_by_mask(zcl::bit_array_true());
    playback->start(playback_control::track_command_play, false);
}

} // namespace tlyn_shell
