// The one-time migration of a profile written by an older version: its
// playlist folders ("playlists-v1.4", "playlists-v1.3", "playlists"), its
// library index data ("index-data") and a repair of playlist references to
// MP4 chapters, run as a job behind a progress window at start-up; and the
// first-run question whether to take over an older profile at all.
#pragma once

#include <functional>
#include <string>

#include "sdk/threads/threaded_process.h"

namespace tlyn {

// The setting that records the migration; 2000 once it has run.
inline constexpr const char* config_version_key = "core.configVersion";
inline constexpr int64_t config_version_current = 2000;

using import_job = std::function<void(threaded_process_status& status, tamberlyne_io::abort_callback& abort)>;

// Runs job behind a modal progress window with an abort button and an item
// line. A user abort ends start-up (exception_shutdownrequest). A failure of
// the job is shown to the user and answers false; true when the job ran to
// its end. After the window has closed the queued main-thread callbacks run
// once. Main thread.
bool run_import_job(const import_job& job);

// Playlists may refer to chapters of MP4 files by subsong: every local
// ".mp4" or ".m4a" file that a playlist refers to by a subsong other than 0
// is read again, its info stored in the track database and its playlist
// entries replaced by its current tracks. Files that cannot be read are
// left as they are. A worker thread.
void rechapter_mp4_fix(tamberlyne_io::abort_callback& abort, threaded_process_status& status);

// Unless the profile was migrated already: imports the first old playlist
// folder found and the index data through the job above; once that worked,
// records the migration and removes the old playlist folders in the
// background. A failed import changes neither, so the next start tries
// again. Main thread, at start-up.
void import_old_config();

// Asked when a new profile is made beside an older one: true takes the old
// one over, false starts fresh. In quiet mode, or when the question is
// closed, start-up ends (exception_shutdownrequest). Without a display it is
// asked on the terminal: "i" imports, "f" starts fresh.
bool first_run_import_question();

} // namespace tlyn
