// The results window: its template, the list over the dialog's own copy of
// the results, the status line, sorting, the failure walk and the tag update.
#include "player/tools/replaygain/ui/results_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <stdexcept>

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/format.h"
#include "platform/shared/text.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/common/status_bar.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "player/core/startup/exit_wait.h"
#include "player/tools/replaygain/scan_commands.h"
#include "player/tools/replaygain/scan_window.h"
#include "sdk/config/cfg_var.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/async_task_manager.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/main_thread_timer.h"
#include "sdk/threads/message_loop.h"
#include "sdk/titleformat/titleformat.h"
#include "uilib/dark_mode_hooks.h"
#include "uilib/dialog/CDialogAnchorResizer.h"
#include "uilib/list/CListControlOwnerData.h"
#include "uilib/win32_utils.h"

using namespace ui;

namespace {

constexpr const char* dialog_title = "ReplayGain Scan Results";
constexpr const char* close_text = "Close";
constexpr const char* cancel_text = "Cancel";
constexpr float unset_gain = -1000.0f;
constexpr float unset_peak = -1.0f;
// Peaks below this show no level: 2^-24.
constexpr double quietest_peak = 5.9604644775390625e-8;

constexpr DWORD child = WS_CHILD | WS_VISIBLE;
constexpr DialogItem results_items[] = {
    {rg_id_results_list, "Static", "", 4, 4, 464, 220, child | WS_TABSTOP},
    {IDOK, "Button", "Update File Tags", 342, 228, 68, 14, child | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "", 412, 228, 50, 14, child | WS_TABSTOP | BS_PUSHBUTTON},
};
constexpr DialogTemplate results_template{.id = rg_results_dialog,
                                          .cx = 472,
                                          .cy = 260,
                                          .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                                                   DS_SETFONT,
                                          .caption = dialog_title,
                                          .font = "MS Shell Dlg",
                                          .point_size = 8,
                                          .items = results_items};

int module_tag;

config_blob_value rg_cfg_results_position(
    {0x828C4D9B, 0x2E89, 0x4E1A, {0x83, 0x56, 0x68, 0x8C, 0xCF, 0x08, 0x31, 0x26}});

// The magnitude rounded half up to the digits, written with them.
std::string fixed_half_up(double magnitude, int digits) {
    const double scale = std::pow(10.0, digits);
    const auto units = static_cast<long long>(std::floor(magnitude * scale + 0.5));
    const auto whole = units / static_cast<long long>(scale);
    const auto part = units % static_cast<long long>(scale);
    char out[64];
    std::snprintf(out, sizeof out, "%lld.%0*lld", whole, digits, part);
    return out;
}

std::string gain_text_of(double gain) {
    const char* sign = gain > 0 ? "+" : gain < 0 ? "-" : "";
    return sign + fixed_half_up(std::fabs(gain), 2) + " dB";
}

bool failed(const replaygain_track_result& r) {
    return !r.succeeded && !r.not_processed;
}

// Posted by the worker side; each checks the token first.
constexpr UINT msg_progress = WM_APP + 1;
// An exit waits for the dialog (nobody can answer it without a display).
constexpr UINT msg_exit_wait = WM_APP + 2;

class status_forwarder : public threaded_process_status_progress_only {
public:
    status_forwarder(HWND dialog, std::shared_ptr<tamberlyne_io::abort_callback_impl> abort)
        : m_dialog(dialog), m_abort(std::move(abort)) {}
    void report_progress(uint32_t value) override {
        if (m_abort->is_aborting()) return;
        tlyn::postToMainThread([dialog = m_dialog, abort = m_abort, value] {
            if (!abort->is_aborting()) SendMessage(dialog, msg_progress, value, 0);
        });
    }
    bool wait_while_paused() override { return !m_abort->is_aborting(); }

private:
    HWND m_dialog;
    std::shared_ptr<tamberlyne_io::abort_callback_impl> m_abort;
    std::shared_ptr<void> m_exit_watch;
};

} // namespace

std::string rg_gain_text(float gain) {
    if (gain == unset_gain) return {};
    return gain_text_of(gain);
}

