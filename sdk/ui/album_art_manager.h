// The album-art manager: finds the pictures that belong to a set of tracks
// and hands them out as byte blocks. One static service, reached by class
// GUID; the interface that takes a search configuration is reached by
// querying that service.
#pragma once

#include "foundation/zcl/containers/list.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/service.h"
#include "sdk/ui/album_art.h"

// What a caller of the manager wants searched. Any thread.
class art_search_config : public service_base {
    TAM_SERVICE_INTERFACE(art_search_config, service_base,
                          {0xFFA6F79B, 0x6E58, 0x459B, {0xB7, 0x82, 0xC8, 0x61, 0xE6, 0x3D, 0xB0, 0x75}})
public:
    // Position 3. The external search pattern of the art type; false when
    // the type has none.
    virtual bool pattern_for_type(zcl::string_base& out, const GUID& type) = 0;
    // Position 4. Whether pictures embedded in the tracks are read and merged.
    virtual bool use_embedded() = 0;
    // Position 5. Whether the registered fallback sources are asked.
    virtual bool use_fallbacks() = 0;
};

// A source of pictures asked for the types the manager found nothing for.
// Any thread.
class art_fallback_source : public service_base {
    TAM_SERVICE_INTERFACE(art_fallback_source, service_base,
                          {0x45481581, 0x40B3, 0x4930, {0xAB, 0x6D, 0x4E, 0x6E, 0x56, 0x58, 0x6C, 0x82}})
public:
    // Position 3. A reader that also answers query_paths. Throws
    // exception_io when it has nothing for the tracks. Blocks.
    virtual service_ptr_t<album_art_extractor_instance_v2>
    open(const zcl::list_base_const_t<metadb_handle_ptr>& items, const zcl::list_base_const_t<GUID>& types,
         tamberlyne_io::abort_callback& abort) = 0;
};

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

// The pictures of one track at a time, for plug-ins: embedded pictures, an
// image file named like the track, or fixed picture names in its folder.
// One thread at a time.
class album_art_manager_instance : public service_base {
    TAM_SERVICE_INTERFACE(album_art_manager_instance, service_base,
                          {0x3C7B403B, 0xFF99, 0x4D86, {0x84, 0x4A, 0xD3, 0xEA, 0xBB, 0xD6, 0x1F, 0x66}})
public:
    // Position 3. Makes the instance answer for the track at path; true when
    // the picture source changed, false when the same one stays in use.
    // Never throws for missing pictures. Blocks.
    virtual bool open(const char* path, tamberlyne_io::abort_callback& abort) = 0;
    // Position 4. Lets go of the source.
    virtual void close() = 0;
    // Position 5. The picture of the type; exception_album_art_not_found when
    // there is none. Blocks.
    virtual tlyn::memBlock::ptr query(const GUID& type, tamberlyne_io::abort_callback& abort) = 0;
    // Position 6. The front-cover stub picture; exception_album_art_not_found
    // when none is configured.
    virtual tlyn::memBlock::ptr query_stub_image(tamberlyne_io::abort_callback& abort) = 0;
};

// Makes single-track lookups. One static service; any thread.
class album_art_manager : public service_base {
    TAM_SERVICE_INTERFACE(album_art_manager, service_base,
                          {0xAB90FD55, 0x0B6F, 0x47B2, {0x8C, 0xD7, 0x61, 0x1D, 0x58, 0x6C, 0x4C, 0x45}})
public:
    // Position 3. A new instance with no source.
    virtual service_ptr_t<album_art_manager_instance> instantiate() = 0;
};
