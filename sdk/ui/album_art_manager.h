// The album-art manager: finds the pictures that belong to a set of tracks
// and hands them out as byte blocks. One static service, reached by class
// GUID; the interface that takes a search configuration is reached by
// querying that service.
#pragma once

#include "foundation/zcl/list.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/service.h"
#include "sdk/ui/album_art.h"

class art_search_config;

class album_art_manager_v2 : public service_base {
    TAM_SERVICE_INTERFACE(album_art_manager_v2, service_base,
                          {0xB420664F, 0x4033, 0x465E, {0x81, 0xB1, 0xCE, 0x42, 0x43, 0x89, 0x1F, 0x59}})
public:
    using ptr = service_ptr_t<album_art_manager_v2>;
    // Position 3. As the configured open, with the default configuration.
    virtual service_ptr_t<album_art_extractor_instance_v2>
    open(const zcl::list_base_const_t<metadb_handle_ptr>& items, const zcl::list_base_const_t<GUID>& types,
         tamberlyne_io::abort_callback& abort) = 0;
    // Position 4. A new reader that holds no picture.
    virtual service_ptr_t<album_art_extractor_instance_v2>
    open_stub(tamberlyne_io::abort_callback& abort) = 0;
};

// The manager's interface that carries a search configuration.
class album_art_manager_v3 : public album_art_manager_v2 {
    TAM_SERVICE_INTERFACE(album_art_manager_v3, album_art_manager_v2,
                          {0x125841A4, 0x9507, 0x4D93, {0x98, 0x60, 0x15, 0xD3, 0xC3, 0x45, 0x47, 0xD6}})
public:
    using album_art_manager_v2::open;
    // Position 5. The pictures of the tracks; config may be null for the
    // default configuration. The reader throws exception_album_art_not_found
    // for a type it has no picture of. Blocks.
    virtual service_ptr_t<album_art_extractor_instance_v2>
    open(const zcl::list_base_const_t<metadb_handle_ptr>& items, const zcl::list_base_const_t<GUID>& types,
         art_search_config* config, tamberlyne_io::abort_callback& abort) = 0;
};
