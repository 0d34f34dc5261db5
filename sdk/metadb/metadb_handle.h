// Tracks: a playable location (a path and a subsong index), the info record
// the track database keeps for it, and the track database's shared handle of
// one location with every operation the handle offers, in slot order.
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/zcl/stringLite.h"
#include "sdk/metadb/file_info.h"
#include "sdk/filesystem/file.h"
#include "sdk/service/service.h"

namespace zcl {
class string_base;
}
class titleformat_hook;
class titleformat_object;
class titleformat_output_filter;

// A path with its scheme ("file:///music/a.flac") and the subsong inside the
// file. A plain value owned by one thread at a time.
class playable_location {
public:
    playable_location() = default;
    playable_location(const char* path, uint32_t subsong) : m_path(path), m_subsong(subsong) {}
    playable_location(zcl::stringLite&& path, uint32_t subsong) : m_path(std::move(path)), m_subsong(subsong) {}

    const char* get_path() const { return m_path.c_str(); }
    void set_path(const char* path) { m_path = path; }
    uint32_t get_subsong() const { return m_subsong; }
    void set_subsong(uint32_t subsong) { m_subsong = subsong; }

    bool operator==(const playable_location& other) const {
        return m_subsong == other.m_subsong && m_path == other.m_path;
    }

private:
    zcl::stringLite m_path;
    uint32_t m_subsong = 0;
};

// An info record together with the file statistics it was read with.
// Immutable once made; shared between threads by counted references.
class metadb_info_container : public service_base {
    TAM_SERVICE_INTERFACE(metadb_info_container, service_base,
                          {0xD1FDCC01, 0x1E84, 0x48E6, {0xBF, 0x5F, 0x37, 0x74, 0xD1, 0xCD, 0xC0, 0x0E}})
public:
    using ptr = service_ptr_t<metadb_info_container>;
    // Position 3.
    virtual const file_info& info() = 0;
    // Position 4. Size filesize_invalid and time stamp 0 when unknown.
    virtual const tamberlyne_io::t_filestats& stats() = 0;
    // Position 5. Always false.
    virtual bool isInfoPartial() = 0;
};

// The form that also carries creation time and attributes.
class metadb_info_container_v2 : public metadb_info_container {
    TAM_SERVICE_INTERFACE(metadb_info_container_v2, metadb_info_container,
                          {0x3212F3CC, 0x7615, 0x42E2, {0x80, 0x54, 0x41, 0xDF, 0xAF, 0xA4, 0x36, 0x57}})
public:
    // Position 6.
    virtual tamberlyne_io::t_filestats2 stats2() = 0;
};

// The extended statistics of any record: its own when it offers them, else
// the plain ones with creation time 0 and attributes 0, not valid.
tamberlyne_io::t_filestats2 metadb_info_container_stats2(metadb_info_container& record);

// A track's record: the stored info, the browse info (offered without a file
// read) and a third part the track database never fills. Each may be empty.
struct metadb_v2_rec_t {
    metadb_info_container::ptr info;
    metadb_info_container::ptr infoBrowse;
    service_ptr reserved;
};

