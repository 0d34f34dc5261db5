// What an outside lyrics component asks of a lyrics source, and the objects
// of that component a source receives. The component is not part of this
// system: only the operations a source calls or answers are declared, each
// at the position the component calls it by; positions a source never
// touches are kept as placeholders so that the later ones stay in place.
//
// Threads: the component calls prepare, search and load on its own worker
// threads, the settings operations on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/system/main_loop.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/service/service.h"

namespace lyrics {

// One search of the component: the track (may be absent), three fields the
// source hands back unchanged with every result, and the track's location.
struct search_record {
    metadb_handle_ptr track;
    std::array<std::string, 3> carried;
    std::string location; // UTF-8
};

// One result, owned by the sink that made it.
class result_entry {
public:
    // 0. The search record's carried fields.
    virtual void set_carried(const std::string& first, const std::string& second,
                             const std::string& third) = 0;
    // 1.
    virtual void set_result(const std::string& title, const std::string& private_data, const GUID& source,
                            int32_t form) = 0;
    // 2.
    virtual void set_flag(int32_t value) = 0;
    // 3. Not called by sources.
    virtual void unused_3() = 0;
    // 4.
    virtual void set_level(int32_t value) = 0;
    // 5.
    virtual void set_rank(int32_t value) = 0;

protected:
    ~result_entry() = default;
};

// Where a search puts its results; a counted object the source releases.
class result_sink : public service_base {
public:
    // 3. A new entry, owned by the sink.
    virtual result_entry* new_entry() = 0;

protected:
    ~result_sink() = default;
};

// What a load fills.
class lyric_container : public service_base {
public:
    // 3. The lyrics; handed is the load's third argument.
    virtual void set_lyric(const std::string& text, int32_t handed) = 0;
    // 4, 5. Not called by sources.
    virtual void unused_4() = 0;
    virtual void unused_5() = 0;
    // 6. The first text is not used by sources; the second is the private
    // data of the result to load.
    virtual void get_info(std::string& first, std::string& private_data) = 0;
    // 7. A load with well-formed private data found nothing.
    virtual void set_not_found() = 0;

protected:
    ~lyric_container() = default;
};

// A source. Each operation that a source does not override answers as
// below.
class lyric_source_base : public service_base {
    TAM_SERVICE_INTERFACE(lyric_source_base, service_base,
                          {0xD096AB97, 0x0B13, 0x4D5E, {0x82, 0xA2, 0x36, 0x71, 0xEF, 0x33, 0xFF, 0xC9}})
public:
    // 3.
    virtual void get_name(std::string& out) { out = "<UNKNOWN>"; }
    // 4.
    virtual GUID get_guid() { return GUID{}; }
    // 5. Whether this source will search the record; unused is released.
    virtual bool prepare_search(const search_record&, service_ptr unused) {
        unused.release();
        return false;
    }
    // 6. Whether results were added; the sink is released before returning.
    virtual bool search(const search_record&, service_ptr unused, service_ptr_t<result_sink> sink) {
        unused.release();
        sink.release();
        return false;
    }
    // 7. Whether lyrics were set.
    virtual bool load(service_ptr_t<lyric_container>, service_ptr, int32_t) { return false; }
    // 8.
    virtual bool has_config() { return false; }
    // 9.
    virtual void show_config(platform::window_handle) {}
    // 10.
    virtual void on_service(service_ptr object) = 0;

protected:
    ~lyric_source_base() = default;
};

} // namespace lyrics
