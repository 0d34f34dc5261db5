// The player's binary playlist format as a service for other components:
// track lists written as KBL images into any stream (drag and drop, the
// clipboard) and KBL images read from files or memory blocks into a
// playlist_loader_callback.
#pragma once

#include <cstddef>

#include "sdk/metadb/metadb.h"
#include "sdk/playlist/playlist_loader.h"

class kbl_utils : public service_base {
    TAM_SERVICE_INTERFACE(kbl_utils, service_base,
                          {0x98C10D00, 0xDDA3, 0x4830, {0x95, 0x0F, 0x21, 0x3C, 0x07, 0x69, 0x3E, 0x79}})
public:
    using ptr = service_ptr_t<kbl_utils>;

    // Position 3. Writes the tracks as a KBL image (absolute paths) into out.
    // exception_io_data_truncation when the image cannot be copied whole.
    // Any thread; may block.
    virtual void write_to_stream(const metadb_handle_list_t& handles, tamberlyne_io::stream_writer& out,
                                 tamberlyne_io::abort_callback& abort) = 0;
    // Position 4. Reads the KBL file at path (opened here when f is empty),
    // relative items resolving against path. Neither path nor f:
    // zcl::exception_invalid_params. Damaged content: exception_io_data;
    // entries handed over before a failure stay handed over.
    virtual void read_file(const char* path, const tamberlyne_io::file_ptr& f,
                           playlist_loader_callback& callback, tamberlyne_io::abort_callback& abort) = 0;
    // Position 5. Reads a KBL image held in memory; the bytes stay valid for
    // the call. Relative items have nothing to resolve against:
    // exception_io_data.
    virtual void read_memory(const void* data, std::size_t size, playlist_loader_callback& callback,
                             tamberlyne_io::abort_callback& abort) = 0;

    static ptr get() { return service_get_checked<kbl_utils>(); }
};
