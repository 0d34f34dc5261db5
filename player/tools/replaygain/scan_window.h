// The windows of a running scan: the progress window, which owns the scan
// job for its lifetime (closing it by any means cancels the scan), and the
// warning shown before a very large album is scanned as one. Main thread.
#pragma once
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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

// The saved size and place of the progress window: width, height, offset
// from the parent's top-left corner (the screen's without a parent;
// no_offset when none was taken), and the DPI it was saved at.
struct rg_window_position {
    static constexpr int32_t no_offset = INT32_MIN;
    int32_t width = 0, height = 0;
    int32_t x = no_offset, y = no_offset;
    int32_t dpi_x = 96, dpi_y = 96;
};
// The stored form: six little-endian 32-bit integers in the order above.
std::vector<uint8_t> rg_window_position_bytes(const rg_window_position& p);
// None unless the bytes hold exactly one record.
std::optional<rg_window_position> rg_window_position_parse(const std::vector<uint8_t>& bytes);
// Gives the window the saved size, and the saved place relative to parent
// (the screen without one); nothing for bytes that hold no record.
void rg_window_position_restore(ui::HWND window, ui::HWND parent, const std::vector<uint8_t>& bytes);
// The window's record relative to parent; empty when it has no rectangle.
std::vector<uint8_t> rg_window_position_capture(ui::HWND window, ui::HWND parent);

// What a scan runs with: the program's host (or a test's) and settings, and
// where the progress window's place is kept.
struct rg_scan_env {
    std::shared_ptr<rg_scan_host> host;
    rg_scan_settings settings;
    ui::HWND parent = nullptr;
    std::function<std::vector<uint8_t>()> load_position;
    std::function<void(const std::vector<uint8_t>&)> save_position;
};

// Starts the job: opens its progress window (the scan starts as the window
// initialises), or, when check_album_size is set, the job is not quiet and
// its largest album has rg_album_warning_size tracks or more, the warning,
// whose confirm starts it without the check. Returns the window opened.
// Throws std::runtime_error when no window can be made.
ui::HWND rg_scan_job_start(rg_scan_job job, bool check_album_size, rg_scan_env env);

// The module handle the two templates are registered under.
ui::HINSTANCE rg_scan_window_module();
