// Stand-ins of the media library benchmarks: input managers whose decoder
// accepts every file and reports no track or one track, and a folder client
// that accepts every path and ignores the reports.
#pragma once

#include "player/metadb/library/library_folder_client.h"
#include "sdk/input/input.h"

namespace bench {

// The GUID of the stub decoder.
inline constexpr GUID stub_decoder = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};

// Reports `tracks` subsongs without info.
template <uint32_t tracks> class counted_reader : public input_info_reader {
public:
    uint32_t get_subsong_count() override { return tracks; }
    uint32_t get_subsong(uint32_t) override { return 0; }
    void get_info(uint32_t, file_info&, tamberlyne_io::abort_callback&) override {}
    tamberlyne_io::t_filestats get_file_stats(tamberlyne_io::abort_callback&) override { return {}; }
};

// Every file opens, as `tracks` subsongs, with one decoder GUID.
template <uint32_t tracks> class counted_input_manager : public input_manager {
public:
    service_ptr open(const GUID&, tamberlyne_io::file_ptr, const char*, tamberlyne_io::abort_callback&,
                     GUID* out_guid) override {
        if (out_guid) *out_guid = stub_decoder;
        return new service_impl_t<counted_reader<tracks>>();
    }
};

using stub_input_manager = counted_input_manager<0>;
using one_track_input_manager = counted_input_manager<1>;

class accept_all_client : public tlyn_library::library_folder_client {
public:
    bool accepts_path(const char*) override { return true; }
    void on_items_added(const metadb_handle_list_t&) override {}
    void on_items_removed(const metadb_handle_list_t&) override {}
    void on_all_items_removed() override {}
    void on_ready() override {}
    void get_filter_text(zcl::string_base& out) override { out.set_bounded("*\n"); }
};

} // namespace bench
