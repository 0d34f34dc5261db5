// A player track for tests: a location and, when one is set, an info record
// that every read of the track's info answers from (without one the track
// has no info). Titles format to nothing; a test that needs them overrides
// format_title. Header only; any thread, as the test shares it.
#pragma once

#include <string>

#include "sdk/metadb/file_info.h"
#include "sdk/metadb/metadb_handle.h"

namespace tam_testing {

// An info record holding a file_info and file stats of the test's own.
class info_record : public metadb_info_container {
public:
    file_info_impl data;
    tamberlyne_io::t_filestats file_stats{};
    const file_info& info() override { return data; }
    const tamberlyne_io::t_filestats& stats() override { return file_stats; }
    bool isInfoPartial() override { return false; }
};

class info_track : public metadb_handle {
public:
    info_track() = default;
    explicit info_track(const std::string& path, uint32_t subsong = 0) : location(path.c_str(), subsong) {}

    metadb_info_container::ptr record;
    playable_location location;

    const playable_location& get_location() const override { return location; }
    bool format_title(titleformat_hook*, zcl::string_base&, titleformat_object*,
                      titleformat_output_filter*) override {
        return false;
    }
    void lock_info_scope() override {}
    void unlock_info_scope() override {}
    tamberlyne_io::t_filestats get_file_stats() override { return {}; }
    bool has_info() override { return record.is_valid(); }
    bool copy_info(file_info& out) override {
        if (!record.is_valid()) return false;
        out.copy_from(record->info());
        return true;
    }
    bool peek_info(const file_info*& out) override {
        if (!record.is_valid()) return false;
        out = &record->info();
        return true;
    }
    bool is_info_loaded() override { return has_info(); }
    bool get_info(file_info& out) override { return copy_info(out); }
    bool get_info_locked(const file_info*& out) override { return peek_info(out); }
    bool format_title_from_info(const file_info&, titleformat_hook*, zcl::string_base&, titleformat_object*,
                                titleformat_output_filter*) override {
        return false;
    }
    bool format_title_nonlocking(titleformat_hook*, zcl::string_base&, titleformat_object*,
                                 titleformat_output_filter*) override {
        return false;
    }
    bool format_title_from_external_info_nonlocking(const file_info&, titleformat_hook*, zcl::string_base&,
                                                    titleformat_object*,
                                                    titleformat_output_filter*) override {
        return false;
    }
    bool copy_browse_info(file_info&, tamberlyne_io::t_filetimestamp&) override { return false; }
    bool peek_browse_info(const file_info*&, tamberlyne_io::t_filetimestamp&) override { return false; }
    metadb_info_container::ptr info_or_empty() override { return record; }
    bool info_record(metadb_info_container::ptr& out) override {
        out = record;
        return record.is_valid();
    }
    metadb_info_container::ptr get_full_info_ref() override { return record; }
    bool get_info_ref(metadb_info_container::ptr& out) override { return info_record(out); }
    void info_and_browse_records(metadb_info_container::ptr& info, metadb_info_container::ptr& browse) override {
        info = record;
        browse.release();
    }
    metadb_v2_rec_t get_record() override { return {}; }
};

} // namespace tam_testing
