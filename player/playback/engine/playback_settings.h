// The hidden settings that tune playback, each an advanced-settings entry
// registered by this module, and the setting that keeps the playback state
// across runs (the state itself is playback control's). Everything that
// reads these settings reads them here, so that the defaults live in one
// place.
//
// The readers ask the configuration store at every call (a change in the
// settings tree counts from the next read) and may be called from any
// thread once the core's services exist.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/config/cfg_var.h"

namespace tlyn::playback_settings {

// "playback.queue.flushOnManualChange": a track changed by hand empties the
// playback queue. Default on.
bool flush_queue_on_manual_change();
// "playback.smartStop": the first stop request stops after the current track,
// a second one at once. Default off.
bool smart_stop();
// "playback.volumeStepDB" as stored; playback control parses it. Default
// "1.0".
std::string volume_step_db_text();
// "playback.threadPriority": 1 (idle) to 7 (time critical); default 7.
int64_t thread_priority();
// The scheduler task the playback thread joins: "playback.mmcss.mode"
// (default "Audio") while "playback.mmcss.enabled" (default on) is on, else
// empty (none).
std::string scheduler_task();
// "playback.verifyIntegrity", default off.
bool verify_integrity();
// "playback.accurateSeeking", default off.
bool accurate_seeking();
// "playback.postprocess", default on.
bool postprocess();
// "core.fastDSPReset", default off.
bool fast_dsp_reset();
// "core.resamplerPreference": resampler names separated by semicolons, most
// wanted first; default empty.
std::string resampler_preference();
// "playback.showErrorPopups": playback errors also open the error window.
// Default on.
bool show_error_popups();

} // namespace tlyn::playback_settings

// Resume after a restart: non-zero saves the playback state at exit and
// resumes it at the next start. Default 0.
extern config_int_value cfg_resume_playback;
