// The window a finished ReplayGain scan opens: every scanned track with its
// status and four values, a summary line, sorting by any column, a walk
// over the failed rows, and the tag update on its first button, run on the
// thread pool while the window stays open. Main thread, except Worker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/core/types.h"
#include "player/tools/replaygain/results_filters.h"
#include "sdk/service/abort_callback.h"
#include "sdk/threads/threaded_process.h"

class CListControlOwnerData;

inline constexpr int rg_results_dialog = 162;
// Controls: the list in place of its placeholder, the status bar made at
// run time; button 1 updates the tags (IDOK), button 2 cancels or closes.
enum : int {
    rg_id_results_list = 1069,
    rg_id_results_status = 1070,
};

// The texts of the values. An unset gain (-1000) or peak (-1) is empty.
std::string rg_gain_text(float gain);
std::string rg_peak_text(float peak);
// The peak with its level in dB, "TP" added for true peaks.
std::string rg_peak_text_advanced(float peak, bool true_peak);
// The status bar's line after a scan, failures first.
std::string rg_results_summary(const std::vector<replaygain_track_result>& results, double elapsed_seconds,
                               double audio_seconds);

class CRGResultsDialog {
public:
    CRGResultsDialog(std::vector<replaygain_track_result> results, double elapsedSeconds, double audioSeconds,
                     bool progressWindowWasActive, bool truePeak);

    // Opens the window, owned by parent. The object deletes itself once the
    // window is gone; when no window can be made it is deleted and
    // std::runtime_error thrown.
    static ui::HWND open(CRGResultsDialog* dialog, ui::HWND parent);

    // The pool's part of a tag update: runs the task, then hands its end to
    // the main thread.
    static void Worker(ui::HWND dialog, service_ptr_t<threaded_process_callback> task,
                       std::shared_ptr<tamberlyne_io::abort_callback_impl> abort);

private:
    class impl;
    impl* m_impl;
    friend CListControlOwnerData* rg_results_list(ui::HWND dialog);
};

// Opens the results of a finished scan over the main window; the program
// host's show_results.
void rg_results_show(const std::vector<replaygain_track_result>& results, double elapsed_seconds,
                     double audio_seconds, bool true_peak);

// The dialog's list, for tests; null for another window.
CListControlOwnerData* rg_results_list(ui::HWND dialog);

// The module the template is registered under.
ui::HINSTANCE rg_results_module();