std::string rg_peak_text(float peak) {
    if (peak == unset_peak) return {};
    return fixed_half_up(peak, 6);
}

std::string rg_peak_text_advanced(float peak, bool true_peak) {
    if (peak == unset_peak) return {};
    if (peak < quietest_peak) return rg_peak_text(peak);
    return rg_peak_text(peak) + " (" + gain_text_of(20.0 * std::log10(static_cast<double>(peak))) +
           (true_peak ? "TP" : "") + ")";
}

std::string rg_results_summary(const std::vector<replaygain_track_result>& results, double elapsed_seconds,
                               double audio_seconds) {
    const auto failures = static_cast<std::size_t>(std::count_if(results.begin(), results.end(), failed));
    if (failures > 0)
        return std::to_string(failures) + " of " + std::to_string(results.size()) +
               " items could not be processed";
    const int64_t speed =
        audio_seconds > 0 && elapsed_seconds > 0 ? std::lround(audio_seconds * 100 / elapsed_seconds) : 0;
    return std::string("Time taken: ") + zcl::format_time_span_fraction(elapsed_seconds, 3).c_str() +
           ", speed: " + rg_speed_text(speed);
}

class CRGResultsDialog::impl final : public IListControlOwnerDataHost, public quit_blocker {
public:
    impl(std::vector<replaygain_track_result> results, double elapsed, double audio, bool was_active,
         bool true_peak)
        : m_results(std::move(results)), m_elapsed(elapsed), m_audio(audio), m_was_active(was_active),
          m_true_peak(true_peak), m_advanced(rg_advanced_peak_format_get()), m_list(this) {
        m_order.resize(m_results.size());
        std::iota(m_order.begin(), m_order.end(), std::size_t{0});
        service_ptr_t<titleformat_object> script;
        if (!titleformat_compiler::get()->compile(script, "%title%")) script.release();
        for (const auto& r : m_results) {
            zcl::stringLite title;
            if (r.track.is_valid() && script.is_valid()) r.track->format_title(nullptr, title, script.get_ptr(), nullptr);
            m_titles.push_back(title.c_str());
        }
    }

    HWND create(HWND parent) {
        m_parent = parent;
        HWND window = CreateDialogParam(rg_results_module(), rg_results_dialog, parent, &proc,
                                        reinterpret_cast<LPARAM>(this));
        if (!window) throw std::runtime_error("The ReplayGain results window could not be created");
        return window;
    }

    void get_description(zcl::string_base& out) override { out.set_bounded(dialog_title); }

    // ---- the list's data ----
    size_t listGetItemCount(ctx_t) override { return m_order.size(); }
    std::string listGetSubItemText(ctx_t, size_t row, size_t column) override {
        const replaygain_track_result& r = m_results[m_order[row]];
        switch (column) {
        case 0:
            return m_titles[m_order[row]];
        case 1:
            return r.succeeded ? "Done" : r.status;
        case 2:
            return rg_gain_text(r.info.album_gain);
        case 3:
            return rg_gain_text(r.info.track_gain);
        case 4:
            return peak(r.info.album_peak);
        case 5:
            return peak(r.info.track_peak);
        default:
            return {};
        }
    }
    void listColumnHeaderClick(ctx_t, size_t column) override { sort(column); }

