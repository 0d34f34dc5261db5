// A threaded_process job whose last release, on whichever thread it
// happens, destroys it on the main thread: its results and callbacks belong
// to the main thread's objects. Header only.
#pragma once

#include <atomic>
#include <exception>

#include "sdk/service/core_api.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/threaded_process.h"

class main_thread_job : public threaded_process_callback {
public:
    int add_ref() noexcept override { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    int release() noexcept override {
        const int now = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (now == 0) {
            if (core_api::is_main_thread()) {
                delete this;
            } else {
                try {
                    tlyn::postToMainThread([this] { delete this; });
                } catch (const std::exception&) {
                    delete this; // no main-thread queue any more: nothing else can own it
                }
            }
        }
        return now;
    }
    bool service_query(service_ptr& out, const GUID& guid) override {
        return implement_service_query<threaded_process_callback>(this, out, guid);
    }

protected:
    virtual ~main_thread_job() = default;

private:
    std::atomic<int> m_count{0};
};
