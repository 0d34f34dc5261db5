// The track database's I/O service (metadb_io) and its load job: reading the
// info of tracks from their files on the worker thread of a progress window,
// one file at a time, with failures isolated per file and reported together
// at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sdk/metadb/metadb_io.h"

namespace metadb2 {

// The progress window flags of the asynchronous operations for their
// operation flags (the blocking ones always use 0x15).
uint32_t async_progress_flags(uint32_t op_flags);

// Whether a load in this mode has anything to read (the fatal check for an
// unknown mode).
bool needs_loading(const metadb_handle_list_t& handles, uint32_t mode);

// Runs body for one file or track of a job. A failure becomes on_error with
// its message; an abort passes and ends the job. With the debugging checkbox
// "Crash on tag read/write error" on, a failure ends the program with a crash
// report instead. Worker thread.
void handle_exceptions(const std::function<void()>& body, const std::function<void(const char*)>& on_error);

// Byte-wise order of the handles' paths: the tracks of one file end up
// side by side.
bool path_less(const metadb_handle_ptr& a, const metadb_handle_ptr& b);

// One line of the error report: what failed, for which track.
struct job_error {
    metadb_handle_ptr handle;
    std::string message;
};
// The report text: per error the head, " (", the message, ") ", the
// connector, ":\n", the track's location and "\n".
std::string error_report_text(const std::vector<job_error>& errors, const char* head, const char* connector);

} // namespace metadb2
