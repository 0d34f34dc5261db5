// The progress window of a scan and the large-album warning.
#include "player/tools/replaygain/scan_window.h"

#include <stdexcept>
#include <string>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/progress_bar.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "player/core/system/power_request.h"
#include "sdk/threads/async_task_manager.h"
#include "sdk/threads/message_loop.h"
#include "sdk/ui/taskbar_progress.h"

using namespace ui;

namespace {

// Posted when the scan has ended by itself: the window goes.
constexpr UINT msg_job_ended = WM_APP + 1;
// Compared with wparam in WM_TIMER and passed to both SetTimer and KillTimer, so the three uses
// must keep the same id.
constexpr UINT_PTR refresh_timer = 1;
// Four updates a second. This paces only the display, as the workers report through the
// main-thread queue and not through this timer.
constexpr UINT refresh_ms = 250;

constexpr DWORD child = WS_CHILD | WS_VISIBLE;
constexpr DWORD dialog_style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

constexpr DialogItem progress_items[] = {
    {rg_id_current_tracks, "Static", "", 7, 7, 286, 18, child | SS_LEFT},
    {rg_id_progress, PROGRESS_CLASS, "", 7, 28, 286, 12, child},
    {rg_id_status, "Static", "", 7, 44, 286, 8, child | SS_LEFT},
    {IDCANCEL, "Button", "Cancel", 243, 58, 50, 14, child | WS_TABSTOP | BS_DEFPUSHBUTTON},
};
constexpr DialogTemplate progress_template{.id = rg_progress_dialog,
                                           .cx = 300,
                                           .cy = 79,
                                           .style = dialog_style,
                                           .caption = "ReplayGain scan progress",
                                           .items = progress_items};

// The %N is replaced by the size of the largest album when the dialog opens. The replacement takes
// the position from find without a check, so the text must keep a %N.
constexpr const char* warning_text =
    "You are about to scan %N tracks as one album. If they belong to more than one album, the results "
    "will be wrong: every track gets the album gain of all of them together. Scan them as one album?";
constexpr DialogItem warning_items[] = {
    {rg_id_warning_text, "Static", warning_text, 7, 7, 236, 40, child | SS_LEFT},
    {IDOK, "Button", "Scan", 137, 52, 50, 14, child | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 193, 52, 50, 14, child | WS_TABSTOP | BS_DEFPUSHBUTTON},
};
constexpr DialogTemplate warning_template{.id = rg_album_warning_dialog,
                                          .cx = 250,
                                          .cy = 73,
                                          .style = dialog_style,
                                          .caption = "ReplayGain",
                                          .items = warning_items};

// Only its address matters: it gives this module a unique handle under which the two templates are
// registered and looked up.
int module_tag;

// The job's host as the window passes it on: the end of the scan closes the
// window, after the job's own handler has returned.
class window_host : public rg_scan_host {
public:
    window_host(std::shared_ptr<rg_scan_host> inner, HWND window) : m_inner(std::move(inner)), m_window(window) {}
    unsigned hardware_threads() override { return m_inner->hardware_threads(); }
    double nominal_length(const metadb_handle_ptr& t) override { return m_inner->nominal_length(t); }
    std::string display_path(const metadb_handle_ptr& t) override { return m_inner->display_path(t); }
    bool parallel_reading_slow(const metadb_handle_ptr& t) override { return m_inner->parallel_reading_slow(t); }
    std::unique_ptr<rg_track_decoder> open(const metadb_handle_ptr& t, std::size_t read_ahead,
                                           tamberlyne_io::abort_callback& abort) override {
        return m_inner->open(t, read_ahead, abort);
    }
    replaygain_scan_instance::ptr make_scanner() override { return m_inner->make_scanner(); }
    void post_to_main(std::function<void()> call) override { m_inner->post_to_main(std::move(call)); }
    double now_seconds() override { return m_inner->now_seconds(); }
    void console(const std::string& line) override { m_inner->console(line); }
    void show_results(const std::vector<replaygain_track_result>& results, bool album_mode, double elapsed,
                      double audio, bool true_peak) override {
        m_inner->show_results(results, album_mode, elapsed, audio, true_peak);
    }
    void update_tags(const std::vector<metadb_handle_ptr>& tracks, service_ptr_t<file_info_filter> f) override {
        m_inner->update_tags(tracks, std::move(f));
    }
    // Called from inside the replaygain_process. Destroying the window here would run shut_down
    // and delete that object while its own method is still on the stack, so the close is posted
    // and happens from the message loop.
    void job_ended() override {
        m_inner->job_ended();
        PostMessage(m_window, msg_job_ended, 0, 0);
    }

private:
    std::shared_ptr<rg_scan_host> m_inner;
    HWND m_window;
};

// Owns itself: open_dialog creates it with new, and WM_NCDESTROY deletes it. The job starts during
// WM_INITDIALOG and its process lives until WM_DESTROY, so the scan can't outlive the window. It
// also registers as a quit blocker for that time.
class progress_window final : public quit_blocker {
public:
    progress_window(rg_scan_job job, rg_scan_env env) : m_job(std::move(job)), m_env(std::move(env)) {}

