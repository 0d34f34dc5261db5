// The user's way into the scanner: the scan types, the rules that turn a
// selection into a track list with album boundaries, the prompt when all is
// scanned, and the display rule of the remove command. Main thread.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/tools/replaygain/scan_job.h"
#include "sdk/metadb/file_info.h"

inline constexpr int scan_tracks = replaygain_scanner_process::scan_tracks;
inline constexpr int scan_single_album = replaygain_scanner_process::scan_single_album;
inline constexpr int scan_albums_by_tags = replaygain_scanner_process::scan_albums_by_tags;
inline constexpr int scan_albums_by_folder = replaygain_scanner_process::scan_albums_by_folder;

struct run_rg_params_t {
    std::string grouping_pattern; // empty: per track
    std::string sort_pattern;
    std::string caption;
    std::vector<metadb_handle_ptr> tracks;
    bool quiet = false;
};

// What grouping reads about tracks.
class rg_track_source {
public:
    virtual ~rg_track_source() = default;
    // The track's ReplayGain record; none when its info is not available.
    virtual std::optional<replaygain_record> replaygain(const metadb_handle_ptr& track) = 0;
    virtual bool pattern_compiles(const std::string& pattern) = 0;
    virtual std::string format(const metadb_handle_ptr& track, const std::string& pattern) = 0;
};

// The parameters of a scan type; album_pattern is the stored grouping
// pattern of the by-tags scan.
run_rg_params_t rg_params_for(int type, const std::string& album_pattern,
                              std::vector<metadb_handle_ptr> tracks, bool quiet);

// The job for the parameters, or none when nothing is left to scan.
std::optional<rg_scan_job> rg_prepare(const run_rg_params_t& params, bool skip_scanned,
                                      rg_track_source& source);

// What happens after the tracks' info is loaded: the job to start, with the
// prompt asked through ask_rescan when everything is scanned and the scan
// is not quiet. None when nothing is to be scanned.
std::optional<rg_scan_job> g_run_replaygain(const run_rg_params_t& params, rg_track_source& source,
                                            const std::function<bool()>& ask_rescan);

// Whether the remove command is shown greyed: at most 1000 tracks, none of
// which has a ReplayGain value.
bool rg_remove_greyed(const std::vector<metadb_handle_ptr>& selection, rg_track_source& source);

// The stored settings of the commands.
bool rg_quiet_get();
// "replayGain.advancedPeakFormat": peaks shown with their level in dB.
bool rg_advanced_peak_format_get();
void rg_advanced_peak_format_set(bool on);
// "replayGain.applyGainThreads": apply-gain threads, 0 meaning all.
int64_t rg_apply_gain_threads_get();
std::string rg_album_pattern_get();
void rg_quiet_set(bool on);
void rg_album_pattern_set(const std::string& pattern);
inline constexpr const char* rg_album_pattern_default = "%album artist% | %date% | %album%";