    static INT_PTR proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        if (msg == WM_INITDIALOG) {
            auto* self = reinterpret_cast<impl*>(lparam);
            SetWindowLongPtr(hwnd, DWLP_USER, lparam);
            SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&module_tag));
            self->m_hwnd = hwnd;
            self->init();
            return FALSE;
        }
        auto* self = reinterpret_cast<impl*>(GetWindowLongPtr(hwnd, DWLP_USER));
        if (!self) return FALSE;
        LRESULT result = 0;
        if (self->m_resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, result)) {
            SetWindowLongPtr(hwnd, DWLP_MSGRESULT, result);
            return TRUE;
        }
        switch (msg) {
        case WM_COMMAND:
            if (HIWORD(wparam) != 0) return FALSE;
            if (LOWORD(wparam) == IDOK) {
                self->OnOK();
                return TRUE;
            }
            if (LOWORD(wparam) == IDCANCEL) {
                self->cancel();
                return TRUE;
            }
            return FALSE;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return TRUE;
        case WM_SIZE:
            if (self->m_status) SendMessage(self->m_status, WM_SIZE, 0, 0);
            return FALSE;
        case msg_exit_wait:
            // The answer that loses nothing: the results are written, and
            // the dialog closes once they are (or once that failed).
            if (!self->m_abort) self->OnOK();
            return TRUE;
        case msg_progress:
            self->set_status(std::string("Writing tags: ") +
                             std::to_string(MulDiv(static_cast<int>(wparam), 100, 5000)) + "%");
            return TRUE;
        case WM_DESTROY:
            self->destroyed();
            return FALSE;
        case WM_NCDESTROY:
            SetWindowLongPtr(hwnd, DWLP_USER, 0);
            delete self;
            return FALSE;
        default:
            return FALSE;
        }
    }

    // The end of an update the worker handed back, by its result code.
    void completed(uint32_t code) {
        m_abort.reset();
        if (code == metadb_io::result_done) {
            PostMessage(m_hwnd, WM_CLOSE, 0, 0);
            return;
        }
        set_status("Failed to update tags");
        update_controls();
        if (tlyn_core::is_exit_waiting()) PostMessage(m_hwnd, WM_CLOSE, 0, 0);
    }