    void get_description(zcl::string_base& out) override { out.set_bounded("ReplayGain scan"); }

    static INT_PTR proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        if (msg == WM_INITDIALOG) {
            auto* self = reinterpret_cast<progress_window*>(lparam);
            SetWindowLongPtr(hwnd, DWLP_USER, lparam);
            self->m_hwnd = hwnd;
            self->start_up();
            // FALSE keeps the dialog code from setting the focus, which start_up has already set
            // for a normal scan and must leave alone for a quiet one.
            return FALSE;
        }
        auto* self = reinterpret_cast<progress_window*>(GetWindowLongPtr(hwnd, DWLP_USER));
        // The pointer is null until WM_INITDIALOG has stored it and again after WM_NCDESTROY, so
        // messages outside that span are ignored.
        if (!self) return FALSE;
        switch (msg) {
        case WM_TIMER:
            if (wparam == refresh_timer) self->refresh();
            return TRUE;
        case msg_job_ended:
            DestroyWindow(hwnd);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wparam) != IDCANCEL) return FALSE;
            DestroyWindow(hwnd);
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return TRUE;
        case WM_DESTROY:
            // Done at WM_DESTROY and not later, because the window still has its rectangle then,
            // which save_position reads.
            self->shut_down();
            return FALSE;
        case WM_NCDESTROY:
            // Cleared before the delete so that a later message finds null instead of a dangling
            // pointer. No member may be touched after the next line.
            SetWindowLongPtr(hwnd, DWLP_USER, 0);
            delete self;
            return FALSE;
        default:
            return FALSE;
        }
    }

private:
    void start_up() {
        restore_position();
        // Reads the caption while m_job still holds it; the job is moved into the process further
        // down.
        SetWindowText(m_hwnd, ("ReplayGain scan progress (" + m_job.caption + ")...").c_str());
        // Matches the 0 to 256 scale of the bar value that the process reports, so the value is
        // passed on unscaled.
        SendDlgItemMessage(m_hwnd, rg_id_progress, PBM_SETRANGE32, 0, 256);
        modeless_dialog_registry::set_registered(detail::to_handle(m_hwnd), true);
        service_ptr_t<quit_blocker_registry> blockers;
        if (std_api_try_get(blockers)) {
            // The registry receives this object's address, so shut_down has to unregister it
            // before the object is deleted. The registry is remembered only when it was found.
            blockers->register_blocker(this);
            m_blockers = blockers;
        }
        service_ptr_t<taskbar_progress> taskbar;
        if (std_api_try_get(taskbar)) {
            taskbar->create_item(m_taskbar);
            if (m_taskbar.is_valid()) m_taskbar->set_progress(0.0f);
        }
        m_power = tlyn_core::power_request_create("tamberlyne ReplayGain Scanner");
        if (m_power) m_power->set(true);

        // Copied out because m_job is moved away two lines below, while the flag is still needed
        // to decide how the window is shown.
        const bool quiet = m_job.quiet;
        // Must exist before the process, which keeps a reference to it for its whole life.
        m_host = std::make_unique<window_host>(m_env.host, m_hwnd);
        m_process = std::make_unique<replaygain_process>(std::move(m_job), *m_host, m_env.settings);
        // False means the job is already over. The close is posted because CreateDialogParam is
        // still running; destroying the window now would hand open_dialog's caller a dead handle.
        if (!m_process->start()) PostMessage(m_hwnd, msg_job_ended, 0, 0);
        // Fills the lines at once; without it the window would stay blank until the first timer
        // tick, 250 ms later.
        refresh();
        SetTimer(m_hwnd, refresh_timer, refresh_ms);
        // A quiet scan appears without taking the activation from the window the user is working
        // in.
        ShowWindow(m_hwnd, quiet ? SW_SHOWNOACTIVATE : SW_SHOW);
        if (!quiet) SetFocus(GetDlgItem(m_hwnd, IDCANCEL));
    }

    void refresh() {
        if (!m_process) return;
        const replaygain_process::progress p = m_process->refresh();
        SetDlgItemText(m_hwnd, rg_id_current_tracks, p.tracks.c_str());
        // A bar of -1 means the total length is unknown, and both progress displays keep their
        // last state. Otherwise the taskbar takes a fraction: a bar of 64 becomes 0.25.
        if (p.bar >= 0) {
            SendDlgItemMessage(m_hwnd, rg_id_progress, PBM_SETPOS, static_cast<WPARAM>(p.bar), 0);
            if (m_taskbar.is_valid()) m_taskbar->set_progress(static_cast<float>(p.bar) / 256.0f);
        }
        // An empty status leaves the previous text standing instead of blanking the line.
        if (!p.status.empty()) SetDlgItemText(m_hwnd, rg_id_status, p.status.c_str());
    }

    // Every way the window goes ends here: the workers are stopped and
    // joined before anything else goes, and nothing is written afterwards.
    void shut_down() {
        KillTimer(m_hwnd, refresh_timer);
        save_position();
        // Goes before the host because the process and its workers use the host by reference until
        // the destructor has joined them. Reversing the two would leave running workers with a
        // deleted host.
        m_process.reset();
        m_host.reset();
        m_power.reset();
        m_taskbar.release();
        if (m_blockers.is_valid()) m_blockers->unregister_blocker(this);
        m_blockers.release();
        modeless_dialog_registry::set_registered(detail::to_handle(m_hwnd), false);
    }

    void restore_position() {
        if (m_env.load_position) rg_window_position_restore(m_hwnd, m_env.parent, m_env.load_position());
    }

    void save_position() {
        if (!m_env.save_position) return;
        const std::vector<uint8_t> bytes = rg_window_position_capture(m_hwnd, m_env.parent);
        // A failed capture gives no bytes; skipping the save then preserves the placement stored
        // earlier.
        if (!bytes.empty()) m_env.save_position(bytes);
    }

    rg_scan_job m_job;
    rg_scan_env m_env;
    HWND m_hwnd = nullptr;
    std::unique_ptr<window_host> m_host;
    std::unique_ptr<replaygain_process> m_process;
    std::unique_ptr<tlyn_core::power_request> m_power;
    taskbar_progress_item::ptr m_taskbar;
    service_ptr_t<quit_blocker_registry> m_blockers;
};

