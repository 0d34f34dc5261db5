// The read-ahead hook of playback (sdk/filesystem/read_ahead_hook.h) and the
// decision it makes, by the three buffering settings (kilobytes of 1024
// bytes): "buffering.readAhead.remote" (default 2048) and
// "buffering.readAhead.local" (default 0) size the read-ahead of remote and
// local files, and local files up to "buffering.fullBufferUpToKB" (default
// 0: none) are loaded into memory whole.
#pragma once

#include <cstdint>

#include "sdk/filesystem/read_ahead_hook.h"

namespace tlyn {

struct buffering_settings {
    uint64_t remote_bytes = 2048 * 1024;
    uint64_t local_bytes = 0;
    uint64_t full_buffer_bytes = 0;

    // The settings as the configuration store holds them, clamped to their
    // ranges.
    static buffering_settings read();
};

// What to do with a file.
struct read_ahead_plan {
    enum kind_t { unchanged, in_memory, read_ahead };
    kind_t kind = unchanged;
    std::size_t bytes = 0; // of a read-ahead

    bool operator==(const read_ahead_plan&) const = default;
};

// The plan for a file that is remote or not, of a size (filesize_invalid
// when unknown).
read_ahead_plan read_ahead_plan_for(const buffering_settings& settings, bool remote, uint64_t size);

class read_ahead_hook_impl : public tamberlyne_io::read_ahead_hook {
public:
    tamberlyne_io::file_ptr wrap_file(const tamberlyne_io::file_ptr& file, std::size_t bytes,
                                      tamberlyne_io::abort_callback& abort) override;
    void open_file(tamberlyne_io::file_ptr& file, const char* path,
                   tamberlyne_io::abort_callback& abort) override;

    // The plan wrap_file follows for a file with bytes 0; never throws.
    static read_ahead_plan plan(tamberlyne_io::file& file, tamberlyne_io::abort_callback& abort);
};

// Playback's file hook of an input's open: the file through the read-ahead
// service, as the buffering settings ask; false (the decoder opens it
// itself) when the service is refused the file.
bool open_for_playback(tamberlyne_io::file_ptr& file, const char* path, tamberlyne_io::abort_callback& abort);

// A copy of the whole file in memory (its timestamp kept), read from its start.
tamberlyne_io::file_ptr file_load_into_memory(tamberlyne_io::file& file,
                                              tamberlyne_io::abort_callback& abort);

} // namespace tlyn
