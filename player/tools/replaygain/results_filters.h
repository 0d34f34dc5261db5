// The two track-info filters of the scanner's tag updates: one writing scan
// results, one removing ReplayGain values. Built on the main thread, applied
// by the tag-update task on its worker; immutable once built.
#pragma once
#include <string>
#include <vector>

#include "sdk/metadb/file_info.h"
#include "sdk/metadb/metadb_io.h"

// The outcome of one track of a scan, in the job's track order.
struct replaygain_track_result {
    metadb_handle_ptr track;
    bool succeeded = false;
    bool not_processed = true;
    std::string status = "Not processed";
    replaygain_record info; // all four unset at start
};

// Writes the scanned values of the tracks that succeeded. A value the scan
// left unset keeps the file's own; tracks not among them are left alone.
service_ptr_t<file_info_filter>
replaygain_results_filter_create(const std::vector<replaygain_track_result>& results);

// Sets all four ReplayGain values unset; false for a record already unset.
service_ptr_t<file_info_filter> rg_remove_filter_create();