// Stands in front of a large scan and holds the job and its environment until the user decides.
// Scan passes them on to a new progress window; Cancel or closing drops them with the object,
// which the window deletes at WM_NCDESTROY.
class album_warning {
public:
    album_warning(rg_scan_job job, rg_scan_env env) : m_job(std::move(job)), m_env(std::move(env)) {}

    static INT_PTR proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        if (msg == WM_INITDIALOG) {
            auto* self = reinterpret_cast<album_warning*>(lparam);
            SetWindowLongPtr(hwnd, DWLP_USER, lparam);
            std::string text = warning_text;
            text.replace(text.find("%N"), 2, std::to_string(rg_largest_album(self->m_job)));
            SetDlgItemText(hwnd, rg_id_warning_text, text.c_str());
            modeless_dialog_registry::set_registered(detail::to_handle(hwnd), true);
            return TRUE;
        }
        auto* self = reinterpret_cast<album_warning*>(GetWindowLongPtr(hwnd, DWLP_USER));
        if (!self) return FALSE;
        switch (msg) {
        case WM_COMMAND:
            if (LOWORD(wparam) == IDOK) {
                // Taken into locals first, because DestroyWindow runs WM_NCDESTROY before it
                // returns and that deletes self. From there on only the locals may be used.
                rg_scan_job job = std::move(self->m_job);
                rg_scan_env env = self->m_env;
                DestroyWindow(hwnd);
                // The false skips the size check. With true, the same job would meet the limit
                // again and reopen this warning without end.
                rg_scan_job_start(std::move(job), false, std::move(env));
                return TRUE;
            }
            if (LOWORD(wparam) != IDCANCEL) return FALSE;
            DestroyWindow(hwnd);
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return TRUE;
        case WM_DESTROY:
            modeless_dialog_registry::set_registered(detail::to_handle(hwnd), false);
            return FALSE;
        case WM_NCDESTROY:
            SetWindowLongPtr(hwnd, DWLP_USER, 0);
            delete self;
            return FALSE;
        default:
            return FALSE;
        }
    }

private:
    rg_scan_job m_job;
    rg_scan_env m_env;
};

// Creates a dialog whose object travels as the creation parameter and is picked up in
// WM_INITDIALOG. T needs a constructor from job and environment and a static proc. Once the window
// exists, it owns the object. A window that can't be created is reported by an exception, not by a
// null handle.
template <typename T> HWND open_dialog(int id, rg_scan_job job, rg_scan_env env) {
    // Read before env is moved into the object on the next line.
    HWND parent = env.parent;
    auto* self = new T(std::move(job), std::move(env));
    HWND hwnd = CreateDialogParam(rg_scan_window_module(), id, parent, &T::proc, reinterpret_cast<LPARAM>(self));
    if (!hwnd) {
        delete self;
        throw std::runtime_error("The dialog window could not be created");
    }
    return hwnd;
}

} // namespace

