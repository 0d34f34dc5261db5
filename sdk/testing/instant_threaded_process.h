// A progress-dialog service for tests that runs each job at once: on_start,
// run on a worker thread (joined), on_finish. Keeps the titles it was given.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "sdk/service/abort_callback.h"
#include "sdk/threads/threaded_process.h"

namespace tam_testing {

// Both entry points record the title and pass the job to run, which returns only after the job has
// finished. A modeless job therefore blocks its caller just as a modal one does. The job's run
// must not wait for work on the calling thread, which is held in the join.
class instant_threaded_process : public threaded_process {
public:
    bool run_modal(const service_ptr_t<threaded_process_callback>& job, uint32_t, platform::window_handle,
                   const char* title, std::size_t) override {
        // Built from the pointer alone, so the title must be non-null and zero-terminated; the
        // length argument is ignored.
        titles.push_back(title);
        run(job);
        return true;
    }
    bool run_modeless(const service_ptr_t<threaded_process_callback>& job, uint32_t, platform::window_handle,
                      const char* title, std::size_t) override {
        titles.push_back(title);
        run(job);
        return true;
    }
    void run(const service_ptr_t<threaded_process_callback>& job) {
        struct quiet_status : threaded_process_status {
            void report_progress(uint32_t) override {}
            void report_secondary_progress(uint32_t) override {}
            void show_item(const char*, std::size_t) override {}
            void show_item_path(const char*, std::size_t) override {}
            void show_title(const char*, std::size_t) override {}
            void refresh_now() override {}
            bool paused() override { return false; }
            bool wait_while_paused() override { return true; }
        } status;
        job->on_start({});
        tamberlyne_io::abort_callback_impl abort;
        // The join keeps status and abort, captured by reference, alive for the worker and lets
        // on_finish see all it wrote. An exception leaving the job's run ends the process.
        std::thread([&] { job->run(status, abort); }).join();
        job->on_finish({}, false);
    }
    std::vector<std::string> titles;
};

} // namespace tam_testing
