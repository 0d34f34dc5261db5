// The fields a playlist entry adds to its title-formatting script: its
// position in the playlist, the playlist's length and its place in the
// playback queue.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/metadb/metadb_handle.h"
#include "sdk/titleformat/titleformat.h"

class playlist_manager_impl;

// Resolves list_index, playlist_number, _playlist_number, list_total,
// _playlist_total, queue_index, queue_indexes and queue_total (ASCII case
// aside) for one entry; every other name and every function is left to the
// next hook. The queue fields are defined only from playback-info level 1
// on and for a queued entry; otherwise they read "?".
class playlist_fields_hook : public titleformat_hook {
public:
    playlist_fields_hook(playlist_manager_impl& manager, metadb_handle_ptr handle, std::size_t playlist,
                         std::size_t item, std::size_t item_count, uint32_t level)
        : m_manager(manager), m_handle(std::move(handle)), m_playlist(playlist), m_item(item),
          m_count(item_count), m_level(level) {}

    bool process_field(titleformat_text_out* out, const char* name, std::size_t name_length,
                       bool& found) override;
    bool process_function(titleformat_text_out*, const char*, std::size_t, titleformat_hook_function_params*,
                          bool&) override {
        return false;
    }

private:
    playlist_manager_impl& m_manager;
    metadb_handle_ptr m_handle;
    std::size_t m_playlist;
    std::size_t m_item;
    std::size_t m_count;
    uint32_t m_level;
};
