// A synchronous analysis over the site-analysis service.
#include "plugins/video/tasks/scoped_task.h"


#include "plugins/video/core/log/log_core.h"

namespace sa {

using util::log::Logger;
using util::log::Severity;

// The constructor is private, so std::make_shared cannot build the object. Shared ownership from
// birth matters because Run ties its slots to weak_from_this(), which has nothing to track unless
// a shared_ptr owns the object.
std::shared_ptr<ScopedTask> ScopedTask::Create() {
    return std::shared_ptr<ScopedTask>(new ScopedTask());
}

// Besides storing the callback, each setter of this kind sets the bit that makes Run subscribe to
// the signal, so it has to be called before Run. Bits add up and are not cleared: started and
// progress give 1 | 0x20 = 0x21. An empty function leaves its bit set and is skipped at delivery.
void ScopedTask::SetOnStarted(std::function<void(WorkStage)> f) {
    m_onStarted = std::move(f);
    m_options |= started;
}
void ScopedTask::SetOnNotification(std::function<void(const Notification&)> f) {
    m_onNotification = std::move(f);
    m_options |= notification;
}
void ScopedTask::SetOnProperty(std::function<void(Property, const std::string&)> f) {
    m_onProperty = std::move(f);
    m_options |= property;
}
void ScopedTask::SetOnMediaFound(std::function<void(const MediaList&)> f) {
    m_onMediaFound = std::move(f);
    m_options |= media_found;
}
void ScopedTask::SetOnProgress(std::function<void(const std::shared_ptr<Progress>&)> f) {
    m_onProgress = std::move(f);
    m_options |= progress;
}

// The service's signals carry notifications of other tasks too, so each one is matched by id.
// While the id is unknown the pair is stored for Run to replay. Otherwise deliver runs after
// m_pendingLock has been released.
void ScopedTask::Handle(int64_t task, std::function<void()> deliver) {
    {
        std::lock_guard lock(m_pendingLock);
        if (m_starting) {
            m_held.emplace_back(task, std::move(deliver));
            return;
        }
    }
    if (task == m_taskId) deliver();
}

void ScopedTask::Run(const std::string& url, std::shared_ptr<const ctx::Context> context,
                     util::abort::AbortPtr abort, SiteAnalysis* service) {
    Logger(Severity::debug) << "scoped task: analysis started";
    if (m_taskId != 0) {
        Logger(Severity::debug) << "scoped task: analysis ended";
        return;
    }
    {
        // Reset before subscribing, because the finished notification may arrive before
        // StartAnalysis returns. A later reset would erase it and the wait below would not end.
        std::lock_guard lock(m_endLock);
        m_ended = false;
    }
    {
        // Set before the first connection exists, so that no notification is compared with an id
        // not stored yet.
        std::lock_guard lock(m_pendingLock);
        m_starting = true;
        m_held.clear();
    }
    service_ptr_t<SiteAnalysis> registered;
    if (!service) {
        registered = std_api_get<SiteAnalysis>();
        service = registered.get_ptr();
    }
    // Tracking the weak pointer keeps this object alive while a slot runs and stops calls once it
    // has expired, so the slots can capture plain this.
    const std::weak_ptr<ScopedTask> self = weak_from_this();
    // Runs a user callback under the callback lock.
    const auto user = [this](auto& f, auto&&... args) {
        std::lock_guard lock(m_callbackLock);
        if (f) f(args...);
    };
    // Scoped connections disconnect when destroyed, which also covers leaving Run by an exception.
    std::vector<boost::signals2::scoped_connection> connections;
    if (m_options & started)
        connections.emplace_back(service->ConnectStarted(
            StartedSignal::slot_type([this, user](int64_t task, WorkStage stage) {
                // Arguments are captured by value because a held closure runs after the signal
                // call has returned.
                Handle(task, [this, user, stage] { user(m_onStarted, stage); });
            }).track_foreign(self)));
    if (m_options & notification)
        connections.emplace_back(service->ConnectResultLine(
            ResultLineSignal::slot_type([this, user](int64_t task, const Notification& line) {
                Handle(task, [this, user, line] { user(m_onNotification, line); });
            }).track_foreign(self)));
    if (m_options & property)
        connections.emplace_back(service->ConnectPropertyChanged(
            PropertyChangedSignal::slot_type([this, user](int64_t task, Property kind, const std::string& text) {
                Handle(task, [this, user, kind, text] { user(m_onProperty, kind, text); });
            }).track_foreign(self)));
    if (m_options & media_found)
        connections.emplace_back(service->ConnectMediaFound(
            MediaFoundSignal::slot_type([this, user](int64_t task, const MediaList& media) {
                Handle(task, [this, user, media] { user(m_onMediaFound, media); });
            }).track_foreign(self)));
    if (m_options & progress)
        connections.emplace_back(service->ConnectProgress(
            ProgressSignal::slot_type([this, user](int64_t task, const std::shared_ptr<Progress>& p) {
                Handle(task, [this, user, p] { user(m_onProgress, p); });
            }).track_foreign(self)));
    // Connected whatever the options say, since the wait at the end of Run depends on it.
    connections.emplace_back(service->ConnectFinished(
        FinishedSignal::slot_type([this, user](int64_t task, WorkStage stage) {
            Handle(task, [this, user, stage] {
                // The waiting caller is released even when the callback throws.
                struct Release {
                    ScopedTask& t;
                    ~Release() {
                        // Cleared before the waiter is released, so that TaskId() reads 0 once Run
                        // returns and the object can run again.
                        t.m_taskId = 0;
                        std::lock_guard lock(t.m_endLock);
                        t.m_ended = true;
                        t.m_endSignal.notify_all();
                    }
                } release{*this};
                user(m_onFinished, stage);
            });
        }).track_foreign(self)));

    int64_t id = 0;
    try {
        id = service->StartAnalysis(url, std::move(context), std::move(abort));
    } catch (...) {
        std::lock_guard lock(m_pendingLock);
        m_starting = false;
        m_held.clear();
        throw;
    }
    {
        // Replays what came before the id was known; later notifications wait.
        std::lock_guard lock(m_pendingLock);
        m_taskId = id;
        m_starting = false;
        for (auto& [task, deliver] : m_held) {
            // With id 7, a held pair for task 7 is delivered and one for task 9 is dropped. With
            // id 0 all are dropped.
            if (task != id || id == 0) continue;
            try {
                deliver();
            } catch (const std::exception& e) {
                // A failed callback costs only its own delivery. The replay goes on, as a later
                // entry may be the finished notification that ends the wait.
                Logger(Severity::error) << "scoped task: callback failed: " << e.what();
            }
        }
        m_held.clear();
    }
    if (id != 0) {
        // Runs on the thread that called Run and after the replay, so held notifications can reach
        // their callbacks before this one.
        if (m_onTaskStarted) m_onTaskStarted(id);
        std::unique_lock lock(m_endLock);
        // The predicate returns at once when the finished notification was already handled, for
        // example during the replay.
        m_endSignal.wait(lock, [this] { return m_ended; });
    }
    connections.clear();
    Logger(Severity::debug) << "scoped task: analysis ended";
}

} // namespace sa
