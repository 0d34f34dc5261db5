// The scanner inside the player: the host the scan job runs on (the program's
// decoders, files, scanner service, main-thread queue and tag update), what
// grouping reads from the track database, the replaygain_scanner_process
// service and the five context commands.
#pragma once
#include <memory>

#include "player/tools/replaygain/scan_commands.h"
#include "player/tools/replaygain/scan_window.h"

// The program's host of one scan.
std::shared_ptr<rg_scan_host> rg_program_host_create();

// The tracks' ReplayGain records and formatted texts from the track
// database.
std::unique_ptr<rg_track_source> rg_program_track_source_create();

// What the scan runs with in the player: its host, the stored settings and
// the main window as parent.
rg_scan_env rg_program_env();

// The step after the tracks' info has loaded: starts the job, asking first
// when every track is already scanned and the scan is not quiet. Main
// thread.
void rg_run_after_load(const run_rg_params_t& params);
