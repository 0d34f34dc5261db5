// The site-analysis service: tasks, notifications, clean-up.
#include "plugins/video/tasks/site_analysis.h"

#include <atomic>
#include <list>
#include <thread>

#include "foundation/zcl/threads/threads.h"
#include "plugins/video/core/event_thread.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/downloads.h"
#include "plugins/video/tasks/extractors.h"
#include "sdk/service/initquit.h"

namespace sa {

using util::log::Severity;

// Keeps the running tasks and turns what their schedulers report into the service's signals.
// CreateTask adds a scheduler to m_tasks, and its workers call back into the overrides here. Most
// reports go through the event proxy, while MediaFound emits on the calling thread. When a task
// ends, TaskEnded starts a cleaner thread whose RemoveEnded destroys the schedulers that are done.
// EndCleanups closes that path before the service goes.
class SiteAnalysisImpl::Impl final : public task::TaskEvents {
public:
    explicit Impl(SiteAnalysisImpl& service) : m_service(&service) {}
    ~Impl() override {
        // The initializers are dropped first, then the schedulers go one by one from the front.
        // The list stays well formed while a scheduler's destructor waits for its workers.
        m_initializers.clear();
        // Each scheduler joins its workers.
        while (!m_tasks.empty()) m_tasks.pop_front();
    }

    // Builds the task's bag, registers a scheduler under the next number and lets first_jobs post
    // the opening work. first_jobs is called before this returns, so it may hold references to the
    // caller's arguments, but the jobs it posts need their own copies.
    int64_t CreateTask(const std::shared_ptr<const ctx::Context>& context, util::abort::AbortPtr parent,
                       WorkStage stage, const std::function<void(task::Scheduler&)>& first_jobs) {
        auto bag = ctx::CreateMutableMT(context);
        for (const auto& initializer : m_initializers) initializer(*bag);
        // Set after the initializers have run, so none of them can replace the stage of the task.
        bag->Set("work_stage", std::to_string(int(stage)));
        task::Scheduler* scheduler;
        int64_t number;
        {
            // The number is taken and the scheduler listed under one lock, so numbers are unique
            // and m_tasks stays in ascending order of number.
            std::lock_guard lock(m_lock);
            number = m_next++;
            // The aliasing constructor with an empty owner gives a shared_ptr that points to this
            // Impl but owns nothing. An owning pointer would form a cycle, Impl to scheduler to
            // Impl, and neither would be destroyed.
            m_tasks.push_back(std::make_unique<task::Scheduler>(
                bag, std::move(parent), std::shared_ptr<task::TaskEvents>(std::shared_ptr<void>(), this), number));
            scheduler = m_tasks.back().get();
        }
        // Called with m_lock released, because a job that starts at once may report back through
        // methods that take the same lock, such as TaskEnded.
        first_jobs(*scheduler);
        return number;
    }

    // Runs the emission through the event proxy of the registry.
    template <typename F> void Post(F&& emit) {
        // The atomic is read once into a local, so the null test and the captured pointer refer to
        // the same value. After the service's destructor has stored null, nothing more is posted.
        SiteAnalysisImpl* service = m_service;
        if (!service) return;
        auto proxy = std_api_get<event::EventProxy>();
        proxy->Call([service, emit = std::forward<F>(emit)] { emit(*service); });
    }

