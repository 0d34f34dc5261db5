// The task scheduler: queue, capped workers, the end of the task.
#include "plugins/video/tasks/scheduler.h"

#include <algorithm>
#include <optional>

#include "foundation/zcl/threads/threads.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/messages.h"
#include "sdk/service/exceptions.h"

namespace task {

using util::log::Severity;
using util::log::TaskLogger;

std::string CpuReport(const boost::timer::cpu_times& times) {
    return boost::timer::format(times, 2, " %ws wall, %us user + %ss system = %ts CPU (%p%)\n");
}

namespace {
std::size_t DefaultLimit() {
    return std::max(1u, std::thread::hardware_concurrency());
}
} // namespace

Scheduler::Scheduler(std::shared_ptr<ctx::MutableImplMT> context, util::abort::AbortPtr parent,
                     std::shared_ptr<TaskEvents> events, int64_t number)
    : m_number(number), m_context(std::move(context)), m_events(std::move(events)), m_parent(std::move(parent)) {
    if (!m_parent) {
        auto fired = util::abort::MakeEvent();
        fired->Fire();
        m_parent = fired;
    }
    m_own = util::abort::MakeEvent();
    m_combined = util::abort::Multi({m_parent, m_own});
    m_callback = std::make_shared<Callback>(*this);
    const auto pool = ctx::GetInt64(m_context.get(), "scheduler_pool_size");
    m_threadLimit = pool && *pool > 0 ? std::size_t(*pool) : DefaultLimit();
}

Scheduler::~Scheduler() {
    {
        std::lock_guard lock(m_lock);
        m_done = true;
        m_doneMirror = true;
    }
    m_wakeUp.notify_all();
    for (std::thread& worker : m_workers) {
        if (worker.get_id() == std::this_thread::get_id()) {
            // Joining itself would deadlock; the service never gets here.
            TaskLogger(m_number, Severity::error) << "task scheduler: destroyed on its own worker";
            worker.detach();
            continue;
        }
        worker.join();
    }
}

void Scheduler::Post(Job job) {
    {
        std::lock_guard lock(m_lock);
        if (m_done) return;
        m_queue.push_back(std::move(job));
        if (m_idle < m_queue.size() && m_workers.size() < m_threadLimit)
            m_workers.emplace_back([this] { WorkerLoop(); });
    }
    m_wakeUp.notify_one();
}

std::size_t Scheduler::WorkerCount() const {
    std::lock_guard lock(m_lock);
    return m_workers.size();
}

void Scheduler::LogActiveTasks() {
    TaskLogger(m_number, Severity::debug) << "active tasks: " << m_activeJobs;
}

void Scheduler::WorkerLoop() {
    zcl::set_thread_name(("sa_task " + std::to_string(m_number)).substr(0, 15).c_str());
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_lock);
            if (m_done) return;
            ++m_idle;
            m_wakeUp.wait(lock, [this] { return !m_queue.empty() || m_done; });
            --m_idle;
            if (!m_started) {
                m_started = true;
                try {
                    m_events->Started(m_number, sa::WorkStage(m_callback->GetWorkStage()));
                } catch (const std::exception& e) {
                    TaskLogger(m_number, Severity::error) << "task scheduler: started failed: " << e.what();
                }
            }
            if (m_done) return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_activeJobs;
            LogActiveTasks();
        }
        bool cancelled = false;
        std::optional<std::string> failure;
        try {
            job();
            m_combined->Check();
        } catch (const tamberlyne_io::exception_aborted&) {
            cancelled = true;
        } catch (const Redirected&) {
        } catch (const std::exception& e) {
            if (m_parent->IsAborted())
                cancelled = true;
            else
                failure = e.what();
        } catch (...) {
            if (m_parent->IsAborted())
                cancelled = true;
            else
                failure = "";
        }
        if (failure) Fail(*failure);
        {
            std::lock_guard lock(m_lock);
            --m_activeJobs;
            LogActiveTasks();
            if (cancelled) m_queue.clear();
            if (m_activeJobs == 0 && m_queue.empty() && !m_done) {
                m_done = true;
                m_doneMirror = true;
                EndTask();
            }
        }
        job = nullptr;
    }
}

void Scheduler::Fail(const std::string& what) {
    TaskLogger(m_number, Severity::error)
        << "task scheduler: unhandled exception: " << (what.empty() ? "unknown" : what);
    // The task ends with the failure as its error, as if the job had
    // reported it; a task that has its error already keeps that one.
    if (m_own->IsAborted()) return;
    try {
        m_callback->AddResultLine(sa::Notification::ERROR,
                                  what.empty() ? util::TrUtf8(sa::kMsgUnexpectedError, "unexpected error")
                                               : what);
    } catch (const std::exception& e) {
        TaskLogger(m_number, Severity::error) << "task scheduler: could not report the failure: " << e.what();
        m_own->Fire();
    }
}

void Scheduler::EndTask() {
    TaskLogger(m_number, Severity::debug) << CpuReport(m_timer.elapsed());
    try {
        m_callback->Finish();
    } catch (const std::exception& e) {
        TaskLogger(m_number, Severity::error) << "task scheduler: task end failed: " << e.what();
    }
}

} // namespace task
