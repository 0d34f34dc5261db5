// The two gain jobs as the player runs them: threaded_process jobs over the
// selected tracks, with the program's locks, files, info readers and writers,
// loudness scanner and track-database hints behind gain_job_host.
//
// Start functions run on the main thread; the jobs' work runs on the
// threaded_process worker and on worker threads of their own. A job's last
// release happens on the main thread.
#pragma once

#include <cstddef>

#include "player/tools/gain/apply_gain_settings.h"
#include "sdk/metadb/metadb.h"

namespace lossless_gain {

// Whether the apply-gain commands take the selection: at least one track
// counts (a local file whose format has a scaler, apply_gain_skip_reason
// without the values check, which would start the decoder's reader); the job
// lists the others as skipped. Opens the files it queries, until one counts.
// Main thread.
bool apply_gain_eligible(const metadb_handle_list_t& tracks);
// Tracks the Opus commands take: .opus, or Ogg/Matroska files whose codec is
// Opus, and none remote.
bool opus_gain_eligible(const metadb_handle_list_t& tracks);

void start_apply_gain_job(const metadb_handle_list_t& tracks, const apply_gain_settings& settings);
void start_opus_gain_job(const metadb_handle_list_t& tracks, const apply_gain_settings& settings);

// The hardware thread count the jobs plan with; tests set their own.
std::size_t gain_hardware_threads();

} // namespace lossless_gain
