// What the video plug-in adds to the SDK it builds on: its component client
// (the configuration stream of its settings), its main-thread assertion, the
// track-info stream, the short abort sleeps, the file-system lookups it uses,
// and a few texts of its environment report and pages.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/zcl/guid.h"
#include "plugins/video/core/host.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"

class file_info;
namespace tamberlyne_io {
class abort_callback;
class stream_reader;
class stream_writer;
} // namespace tamberlyne_io

namespace deridod_sdk {

// A feed that moved: a data error that also carries the new address.
class ExceptionFeedRedirect : public tamberlyne_io::exception_io_data {
public:
    explicit ExceptionFeedRedirect(std::string address) : m_address(std::move(address)) {}
    const std::string& address() const noexcept { return m_address; }

private:
    std::string m_address;
};

// The client the entry hands to the player. Version 80; the configuration
// stream holds one record per configuration variable: its GUID (16 bytes in
// memory layout), a 32-bit little-endian size and its payload. Main thread.
class client final : public component_client {
public:
    int get_version() override;
    service_factory_base* get_service_list() override;
    // Records in writer-list order. Throws zcl::exception_overflow for a
    // payload of 4 GiB or more; stream errors pass through.
    void write_config(tamberlyne_io::stream_writer* stream, tamberlyne_io::abort_callback& abort) override;
    // Applies the records to the variables of their GUIDs. Unknown GUIDs are
    // skipped, one variable's bad data stays inside its record, stray bytes
    // shorter than a GUID at the end are ignored; a size past the end throws
    // exception_io_data_truncation.
    void read_config(tamberlyne_io::stream_reader* stream, tamberlyne_io::abort_callback& abort) override;
    void set_library_path(const char* path, const char* name) override;
    void services_init(bool val) override;
    bool is_debug() override { return false; }
};

// The module's one client.
client& the_client();

// Delivers stage 0 to the module's own init_stage_callback services, in the
// order of the factory list (the last registered first). What a handler
// throws passes to the caller.
void deliver_stage_zero();

// Ends the process through the fatal check "core_api::ensure_main_thread"
// when called off the main thread while the module's services are active;
// before and after that window it does nothing. Any thread.
void ensure_main_thread();

// ModuleFolder() and GetOsVersionText() are declared in core/host.h.

// Prints "Attempting to embed an invalid cuesheet: " and the reason on the
// console.
void cuesheet_embed_warning(const char* reason);

// Sleeps 0.05 s; throws exception_aborted when the token fires meanwhile.
void abort_sleep_short(tamberlyne_io::abort_callback& abort);
// Sleeps for seconds; false when the token fired, true when the time ran out.
bool abort_sleep_ex(tamberlyne_io::abort_callback& abort, double seconds);

// The track-info stream: length (double), track gain, album gain, track
// peak, album peak (floats), the meta fields (name NUL, values NUL each, NUL),
// a closing NUL, the info pairs (name NUL value NUL) and a closing NUL.
// Little-endian. Empty names and values are left out.
void track_info_stream_write(const file_info& info, tamberlyne_io::stream_writer& stream,
                             tamberlyne_io::abort_callback& abort);
// Replaces length, ReplayGain, meta and info fields of info. Throws
// exception_io_data_truncation on a stream that ends early.
void track_info_stream_read(file_info& info, tamberlyne_io::stream_reader& stream,
                            tamberlyne_io::abort_callback& abort);

// The canonical form from the first file system that gives one; the path
// itself when none does.
std::string get_canonical_path(const char* path);

// The help address of a preferences page: the help site, the core version,
// "preferences", the page GUID and the page name.
std::string preferences_page_help_url(const GUID& page, const char* page_name);

} // namespace deridod_sdk
