// The playlist listener that keeps the storages in line while the user adds,
// removes, edits and replaces items. The module makes one at start and drops
// it at quit. Main thread; the playlist manager must exist.
#pragma once

#include "sdk/playlist/playlist.h"

namespace auto_feed {

class PlaylistUpdateCallback : public playlist_callback_impl_base {
public:
    PlaylistUpdateCallback();
    void on_items_added(std::size_t playlist, std::size_t base, const metadb_handle_list_t& handles,
                        const zcl::bit_array& selection) override;
    void on_items_removed(std::size_t playlist, const zcl::bit_array& mask, std::size_t old_count,
                          std::size_t new_count) override;
    void on_items_modified(std::size_t playlist, const zcl::bit_array& mask) override;
    void on_items_replaced(std::size_t playlist, const zcl::bit_array& mask,
                           const zcl::list_base_const_t<playlist_item_replacement>& data) override;
};

} // namespace auto_feed
