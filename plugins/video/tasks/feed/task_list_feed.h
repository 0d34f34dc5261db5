// The model behind the search page's result list: a query, or the URL of a
// channel or playlist, fetched page by page into a task list. Each fetch is
// a background job of the player's progress service; the last row of a
// page that has more is a placeholder ("...get more") whose URL says where
// the next page starts. The query, search settings, title, item count and
// rows are stored together as one pb::TaskListFeed.
//
// Threads: Start, GetMore, Save, Load and the jobs' start and end run on the
// main thread; a job's run and the analysis callbacks (AddMedia and the
// state changes) on worker threads. The running job is the guard: the main
// thread changes the list only while none runs, and Save reads it under the
// list lock, which every change made by a job holds for a whole page.
#pragma once

#include <boost/signals2/signal.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ui/core/types.h"
#include "plugins/video/feeds/messages/task_list_feed.pb.h"
#include "plugins/video/tasks/analysis.h"
#include "plugins/video/tasks/list/task_list.h"
#include "sdk/threads/threaded_process.h"

namespace ctx {
class Context;
}

class TaskListFeed : public std::enable_shared_from_this<TaskListFeed> {
public:
    // What one analysis reports; the callbacks may run on any thread, one
    // at a time.
    struct AnalysisCallbacks {
        std::function<void(const sa::Notification&)> notification;
        std::function<void(const sa::MediaList&)> media_found;
        std::function<void(sa::Property, const std::string&)> property;
    };
    // Runs one analysis of url to its end (blocking); the scoped analysis
    // task by default, a scripted one in tests.
    using Analyse = std::function<void(const std::string& url, std::shared_ptr<const ctx::Context> context,
                                       util::abort::AbortPtr abort, const AnalysisCallbacks& callbacks)>;
    using MediaFound = std::function<void(const sa::MediaList&, const util::abort::AbortPtr&)>;

    static std::shared_ptr<TaskListFeed> Create();

    // A new search (is_query) or feed URL; nothing while a job runs.
    void Start(platform::window_handle parent, bool is_query, const std::string& text,
               const pb::SiteSearch& config);
    // The page after the first placeholder; nothing while a job runs.
    void GetMore(platform::window_handle parent);
    // A row whose URL has the scheme "playlist", "search" or "channel" and a
    // "pos" parameter.
    static bool IsContinuable(const SaTaskContext& record);
    // The title, and " (<count>)" when the item count is not 0.
    std::u16string Title() const;
    std::string Save() const;
    // A blob that does not parse changes nothing. Main thread, no job.
    void Load(const std::string& bytes);
    bool JobRunning() const;
    // Tells the running job to end; it ends (JobRunning false) once its end
    // reaches the main thread.
    void StopJob();

    std::shared_ptr<TaskList> List() const { return m_list; }
    boost::signals2::connection ConnectChanged(const std::function<void()>& slot) {
        return m_changed.connect(slot);
    }
    boost::signals2::connection ConnectJobStarted(const std::function<void()>& slot) {
        return m_jobStarted.connect(slot);
    }
    boost::signals2::connection ConnectJobFinished(const std::function<void(bool)>& slot) {
        return m_jobFinished.connect(slot);
    }
    boost::signals2::connection
    ConnectNotification(const std::function<void(const sa::Notification&)>& slot) {
        return m_notification.connect(slot);
    }
    void SetOnMediaFound(MediaFound f) { m_onMediaFound = std::move(f); }
    void SetAnalyse(Analyse analyse) { m_analyse = std::move(analyse); }
    // The runner of the jobs; the player's service when none is set.
    void SetProgressRunner(service_ptr_t<threaded_process> runner) { m_runner = std::move(runner); }
    // Whether the progress window takes its screen-reader form; the window
    // module installs the desktop's test, the setting decides until then.
    static void SetScreenReaderTest(std::function<bool()> test);

    class ContinueCallback;
    class StartCallback;

private:
    TaskListFeed();
    void RunJob(platform::window_handle parent, service_ptr_t<threaded_process_callback> job, int message);
    bool StartStep(bool is_query, const util::abort::AbortPtr& abort);
    void ContinueStep(const util::abort::AbortPtr& abort);
    void OnNotification(const sa::Notification& line);
    void OnProperty(sa::Property kind, const std::string& text);
    void AddMedia(const sa::MediaList& media);
    SaTaskContextPtr FirstContinuable() const;
    void JobEnded(bool aborted);

    boost::signals2::signal<void()> m_changed;
    boost::signals2::signal<void()> m_jobStarted;
    boost::signals2::signal<void(bool)> m_jobFinished;
    boost::signals2::signal<void(const sa::Notification&)> m_notification;
    const int m_searchTitle = 515;
    const int m_otherTitle = 448;
    std::shared_ptr<TaskList> m_list;
    mutable std::mutex m_listLock; // guards m_list's rows and m_state against Save during a job
    pb::TaskListFeed m_state;
    MediaFound m_onMediaFound;
    Analyse m_analyse;
    service_ptr_t<threaded_process> m_runner;
    service_ptr_t<threaded_process_callback> m_job; // main thread; set while a job runs
    std::shared_ptr<util::abort::Event> m_stop;     // the running job's own stop, made with it
};
