// Taking over what a profile of an older layout holds, for the one-time
// migration at start-up: its playlist folders and its library index data.
// One service, implemented by the playlist store.
#pragma once

#include "sdk/service/abort_callback.h"
#include "sdk/service/service.h"

class old_profile_import : public service_base {
    TAM_SERVICE_INTERFACE(old_profile_import, service_base,
                          {0x5B0E7C21, 0x3D4A, 0x4F86, {0x9E, 0x2B, 0x71, 0xC4, 0x08, 0xD3, 0x6A, 0x95}})
public:
    // Position 3. Replaces the playlists with those of an old playlist
    // folder (a local path or "file://" URL): layout 1.4 when layout_v14,
    // else the earlier layouts. A folder without an index holds nothing; an
    // index that cannot be read raises exception_io_data and changes
    // nothing. Blocks; a worker thread.
    virtual void import_playlists(const char* folder, bool layout_v14, tamberlyne_io::abort_callback& abort) = 0;
    // Position 4. Imports the index data of the profile's "index-data" folder
    // into the track database's indexes. Blocks; a worker thread.
    virtual void import_index_data(const char* profile, tamberlyne_io::abort_callback& abort) = 0;

    static service_ptr_t<old_profile_import> get() { return service_get_checked<old_profile_import>(); }
};
