// The windows of a running scan: the progress window, which owns the scan
// job for its lifetime (closing it by any means cancels the scan), and the
// warning shown before a very large album is scanned as one. Main thread.
#pragma once
#include <memory>

#include "platform/ui/core/types.h"
#include "player/tools/replaygain/scan_job.h"

inline constexpr int rg_progress_dialog = 160;
inline constexpr int rg_album_warning_dialog = 161;

// Controls of the progress window (Cancel is IDCANCEL) and of the warning
// (its text; confirm is IDOK, Cancel IDCANCEL).
enum : int {
    rg_id_current_tracks = 1001,
    rg_id_progress = 1002,
    rg_id_status = 1003,
    rg_id_warning_text = 1004,
};

// Albums this long or longer are only scanned after the warning.
inline constexpr std::size_t rg_album_warning_size = 200;

// What a scan runs with: the program's host (or a test's) and settings.
struct rg_scan_env {
    std::shared_ptr<rg_scan_host> host;
    rg_scan_settings settings;
    ui::HWND parent = nullptr;
};

// Starts the job: opens its progress window (the scan starts as the window
// initialises), or, when check_album_size is set, the job is not quiet and
// its largest album has rg_album_warning_size tracks or more, the warning,
// whose confirm starts it without the check. Returns the window opened.
// Throws std::runtime_error when no window can be made.
ui::HWND rg_scan_job_start(rg_scan_job job, bool check_album_size, rg_scan_env env);

// The module handle the two templates are registered under.
ui::HINSTANCE rg_scan_window_module();
