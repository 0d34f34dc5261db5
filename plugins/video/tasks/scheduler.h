// The engine of one analysis or download task: its queue of jobs, the
// workers that run them, its cancellation tokens, the started announcement
// and the end of the task once no job runs and none waits. A job that lets
// an exception out ends the task with an error line of its text.
//
// Threads: Post from any thread. Jobs run on the scheduler's own workers,
// at most "scheduler_pool_size" of them (the hardware concurrency when the
// property is absent); idle workers take new jobs before another starts.
// started and the task end run on a worker under the scheduler's lock. The
// destructor joins every worker and must not run on one of them.
#pragma once

#include <atomic>
#include <boost/timer/timer.hpp>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "plugins/video/core/abort.h"
#include "plugins/video/core/ctx.h"
#include "plugins/video/tasks/analysis.h"

namespace task {

class Callback;
class Scheduler;

// Ends a job after it queued the run of another address; never logged.
class Redirected : public std::logic_error {
public:
    Redirected() : std::logic_error("redirected") {}
};

// What a task reports to the service that started it.
class TaskEvents {
public:
    virtual ~TaskEvents() = default;
    virtual void Started(int64_t task, sa::WorkStage stage) = 0;
    virtual void ResultLine(int64_t task, const sa::Notification& line) = 0;
    virtual void PropertyChanged(int64_t task, sa::Property kind, const std::string& text) = 0;
    virtual void MediaFound(int64_t task, const sa::MediaList& media) = 0;
    // The task has ended (under its scheduler's lock).
    virtual void TaskEnded(int64_t task, sa::WorkStage stage) = 0;
    // Queues the analysis run of url on scheduler.
    virtual void PostRun(Scheduler& scheduler, const std::string& url, bool redirected) = 0;
};

// " %ws wall, %us user + %ss system = %ts CPU (%p%)\n" with two decimals.
std::string CpuReport(const boost::timer::cpu_times& times);

class Scheduler {
public:
    using Job = std::function<void()>;

    // A missing parent token is one that has fired.
    Scheduler(std::shared_ptr<ctx::MutableImplMT> context, util::abort::AbortPtr parent,
              std::shared_ptr<TaskEvents> events, int64_t number);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Jobs posted after the task ended never run.
    void Post(Job job);

    int64_t Number() const { return m_number; }
    const std::shared_ptr<ctx::MutableImplMT>& Context() const { return m_context; }
    Callback& GetCallback() const { return *m_callback; }
    const std::shared_ptr<Callback>& CallbackPtr() const { return m_callback; }
    const util::abort::Abort& Combined() const { return *m_combined; }
    const std::shared_ptr<util::abort::Event>& Own() const { return m_own; }
    const util::abort::AbortPtr& Parent() const { return m_parent; }
    TaskEvents& Events() const { return *m_events; }
    // The service's per-task flag; the service guards it with its own lock.
    bool& TaskFlag() { return m_taskFlag; }
    // Read without the lock.
    bool Done() const { return m_doneMirror; }
    // Worker threads started so far.
    std::size_t WorkerCount() const;
    void LogActiveTasks();

private:
    void WorkerLoop();
    void EndTask(); // under m_lock
    // A job let an exception out (what: its text, empty when unknown): it is
    // logged and becomes the task's error line. Without m_lock.
    void Fail(const std::string& what);

    std::condition_variable m_wakeUp;
    std::vector<std::thread> m_workers;
    std::size_t m_threadLimit;
    std::size_t m_idle = 0; // workers waiting on m_wakeUp
    int32_t m_activeJobs = 0;
    bool m_taskFlag = false;
    bool m_started = false;
    bool m_done = false;
    std::atomic<bool> m_doneMirror{false}; // m_done, readable without the lock
    int64_t m_number;
    std::shared_ptr<ctx::MutableImplMT> m_context;
    std::shared_ptr<TaskEvents> m_events;
    util::abort::AbortPtr m_parent;
    std::shared_ptr<util::abort::Event> m_own;
    util::abort::AbortPtr m_combined;
    std::shared_ptr<Callback> m_callback;
    std::deque<Job> m_queue;
    mutable std::mutex m_lock; // guards m_workers, m_idle, m_activeJobs, the flags and m_queue
    boost::timer::cpu_timer m_timer;
};

} // namespace task