// The track database's handle of one location: shared, counted, unique per
// location while anybody holds it, so tracks compare by handle identity.
// Operations 1 to 22 (positions 3 to 24). Every operation that needs the
// record loads it on first use (a database read); any thread.
class metadb_handle : public service_base {
    TAM_SERVICE_INTERFACE(metadb_handle, service_base,
                          {0x9F399130, 0xE7EB, 0x43C1, {0x82, 0xD9, 0x2E, 0x0E, 0xFC, 0xEE, 0x76, 0xEF}})
public:
    // 1. The location the handle stands for; valid while the handle lives.
    virtual const playable_location& get_location() const = 0;
    // 2. Formats with the handle's record; true when it had an info or browse part.
    virtual bool format_title(titleformat_hook* hook, zcl::string_base& out, titleformat_object* script,
                              titleformat_output_filter* filter) = 0;
    // 3, 4. As the track database service's operations of the same names.
    virtual void lock_info_scope() = 0;
    virtual void unlock_info_scope() = 0;
    // 5. Statistics of the info part; size -1 and time 0 without one.
    virtual tamberlyne_io::t_filestats get_file_stats() = 0;
    // 6.
    virtual bool has_info() = 0;
    // 7. Copies the info part's info into out; false without one.
    virtual bool copy_info(file_info& out) = 0;
    // 8. Keeps the info part alive until the info scope ends and points at it.
    virtual bool peek_info(const file_info*& out) = 0;
    // 9 to 11: older names of 6 to 8.
    virtual bool is_info_loaded() = 0;
    virtual bool get_info(file_info& out) = 0;
    virtual bool get_info_locked(const file_info*& out) = 0;
    // 12. Formats with a track-field hook over info ahead of the record's.
    virtual bool format_title_from_info(const file_info& info, titleformat_hook* hook, zcl::string_base& out,
                                        titleformat_object* script, titleformat_output_filter* filter) = 0;
    // 13, 14: older names of 2 and 12.
    virtual bool format_title_nonlocking(titleformat_hook* hook, zcl::string_base& out,
                                         titleformat_object* script, titleformat_output_filter* filter) = 0;
    virtual bool format_title_from_external_info_nonlocking(const file_info& info, titleformat_hook* hook,
                                                            zcl::string_base& out, titleformat_object* script,
                                                            titleformat_output_filter* filter) = 0;
    // 15. The browse part's info and browse time; false without one.
    virtual bool copy_browse_info(file_info& out, tamberlyne_io::t_filetimestamp& time) = 0;
    // 16. As 8, for the browse part.
    virtual bool peek_browse_info(const file_info*& out, tamberlyne_io::t_filetimestamp& time) = 0;
    // 17. The info part, or the shared empty record.
    virtual metadb_info_container::ptr info_or_empty() = 0;
    // 18. The info part; false (out emptied) without one.
    virtual bool info_record(metadb_info_container::ptr& out) = 0;
    // 19, 20: older names of 17 and 18.
    virtual metadb_info_container::ptr get_full_info_ref() = 0;
    virtual bool get_info_ref(metadb_info_container::ptr& out) = 0;
    // 21. Both parts, each possibly empty.
    virtual void info_and_browse_records(metadb_info_container::ptr& info,
                                         metadb_info_container::ptr& browse) = 0;
    // 22. The record, loading it when needed.
    virtual metadb_v2_rec_t get_record() = 0;
};

using metadb_handle_ptr = service_ptr_t<metadb_handle>;

// Operation 23: the form that offers the extended statistics.
class metadb_handle_v3 : public metadb_handle {
    TAM_SERVICE_INTERFACE(metadb_handle_v3, metadb_handle,
                          {0x4DABDE9B, 0xCBB5, 0x4A81, {0xAA, 0xA3, 0x36, 0xBB, 0x07, 0x1E, 0xB6, 0x22}})
public:
    // 23. Size -1 and everything else 0 without an info part.
    virtual tamberlyne_io::t_filestats2 get_file_stats2() = 0;
};

// Operations 24 to 28.
class metadb_handle_v4 : public metadb_handle_v3 {
    TAM_SERVICE_INTERFACE(metadb_handle_v4, metadb_handle_v3,
                          {0x160885C6, 0x3AA3, 0x4F60, {0x87, 0x18, 0x12, 0x40, 0x61, 0x5E, 0x64, 0x14}})
public:
    // 24. Formats with the given record (info completed from browse info),
    // chaining hook, the display field providers and the track fields. With
    // no script, out is emptied.
    virtual void format_title_record(const metadb_v2_rec_t& record, titleformat_hook* hook,
                                     zcl::string_base& out, titleformat_object* script,
                                     titleformat_output_filter* filter) = 0;
    // 25. True without a browse part, or when its time is 0 or older than time.
    virtual bool wants_browse_info(tamberlyne_io::t_filetimestamp time) = 0;
    // 26. Non-empty parts of record replace the cached ones; caches the whole
    // record when nothing was cached. Nothing in low-memory mode.
    virtual void store_record(const metadb_v2_rec_t& record) = 0;
    // 27. Forgets the cached record; the next read loads it again.
    virtual void drop_cached_record() = 0;
    // 28. The cached record, or an empty one; always empty in low-memory mode.
    virtual metadb_v2_rec_t cached_record() = 0;
};

using metadb_handle_v4_ptr = service_ptr_t<metadb_handle_v4>;

// The full interface of a handle (every handle answers it; the fatal check
// "forced cast failure" otherwise).
metadb_handle_v4_ptr metadb_handle_full(const metadb_handle_ptr& handle);
