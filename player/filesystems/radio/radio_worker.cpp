// The radio worker thread and its queue.
#include "player/filesystems/radio/radio_worker.h"

#include "foundation/zcl/threads/threads.h"
#include "sdk/service/abort_callback.h"
#include "sdk/threads/async_task_manager.h"
#include "sdk/service/console.h"
#include "sdk/threads/main_thread_calls.h"

namespace tlyn_radio {

// Runs queued jobs one after another on a single thread. enqueue adds to the queue under the lock;
// run waits for the abort event or the queue's event, takes the front job and calls it outside the
// lock, so a job may queue further ones. The event is set and reset only under the lock, which
// keeps it in step with the queue: a job added while the loop finds the queue empty is not missed.
radio_worker::radio_worker(std::function<void(job)> start, tamberlyne_io::abort_callback& abort)
    : m_start(std::move(start)), m_abort(abort) {}

void radio_worker::enqueue(job fn) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.push_back(std::move(fn));
        if (m_queue.size() == 1) m_queued.set();
    }
    // The job is queued first, so the new thread finds it. If the start throws, the flag stays
    // unset and the next call tries again.
    std::call_once(m_started, [this] { m_start([this] { run(); }); });
}

void radio_worker::run() {
    zcl::set_thread_name("radio worker");
    platform::event* events[] = {&m_abort.get_abort_event(), &m_queued};
    for (;;) {
        if (platform::wait_multiple(events, 2, -1) == 0 || m_abort.is_aborting()) return;
        job next;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_queue.empty()) {
                m_queued.reset();
                continue;
            }
            next = std::move(m_queue.front());
            m_queue.pop_front();
            if (m_queue.empty()) m_queued.reset();
        }
        if (m_abort.is_aborting()) return;
        try {
            next();
        } catch (const std::exception& e) {
            console_broadcast_labelled("radio worker", e.what());
        }
    }
}

void radio_worker_enqueue(std::function<void()> job) {
    static radio_worker worker([](radio_worker::job loop) { tlyn::splitTask(std::move(loop)); },
                               async_task_manager::get()->get_shutdown_abort());
    worker.enqueue(std::move(job));
}

} // namespace tlyn_radio
