// The threaded_process service: a job's run on a worker thread, the state of
// its progress window and the window that shows it, abort, pause, deferred
// showing and the request that keeps the machine out of standby meanwhile.
#include "player/core/services/threaded_process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include "foundation/zcl/threads/threads.h"
#include "platform/shared/crash_info.h"
#include "platform/system/window.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/core/services/main_loop.h"
#include "player/core/startup/app_state.h"
#include "player/core/system/power_request.h"
#include "player/core/ui/progress_window.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/service/initquit.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/popup_message.h"
#include "sdk/ui/taskbar_progress.h"

namespace tlyn_core {

namespace {

advconfig_checkbox_factory
    g_prevent_standby("Prevent the system from going to standby while running lengthy tasks",
                      "core.preventStandby", advconfig_prevent_standby_guid, advconfig_branch_tools, 100.0,
                      true);

// Messages of the progress window: the worker asks for a refresh, and tells
// that it has finished.
constexpr uint32_t msg_refresh = 0x8000;
constexpr uint32_t msg_worker_done = 0x8001;
constexpr uintptr_t refresh_timer_id = 4321;
constexpr double refresh_period = 0.25;
// How long a modeless window with delayed_show stays hidden: quick jobs never
// show one at all.
constexpr uint64_t show_delay_ms = 500;

std::function<uint64_t()>& clock_fn() {
    static std::function<uint64_t()> fn;
    return fn;
}

uint64_t now_ms() {
    if (clock_fn()) return clock_fn()();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

std::string bounded_text(const char* text, std::size_t length) {
    if (!text) return {};
    std::size_t n = 0;
    while (n < length && text[n] != '\0')
        ++n;
    return std::string(text, n);
}

unsigned to_percent(uint32_t value) {
    value = std::min(value, threaded_process_status::progress_max);
    return value * 100 / threaded_process_status::progress_max;
}

bool standby_setting_on() {
    service_ptr_t<advconfig_checkbox_item> entry;
    try {
        return advconfig_find_by_guid(advconfig_prevent_standby_guid, entry) && entry->get_state();
    } catch (const std::exception& e) {
        // No configuration store to read from: take the default.
        console_broadcast_labelled("threaded_process", e.what());
        return true;
    }
}

class dialog_impl;
// The windows of the runs in progress. Main thread.
std::vector<dialog_impl*> g_dialogs;

class dialog_impl final : public progress_dialog, public threaded_process_status {
public:
    dialog_impl(const service_ptr_t<threaded_process_callback>& job, uint32_t flags, std::string title,
                bool modal, platform::window_handle parent)
        : m_job(job), m_flags(normalise(flags)), m_modal(modal), m_parent(parent), m_title(std::move(title)) {
        // The window opens with the run's title.
        m_shown_title = m_title;
        m_power = power_request_create("tamberlyne: " + m_title);
        apply_standby_rule();
        g_dialogs.push_back(this);
    }

    ~dialog_impl() override {
        join_worker();
        m_view.reset();
        m_power.reset();
        m_taskbar.release();
        std::erase(g_dialogs, this);
    }

    static uint32_t normalise(uint32_t flags) {
        if (flags & threaded_process::flag_dual_progress) flags |= threaded_process::flag_progress_bar;
        if (flags & (threaded_process::flag_delayed_show | threaded_process::flag_hidden))
            flags |= threaded_process::flag_no_focus;
        return flags;
    }

    // Makes the window and starts the job; the initialisation of the window.
    void start(std::function<void()> on_complete) {
        m_on_complete = std::move(on_complete);
        m_window = std::make_unique<platform::window>(
            [this](platform::window&, uint32_t id, uintptr_t wparam, intptr_t) -> intptr_t {
                return on_message(id, wparam);
            },
            "tlyn_threaded_process", m_title);
        m_handle = m_window->handle();
        // A bar with percent shows on the launcher entry too, when the shell
        // offers the indicator.
        if (m_flags & threaded_process::flag_progress_bar) {
            service_ptr_t<taskbar_progress> taskbar;
            if (std_api_try_get(taskbar)) {
                taskbar->create_item(m_taskbar);
                m_taskbar->set_progress(0.0f);
            }
        }

        // A hidden run has no window to show; the job then sees none.
        platform::window_handle shown_window;
        if (!(m_flags & threaded_process::flag_hidden)) {
            m_view =
                std::make_unique<progress_window>(*this, m_flags, ui::detail::to_hwnd(m_parent), m_title);
            shown_window = ui::detail::to_handle(m_view->handle());
        }
        m_shown_window = shown_window;
        // The main loop gives the window dialog keyboard handling.
        if (!m_modal) add_modeless_dialog(m_view ? shown_window : m_handle);
        m_job->on_start(shown_window);
        const bool high = (m_flags & threaded_process::flag_high_priority) != 0;
        m_worker = std::thread([this, high] { worker(high); });

        if (!(m_flags & threaded_process::flag_hidden)) {
            platform::message_loop::current()->set_timer(m_handle, refresh_timer_id, refresh_period);
            m_timer_running = true;
            if (!m_modal && (m_flags & threaded_process::flag_delayed_show)) {
                m_show_pending = true;
                m_deferred_at = now_ms();
            } else {
                m_visible = true;
            }
        }
        m_has_focus = !(m_flags & threaded_process::flag_no_focus) && !m_show_pending;
        show_state();
    }

    // Ends the window: a window still running its job aborts it and waits;
    // on_finish is then not called.
    void destroy_window() {
        if (!m_window) return;
        m_window->destroy();
    }

    bool aborted_by_user() const { return m_aborted_by_user; }
    bool modal() const { return m_modal; }
    bool completed() const { return m_completion_handled; }
    bool closed_early() const { return m_closed_early; }

    // ---- progress_dialog ----
    progress_window_state state() const override {
        progress_window_state s;
        s.title = m_shown_title;
        s.item = m_shown_item;
        s.item_is_path = m_shown_item_is_path;
        s.percent = m_shown_percent;
        s.secondary = m_shown_secondary;
        s.marquee = !(m_flags & threaded_process::flag_progress_bar);
        s.visible = m_visible;
        s.show_pending = m_show_pending;
        s.has_focus = m_has_focus;
        s.modal = m_modal;
        s.timer_running = m_timer_running;
        s.abort_enabled = (m_flags & threaded_process::flag_allow_abort) != 0;
        s.pause_shown = (m_flags & threaded_process::flag_allow_pause) != 0;
        s.minimize_shown = (m_flags & threaded_process::flag_allow_minimize) != 0;
        s.item_line_enabled = (m_flags & threaded_process::flag_item_line) != 0;
        s.secondary_enabled = (m_flags & threaded_process::flag_dual_progress) != 0;
        s.paused = m_paused;
        s.flags = m_flags;
        return s;
    }

    void press_abort() override {
        if (!(m_flags & threaded_process::flag_allow_abort)) return;
        m_abort.abort();
        m_aborted_by_user = true;
    }

    void press_pause(bool down) override {
        if (!(m_flags & threaded_process::flag_allow_pause)) return;
        m_paused = down;
        if (m_taskbar.is_valid()) m_taskbar->set_paused(down);
        apply_standby_rule();
        show_state();
    }

    void press_minimize() override {
        if (!(m_flags & threaded_process::flag_allow_minimize)) return;
        // The user sends the program away while the job goes on; the window
        // stays with its owner.
        const ui::HWND parent = ui::detail::to_hwnd(m_parent);
        if (parent && ui::IsWindow(parent)) ui::ShowWindow(parent, ui::SW_MINIMIZE);
    }

    void close() override { destroy_window(); }

    void refresh() override {
        if (m_show_pending && !m_worker_finished && now_ms() - m_deferred_at > show_delay_ms) {
            m_show_pending = false;
            m_visible = true;
        }
        {
            std::lock_guard<std::mutex> guard(m_text_lock);
            if ((m_flags & threaded_process::flag_item_line) &&
                (m_item != m_last_item || m_item_is_path != m_last_item_is_path)) {
                m_last_item = m_item;
                m_last_item_is_path = m_item_is_path;
                m_shown_item_is_path = m_item_is_path;
                m_shown_item = m_item_is_path ? display_path(m_item) : m_item;
            }
            if (m_title != m_shown_title) m_shown_title = m_title;
        }
        if (m_flags & threaded_process::flag_progress_bar) {
            const unsigned percent = m_percent.load();
            if (percent != m_shown_percent && m_taskbar.is_valid())
                m_taskbar->set_progress(static_cast<float>(percent) * 0.01f);
            m_shown_percent = percent;
        }
        if (m_flags & threaded_process::flag_dual_progress) m_shown_secondary = m_secondary.load();
        show_state();
    }

    // ---- threaded_process_status (worker thread) ----
    void report_progress(uint32_t value) override { m_percent = to_percent(value); }
    void report_secondary_progress(uint32_t value) override { m_secondary = to_percent(value); }
    void show_item(const char* text, std::size_t length) override { set_item(text, length, false); }
    void show_item_path(const char* text, std::size_t length) override { set_item(text, length, true); }
    void show_title(const char* text, std::size_t length) override {
        if (m_abort.is_aborting()) return;
        {
            std::lock_guard<std::mutex> guard(m_text_lock);
            m_title = bounded_text(text, length);
        }
        platform::post_message(m_handle, msg_refresh, 0, 0);
    }
    void refresh_now() override {
        if (m_abort.is_aborting()) return;
        platform::post_message(m_handle, msg_refresh, 0, 0);
    }
    bool paused() override { return m_paused; }
    bool wait_while_paused() override {
        while (m_paused) {
            if (m_abort.is_aborting()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return !m_abort.is_aborting();
    }

private:
    static std::string display_path(const std::string& path) {
        zcl::stringLite out;
        try {
            tamberlyne_io::filesystem::g_get_display_path(path.c_str(), out);
            return out.c_str();
        } catch (const std::exception&) {
            // A path no file system claims is shown as it is.
            return path;
        }
    }

    void set_item(const char* text, std::size_t length, bool is_path) {
        if (m_abort.is_aborting()) return;
        std::lock_guard<std::mutex> guard(m_text_lock);
        m_item = bounded_text(text, length);
        m_item_is_path = is_path;
    }

    void show_state() {
        if (m_view) m_view->update(state());
    }

    void apply_standby_rule() {
        const bool on = !m_paused && standby_setting_on();
        if (m_power) m_power->set(on);
    }

    void worker(bool high) {
        zcl::set_thread_name("Tlyn threaded_process Thread");
        if (high) zcl::set_current_thread_priority(zcl::thread_priority_time_critical);
        {
            uCallStackTracker tracker("threaded_process thread");
            try {
                m_job->run(*this, m_abort);
            } catch (const tamberlyne_io::exception_aborted&) {
                // The user's abort; on_finish tells the job.
            } catch (const std::exception& e) {
                const std::string title = "Unhandled exception in \"" + m_title + "\"";
                popup_message_show(e.what(), title.c_str(), popup_icon::information);
            }
        }
        m_worker_finished = true;
        platform::post_message(m_handle, msg_worker_done, 0, 0);
    }

    void join_worker() {
        if (!m_worker.joinable()) return;
        m_abort.abort();
        m_worker.join();
    }

    intptr_t on_message(uint32_t id, uintptr_t wparam) {
        switch (id) {
        case platform::WM_TIMER:
            if (wparam == refresh_timer_id) refresh();
            return 0;
        case msg_refresh:
            refresh();
            return 0;
        case msg_worker_done:
            complete();
            return 0;
        case platform::WM_DESTROY:
            if (m_timer_running) {
                if (auto* loop = platform::message_loop::current())
                    loop->kill_timer(m_handle, refresh_timer_id);
                m_timer_running = false;
            }
            m_visible = false;
            join_worker();
            if (m_view) m_view->destroy();
            // A modal run whose window went before the job's end (its owner
            // went away) returns as aborted.
            if (m_modal && !m_completion_handled && m_on_complete) {
                m_completion_handled = true;
                m_closed_early = true;
                m_on_complete();
            }
            if (!m_modal) {
                remove_modeless_dialog(m_view ? m_shown_window : m_handle);
                // Whoever ended the window (the job's end, or its owner going
                // away), the procedure is still on the stack: free the dialog
                // once the main thread is back in its loop.
                tlyn::postToMainThread([this] { delete this; });
            }
            return 0;
        default:
            return 0;
        }
    }

    void complete() {
        if (!m_worker_finished || m_completion_handled) return;
        m_completion_handled = true;
        join_worker();
        m_job->on_finish(m_shown_window, m_aborted_by_user);
        if (!m_modal && m_view) m_view->release_activation();
        if (m_on_complete) m_on_complete();
    }

    const service_ptr_t<threaded_process_callback> m_job;
    const uint32_t m_flags;
    const bool m_modal;
    const platform::window_handle m_parent;
    std::unique_ptr<platform::window> m_window;
    std::unique_ptr<progress_window> m_view; // none for a hidden run
    platform::window_handle m_shown_window;
    platform::window_handle m_handle;
    tamberlyne_io::abort_callback_impl m_abort;
    std::thread m_worker;
    std::unique_ptr<power_request> m_power;
    taskbar_progress_item::ptr m_taskbar; // empty without a progress bar or an indicator
    std::function<void()> m_on_complete;

    // The texts the worker reports and their paths flag: the worker writes,
    // the refresh reads.
    mutable std::mutex m_text_lock;
    std::string m_title;
    std::string m_item;
    bool m_item_is_path = false;

    // Single word stores of the worker, read by the refresh.
    std::atomic<unsigned> m_percent{0};
    std::atomic<unsigned> m_secondary{0};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_worker_finished{false};

    // Main thread.
    std::string m_last_item;
    bool m_last_item_is_path = false;
    std::string m_shown_title;
    std::string m_shown_item;
    bool m_shown_item_is_path = false;
    unsigned m_shown_percent = 0;
    unsigned m_shown_secondary = 0;
    bool m_visible = false;
    bool m_show_pending = false;
    uint64_t m_deferred_at = 0;
    bool m_has_focus = false;
    bool m_timer_running = false;
    bool m_aborted_by_user = false;
    bool m_completion_handled = false;
    bool m_closed_early = false;
};

class threaded_process_impl : public threaded_process {
public:
    bool run_modal(const service_ptr_t<threaded_process_callback>& job, uint32_t flags,
                   platform::window_handle parent, const char* title, std::size_t title_length) override {
        uCallStackTracker tracker("threaded_process::run_modal");
        if (job.is_empty())
            tlyn_bug_check(TLYN_BugCheck_message("threaded_process::run_modal without a job"));
        core_api::ensure_main_thread();
        no_modal_ops_scope::g_check();

        app_mainloop_state loop_state;
        // As with any modal dialog, the owner takes no input meanwhile.
        const ui::HWND owner = ui::detail::to_hwnd(parent);
        const bool disable_owner =
            !(flags & flag_hidden) && owner && ui::IsWindow(owner) && ui::IsWindowEnabled(owner);
        if (disable_owner) ui::EnableWindow(owner, ui::FALSE);
        auto dialog =
            std::make_unique<dialog_impl>(job, flags, bounded_text(title, title_length), true, parent);
        dialog->start([&loop_state] { loop_state.quit_requested = 1; });
        if (!dialog->completed()) app_mainloop(loop_state);
        // A loop left by the program's quit destroys the window like any
        // owner would: the job is aborted and waited for.
        const bool ran_to_end = dialog->completed() && !dialog->closed_early() && !dialog->aborted_by_user();
        // Enabled again before the window goes, so that the owner is the
        // one activated.
        if (disable_owner && ui::IsWindow(owner)) ui::EnableWindow(owner, ui::TRUE);
        dialog->destroy_window();
        return ran_to_end;
    }

    bool run_modeless(const service_ptr_t<threaded_process_callback>& job, uint32_t flags,
                      platform::window_handle parent, const char* title, std::size_t title_length) override {
        uCallStackTracker tracker("threaded_process::run_modeless");
        if (job.is_empty())
            tlyn_bug_check(TLYN_BugCheck_message("threaded_process::run_modeless without a job"));
        core_api::ensure_main_thread();
        try {
            auto* dialog = new dialog_impl(job, flags, bounded_text(title, title_length), false, parent);
            // Ending the window frees the dialog.
            dialog->start([dialog] { dialog->destroy_window(); });
        } catch (const std::exception& e) {
            tlyn_bug_check(
                TLYN_BugCheck_message(std::string("Progress dialog creation failed: ") + e.what()));
        }
        return true;
    }
};

service_factory_single_t<threaded_process_impl> g_threaded_process_factory;

// A modeless job still running at exit is aborted and waited for while the
// services it uses still stand; its completion is not called.
class modeless_jobs_at_exit : public initquit {
public:
    void on_init() override {}
    void on_quit() override {
        const std::vector<dialog_impl*> running = g_dialogs;
        for (dialog_impl* dialog : running)
            if (!dialog->modal()) dialog->destroy_window();
    }
};

service_factory_single_t<modeless_jobs_at_exit> g_modeless_jobs_at_exit;

} // namespace

std::vector<progress_dialog*> progress_dialogs() {
    return {g_dialogs.begin(), g_dialogs.end()};
}

void set_threaded_process_clock(std::function<uint64_t()> milliseconds) {
    clock_fn() = std::move(milliseconds);
}

} // namespace tlyn_core