    void Started(int64_t task, WorkStage stage) override {
        Post([task, stage](SiteAnalysisImpl& s) { s.EmitStarted(task, stage); });
    }
    void ResultLine(int64_t task, const Notification& line) override {
        Post([task, line](SiteAnalysisImpl& s) { s.EmitResultLine(task, line); });
    }
    void PropertyChanged(int64_t task, Property kind, const std::string& text) override {
        Post([task, kind, text](SiteAnalysisImpl& s) { s.EmitPropertyChanged(task, kind, text); });
    }
    // Unlike the other reports this one skips the proxy: the slots run on the thread that found
    // the media and have finished when the call returns.
    void MediaFound(int64_t task, const MediaList& media) override {
        if (SiteAnalysisImpl* service = m_service) service->EmitMediaFound(task, media);
    }
    // Announces the end, then hands the destruction of the scheduler to a new thread. It also
    // joins cleaners from earlier tasks that have finished, so the list of threads does not grow
    // with the number of tasks.
    void TaskEnded(int64_t task, WorkStage stage) override {
        try {
            // A failure to post is logged and goes no further, because the clean-up below must
            // still start. Otherwise the ended scheduler would stay in m_tasks.
            Post([task, stage](SiteAnalysisImpl& s) { s.EmitFinished(task, stage); });
        } catch (const std::exception& e) {
            util::log::TaskLogger(task, Severity::error) << "task scheduler: unhandled exception: " << e.what();
        }
        auto finished = std::make_shared<std::atomic<bool>>(false);
        std::list<Cleaner> gone;
        {
            std::lock_guard lock(m_lock);
            // An ending service destroys its tasks itself.
            if (m_ending) return;
            // The thread gets a strong reference, so the Impl outlives RemoveEnded even if the
            // service lets go of its own pointer meanwhile.
            std::shared_ptr<Impl> self = m_self.lock();
            if (!self) throw std::bad_weak_ptr();
            for (auto it = m_cleaners.begin(); it != m_cleaners.end();) {
                // The flag is tested first because joining a cleaner that is still at work would
                // hold up this worker, which that cleaner may itself be waiting for.
                if (*it->finished)
                    gone.splice(gone.end(), m_cleaners, it++);
                else
                    ++it;
            }
            // Pushed under the same lock that checked m_ending, so EndCleanups either finds this
            // thread in the list or has set the flag before it could be started.
            m_cleaners.push_back({std::thread([self, finished] {
                                      zcl::set_thread_name("sa_cleanup");
                                      self->RemoveEnded();
                                      *finished = true;
                                  }),
                                  finished});
        }
        // Those that are done only have their last steps left.
        for (Cleaner& cleaner : gone) cleaner.thread.join();
    }

    // Begins no more clean-ups, waits for those begun and removes the tasks
    // ended since, so that no worker of an ended task is left.
    void EndCleanups() {
        std::list<Cleaner> all;
        {
            // Setting the flag and taking the list are one step. The joins come after the lock is
            // released, since a cleaner needs m_lock in RemoveEnded and would otherwise never
            // finish.
            std::lock_guard lock(m_lock);
            m_ending = true;
            all.swap(m_cleaners);
        }
        for (Cleaner& cleaner : all) cleaner.thread.join();
        // Covers tasks whose TaskEnded returned early because m_ending was already set: no cleaner
        // was started for them.
        RemoveEnded();
    }
    // Queues the analysis as another job of the same task, so a redirect keeps the task's number
    // and bag. The url is copied into the job, as the caller's string may be gone by the time it
    // runs.
    void PostRun(task::Scheduler& scheduler, const std::string& url, bool redirected) override {
        scheduler.Post([&scheduler, url, redirected] { task::RunAnalysis(scheduler, url, redirected); });
    }

    void RemoveEnded() {
        std::list<std::unique_ptr<task::Scheduler>> ended;
        {
            std::lock_guard lock(m_lock);
            for (auto it = m_tasks.begin(); it != m_tasks.end();) {
                // Splicing moves the node without touching the scheduler, and it++ steps on before
                // the node changes lists, so the loop's iterator stays in m_tasks.
                if ((*it)->Done())
                    ended.splice(ended.end(), m_tasks, it++);
                else
                    ++it;
            }
        }
        // Destroyed outside the lock: a finished subscriber may still be
        // asking for a flag while its scheduler is being joined.
        ended.clear();
    }

    // The caller must hold m_lock and use the pointer only while holding it, because RemoveEnded
    // can take the scheduler away as soon as the lock is free. An unknown or removed number gives
    // null.
    task::Scheduler* FindLocked(int64_t task) {
        for (auto& scheduler : m_tasks)
            if (scheduler->Number() == task) return scheduler.get();
        return nullptr;
    }

