// The auto-updated playlists' schedule: a scan every three seconds (the
// first about 13 seconds after start) starts the due feeds, each on a worker
// thread of its own; the worker fetches the feed and keeps only the items
// above the previous update's top item; back on the main thread those are
// inserted at the top of the playlist, a statistics line is written and the
// feed is scheduled again.
//
// The fetch itself is the feed process's, above this folder; it installs
// itself through SetFeedFetcher.
//
// Threads: the scan, the completion and all storage access run on the main
// thread; the fetch runs on the update's worker. Workers are tracked and, at
// quit, aborted and joined (JoinUpdates), never left running past the
// module's unload.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugins/video/feeds/portion.h"
#include "sdk/metadb/metadb.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/service/abort_callback.h"

namespace auto_feed {

// What a fetch gives back besides its portions: the feed's title (empty
// when unknown).
struct FetchResult {
    std::string title;
};

// What an update asks of the feed process.
class FeedFetcher {
public:
    virtual ~FeedFetcher() = default;
    // Fetches the feed at url portion by portion, at most portions of them,
    // handing each to take (its entries in feed order, a continuation entry
    // last when there is one, and the hint list of their information); stops
    // as soon as take returns false. Worker thread; blocks; throws
    // exception_aborted once abort fires, and the fetch's own failures.
    virtual FetchResult Fetch(const std::string& url, unsigned portions,
                              const std::function<bool(zu::feed::Portion& portion)>& take,
                              tamberlyne_io::abort_callback& abort) = 0;
};
// Installs the fetcher; none makes every update fail (logged).
void SetFeedFetcher(std::shared_ptr<FeedFetcher> fetcher);
std::shared_ptr<FeedFetcher> TheFeedFetcher();

// Portions fetched per update: "auto_feed.max_tracks" (limited to 1..1000)
// over 50, rounded up.
unsigned PortionsPerUpdate(unsigned maxTracks);

// The request of one update: the feed URL with "skip_next" 1 (and, without
// an API key, "tlynz_l2cak"), and the number of portions.
struct UpdateRequest {
    std::string url;
    unsigned portions = 1;
};
UpdateRequest MakeUpdateParams(const std::string& feedUrl);

// The shortest time between two updates of one feed, whatever its stored
// interval: an interval of 0 would otherwise fetch at every scan.
inline constexpr int64_t kMinInterval = 60;

// One update of one feed.
class UpdateProcess {
public:
    UpdateProcess(std::string feedUrl, std::string oldTop);

    // Worker thread. Trims one fetched portion to the items above the old
    // top item and keeps it; false once no further portion is wanted.
    bool Take(zu::feed::Portion& portion);

    // Main thread, after the fetch. Commits the kept portions' information,
    // inserts their items at the top of the playlist carrying id, writes the
    // statistics line and logs the count.
    void OnFinished(int32_t playlistId);
    void AddStatsLine(int32_t playlistId);
    // Main thread, after a failed fetch: writes a statistics line that
    // names the failure.
    void AddFailureLine(int32_t playlistId);

    const std::string& feedUrl() const { return m_feedUrl; }
    const std::string& oldTop() const { return m_oldTop; }
    const std::string& newTop() const { return m_newTop; }
    bool stopped() const { return m_stop; }
    uint64_t kept() const { return m_kept; }
    // Whether the fetch handed over any portion at all. A feed that still
    // holds its old top item always hands over the portion holding it, so
    // an update that got none learnt nothing about the feed.
    bool received() const { return m_received; }
    // The feed title the fetch reported, and why the fetch failed (empty
    // when it did not).
    std::string title;
    std::string failure;
    bool failed() const { return !failure.empty(); }

private:
    std::string Name() const { return title.empty() ? m_feedUrl : title; }
    std::string m_feedUrl;
    std::string m_oldTop;
    std::string m_newTop;
    bool m_stop = false;
    bool m_received = false;
    uint64_t m_kept = 0;
    std::vector<zu::feed::Portion> m_portions;
};

// Delayed calls for the schedule; the module's event thread in the
// program, a virtual clock in tests.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    // callback once, after delay. Any thread.
    virtual void After(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
};

// Starts the scans: the first after a 10-second wait and one 3-second step,
// then every 3 seconds, each posted through post to the main thread. The
// scheduler must outlive the scans.
void StartSchedule(Scheduler& scheduler, std::function<void(std::function<void()>)> post);

// The scan: every entry whose time has come (next_run > 0 and not after
// now) is marked running (-1) and started. Main thread.
void StartDueUpdates();

// The completion of one update, posted by its worker. Main thread.
void OnUpdateDone(std::shared_ptr<UpdateProcess> process, int32_t playlistId, bool timedOut);

// Aborts every running update and waits for its worker. Main thread, at
// quit. Their completions are dropped.
void JoinUpdates();
// Waits until no worker is running (their completions posted). Tests.
void WaitForUpdatesForTesting();

// Replaces "auto_feed.request_timeout" (tests: below its lower limit);
// zero restores the setting.
void SetRequestTimeoutForTesting(std::chrono::milliseconds timeout);
// Replaces how workers post their completion (tests run it on their own
// thread); null restores the player's main-thread queue.
void SetMainThreadPosterForTesting(std::function<void(std::function<void()>)> post);

} // namespace auto_feed
