// Info filters: services of components that sit between the decoders and the
// rest of the program. A filter may change the info a decoder reports, veto
// or take over tag writes, follow a track while it decodes, and supply or
// intercept album art. The input manager wraps what it opens so that the
// user's active filters apply.
//
// Filters are called on whatever thread uses the wrapped object; one wrapped
// object is used by one thread at a time.
#pragma once

#include <vector>

#include "foundation/zcl/stringLite.h"
#include "sdk/ui/album_art.h"
#include "sdk/metadb/file_info.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/service/service.h"
#include "sdk/service/service_values.h"

// The file's format cannot hold tags and no filter took them.
TLYN_DECLARE_EXCEPTION(exception_tagging_unsupported, tamberlyne_io::exception_io_data,
                       "Tagging of this file format is not supported");

class info_filter : public service_base {
    TAM_SERVICE_INTERFACE(info_filter, service_base,
                          {0xD64AF9AA, 0x1C0D, 0x4DD9, {0xA3, 0x49, 0x02, 0xA3, 0x77, 0xBD, 0x7A, 0xF2}})
public:
    // Position 3: may change the info just read; the result is not used.
    virtual bool filter_read_info(const playable_location& location, file_info& info,
                                  abort_callback& abort) = 0;
    // Position 4: may change the info about to be written; false drops the
    // write.
    virtual bool filter_write_info(const playable_location& location, file_info& info,
                                   abort_callback& abort) = 0;
    // Position 5: before a writer's tag removal is forwarded.
    virtual void before_writer_v2_operation(const char* path, abort_callback& abort) = 0;
    // Position 6.
    virtual GUID get_guid() = 0;
    // Position 7: the filter's preferences page; the null GUID when none.
    virtual GUID get_preferences_page() = 0;
    // Position 8: the name shown to the user (UTF-8).
    virtual void get_name(zcl::string_base& out) = 0;
    // Position 9: further input GUIDs that belong to this filter; inputs
    // with them are never treated as decoders.
    virtual void list_input_guids(std::vector<GUID>& out) = 0;
    // Position 10: whether it can hold info for files no decoder can write.
    virtual bool can_store_info() = 0;
    // Position 11: true when it took the info.
    virtual bool store_info(const playable_location& location, const file_info& info,
                            abort_callback& abort) = 0;
    // Position 12.
    virtual void commit_stored_info(const char* path, abort_callback& abort) = 0;
};

// Follows one decoder between two initialize calls.
class info_filter_decode : public service_base {
    TAM_SERVICE_INTERFACE(info_filter_decode, service_base,
                          {0x78C31F1B, 0x8F5C, 0x4F03, {0xB5, 0xB4, 0x2C, 0x68, 0xC4, 0x10, 0x9C, 0xFF}})
public:
    // Position 3: the decoder reported changed stream info.
    virtual void on_dynamic_info(file_info& info) = 0;
    // Position 4: the decoder reported changed track info.
    virtual void on_dynamic_info_track(file_info& info) = 0;
};

// Filters with it take part in decoding and album art.
class info_filter_v2 : public info_filter {
    TAM_SERVICE_INTERFACE(info_filter_v2, info_filter,
                          {0x7A2023CB, 0xFB7C, 0x4F04, {0xA5, 0x45, 0x7F, 0xBD, 0x52, 0x92, 0x31, 0x92}})
public:
    // Position 13: an object to follow the decode, or empty.
    virtual service_ptr_t<info_filter_decode> open_decode_filter(const playable_location& location,
                                                                 abort_callback& abort) = 0;
    // Position 14: the picture to report; found is what was found so far
    // (may be empty). Empty: no picture.
    virtual tlyn::memBlock::ptr query_art(const char* path, const GUID& what,
                                          const tlyn::memBlock::ptr& found, abort_callback& abort) = 0;
    // Position 15: the picture to write instead of data; empty drops the
    // change.
    virtual tlyn::memBlock::ptr filter_set_art(const char* path, const GUID& what,
                                               const tlyn::memBlock::ptr& data, abort_callback& abort) = 0;
    // Position 16: true lets the removal go on.
    virtual bool filter_remove_art(const char* path, const GUID& what, abort_callback& abort) = 0;
    // Position 17.
    virtual bool filter_remove_all_art(const char* path, abort_callback& abort) = 0;
    // Position 18.
    virtual void store_art(const char* path, const GUID& what, const tlyn::memBlock::ptr& data,
                           abort_callback& abort) = 0;
    // Position 19.
    virtual void remove_stored_art(const char* path, const GUID& what, abort_callback& abort) = 0;
    // Position 20.
    virtual void remove_all_stored_art(const char* path, abort_callback& abort) = 0;
};
