// The progress window's runner as the player's is: the job runs on a worker
// while the main thread goes on, and its end reaches the main thread as a
// message to a window of the runner's, made on the first run. Header only;
// for the hosts and test programs that stand in for the player.
#pragma once

#include <exception>
#include <thread>

#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "sdk/service/abort_callback.h"
#include "sdk/threads/threaded_process.h"

namespace video_testing {

class ModelessRunner : public threaded_process {
public:
    static constexpr ui::UINT kFinished = ui::WM_APP + 7;
    ~ModelessRunner() { close(); }
    bool run_modal(const service_ptr_t<threaded_process_callback>& job, uint32_t, platform::window_handle,
                   const char*, std::size_t) override {
        return run_modeless(job, 0, {}, "", 0);
    }
    bool run_modeless(const service_ptr_t<threaded_process_callback>& job, uint32_t, platform::window_handle,
                      const char*, std::size_t) override {
        if (!m_window) {
            m_window =
                ui::CreateWindowEx(0, "Static", "", ui::WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
            ui::SetWindowSubclass(m_window, Proc, 0, reinterpret_cast<ui::DWORD_PTR>(this));
        }
        if (m_worker.joinable()) m_worker.join();
        m_job = job;
        job->on_start({});
        m_worker = std::thread([this] {
            struct : threaded_process_status_progress_only {
                void report_progress(uint32_t) override {}
            } status;
            try {
                m_job->run(status, m_abort);
            } catch (const std::exception&) {
            }
            ui::PostMessage(m_window, kFinished, 0, 0);
        });
        return true;
    }
    // True from a job's start until its end has reached the main thread.
    bool busy() const { return m_job.is_valid(); }
    // Waits for a running job's worker and drops the window; main thread.
    void close() {
        if (m_worker.joinable()) m_worker.join();
        if (m_window && ui::IsWindow(m_window)) ui::DestroyWindow(m_window);
        m_window = nullptr;
    }

private:
    static ui::LRESULT Proc(ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l, ui::UINT_PTR, ui::DWORD_PTR data) {
        auto* self = reinterpret_cast<ModelessRunner*>(data);
        if (m == kFinished) {
            self->m_worker.join();
            auto job = std::move(self->m_job);
            job->on_finish({}, false);
            return 0;
        }
        return ui::DefSubclassProc(h, m, w, l);
    }
    ui::HWND m_window = nullptr;
    std::thread m_worker;
    service_ptr_t<threaded_process_callback> m_job;
    tamberlyne_io::abort_callback_impl m_abort;
};

} // namespace video_testing