    // A thread that destroys ended tasks, and whether it has done so.
    struct Cleaner {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    // Set to null as the service's destructor begins; atomic because workers read it without
    // m_lock.
    std::atomic<SiteAnalysisImpl*> m_service;
    std::weak_ptr<Impl> m_self;
    std::list<Cleaner> m_cleaners; // guarded by m_lock; joined once done
    bool m_ending = false;         // guarded by m_lock
    std::list<std::unique_ptr<task::Scheduler>> m_tasks;
    int64_t m_next = 1;
    std::mutex m_lock; // guards m_tasks, m_next and the task flags
    std::vector<std::function<void(ctx::Mutable&)>> m_initializers;
};

SiteAnalysisImpl::SiteAnalysisImpl() : m_impl(std::make_shared<Impl>(*this)) {
    // The weak reference can be set only once make_shared has returned. TaskEnded locks it to keep
    // the Impl alive for a cleaner.
    m_impl->m_self = m_impl;
}

// The order matters: first new emissions are cut off, then cleaners are joined and ended tasks
// removed, and last the Impl goes. With no cleaner left to hold a reference, the reset destroys
// the Impl here, which joins the workers of tasks still running.
SiteAnalysisImpl::~SiteAnalysisImpl() {
    m_impl->m_service = nullptr;
    EndTaskThreads();
    m_impl.reset();
}

void SiteAnalysisImpl::EndTaskThreads() {
    m_impl->EndCleanups();
}

namespace {
// Position 0 appends the slot behind the ungrouped ones already connected; another value, negative
// ones included, puts it in front.
template <typename S> boost::signals2::connection ConnectAt(S& signal, const typename S::slot_type& slot, int position) {
    return signal.connect(slot, position == 0 ? boost::signals2::at_back : boost::signals2::at_front);
}
} // namespace

boost::signals2::connection SiteAnalysisImpl::ConnectStarted(const StartedSignal::slot_type& slot, int position) {
    return ConnectAt(started, slot, position);
}
boost::signals2::connection SiteAnalysisImpl::ConnectResultLine(const ResultLineSignal::slot_type& slot,
                                                                int position) {
    return ConnectAt(resultLine, slot, position);
}
boost::signals2::connection SiteAnalysisImpl::ConnectPropertyChanged(const PropertyChangedSignal::slot_type& slot,
                                                                     int position) {
    return ConnectAt(propertyChanged, slot, position);
}
boost::signals2::connection SiteAnalysisImpl::ConnectMediaFound(const MediaFoundSignal::slot_type& slot,
                                                                int position) {
    return ConnectAt(mediaFound, slot, position);
}
boost::signals2::connection SiteAnalysisImpl::ConnectProgress(const ProgressSignal::slot_type& slot, int position) {
    return ConnectAt(progress, slot, position);
}
boost::signals2::connection SiteAnalysisImpl::ConnectFinished(const FinishedSignal::slot_type& slot, int position) {
    return ConnectAt(finished, slot, position);
}
boost::signals2::connection SiteAnalysisImpl::ConnectFlagChanged(const FlagChangedSignal::slot_type& slot,
                                                                 int position) {
    return ConnectAt(flagChanged, slot, position);
}

// Rewrites url in place when a feed provider recognises it. On false the string is as the caller
// passed it.
bool SiteAnalysisImpl::CanonicalFeedUrl(std::string& url) {
    util::Url parsed;
    parsed.Parse(url);
    if (!parsed.valid()) return false;
    auto provider = task::extractor::FindFeedProvider(parsed, true);
    if (!provider) return false;
    url = provider->GetCanonicalUrl().ToString();
    return true;
}

// As for feeds, but with page providers, and position may be null. On false neither output is
// written.
bool SiteAnalysisImpl::CanonicalPageUrl(std::string& url, double* position) {
    util::Url parsed;
    parsed.Parse(url);
    if (!parsed.valid()) return false;
    auto provider = task::extractor::FindPageProvider(parsed, true);
    if (!provider) return false;
    url = provider->GetCanonicalUrl().ToString();
    if (position) *position = provider->GetStartTime();
    return true;
}

bool SiteAnalysisImpl::IsPageUrl(const std::string& url) {
    util::Url parsed;
    parsed.Parse(url);
    return parsed.valid() && task::extractor::FindPageProvider(parsed, false);
}

std::string SiteAnalysisImpl::PageUrlAtTime(const std::string& url, double seconds) {
    // The negated comparison also catches NaN, so zero, negative and undefined times return the
    // address unchanged.
    if (!(seconds > 0)) return url;
    util::Url parsed;
    parsed.Parse(url);
    if (!parsed.valid()) return url;
    auto provider = task::extractor::FindPageProvider(parsed, true);
    if (!provider) return url;
    provider->SetStartTime(seconds);
    return provider->GetCanonicalUrl().ToString();
}

// Takes an address that is already parsed and stores the provider's GetUrl, not the canonical form
// that CanonicalFeedUrl gives.
bool SiteAnalysisImpl::NormalizeFeedUrl(util::Url& url) {
    auto provider = task::extractor::FindFeedProvider(url, true);
    if (!provider) return false;
    url = provider->GetUrl();
    return true;
}

int64_t SiteAnalysisImpl::StartAnalysis(const std::string& url, std::shared_ptr<const ctx::Context> context,
                                        util::abort::AbortPtr parent) {
    Impl& impl = *m_impl;
    // Capturing url by reference works because CreateTask calls the lambda before it returns, and
    // PostRun copies the string into the job.
    return impl.CreateTask(context, std::move(parent), WorkStage::analysis,
                           [&impl, &url](task::Scheduler& s) { impl.PostRun(s, url, false); });
}

int64_t SiteAnalysisImpl::StartDownload(const std::vector<task::DownloadRequest>& requests,
                                        std::shared_ptr<const ctx::Context> context, util::abort::AbortPtr parent) {
    return m_impl->CreateTask(context, std::move(parent), WorkStage::download, [&requests](task::Scheduler& s) {
        // The bag, not the caller's context, is asked, so an initializer can set this key too. One
        // job then reports the error in place of the downloads.
        if (s.Context()->Has("startup_error")) {
            s.Post([&s] { task::StartupErrorJob(s.GetCallback()).Run(); });
            return;
        }
        // Each request becomes its own job with a copy of the request and its index, so the jobs
        // do not depend on the caller's vector.
        for (std::size_t i = 0; i < requests.size(); ++i)
            s.Post([&s, i, request = requests[i]] { request.Run(s.GetCallback(), int64_t(i)); });
    });
}

bool SiteAnalysisImpl::GetTaskFlag(int64_t task) {
    std::lock_guard lock(m_impl->m_lock);
    task::Scheduler* scheduler = m_impl->FindLocked(task);
    return scheduler && scheduler->TaskFlag();
}

// Emits flagChanged only for a real change, and after the lock is released, so that a slot may
// call GetTaskFlag without deadlock. Setting the present value or naming an unknown task does
// nothing.
void SiteAnalysisImpl::SetTaskFlag(int64_t task, bool value) {
    bool changed = false;
    {
        std::lock_guard lock(m_impl->m_lock);
        task::Scheduler* scheduler = m_impl->FindLocked(task);
        if (scheduler && scheduler->TaskFlag() != value) {
            scheduler->TaskFlag() = value;
            changed = true;
        }
    }
    if (changed) flagChanged(task, value);
}

void SiteAnalysisImpl::AddContextInitializer(std::function<void(ctx::Mutable&)> initializer) {
    // An empty function is dropped here, since CreateTask calls the entries without a test and an
    // empty one would throw bad_function_call.
    if (initializer) m_impl->m_initializers.push_back(std::move(initializer));
}

std::size_t SiteAnalysisImpl::TaskCount() {
    std::lock_guard lock(m_impl->m_lock);
    return m_impl->m_tasks.size();
}

namespace {
service_factory_single_t<SiteAnalysisImpl> g_site_analysis;

// At quit the threads of the ended tasks end, before the program's own end
// takes down the libraries they use (the TLS library's thread states among
// them).
class SiteAnalysisQuit : public initquit {
public:
    // Running tasks are not waited for here. From this call on m_ending is set, so a task that
    // ends later starts no cleaner and stays listed until the service is destroyed.
    void on_quit() override { g_site_analysis.get_static_instance().EndTaskThreads(); }
};
service_factory_single_t<SiteAnalysisQuit> g_site_analysis_quit;
} // namespace

} // namespace sa
