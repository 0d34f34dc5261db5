// In-memory search indexes: for a set of tracks (the media library, a
// playlist, or a caller's list) each track's record and precomputed texts,
// and maps from the values of a few fields to tracks, so that filters run
// without the track database and queries that pin an indexed field test
// only the tracks that can match.
#pragma once

#include <cstdint>

#include "sdk/metadb/search_filter.h"

class search_index : public service_base {
    TAM_SERVICE_INTERFACE(search_index, service_base,
                          {0x581F032E, 0x8E4C, 0x4A46, {0xBB, 0xA4, 0xEF, 0x0C, 0xC6, 0x5C, 0x98, 0xFA}})
public:
    using ptr = service_ptr_t<search_index>;
    // Position 3. The tracks that match filter (one of search_filter_manager's),
    // among tracks or, when tracks is null or empty, among every indexed track;
    // sorted with search_filter_v4::flag_sort. Waits while the index is being
    // filled. Throws exception_aborted and what the filter throws. Any thread.
    virtual tlyn::array::ptr search(const search_filter::ptr& filter, const metadb_handle_list_t* tracks,
                                    uint32_t flags, tamberlyne_io::abort_callback& abort) = 0;
    // Position 4. One bool per track in out; tracks not indexed do not match.
    // Any thread.
    virtual void test(const search_filter::ptr& filter, const metadb_handle_list_t& tracks, bool* out,
                      tamberlyne_io::abort_callback& abort) = 0;
    // Position 5. Only indexes from create_index accept tracks; the library
    // and playlist indexes follow their source (the fatal check). data, when
    // not null, gives the tracks' records. Main thread.
    virtual void add_tracks(const metadb_handle_list_t& tracks, metadb_io_callback_v2_data* data) = 0;
    // Position 6. As add_tracks. Main thread.
    virtual void remove_tracks(const metadb_handle_list_t& tracks) = 0;
};

// One static instance. Main thread.
class search_index_manager : public service_base {
    TAM_SERVICE_INTERFACE(search_index_manager, service_base,
                          {0x281B998C, 0xB379, 0x4533, {0x95, 0xE0, 0x90, 0xA2, 0x89, 0x30, 0x2A, 0x4A}})
public:
    // Position 3. A new index of the tracks (records from data when given).
    virtual search_index::ptr create_index(const metadb_handle_list_t& tracks,
                                           metadb_io_callback_v2_data* data) = 0;
    // Position 4. A new index of the playlist with the identifier (empty when
    // none has it), or of the active playlist for the all-zero identifier.
    virtual search_index::ptr get_playlist_index(const GUID& playlist) = 0;
    // Position 5. The media library's index, made on the first call.
    virtual search_index::ptr get_library_index() = 0;

    static service_ptr_t<search_index_manager> get() { return service_get_checked<search_index_manager>(); }
};