private:
    std::string peak(float value) const {
        return m_advanced ? rg_peak_text_advanced(value, m_true_peak) : rg_peak_text(value);
    }

    void init() {
        SetWindowLongPtr(m_hwnd, GWL_EXSTYLE, GetWindowLongPtr(m_hwnd, GWL_EXSTYLE) | WS_EX_DLGMODALFRAME);
        m_list.CreateInDialog(m_hwnd, rg_id_results_list);
        m_list.list_header_create(HDS_FULLDRAG | HDS_BUTTONS);
        const struct {
            const char* title;
            int width;
        } columns[] = {{"Name", 150},
                       {"Status", 100},
                       {"Album gain", 50},
                       {"Track gain", 50},
                       {"Album peak", m_advanced ? 100 : 50},
                       {"Track peak", m_advanced ? 100 : 50}};
        for (const auto& c : columns)
            m_list.AddColumnDLU(c.title, c.width, false);
        m_list.OnColumnsChanged();
        m_status = CreateWindowEx(0, STATUSCLASSNAME, "", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, m_hwnd,
                                  reinterpret_cast<HMENU>(static_cast<intptr_t>(rg_id_results_status)), nullptr,
                                  nullptr);
        SetWindowSubclass(m_status, &status_proc, 1, reinterpret_cast<DWORD_PTR>(this));
        m_dark = tlyn::dark_mode_hooks_attach(m_hwnd);

        const DialogAnchor anchors[] = {
            {rg_id_results_list, 0, 0, 1, 1},
            {IDOK, 1, 1, 1, 1},
            {IDCANCEL, 1, 1, 1, 1},
        };
        m_resizer = CDialogAnchorResizer({}, SIZE{300, 100}, {}, false);
        m_resizer.SetAnchors(anchors, std::size(anchors));
        LRESULT ignored = 0;
        m_resizer.ProcessWindowMessage(m_hwnd, WM_INITDIALOG, 0, 0, ignored);
        restore_position();

        if (std_api_try_get(m_blockers)) m_blockers->register_blocker(this);
        m_exit_watch = tlyn_core::watch_exit_wait([hwnd = m_hwnd] {
            if (IsWindow(hwnd)) PostMessage(hwnd, msg_exit_wait, 0, 0);
        });
        modeless_dialog_registry::set_registered(ui::detail::to_handle(m_hwnd), true);
        m_list.ReloadData();
        set_status(rg_results_summary(m_results, m_elapsed, m_audio));
        m_failure_summary = std::any_of(m_results.begin(), m_results.end(), failed);
        update_controls();
        ShowWindow(m_hwnd, SW_SHOWNOACTIVATE);
        if (m_was_active) SetFocus(m_list.m_hWnd);
    }

    void destroyed() {
        m_exit_watch.reset();
        if (m_abort) {
            m_abort->abort();
            m_abort.reset();
        }
        save_position();
        if (m_blockers.is_valid()) m_blockers->unregister_blocker(this);
        m_blockers.release();
        modeless_dialog_registry::set_registered(ui::detail::to_handle(m_hwnd), false);
        m_dark.release();
    }

    void restore_position() {
        const auto block = rg_cfg_results_position.get();
        if (block.is_empty()) return;
        const auto* data = static_cast<const uint8_t*>(block->data());
        rg_window_position_restore(m_hwnd, m_parent, std::vector<uint8_t>(data, data + block->size()));
    }
    void save_position() {
        const std::vector<uint8_t> bytes = rg_window_position_capture(m_hwnd, m_parent);
        if (!bytes.empty()) rg_cfg_results_position.set(bytes.data(), bytes.size());
    }

    static LRESULT status_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR ref) {
        if (msg == WM_LBUTTONDBLCLK) reinterpret_cast<impl*>(ref)->next_failure();
        return DefSubclassProc(hwnd, msg, wparam, lparam);
    }

    void set_status(const std::string& text) {
        m_failure_summary = false;
        if (text == m_status_text) return;
        m_status_text = text;
        SendMessage(m_status, SB_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }

    void update_controls() {
        const bool idle = m_abort == nullptr;
        EnableWindow(m_list.m_hWnd, idle ? TRUE : FALSE);
        EnableWindow(GetDlgItem(m_hwnd, IDOK), idle ? TRUE : FALSE);
        SetDlgItemText(m_hwnd, IDCANCEL, idle ? close_text : cancel_text);
    }

    // From the row after the last one reached, with wrap-around.
    void next_failure() {
        if (!m_failure_summary || m_order.empty()) return;
        const std::size_t n = m_order.size();
        const std::size_t start = m_last_failure < 0 ? 0 : (static_cast<std::size_t>(m_last_failure) + 1) % n;
        std::size_t found = SIZE_MAX;
        for (std::size_t i = 0; i < n && found == SIZE_MAX; ++i) {
            const std::size_t row = (start + i) % n;
            if (failed(m_results[m_order[row]])) found = row;
        }
        if (found == SIZE_MAX) return;
        zcl::bit_array_bytes rows(n);
        for (std::size_t row = 0; row < n; ++row)
            rows.set(row, failed(m_results[m_order[row]]));
        m_list.SetSelection(zcl::bit_array_true(), rows);
        m_list.SetFocusItem(found);
        m_list.EnsureItemVisible(found);
        m_last_failure = static_cast<int>(found);
    }

    void sort(std::size_t column) {
        if (column > 5) return;
        const bool descending = m_sorted_column == static_cast<int>(column);
        m_sorted_column = descending ? -1 : static_cast<int>(column);
        auto key = [this, column](std::size_t a, std::size_t b) {
            const replaygain_track_result &x = m_results[a], &y = m_results[b];
            switch (column) {
            case 0:
                return uStringCompare(m_titles[a].c_str(), m_titles[b].c_str()) < 0;
            case 1:
                return !x.succeeded && y.succeeded;
            case 2:
                return x.info.album_gain < y.info.album_gain;
            case 3:
                return x.info.track_gain < y.info.track_gain;
            case 4:
                return x.info.album_peak < y.info.album_peak;
            default:
                return x.info.track_peak < y.info.track_peak;
            }
        };
        if (descending)
            std::stable_sort(m_order.begin(), m_order.end(), [&key](std::size_t a, std::size_t b) { return key(b, a); });
        else
            std::stable_sort(m_order.begin(), m_order.end(), key);
        m_list.ReloadData();
        header_set_sort_indicator(m_list.GetHeaderCtrl(), static_cast<int>(column), !descending);
    }

    void OnOK() {
        if (m_abort) return;
        auto token = std::make_shared<tamberlyne_io::abort_callback_impl>();
        m_abort = token;
        metadb_handle_list_t tracks;
        for (const auto& r : m_results)
            tracks.add_item(r.track);
        HWND hwnd = m_hwnd;
        auto notify = tlyn::callback_from_function([hwnd, token](uint32_t code) {
            if (token->is_aborting()) return;
            token->abort();
            if (auto* self = reinterpret_cast<impl*>(GetWindowLongPtr(hwnd, DWLP_USER))) self->completed(code);
        });
        service_ptr_t<threaded_process_callback> task;
        try {
            task = metadb_io::get()->make_update_task(tracks, replaygain_results_filter_create(m_results),
                                                      metadb_io::op_flag_passthrough, notify);
        } catch (...) {
            m_abort.reset();
            throw;
        }
        cpuThreadPoolRunSingle([hwnd, task, token] { CRGResultsDialog::Worker(hwnd, task, token); });
        update_controls();
    }

    void cancel() {
        if (!m_abort) {
            DestroyWindow(m_hwnd);
            return;
        }
        m_abort->abort();
        m_abort.reset();
        update_controls();
        set_status("Tag update cancelled");
    }

    std::vector<replaygain_track_result> m_results;
    std::vector<std::size_t> m_order;
    std::vector<std::string> m_titles;
    const double m_elapsed, m_audio;
    const bool m_was_active, m_true_peak, m_advanced;
    int m_sorted_column = -1;
    int m_last_failure = -1;
    bool m_failure_summary = false;
    std::string m_status_text;
    std::shared_ptr<tamberlyne_io::abort_callback_impl> m_abort;
    std::shared_ptr<void> m_exit_watch;
    HWND m_hwnd = nullptr, m_parent = nullptr, m_status = nullptr;
    CListControlOwnerData m_list;
    CDialogAnchorResizer m_resizer;
    service_ptr_t<quit_blocker_registry> m_blockers;
    service_ptr_t<tlyn::dark_mode_hooks> m_dark;

    friend class CRGResultsDialog;
    friend CListControlOwnerData* rg_results_list(ui::HWND);
};

