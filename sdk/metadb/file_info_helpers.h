// Conveniences around track info records: combining two records, the static
// record that stands for "no information", the info filter that merges a
// saved record into a track's record, and the sort keys of services.
#pragma once

#include "sdk/metadb/file_info.h"
#include "sdk/metadb/file_info_readonly_base.h"
#include "sdk/filesystem/file.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/service/service.h"

// Replaces target's info fields with source's of the same name, adding the
// missing ones; replaced fields move behind the untouched ones, in source
// order. Meta fields, length and ReplayGain stay.
void overwrite_info_fields_from(file_info& target, const file_info& source);

// Fills what target lacks from source: unset ReplayGain values, a length of 0
// or less, and info and meta fields of names target does not have (meta with
// all their values). Nothing target has is changed or removed.
void merge_missing_from(file_info& target, const file_info& source);

namespace tlyn {

// A record with nothing in it that refuses every change: length 0, ReplayGain
// unset, no fields. Any indexed read or change is the fatal check
// "tlyn::noInfo_t::verboten". Never changes; any thread.
class noInfo_t final : public file_info_readonly_base {
public:
    constexpr noInfo_t() noexcept : file_info_readonly_base("tlyn::noInfo_t::verboten") {}

    double get_duration() const override { return 0; }
    replaygain_record load_replaygain() const override { return {}; }
    std::size_t count_meta_fields() const override { return 0; }
    [[noreturn]] const char* meta_field_name_at(std::size_t) const override;
    [[noreturn]] std::size_t count_meta_values(std::size_t) const override;
    [[noreturn]] const char* meta_value_at(std::size_t, std::size_t) const override;
    std::size_t find_meta_field(const char*, std::size_t) const override { return field_not_found; }
    std::size_t count_info_fields() const override { return 0; }
    [[noreturn]] const char* info_field_name_at(std::size_t) const override;
    [[noreturn]] const char* info_value_at(std::size_t) const override;
    std::size_t find_info_field(const char*, std::size_t) const override { return field_not_found; }
    [[noreturn]] void copy_from(const file_info&) override;
    [[noreturn]] void copy_meta_fields_from(const file_info&) override;
    [[noreturn]] void copy_info_fields_from(const file_info&) override;

    using file_info::find_info_field;
    using file_info::find_meta_field;
};

extern noInfo_t noInfo;

} // namespace tlyn

// The track database's info filter: changes a track's record during a tag
// update.
class file_info_filter : public service_base {
    TAM_SERVICE_INTERFACE(file_info_filter, service_base,
                          {0x3C8B6A0E, 0x51D2, 0x4F7B, {0x8E, 0x14, 0x6A, 0x2D, 0x90, 0xC7, 0x1B, 0x5F}})
public:
    // Position 3: returns whether the record changed. Any thread.
    virtual bool apply_filter(const metadb_handle_ptr& track, const tamberlyne_io::t_filestats& stats,
                              file_info& info) = 0;
};

// A filter that merges a saved record into the track's record: its meta and
// info fields replace those of the same name, a length above 0 and the set
// ReplayGain values are taken. Throws std::bad_alloc.
service_ptr_t<file_info_filter> info_merge_filter_create(const file_info& source);

// Services that report a sort key at position 3.
class service_sort_key_source : public service_base {
    TAM_SERVICE_INTERFACE(service_sort_key_source, service_base,
                          {0x27C64500, 0x5481, 0x477A, {0x9B, 0x22, 0x5D, 0x4C, 0x4D, 0xA6, 0x02, 0x88}})
public:
    // Position 3.
    virtual GUID get_sort_key() = 0;
};

// Services that report it at position 5.
class service_sort_key_source_v2 : public service_base {
    TAM_SERVICE_INTERFACE(service_sort_key_source_v2, service_base,
                          {0x7EE91836, 0x2DD0, 0x4103, {0xA7, 0xC6, 0x4A, 0x62, 0x6B, 0x5F, 0x6B, 0x29}})
public:
    // Positions 3 and 4 belong to the service's other duties.
    virtual void reserved_3() = 0;
    virtual void reserved_4() = 0;
    // Position 5.
    virtual GUID get_sort_key() = 0;
};

// The 16-byte key a service reports for ordering; all zeros when it reports
// none.
GUID service_sort_key(service_base& service);
