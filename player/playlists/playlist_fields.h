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
// aside) for the entry at (playlist, item), through a
// titleformat_hook_forward that holds the two positions; every other name
// and every function is left to the next hook. The queue fields are defined
// only from playback-info level 1 on and for a queued entry; otherwise they
// read "?". handle and item_count are the entry's and its playlist's.
class playlist_fields : public service_base {
public:
    playlist_fields(playlist_manager_impl& manager, metadb_handle_ptr handle, std::size_t item_count,
                    uint32_t level)
        : m_manager(manager), m_handle(std::move(handle)), m_count(item_count), m_level(level) {}

    bool process_field(std::size_t playlist, std::size_t item, titleformat_text_out* out, const char* name,
                       std::size_t name_length, bool& found);
    bool process_function(std::size_t, std::size_t, titleformat_text_out*, const char*, std::size_t,
                          titleformat_hook_function_params*, bool&) {
        return false;
    }

private:
    playlist_manager_impl& m_manager;
    metadb_handle_ptr m_handle;
    std::size_t m_count;
    uint32_t m_level;
};

// The hook of one entry's fields.
using playlist_fields_hook = titleformat_hook_forward<playlist_fields, std::size_t, std::size_t>;
