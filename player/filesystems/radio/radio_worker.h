// The radio worker: one thread, named "radio worker", that runs the radio
// directory's jobs one at a time in the order they were queued. It starts
// with the first job and ends when its token is set (shut-down); jobs still
// queued then are dropped. Any thread may queue.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/system/event.h"

namespace tamberlyne_io {
class abort_callback;
}

namespace tlyn_radio {

class radio_worker {
public:
    using job = std::function<void()>;
    // start runs the worker loop on a thread of its own; abort ends it.
    radio_worker(std::function<void(job)> start, tamberlyne_io::abort_callback& abort);

    // Queues the job; the first call starts the thread.
    void enqueue(job fn);
    // The loop of the worker thread.
    void run();

private:
    std::function<void(job)> m_start;
    tamberlyne_io::abort_callback& m_abort;
    std::mutex m_lock; // guards the queue
    std::deque<job> m_queue;
    platform::event m_queued{true}; // set while jobs wait
    std::once_flag m_started;
};

// Runs the job later on the program's radio worker (started on the
// background-task service, ended by shut-down). Jobs catch their own
// failures; one that escapes is written to the console.
void radio_worker_enqueue(std::function<void()> job);

} // namespace tlyn_radio
