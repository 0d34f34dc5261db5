// Where the items of an open or add flow go once the incoming item filter has
// resolved them: a playlist chosen when the paths are handed over, whose
// index follows playlist insertions, reorders and removals until then. Main
// thread.
#pragma once

#include <cstddef>

#include "player/shell/menus/flows/file_flows.h"
#include "player/shell/ui/playlist_index.h"
#include "sdk/playlist/playlist.h"
#include "sdk/playlist/playlist_incoming.h"

namespace tlyn_shell {

class insertion_target : public process_locations_notify, private playlist_callback_empty<playlist_callback> {
public:
    // Makes sure a playlist is active, and takes a new one when the active
    // playlist refuses additions.
    explicit insertion_target(file_flows::open_mode mode);
    ~insertion_target();

    // The items arrive: appended (add mode) or replacing the playlist's
    // content and played (replace mode). A target removed in the meantime
    // drops them.
    void on_processed(const metadb_handle_list_t& items) override;
    void on_cancelled() override {}

    // SIZE_MAX once the playlist has been removed.
    std::size_t playlist() const { return m_playlist; }

private:
    void on_playlist_created(std::size_t index, const char*, std::size_t) override;
    void on_playlists_reorder(const std::size_t* order, std::size_t count) override;
    void on_playlists_removed(const zcl::bit_array& mask, std::size_t old_count, std::size_t) override;

    playlist_manager::ptr m_manager;
    const file_flows::open_mode m_mode;
    std::size_t m_playlist = SIZE_MAX;
};

} // namespace tlyn_shell