CRGResultsDialog::CRGResultsDialog(std::vector<replaygain_track_result> results, double elapsedSeconds,
                                   double audioSeconds, bool progressWindowWasActive, bool truePeak)
    : m_impl(new impl(std::move(results), elapsedSeconds, audioSeconds, progressWindowWasActive, truePeak)) {}

ui::HWND CRGResultsDialog::open(CRGResultsDialog* dialog, ui::HWND parent) {
    impl* self = dialog->m_impl;
    delete dialog;
    try {
        return self->create(parent);
    } catch (...) {
        delete self;
        throw;
    }
}

void CRGResultsDialog::Worker(ui::HWND dialog, service_ptr_t<threaded_process_callback> task,
                              std::shared_ptr<tamberlyne_io::abort_callback_impl> abort) {
    status_forwarder status(dialog, abort);
    try {
        task->run(status, *abort);
    } catch (...) {
        // The task's own report covers failures; the end still runs.
    }
    tlyn::postToMainThread([dialog, task, abort] {
        const bool aborted = abort->is_aborting();
        const HWND parent = aborted ? ui::detail::to_hwnd(core_api::get_main_window()) : dialog;
        task->on_finish(ui::detail::to_handle(parent), aborted);
    });
}

void rg_results_show(const std::vector<replaygain_track_result>& results, double elapsed_seconds,
                     double audio_seconds, bool true_peak) {
    // The progress window is still there when the scan hands over.
    const HWND active = GetActiveWindow();
    const bool was_active = active && GetDlgItem(active, rg_id_progress) != nullptr;
    CRGResultsDialog::open(new CRGResultsDialog(results, elapsed_seconds, audio_seconds, was_active, true_peak),
                           ui::detail::to_hwnd(core_api::get_main_window()));
}

CListControlOwnerData* rg_results_list(ui::HWND dialog) {
    if (GetWindowLongPtr(dialog, GWLP_USERDATA) != reinterpret_cast<LONG_PTR>(&module_tag)) return nullptr;
    auto* self = reinterpret_cast<CRGResultsDialog::impl*>(GetWindowLongPtr(dialog, DWLP_USER));
    return self ? &self->m_list : nullptr;
}

ui::HINSTANCE rg_results_module() {
    ui::HINSTANCE handle = reinterpret_cast<ui::HINSTANCE>(&module_tag);
    static const bool registered = [handle] {
        register_dialog(handle, &results_template);
        return true;
    }();
    (void)registered;
    return handle;
}
