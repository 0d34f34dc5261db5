// The schedule of the auto-updated playlists: the periodic scan, the update
// workers, the trimming of each fetched portion to the new items, and the
// completion on the main thread.
#include "plugins/video/feeds/auto/schedule.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "plugins/video/core/event_thread.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/feeds/auto/storage.h"
#include "plugins/video/feeds/destination.h"
#include "plugins/video/feeds/feed_params.h"
#include "plugins/video/feeds/playlist_ids.h"
#include "sdk/playlist/playlist.h"
#include "sdk/service/exceptions.h"
#include "sdk/service/initquit.h"
#include "sdk/threads/main_thread_calls.h"

namespace auto_feed {
namespace {

using util::log::Logger;
using util::log::Severity;

constexpr std::chrono::seconds kStartWait{10};
constexpr std::chrono::seconds kScanStep{3};

std::mutex g_fetcherLock; // guards g_fetcher
std::shared_ptr<FeedFetcher> g_fetcher;

std::atomic<int64_t> g_timeoutOverrideMs{0};
std::function<void(std::function<void()>)> g_testPoster; // set by tests before any update starts

void PostToMain(std::function<void()> call) {
    if (g_testPoster)
        g_testPoster(std::move(call));
    else
        tlyn::postToMainThread(std::move(call));
}

std::string PathOf(const metadb_handle_ptr& handle) {
    return handle.is_valid() ? std::string(handle->get_location().get_path()) : std::string();
}

std::string Plural(uint64_t count) {
    return std::to_string(count) + (count == 1 ? " item" : " items");
}

// The timeout of one update: a steady-clock deadline. The token is fired at
// the deadline by the schedule's scheduler and at quit by JoinUpdates; the
// completion judges the deadline itself, so a fetch that ended just before
// it but whose completion runs after it counts as timed out.
class UpdateToken : public tamberlyne_io::abort_callback_impl {
public:
    explicit UpdateToken(std::chrono::milliseconds timeout)
        : deadline(std::chrono::steady_clock::now() + timeout) {}
    bool Expired() const { return std::chrono::steady_clock::now() >= deadline; }
    const std::chrono::steady_clock::time_point deadline;
};

// The running workers. Only the main thread starts and joins them; a worker
// marks itself done under the lock as it ends.
struct Worker {
    std::thread thread;
    std::shared_ptr<UpdateToken> token;
    bool done = false;
};
std::mutex g_workersLock; // guards g_workers and each worker's done
std::condition_variable g_workersChanged;
std::list<Worker> g_workers;
std::atomic<bool> g_quitting{false};

// Joins the workers that have ended. Main thread.
void ReapWorkers() {
    std::list<Worker> ended;
    {
        std::lock_guard lock(g_workersLock);
        for (auto it = g_workers.begin(); it != g_workers.end();) {
            auto next = std::next(it);
            if (it->done) ended.splice(ended.end(), g_workers, it);
            it = next;
        }
    }
    for (Worker& w : ended)
        w.thread.join();
}

std::chrono::milliseconds RequestTimeout() {
    if (const int64_t ms = g_timeoutOverrideMs.load()) return std::chrono::milliseconds(ms);
    const unsigned seconds = std::clamp(settings::auto_feed_request_timeout.get(), 10u, 3600u);
    return std::chrono::seconds(seconds);
}

Scheduler* g_scheduler = nullptr; // set once by StartSchedule, on the main thread

void UpdateThread(std::list<Worker>::iterator self, int32_t playlistId, std::string feedUrl,
                  std::string oldTop, std::shared_ptr<UpdateToken> token) {
    auto process = std::make_shared<UpdateProcess>(feedUrl, oldTop);
    Logger(Severity::verbose) << kLogPrefix << "updating feed " << feedUrl;
    Logger(Severity::debug) << kLogPrefix << "top url: " << (oldTop.empty() ? "<none>" : oldTop);
    std::shared_ptr<FeedFetcher> fetcher;
    {
        std::lock_guard lock(g_fetcherLock);
        fetcher = g_fetcher;
    }
    const UpdateRequest request = MakeUpdateParams(feedUrl);
    try {
        if (!fetcher) throw tamberlyne_io::exception_io("no feed process");
        FetchResult result = fetcher->Fetch(
            request.url, request.portions, [&](zu::feed::Portion& portion) { return process->Take(portion); },
            *token);
        process->title = std::move(result.title);
    } catch (const tamberlyne_io::exception_aborted&) {
        // Judged by the completion: a timeout or the quit.
    } catch (const std::exception& e) {
        process->failure = *e.what() ? e.what() : "unknown error";
        Logger(Severity::warning) << kLogPrefix << "could not update feed " << feedUrl << ": "
                                  << process->failure;
    }
    if (!g_quitting.load()) {
        PostToMain([process, playlistId, token] {
            OnUpdateDone(process, playlistId, token->Expired() || token->is_aborting());
            ReapWorkers();
        });
    }
    {
        std::lock_guard lock(g_workersLock);
        self->done = true;
    }
    g_workersChanged.notify_all();
}

void StartUpdateThread(int32_t playlistId, const Info& entry) {
    auto token = std::make_shared<UpdateToken>(RequestTimeout());
    std::list<Worker>::iterator self;
    {
        std::lock_guard lock(g_workersLock);
        g_workers.push_back(Worker{{}, token, false});
        self = std::prev(g_workers.end());
        // Started under the lock, so the worker cannot mark itself done
        // before its thread object is stored.
        self->thread = std::thread(UpdateThread, self, playlistId, entry.url(), entry.top_url(), token);
    }
    // The deadline fires the token on the event thread, whatever drives the
    // scans.
    std::weak_ptr<UpdateToken> weak = token;
    event::TheThread().Schedule(
        [weak] {
            if (auto t = weak.lock()) t->abort();
        },
        std::chrono::duration_cast<event::Duration>(token->deadline - std::chrono::steady_clock::now()));
}

Info* FindEntry(Storage& storage, const std::string& url) {
    for (Info& info : *storage.mutable_info())
        if (info.url() == url) return &info;
    return nullptr;
}

void ScanStep(std::function<void(std::function<void()>)> post) {
    post([] { StartDueUpdates(); });
    g_scheduler->After(kScanStep, [post] { ScanStep(post); });
}

} // namespace

void SetFeedFetcher(std::shared_ptr<FeedFetcher> fetcher) {
    std::lock_guard lock(g_fetcherLock);
    g_fetcher = std::move(fetcher);
}

std::shared_ptr<FeedFetcher> TheFeedFetcher() {
    std::lock_guard lock(g_fetcherLock);
    return g_fetcher;
}

unsigned PortionsPerUpdate(unsigned maxTracks) {
    const unsigned tracks = std::clamp(maxTracks, 1u, 1000u);
    return (tracks + 49) / 50;
}

UpdateRequest MakeUpdateParams(const std::string& feedUrl) {
    util::Url url;
    url.Parse(feedUrl);
    UpdateRequest request;
    request.portions = PortionsPerUpdate(settings::auto_feed_max_tracks.get());
    if (!url.valid()) {
        request.url = feedUrl;
        return request;
    }
    auto query = util::QueryParams::Parse(url.query());
    query.SetString("skip_next", "1");
    if (settings::yt_api_key.get().empty()) query.Set("tlynz_l2cak", "", false);
    url.SetQuery(query.ToString());
    request.url = url.ToString();
    return request;
}

UpdateProcess::UpdateProcess(std::string feedUrl, std::string oldTop)
    : m_feedUrl(std::move(feedUrl)), m_oldTop(std::move(oldTop)) {}

bool UpdateProcess::Take(zu::feed::Portion& fetched) {
    metadb_handle_list_t& portion = fetched.handles;
    if (m_stop) return false;
    m_received = true;
    if (m_newTop.empty()) {
        for (std::size_t i = 0; i < portion.get_count(); ++i) {
            const std::string path = PathOf(portion[i]);
            if (zu::feed::IsZuScheme(path)) continue;
            m_newTop = path;
            if (m_newTop != m_oldTop) Logger(Severity::debug) << kLogPrefix << "new top url: " << m_newTop;
            break;
        }
    }
    if (!m_oldTop.empty()) {
        for (std::size_t i = 0; i < portion.get_count(); ++i) {
            if (PathOf(portion[i]) != m_oldTop) continue;
            m_stop = true;
            portion.set_count(i);
            break;
        }
    } else {
        m_stop = true;
        if (m_newTop.empty())
            Logger(Severity::warning) << kLogPrefix << "did not get any items from " << m_feedUrl;
    }
    m_kept += portion.get_count();
    m_portions.push_back(fetched);
    return !m_stop;
}

void UpdateProcess::OnFinished(int32_t playlistId) {
    const std::string name = Name();
    if (!m_stop && m_kept != 0) {
        Logger(Severity::warning) << kLogPrefix << "discontinuous feed: " << name;
        util::Url url;
        url.Parse(m_feedUrl.substr(zu::feed::IsZuScheme(m_feedUrl) ? 3 : 0));
        if (settings::yt_api_key.get().empty() && url.valid() && url.HostSuffix(2) == site::site_domain) {
            util::TrString notice(510);
            notice.Arg("https://help.tamberlyne.org/help/limitations/").ApplyArgs();
            Logger(Severity::warning)
                << kLogPrefix << "used legacy way to retrieve feed content (limited to 15 videos). "
                << notice.Text();
        }
    }
    // The rows show the new entries' titles and lengths from the first paint.
    zu::feed::CommitHints(m_portions);
    zu::feed::Placement placement;
    placement.playlistId = playlistId;
    placement.destination.set_insert_in_front(true);
    zu::feed::PlaceEntries(placement, std::string(), Name(), m_portions);
    AddStatsLine(playlistId);
    Logger(Severity::info) << kLogPrefix << "fetched " << Plural(m_kept) << " from " << name;
}

namespace {

// Appends text to the statistics of the feed's entry in the playlist
// carrying id, keeping at most "auto_feed.max_stats_lines" lines.
void AppendStatsLine(int32_t playlistId, const std::string& feedUrl, const std::string& text) {
    const auto index = zu::feed::FindPlaylistById(playlistId);
    if (!index) return;
    auto storage = GetStorage(*index);
    if (!storage) return;
    Info* entry = FindEntry(*storage, feedUrl);
    if (!entry) return;
    const int max = static_cast<int>(std::clamp(settings::auto_feed_max_stats_lines.get(), 0u, 1000u));
    auto* lines = entry->mutable_stats()->mutable_line();
    // With a limit of 0 no line is kept, not even the new one.
    if (max == 0) {
        lines->Clear();
    } else {
        if (lines->size() >= max) lines->DeleteSubrange(0, lines->size() - max + 1);
        Line* line = lines->Add();
        line->set_time(Now());
        line->set_text(text);
    }
    ModifyStorage(*index, *storage);
}

} // namespace

void UpdateProcess::AddStatsLine(int32_t playlistId) {
    if (m_kept == 0) return;
    std::string text = "fetched " + Plural(m_kept);
    if (!m_stop) text += " (discontinuous)";
    AppendStatsLine(playlistId, m_feedUrl, text);
}

void UpdateProcess::AddFailureLine(int32_t playlistId) {
    AppendStatsLine(playlistId, m_feedUrl, "update failed: " + failure);
}

void StartSchedule(Scheduler& scheduler, std::function<void(std::function<void()>)> post) {
    g_scheduler = &scheduler;
    scheduler.After(kStartWait, [post] { g_scheduler->After(kScanStep, [post] { ScanStep(post); }); });
}

void StartDueUpdates() {
    if (g_quitting.load()) return;
    ReapWorkers();
    service_ptr_t<playlist_manager> manager;
    if (!std_api_try_get(manager)) return;
    const int64_t now = Now();
    const std::size_t count = manager->get_playlist_count();
    for (std::size_t i = 0; i < count; ++i) {
        auto storage = GetStorage(i);
        if (!storage) continue;
        const auto id = zu::feed::GetPlaylistId(i);
        if (!id) continue;
        bool started = false;
        for (Info& entry : *storage->mutable_info()) {
            if (entry.next_run() <= 0 || now < entry.next_run()) continue;
            entry.set_next_run(-1);
            StartUpdateThread(*id, entry);
            started = true;
        }
        if (started) ModifyStorage(i, *storage);
    }
}

void OnUpdateDone(std::shared_ptr<UpdateProcess> process, int32_t playlistId, bool timedOut) {
    // An empty answer is no failure: it inserts nothing and writes no
    // statistics line, and the top item stays for the next update.
    if (!timedOut && !process->failed() && !process->received())
        Logger(Severity::warning) << kLogPrefix << "did not get any items from " << process->feedUrl();
    if (timedOut)
        Logger(Severity::warning) << kLogPrefix << "timeout reached while updating feed "
                                  << process->feedUrl();
    else if (process->failed())
        process->AddFailureLine(playlistId);
    else
        process->OnFinished(playlistId);
    const auto index = zu::feed::FindPlaylistById(playlistId);
    if (!index) return;
    auto storage = GetStorage(*index);
    if (!storage) return;
    Info* entry = FindEntry(*storage, process->feedUrl());
    if (!entry) return;
    // The top moves only with items that were inserted: after a timeout or a
    // failed fetch the items above the old top are still to be fetched, and
    // an empty top would make the next update a first one.
    if (!timedOut && !process->failed() && !process->newTop().empty()) entry->set_top_url(process->newTop());
    const int64_t now = Now();
    // Last Run tells when the feed was last updated: a failed fetch did not
    // update it. The next try still waits the interval.
    if (!process->failed()) entry->set_last_run(now);
    entry->set_next_run(entry->enabled() ? now + std::max(entry->interval(), kMinInterval) : 0);
    ModifyStorage(*index, *storage);
}

void JoinUpdates() {
    g_quitting.store(true);
    std::list<Worker> all;
    {
        std::lock_guard lock(g_workersLock);
        for (Worker& w : g_workers)
            w.token->abort();
        all.splice(all.end(), g_workers);
    }
    for (Worker& w : all)
        w.thread.join();
}

void WaitForUpdatesForTesting() {
    std::unique_lock lock(g_workersLock);
    g_workersChanged.wait(lock, [] {
        return std::all_of(g_workers.begin(), g_workers.end(), [](const Worker& w) { return w.done; });
    });
}

void SetRequestTimeoutForTesting(std::chrono::milliseconds timeout) {
    g_timeoutOverrideMs.store(timeout.count());
}

void SetMainThreadPosterForTesting(std::function<void(std::function<void()>)> post) {
    g_testPoster = std::move(post);
}

} // namespace auto_feed

namespace auto_feed {
namespace {

class EventThreadScheduler : public Scheduler {
public:
    void After(std::chrono::milliseconds delay, std::function<void()> callback) override {
        event::TheThread().Schedule(std::move(callback), std::chrono::duration_cast<event::Duration>(delay));
    }
};

// Starts the scans with the module and, at quit, ends the updates before the
// module can be unloaded.
class UpdateInit : public initquit {
public:
    void on_init() override {
        StartSchedule(m_scheduler,
                      [](std::function<void()> call) { tlyn::postToMainThread(std::move(call)); });
    }
    void on_quit() override { JoinUpdates(); }

private:
    EventThreadScheduler m_scheduler;
};

service_factory_single_t<UpdateInit> g_updateInit;

} // namespace
} // namespace auto_feed
