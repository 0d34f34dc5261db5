// The lossless gain engine: picks the container editor for a file, asks it
// for the file's quantiser step, or has it rewrite every frame by a number of
// steps.
//
// The services taking part are given as lists (scale_services), filled from
// the registry by the jobs and by hand in tests. Each call is independent;
// several files may be handled at once on different threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sdk/input/input.h"
#include "sdk/input/lossless_gain.h"

namespace lossless_gain {

// Per-file message sink: every line goes to the console; lines of severity 2
// are problems and are also kept for the job's report. One file's thread.
class event_logger {
public:
    enum : int { severity_info = 0, severity_problem = 2 };
    virtual ~event_logger() = default;
    virtual void log(const std::string& text, int severity);
    const std::vector<std::string>& problems() const { return m_problems; }

private:
    std::vector<std::string> m_problems;
};

struct scale_services {
    // Decoder entries that report their GUID, in registration order.
    std::vector<service_ptr_t<input_entry_v2>> inputs;
    std::vector<format_specific_scale_editor::ptr> editors;
    std::vector<format_specific_scaler_factory::ptr> factories;

    // Everything the registry holds. Any thread once services are up.
    static scale_services from_registry();
    // Whether some decoder entry that has an editor claims the path.
    bool has_editor_for(const char* path) const;
};

// The step size in dB of the file. Throws
// tamberlyne_io::exception_io_unsupported_format when no editor takes the file
// or no scaler its codec; I/O errors as they come. Blocks; honours abort.
float query_format_specific_scale(const scale_services& services, const char* path, file_ptr file,
                                  abort_callback& abort);

struct apply_result {
    uint64_t frames = 0;
    uint64_t failed_frames = 0;
};

// Rewrites every frame of the file by adjustment. Once started it runs to the
// end and does not honour any abort. A frame that fails is left as it was
// and counted; when any did, a problem line "F of N frames failed to
// change; the file may be corrupted." goes to logger. Throws what the editor
// or the scaler's set-up throws (exception_bad_adjustment included).
apply_result apply_format_specific_scale(const scale_services& services, const char* path, file_ptr file,
                                         const gain_adjustment& adjustment,
                                         const std::function<void(float)>& progress, event_logger& logger);

// The query callback by itself, for an editor under test. Its on_progress and
// process_frame are the fatal check.
format_specific_scale_callback::ptr make_query_callback(const scale_services& services);

} // namespace lossless_gain
