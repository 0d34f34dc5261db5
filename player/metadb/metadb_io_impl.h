// The track database's I/O service (metadb_io) and its load job: reading the
// info of tracks from their files on the worker thread of a progress window,
// one file at a time, with failures isolated per file and reported together
// at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/metadb_io.h"

namespace metadb2 {

// The progress window flags of the asynchronous operations for their
// operation flags (the blocking ones always use 0x15).
uint32_t async_progress_flags(uint32_t op_flags);

// Whether a load in this mode has anything to read (the fatal check for an
// unknown mode).
bool needs_loading(const metadb_handle_list_t& handles, uint32_t mode);

// One line of the error report: what failed, for which track.
struct job_error {
    metadb_handle_ptr handle;
    std::string message;
};
// The report text: per error the head, " (", the message, ") ", the
// connector, ":\n", the track's location and "\n".
std::string error_report_text(const std::vector<job_error>& errors, const char* head, const char* connector);

} // namespace metadb2
