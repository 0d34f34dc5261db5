// The feed search: the start and continuation jobs, the rows they add and
// the stored form.
#include "plugins/video/tasks/feed/task_list_feed.h"

#include <cmath>
#include <cstdio>

#include "plugins/video/core/settings.h"
#include "plugins/video/core/text/html.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/search/site_search.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/scoped_task.h"

namespace {

// Fills a task list page by page from a search or a feed address. Start empties the list and runs
// StartStep, which adds a placeholder row whose address carries "pos"; ContinueStep then analyses
// the first such row and puts the found media in its place. If a page brings another row with
// "pos", GetMore can continue from there. One job runs at a time, held in m_job until JobEnded.
// The job's thread and the owner's calls share the list and m_state, which m_listLock guards for
// most accesses.
std::function<bool()>& ScreenReaderTest() {
    static std::function<bool()> test = [] { return settings::ui_adapt_for_sr.get() == AdaptForSr::always; };
    return test;
}

// With a screen reader the progress window is neither delayed nor kept from taking the focus,
// unlike with kFlags.
constexpr uint32_t kScreenReaderFlags = threaded_process::flag_allow_abort;
constexpr uint32_t kFlags = threaded_process::flag_allow_abort | threaded_process::flag_delayed_show |
                            threaded_process::flag_no_focus;

std::string MediaUrl(const sa::Media& media) {
    return ctx::GetProperty(media.props, "url").value_or("");
}

bool SchemeIs(const std::string& url, std::initializer_list<const char*> schemes) {
    util::Url parsed;
    parsed.Parse(url);
    if (!parsed.valid()) return false;
    for (const char* scheme : schemes)
        if (parsed.scheme() == scheme) return true;
    return false;
}

// Builds the bare medium of a placeholder row: no streams, just the address that ContinueStep will
// analyse later.
sa::MediaPtr MediumWithUrl(const std::string& url) {
    auto media = std::make_shared<sa::Media>();
    media->props.Set("streams_count", "0");
    media->props.Set("url", url);
    return media;
}

void ScopedAnalyse(const std::string& url, std::shared_ptr<const ctx::Context> context,
                   util::abort::AbortPtr abort, const TaskListFeed::AnalysisCallbacks& callbacks) {
    // The handlers are set before Run so that no early result is missed.
    auto task = sa::ScopedTask::Create();
    task->SetOnNotification(callbacks.notification);
    task->SetOnMediaFound(callbacks.media_found);
    task->SetOnProperty(callbacks.property);
    task->Run(url, std::move(context), std::move(abort));
}

} // namespace

// The continuation job: one page after the first placeholder.
class TaskListFeed::ContinueCallback : public threaded_process_callback {
public:
    // The job shares ownership of the feed, so the feed cannot disappear while a worker still uses
    // it.
    explicit ContinueCallback(std::shared_ptr<TaskListFeed> owner) : m_owner(std::move(owner)) {}
    void on_start(platform::window_handle) override { m_owner->m_jobStarted(); }
    void run(threaded_process_status&, tamberlyne_io::abort_callback& abort) override {
        // Either source ends the job: the user's cancel in the progress window or StopJob through
        // m_stop.
        const auto user = std::make_shared<util::abort::Tlyn>(abort);
        const auto owner = m_owner->m_stop;
        m_owner->ContinueStep(util::abort::Multi({user, owner}));
    }
    void on_finish(platform::window_handle, bool aborted) override { m_owner->JobEnded(aborted); }

protected:
    std::shared_ptr<TaskListFeed> m_owner;
    const int m_pages = 1;
};

// The first job: the placeholder of the first page, then that page.
class TaskListFeed::StartCallback : public TaskListFeed::ContinueCallback {
public:
    StartCallback(std::shared_ptr<TaskListFeed> owner, bool is_query)
        : ContinueCallback(std::move(owner)), m_isQuery(is_query) {}
    void run(threaded_process_status& status, tamberlyne_io::abort_callback& abort) override {
        const auto user = std::make_shared<util::abort::Tlyn>(abort);
        const auto owner = m_owner->m_stop;
        // The first page is loaded in the same job, but only if StartStep neither failed nor was
        // aborted.
        if (m_owner->StartStep(m_isQuery, util::abort::Multi({user, owner}))) ContinueCallback::run(status, abort);
    }

private:
    const bool m_isQuery;
};

