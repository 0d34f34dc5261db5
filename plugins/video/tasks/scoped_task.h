// One analysis run synchronously: subscribes to the service's notifications
// for exactly its task, starts the analysis, and blocks the caller until the
// task's finished notification.
//
// Threads: Run blocks, so it belongs on a background thread and never on a
// task's worker. The user callbacks run on the task's workers, one at a
// time (under one lock), so they may share unguarded state with the caller,
// who reads it after Run returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "plugins/video/tasks/analysis.h"

namespace sa {

class ScopedTask : public std::enable_shared_from_this<ScopedTask> {
public:
    enum Option : uint32_t { started = 1, notification = 2, property = 8, media_found = 0x10, progress = 0x20 };

    static std::shared_ptr<ScopedTask> Create();

    void SetOnTaskStarted(std::function<void(int64_t)> f) { m_onTaskStarted = std::move(f); }
    void SetOnStarted(std::function<void(WorkStage)> f);
    void SetOnNotification(std::function<void(const Notification&)> f);
    void SetOnFinished(std::function<void(WorkStage)> f) { m_onFinished = std::move(f); }
    void SetOnProperty(std::function<void(Property, const std::string&)> f);
    void SetOnMediaFound(std::function<void(const MediaList&)> f);
    void SetOnProgress(std::function<void(const std::shared_ptr<Progress>&)> f);

    // Returns when the analysis has finished, or at once when this object
    // runs one already or the service refused the URL (id 0). service is
    // the registered site-analysis service when not given.
    void Run(const std::string& url, std::shared_ptr<const ctx::Context> context, util::abort::AbortPtr abort,
             SiteAnalysis* service = nullptr);

    int64_t TaskId() const { return m_taskId; }

private:
    ScopedTask() = default;
    // Delivers deliver for task, or holds it back while the id is not known.
    void Handle(int64_t task, std::function<void()> deliver);

    uint32_t m_options = 0;
    std::atomic<int64_t> m_taskId{0};
    std::mutex m_callbackLock; // held while a user callback runs
    std::function<void(int64_t)> m_onTaskStarted;
    std::function<void(WorkStage)> m_onStarted;
    std::function<void(const Notification&)> m_onNotification;
    std::function<void(WorkStage)> m_onFinished;
    std::function<void(Property, const std::string&)> m_onProperty;
    std::function<void(const MediaList&)> m_onMediaFound;
    std::function<void(const std::shared_ptr<Progress>&)> m_onProgress;

    // Notifications that came before StartAnalysis returned the id.
    std::mutex m_pendingLock; // guards m_starting, m_held; held while they are replayed
    bool m_starting = false;
    std::vector<std::pair<int64_t, std::function<void()>>> m_held;

    std::mutex m_endLock; // guards m_ended
    std::condition_variable m_endSignal;
    bool m_ended = false;
};

} // namespace sa
