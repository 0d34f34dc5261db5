// The site-analysis service's implementation: the task list, the numbering,
// the context initializers, the notifications and the clean-up of ended
// tasks; and the analysis run that routes one URL.
//
// Threads: one mutex guards the task list, the counter and the task flags.
// Ended tasks are destroyed on a short-lived clean-up thread, never on one
// of their own workers.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>

#include "plugins/video/tasks/analysis.h"
#include "plugins/video/tasks/scheduler.h"

namespace task {

// The generic URL job and the local-files job that direct media goes to.
// Until they are set, a direct URL finds nothing.
struct DirectJobs {
    std::function<void(Callback&, const util::Url&)> generic;
    std::function<void(Callback&, const std::vector<std::string>& paths)> localFiles;
};
void SetDirectJobs(DirectJobs jobs);

// The analysis run of url on the scheduler's task (one job).
void RunAnalysis(Scheduler& scheduler, const std::string& url, bool redirected);

// The local paths of a "file" URL text: split on runs of "|", each part's
// "file://" dropped; empty parts skipped.
std::vector<std::string> SplitLocalFiles(const std::string& text);

} // namespace task

namespace sa {

class SiteAnalysisImpl : public SiteAnalysis {
public:
    SiteAnalysisImpl();
    ~SiteAnalysisImpl();

    // Ends the threads of the tasks that have ended: the clean-ups begun
    // are waited for and the ended tasks removed here, their workers joined;
    // a task that ends later is removed with the service. Called at quit and
    // as the service ends: none of these threads may run past the module.
    void EndTaskThreads();

    bool CanonicalFeedUrl(std::string& url) override;
    bool CanonicalPageUrl(std::string& url, double* position) override;
    bool IsPageUrl(const std::string& url) override;
    std::string PageUrlAtTime(const std::string& url, double seconds) override;
    bool NormalizeFeedUrl(util::Url& url) override;
    int64_t StartAnalysis(const std::string& url, std::shared_ptr<const ctx::Context> context,
                          util::abort::AbortPtr parent) override;
    int64_t StartDownload(const std::vector<task::DownloadRequest>& requests,
                          std::shared_ptr<const ctx::Context> context, util::abort::AbortPtr parent) override;
    boost::signals2::connection ConnectStarted(const StartedSignal::slot_type& slot, int position = 0) override;
    boost::signals2::connection ConnectResultLine(const ResultLineSignal::slot_type& slot, int position = 0) override;
    boost::signals2::connection ConnectPropertyChanged(const PropertyChangedSignal::slot_type& slot,
                                                       int position = 0) override;
    boost::signals2::connection ConnectMediaFound(const MediaFoundSignal::slot_type& slot, int position = 0) override;
    boost::signals2::connection ConnectProgress(const ProgressSignal::slot_type& slot, int position = 0) override;
    boost::signals2::connection ConnectFinished(const FinishedSignal::slot_type& slot, int position = 0) override;
    bool GetTaskFlag(int64_t task) override;
    void SetTaskFlag(int64_t task, bool value) override;
    boost::signals2::connection ConnectFlagChanged(const FlagChangedSignal::slot_type& slot, int position = 0) override;
    void AddContextInitializer(std::function<void(ctx::Mutable&)> initializer) override;

    void EmitStarted(int64_t task, WorkStage stage) const { started(task, stage); }
    void EmitResultLine(int64_t task, const Notification& line) const { resultLine(task, line); }
    void EmitPropertyChanged(int64_t task, Property kind, const std::string& text) const {
        propertyChanged(task, kind, text);
    }
    void EmitMediaFound(int64_t task, const MediaList& media) const { mediaFound(task, media); }
    void EmitFinished(int64_t task, WorkStage stage) const { finished(task, stage); }

    // Tasks still in the list (ended ones until the clean-up has run).
    std::size_t TaskCount();

    class Impl;

private:
    mutable StartedSignal started;
    mutable FlagChangedSignal flagChanged;
    mutable ResultLineSignal resultLine;
    mutable PropertyChangedSignal propertyChanged;
    mutable MediaFoundSignal mediaFound;
    mutable ProgressSignal progress;
    mutable FinishedSignal finished;
    std::shared_ptr<Impl> m_impl;
};

} // namespace sa