std::shared_ptr<TaskListFeed> TaskListFeed::Create() {
    // The feed must be owned by a shared_ptr from the beginning, since Start and GetMore call
    // shared_from_this().
    return std::shared_ptr<TaskListFeed>(new TaskListFeed());
}

TaskListFeed::TaskListFeed() : m_list(TaskList::Create()), m_analyse(ScopedAnalyse) {}

void TaskListFeed::SetScreenReaderTest(std::function<bool()> test) {
    ScreenReaderTest() = std::move(test);
}

bool TaskListFeed::JobRunning() const {
    return m_job.is_valid();
}

void TaskListFeed::StopJob() {
    // This only signals. The job counts as running until JobEnded, so a Start directly after it
    // still returns without effect.
    if (m_job.is_valid() && m_stop) m_stop->Fire();
}

void TaskListFeed::RunJob(platform::window_handle parent, service_ptr_t<threaded_process_callback> job,
                          int message) {
    m_job = job;
    // Each run gets a fresh event, so an earlier stop does not end the new job. It has to be in
    // place before run_modeless, because the worker reads m_stop.
    m_stop = util::abort::MakeEvent();
    const std::string title =
        message == m_searchTitle ? util::Tr(515, "Searching...") : util::Tr(448, "Processing...");
    const auto& test = ScreenReaderTest();
    const auto runner = m_runner.is_valid() ? m_runner : threaded_process::get();
    // An empty test function is allowed and means the ordinary flags.
    runner->run_modeless(job, test && test() ? kScreenReaderFlags : kFlags, parent, title.c_str());
}

void TaskListFeed::Start(platform::window_handle parent, bool is_query, const std::string& text,
                         const pb::SiteSearch& config) {
    // While a job runs the request is dropped before anything is cleared, so the current rows and
    // search stay intact.
    if (JobRunning()) return;
    {
        std::lock_guard lock(m_listLock);
        m_list->RemoveAll();
        *m_state.mutable_site_search() = config;
        m_state.set_query(text);
        // Title and size belong to the previous collection; the analysis reports new ones through
        // OnProperty and OnNotification.
        m_state.clear_collection_title();
        m_state.clear_collection_size();
    }
    // Called after the lock is released, so that a listener may call Title or Save, which take the
    // same lock.
    m_changed();
    service_ptr_t<threaded_process_callback> job =
        new service_impl_t<StartCallback>(shared_from_this(), is_query);
    RunJob(parent, job, is_query ? m_searchTitle : m_otherTitle);
}

void TaskListFeed::GetMore(platform::window_handle parent) {
    if (JobRunning()) return;
    // The search title also stands when no row can be continued; the job then starts and ends
    // without analysing anything.
    int message = m_searchTitle;
    if (const auto first = FirstContinuable()) {
        util::Url url;
        url.Parse(first->url);
        if (url.valid() && url.scheme() != "search") message = m_otherTitle;
    }
    service_ptr_t<threaded_process_callback> job = new service_impl_t<ContinueCallback>(shared_from_this());
    RunJob(parent, job, message);
}

void TaskListFeed::JobEnded(bool aborted) {
    // m_job and the callback's m_owner hold each other, and this release breaks the cycle. It
    // comes before m_jobFinished so that the handler can already start another job.
    m_job.release();
    m_jobFinished(aborted);
}

// A row can be continued when its scheme is one of the three and its query has "pos", whatever the
// value. A playlist address with "pos=0" qualifies; the same address without it is an ordinary
// row.
bool TaskListFeed::IsContinuable(const SaTaskContext& record) {
    util::Url url;
    url.Parse(record.url);
    if (!url.valid()) return false;
    if (url.scheme() != "playlist" && url.scheme() != "search" && url.scheme() != "channel") return false;
    return util::QueryParams::Parse(url.query()).Contains("pos");
}

