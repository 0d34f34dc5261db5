// Long jobs on a worker thread of their own behind a progress window: the
// job, the status it reports through, and the core's service that runs it,
// either modally (the call returns when the job has ended) or modelessly (the
// call returns at once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/system/main_loop.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/service.h"

// What a running job reports. Implemented by the progress window and handed
// to threaded_process_callback::run; every operation may be called from the
// worker thread and only stores values: the window picks them up on its next
// refresh.
class threaded_process_status {
public:
    // The range of the progress values.
    static constexpr uint32_t progress_min = 0;
    static constexpr uint32_t progress_max = 5000;

    // 0. Primary progress, 0 to progress_max; shown as whole percent,
    // rounded down.
    virtual void report_progress(uint32_t value) = 0;
    // 1. The same for the second bar.
    virtual void report_secondary_progress(uint32_t value) = 0;
    // 2. The item being worked on, as plain text (UTF-8, up to length bytes
    // or the first NUL). Ignored once the job is being aborted.
    virtual void show_item(const char* text, std::size_t length = SIZE_MAX) = 0;
    // 3. The same, for a path: shown in its file system's display form.
    virtual void show_item_path(const char* text, std::size_t length = SIZE_MAX) = 0;
    // 4. A new title for the window; refreshes at once. Ignored while
    // aborting.
    virtual void show_title(const char* text, std::size_t length = SIZE_MAX) = 0;
    // 5. Asks for a refresh now instead of at the next tick.
    virtual void refresh_now() = 0;
    // 6. Whether the user paused the job.
    virtual bool paused() = 0;
    // 7. Blocks while the job is paused; false once the job is aborted, true
    // when it may go on.
    virtual bool wait_while_paused() = 0;

protected:
    ~threaded_process_status() = default;
};

// A status that keeps only the primary progress, which derived classes
// handle: the second bar, item lines, titles and refresh requests are
// dropped, and the job is never paused.
class threaded_process_status_progress_only : public threaded_process_status {
public:
    void report_secondary_progress(uint32_t) override {}
    void show_item(const char*, std::size_t) override {}
    void show_item_path(const char*, std::size_t) override {}
    void show_title(const char*, std::size_t) override {}
    void refresh_now() override {}
    bool paused() override { return false; }
    bool wait_while_paused() override { return true; }

protected:
    ~threaded_process_status_progress_only() = default;
};

// A job for threaded_process. Reference counted; the service holds it until
// the run has ended.
class threaded_process_callback : public service_base {
    TAM_SERVICE_INTERFACE(threaded_process_callback, service_base,
                          {0x7B69141B, 0x4271, 0x4070, {0x89, 0x98, 0x10, 0xCD, 0x39, 0x24, 0x9C, 0x12}})
public:
    // Position 3. Main thread, before the worker starts, with the progress
    // window (empty for a hidden run).
    virtual void on_start(platform::window_handle window) { (void)window; }
    // Position 4. On the worker thread: does the work, reporting through
    // status and polling abort. exception_aborted ends the job quietly; any
    // other exception is shown to the user and the run still completes.
    virtual void run(threaded_process_status& status, tamberlyne_io::abort_callback& abort) = 0;
    // Position 5. Main thread, after run has returned; aborted is true only
    // when the user pressed abort.
    virtual void on_finish(platform::window_handle window, bool aborted) {
        (void)window;
        (void)aborted;
    }
};

// The core's runner of long jobs. One static instance.
class threaded_process : public service_base {
    TAM_SERVICE_INTERFACE(threaded_process, service_base,
                          {0x9DBC262F, 0x4795, 0x4292, {0x82, 0x4B, 0x23, 0xA6, 0x55, 0x01, 0x1A, 0x3E}})
public:
    // Flags of both run forms.
    enum : uint32_t {
        flag_allow_abort = 0x001,
        flag_allow_minimize = 0x002,
        // Percent on the primary bar; a running marquee without it.
        flag_progress_bar = 0x004,
        // A second bar; implies flag_progress_bar.
        flag_dual_progress = 0x008,
        flag_item_line = 0x010,
        flag_allow_pause = 0x020,
        flag_high_priority = 0x040,
        // A modeless window stays hidden for the first 500 ms, so quick jobs
        // never flash one.
        flag_delayed_show = 0x080,
        flag_no_focus = 0x100,
        // No window at all and no refresh timer.
        flag_hidden = 0x200,
    };

    // Position 3. Runs the job and returns once it has ended: true when it
    // ran to its end without the user's abort. The title is UTF-8, up to
    // title_length bytes or the first NUL. A null job, a call off the main
    // thread or inside a no_modal_ops_scope is the fatal check. Runs a nested
    // main loop meanwhile.
    virtual bool run_modal(const service_ptr_t<threaded_process_callback>& job, uint32_t flags,
                           platform::window_handle parent, const char* title,
                           std::size_t title_length = SIZE_MAX) = 0;
    // Position 4. Starts the job and returns true at once; the window closes
    // itself when the job ends. A null job or a call off the main thread is
    // the fatal check.
    virtual bool run_modeless(const service_ptr_t<threaded_process_callback>& job, uint32_t flags,
                              platform::window_handle parent, const char* title,
                              std::size_t title_length = SIZE_MAX) = 0;

    static service_ptr_t<threaded_process> get() { return service_get_checked<threaded_process>(); }

    // Conveniences over the one service. Main thread.
    static bool g_run_modal(const service_ptr_t<threaded_process_callback>& job, uint32_t flags,
                            platform::window_handle parent, const char* title) {
        return get()->run_modal(job, flags, parent, title);
    }
    static bool g_run_modeless(const service_ptr_t<threaded_process_callback>& job, uint32_t flags,
                               platform::window_handle parent, const char* title) {
        return get()->run_modeless(job, flags, parent, title);
    }
};

// A job made of three functions. Reference counted like every job.
class threaded_process_callback_lambda : public threaded_process_callback {
public:
    using init_func = std::function<void(platform::window_handle)>;
    using run_func = std::function<void(threaded_process_status&, tamberlyne_io::abort_callback&)>;
    using done_func = std::function<void(platform::window_handle, bool)>;

    // The functions are moved into the job. An empty on_init or on_done does
    // nothing; an empty run throws std::bad_function_call when the job runs.
    static service_ptr_t<threaded_process_callback> create(init_func on_init, run_func run,
                                                           done_func on_done);

    void on_start(platform::window_handle window) override;
    void run(threaded_process_status& status, tamberlyne_io::abort_callback& abort) override;
    void on_finish(platform::window_handle window, bool aborted) override;

protected:
    threaded_process_callback_lambda(init_func on_init, run_func run, done_func on_done);

private:
    init_func m_init;
    run_func m_run;
    done_func m_done;
};

// The primary progress as a fraction: below 0 (or not a number) shows 0, 1 or
// more the full bar, anything between f x progress_max rounded toward zero.
// Any thread the status accepts.
void threaded_process_status_set_progress_fraction(threaded_process_status& status, double fraction);

// The item line for the paths being worked on: their file names joined by
// ", ", cut with " and N more" once the line would pass 80 bytes (the first
// name always shown). One path is also shown as a path first. No paths: no
// call. Any thread the status accepts.
void threaded_process_status_set_items(threaded_process_status& status,
                                       const std::vector<std::string>& paths);
