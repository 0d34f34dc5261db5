// The four kinds of search index behind search_index_manager: the media
// library's (one per process, following the library's notifications), the
// active playlist's, one playlist's by identifier, and one made from a
// caller's list.
#pragma once

#include "player/titleformat/search/search_index_impl.h"

namespace search_tools {

// An index of tracks that accepts add_tracks and remove_tracks. Main thread.
search_index::ptr make_list_index(const metadb_handle_list_t& tracks, metadb_io_callback_v2_data* data,
                                  bool low_memory);

// Drops the library's index (made again on the next request). Tests only:
// the program keeps it until it ends. Main thread.
void library_index_reset_for_tests();

} // namespace search_tools