SaTaskContextPtr TaskListFeed::FirstContinuable() const {
    // The returned pointer keeps the record alive after the lock is gone, even if the row is
    // removed meanwhile.
    std::lock_guard lock(m_listLock);
    for (const auto& record : m_list->Tasks())
        if (IsContinuable(*record)) return record;
    return nullptr;
}

bool TaskListFeed::StartStep(bool is_query, const util::abort::AbortPtr& abort) {
    if (is_query) {
        util::QueryParams params;
        params.SetString("query", m_state.query());
        params.SetString("pos", "0");
        pb::SiteSearch config = m_state.site_search();
        util::Url url;
        // Packs the configuration and the parameters into url. For the query "cats" they are
        // query=cats and pos=0, and "pos" is what lets FirstContinuable find the row.
        ss::SiteSearch(config).MakeItems(url, params);
        AddMedia({MediumWithUrl(url.ToString())});
        return true;
    }
    auto context = std::make_shared<ctx::MutableImplMT>();
    ctx::SetBool(*context, "is_feed_url", true);
    bool error = false;
    AnalysisCallbacks callbacks;
    callbacks.notification = [this, &error](const sa::Notification& line) {
        if (line.kind == sa::Notification::ERROR) error = true;
        OnNotification(line);
    };
    callbacks.media_found = [this](const sa::MediaList& batch) {
        // Only a lone medium with a playlist or channel address is taken as the feed. If none
        // arrives, no placeholder is added and ContinueStep finds nothing to do.
        if (batch.size() != 1) return;
        const std::string url = MediaUrl(*batch.front());
        if (!SchemeIs(url, {"playlist", "channel"})) return;
        util::Url parsed;
        parsed.Parse(url);
        // Marks the address as the first page, which makes it pass IsContinuable.
        parsed.AppendQuery("pos=0", false);
        AddMedia({MediumWithUrl(parsed.ToString())});
    };
    callbacks.property = [this](sa::Property kind, const std::string& text) { OnProperty(kind, text); };
    m_analyse(m_state.query(), context, abort, callbacks);
    return !abort->IsAborted() && !error;
}

void TaskListFeed::ContinueStep(const util::abort::AbortPtr& abort) {
    bool found = false, error = false, kind_known = false, is_playlist = false;
    SaTaskContextPtr placeholder;
    AnalysisCallbacks callbacks;
    // The handlers capture this function's locals by reference, so the analysis must make no more
    // calls once m_analyse has returned.
    callbacks.media_found = [&](const sa::MediaList& batch) {
        // The placeholder goes when the first batch arrives, before its rows are added; later
        // batches of the page skip this. Until then it stays, so a failed page can be tried again.
        if (!found) {
            std::lock_guard lock(m_listLock);
            m_list->Remove({placeholder});
            found = true;
        }
        std::string title;
        {
            // The title is copied in a lock of its own because AddMedia below locks again.
            std::lock_guard lock(m_listLock);
            title = m_state.collection_title();
        }
        if (kind_known && is_playlist && !title.empty())
            for (const auto& medium : batch)
                medium->props.Set("media.playlist_title", title);
        // The listener sees the batch before it becomes rows, with the playlist title already set.
        if (m_onMediaFound) m_onMediaFound(batch, abort);
        AddMedia(batch);
    };
    callbacks.notification = [&](const sa::Notification& line) {
        if (line.kind == sa::Notification::ERROR) error = true;
        OnNotification(line);
    };
    callbacks.property = [this](sa::Property kind, const std::string& text) { OnProperty(kind, text); };
    for (int page = 0; page < 1; ++page) {
        placeholder = FirstContinuable();
        if (!placeholder) break;
        found = false;
        if (!kind_known) {
            is_playlist = SchemeIs(placeholder->url, {"playlist"});
            kind_known = true;
        }
        m_analyse(placeholder->url, nullptr, abort, callbacks);
        // Leaving here keeps a placeholder that produced nothing, so the next GetMore starts from
        // the same position.
        if (abort->IsAborted() || error) break;
        // A page that ended normally without media is finished; keeping its placeholder would make
        // GetMore repeat it.
        if (!found) {
            std::lock_guard lock(m_listLock);
            m_list->Remove({placeholder});
        }
    }
}

