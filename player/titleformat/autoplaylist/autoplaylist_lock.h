// The lock an autoplaylist installs on its playlist: the user may rename and
// remove the playlist, and reorder it unless it is kept sorted; only the
// autoplaylist itself adds, removes or replaces entries. Main thread.
#pragma once

#include "sdk/metadb/autoplaylist.h"
#include "sdk/playlist/playlist.h"

namespace autoplaylist {

class autoplaylist_lock : public playlist_lock {
public:
    autoplaylist_lock(autoplaylist_client::ptr client, std::size_t playlist, uint32_t flags)
        : m_client(std::move(client)), m_playlist(playlist), m_flags(flags) {}

    bool query_items_add(std::size_t, const metadb_handle_list_t&, const zcl::bit_array&) override {
        return internal_edit;
    }
    bool query_items_reorder(const std::size_t*, std::size_t) override {
        return internal_edit || (m_flags & autoplaylist_flag_keep_sorted) == 0;
    }
    bool query_items_remove(const zcl::bit_array&, bool) override { return internal_edit; }
    bool query_item_replace(std::size_t, const metadb_handle_ptr&, const metadb_handle_ptr&) override {
        return internal_edit;
    }
    bool query_playlist_rename(const char*, std::size_t) override { return true; }
    bool query_playlist_remove() override { return true; }
    bool execute_default_action(std::size_t) override { return false; }
    void on_playlist_index_change(std::size_t index) override { m_playlist = index; }
    void on_playlist_remove() override { m_playlist = SIZE_MAX; }
    void get_lock_name(zcl::string_base& out) override;
    void show_ui() override { m_client->show_editor(m_playlist); }
    uint32_t get_filter_mask() override {
        return filter_add | filter_remove | filter_replace |
               ((m_flags & autoplaylist_flag_keep_sorted) ? filter_reorder : 0u);
    }

    // SIZE_MAX once uninstalled.
    std::size_t playlist() const { return m_playlist; }
    void forget_playlist() { m_playlist = SIZE_MAX; }

    // Set while the autoplaylist edits its own playlist.
    bool internal_edit = false;

private:
    autoplaylist_client::ptr m_client;
    std::size_t m_playlist;
    const uint32_t m_flags;
};

inline void autoplaylist_lock::get_lock_name(zcl::string_base& out) {
    service_ptr_t<autoplaylist_client_v2> v2;
    if (m_client->service_query_t(v2))
        v2->display_name(out);
    else
        out.set_bounded("Autoplaylist");
}

} // namespace autoplaylist