// Bytes that don't parse, or a size that isn't positive, leave the window as it is. The position
// was saved relative to the parent: with an offset of 240, 150 and the parent now at 400, 80, the
// window goes to 640, 230.
void rg_window_position_restore(HWND window, HWND parent, const std::vector<uint8_t>& bytes) {
    const auto saved = rg_window_position_parse(bytes);
    if (!saved || saved->width <= 0 || saved->height <= 0) return;
    // Sizes saved at another DPI are scaled to this one (96 here).
    const int cx = saved->dpi_x > 0 ? saved->width * 96 / saved->dpi_x : saved->width;
    // Width and height scale the same way: 300 saved at 144 DPI becomes 300 * 96 / 144 = 200. A
    // DPI of 0 or less skips the scaling, which also avoids a division by zero.
    const int cy = saved->dpi_y > 0 ? saved->height * 96 / saved->dpi_y : saved->height;
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    int x = 0, y = 0;
    if (saved->x == rg_window_position::no_offset || saved->y == rg_window_position::no_offset) {
        // One missing offset is enough to drop the move; the saved size is still applied.
        flags |= SWP_NOMOVE;
    } else {
        RECT origin{};
        if (parent) GetWindowRect(parent, &origin);
        x = origin.left + saved->x;
        y = origin.top + saved->y;
    }
    SetWindowPos(window, nullptr, x, y, cx, cy, flags);
}

// Returns no bytes if the window has no rectangle. Without a parent the origin stays 0, 0, so the
// offsets are then plain screen coordinates. Restoring has to use the same kind of parent for them
// to fit.
std::vector<uint8_t> rg_window_position_capture(HWND window, HWND parent) {
    RECT r{};
    if (!GetWindowRect(window, &r)) return {};
    RECT origin{};
    if (parent) GetWindowRect(parent, &origin);
    rg_window_position p;
    p.width = r.right - r.left;
    p.height = r.bottom - r.top;
    p.x = r.left - origin.left;
    p.y = r.top - origin.top;
    return rg_window_position_bytes(p);
}

// Writes six 32-bit values, lowest byte first, whatever the machine's byte order: 300 becomes 2C
// 01 00 00. The cast to unsigned keeps the shifts well defined for negative offsets, such as a
// window left of its parent.
std::vector<uint8_t> rg_window_position_bytes(const rg_window_position& p) {
    std::vector<uint8_t> out;
    for (int32_t v : {p.width, p.height, p.x, p.y, p.dpi_x, p.dpi_y})
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> shift));
    return out;
}

std::optional<rg_window_position> rg_window_position_parse(const std::vector<uint8_t>& bytes) {
    // Six values of four bytes. Any other length is refused as a whole, and it also bounds the
    // loop below, whose last index is 5 * 4 + 3 = 23.
    if (bytes.size() != 24) return std::nullopt;
    int32_t v[6];
    for (int i = 0; i < 6; ++i) {
        uint32_t u = 0;
        for (int b = 0; b < 4; ++b)
            u |= static_cast<uint32_t>(bytes[i * 4 + b]) << (8 * b);
        v[i] = static_cast<int32_t>(u);
    }
    // Filled by position, so the field order in the struct must match the order in which
    // rg_window_position_bytes writes.
    return rg_window_position{v[0], v[1], v[2], v[3], v[4], v[5]};
}

HINSTANCE rg_scan_window_module() {
    HINSTANCE handle = reinterpret_cast<HINSTANCE>(&module_tag);
    // The static initialiser runs on the first call only, so the templates are registered once.
    // open_dialog gets its module handle here, so they are in place before a dialog is created.
    static const bool registered = [handle] {
        register_dialog(handle, &progress_template);
        register_dialog(handle, &warning_template);
        return true;
    }();
    (void)registered;
    return handle;
}

// Opens either the warning or the scan itself. A quiet job never gets the warning, and a largest
// album exactly at the limit does. The returned handle may therefore be the warning's, with no
// scan running yet.
HWND rg_scan_job_start(rg_scan_job job, bool check_album_size, rg_scan_env env) {
    if (check_album_size && !job.quiet && rg_largest_album(job) >= rg_album_warning_size) {
        HWND hwnd = open_dialog<album_warning>(rg_album_warning_dialog, std::move(job), std::move(env));
        // The warning is shown here, whereas the progress window shows itself in start_up, where
        // it knows whether the job is quiet.
        ShowWindow(hwnd, SW_SHOW);
        return hwnd;
    }
    return open_dialog<progress_window>(rg_progress_dialog, std::move(job), std::move(env));
}