void TaskListFeed::OnNotification(const sa::Notification& line) {
    if (line.kind == sa::Notification::LENGTH) {
        // Text that does not start with a number gives 0, which Title treats as an unknown size.
        const int64_t count = std::strtoll(line.text.c_str(), nullptr, 10);
        bool changed = false;
        {
            std::lock_guard lock(m_listLock);
            if (count != m_state.collection_size()) {
                m_state.set_collection_size(count);
                changed = true;
            }
        }
        // Listeners hear only of real changes, and outside the lock; the notification itself is
        // passed on in either case.
        if (changed) m_changed();
    }
    m_notification(line);
}

void TaskListFeed::OnProperty(sa::Property kind, const std::string& text) {
    if (kind != sa::Property::title) return;
    {
        std::lock_guard lock(m_listLock);
        if (text == m_state.collection_title()) return;
        m_state.set_collection_title(text);
    }
    m_changed();
}

void TaskListFeed::AddMedia(const sa::MediaList& media) {
    TaskRecords records;
    for (const auto& medium : media) {
        // Each row is built as a task that has already finished, since its data comes from the
        // feed and no analysis of its own runs here.
        auto record = std::make_shared<SaTaskContext>(MediaUrl(*medium));
        record->status = u"?";
        record->state = SaTaskContext::kStarted;
        record->finishedEvent = util::abort::MakeEvent();
        record->errorText.clear();
        record->hasWarnings = false;
        record->lines.clear();
        for (int field = 0; field <= static_cast<int>(sa::Property::item_count); ++field) {
            const auto kind = static_cast<sa::Property>(field);
            if (const auto value = sa::GetMediaProperty(*medium, kind)) record->SetProperty(kind, *value);
        }
        const double length = sa::MediaDuration(*medium);
        // A duration of 0 means unknown and adds no line; 61.5 is stored as "61.500000".
        if (!(length == 0)) {
            char text[64];
            std::snprintf(text, sizeof text, "%f", length);
            record->AddNotification({sa::Notification::LENGTH, text, 0});
        }
        // The event is fired before it is dropped, so anyone holding it is released.
        if (record->finishedEvent) record->finishedEvent->Fire();
        record->finishedEvent.reset();
        record->state = record->errorText.empty() ? 1 : 7;
        records.push_back(std::move(record));
    }
    // One page goes in whole, so that Save sees it before or after, never
    // in part.
    std::lock_guard lock(m_listLock);
    m_list->Add(records);
}

std::u16string TaskListFeed::Title() const {
    std::lock_guard lock(m_listLock);
    std::string title = m_state.collection_title();
    // A title "Mix" with 12 entries becomes "Mix (12)"; a size of 0 leaves the title alone.
    if (m_state.collection_size() != 0) title += " (" + std::to_string(m_state.collection_size()) + ")";
    return util::Utf8ToUtf16(title);
}

std::string TaskListFeed::Save() const {
    std::lock_guard lock(m_listLock);
    // The rows are written into a copy, so m_state itself never carries tasks. The lock covers the
    // whole method, which keeps rows, text and view state from the same moment.
    pb::TaskListFeed copy = m_state;
    auto* tasks = copy.mutable_tasks();
    for (const auto& record : m_list->Tasks())
        TaskList::SaveTask(*record, *tasks->add_tasks());
    tasks->set_list_text(util::Utf16ToUtf8(m_list->GetText()));
    lvctrl::State view;
    if (m_list->GetViewState(view)) *tasks->mutable_view_state() = view;
    return copy.SerializeAsString();
}

void TaskListFeed::Load(const std::string& bytes) {
    // Parsing goes into a separate message first, so unreadable bytes leave the present list and
    // state untouched.
    pb::TaskListFeed parsed;
    if (!parsed.ParseFromString(bytes)) return;
    std::lock_guard lock(m_listLock);
    m_list->RemoveAll();
    m_list->Load(parsed.tasks());
    // The rows now live in m_list. Left in the message, they would be copied by the next Save and
    // then added a second time.
    parsed.clear_tasks();
    m_state = std::move(parsed);
}
