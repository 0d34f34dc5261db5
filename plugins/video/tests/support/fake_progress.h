// The progress window's runner without a window, for tests that run the
// plug-in's jobs: on_start, then run on a worker thread of its own, then
// on_finish; abort_after_ms > 0 presses the abort button that long after
// the start. Modeless runs wait for the job as well. The jobs get
// progress_window as their window (none unless a test sets one, as the
// real runner hands them its window, which goes right after on_finish);
// parents records the windows the runs were asked for. Header only; a test
// file registers it with service_factory_single_t.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sdk/service/abort_callback.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/threaded_process.h"

namespace video_test {

class FakeProgressRunner : public threaded_process {
public:
    bool run_modal(const service_ptr_t<threaded_process_callback>& job, uint32_t flags,
                   platform::window_handle parent, const char* title, std::size_t) override {
        parents.push_back(parent);
        return Run(job, flags, title);
    }
    bool run_modeless(const service_ptr_t<threaded_process_callback>& job, uint32_t flags,
                      platform::window_handle parent, const char* title, std::size_t) override {
        parents.push_back(parent);
        Run(job, flags, title);
        return true;
    }
    uint32_t last_flags = 0;
    std::string last_title;
    std::vector<std::string> titles;
    std::vector<uint32_t> flags;
    std::vector<platform::window_handle> parents;
    platform::window_handle progress_window{};
    int abort_after_ms = 0;

private:
    bool Run(const service_ptr_t<threaded_process_callback>& job, uint32_t f, const char* title) {
        last_flags = f;
        last_title = title;
        titles.push_back(title);
        flags.push_back(f);
        tamberlyne_io::abort_callback_impl abort;
        job->on_start(progress_window);
        Status status;
        std::thread worker([&] {
            try {
                job->run(status, abort);
            } catch (const tamberlyne_io::exception_aborted&) {
            }
        });
        if (abort_after_ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(abort_after_ms));
            abort.abort();
        }
        worker.join();
        job->on_finish(progress_window, abort.is_aborting());
        return !abort.is_aborting();
    }
    struct Status final : threaded_process_status_progress_only {
        void report_progress(uint32_t) override {}
    };
};

} // namespace video_test
