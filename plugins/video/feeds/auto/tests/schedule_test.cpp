#include "plugins/video/feeds/auto/schedule.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include <thread>

#include "plugins/video/core/settings.h"
#include "plugins/video/feeds/auto/tests/support/feed_env.h"
#include "plugins/video/feeds/auto/tests/support/feed_records.h"
#include "sdk/service/exceptions.h"

namespace {

using auto_feed::GetStorage;
using auto_feed::Info;
using auto_feed::Storage;
using feed_test::Clock;

const std::string kFeed = "zu+playlist://deridod.test?list=PL1";

// Delayed calls on a virtual clock in milliseconds, run by Advance.
class VirtualScheduler : public auto_feed::Scheduler {
public:
    void After(std::chrono::milliseconds delay, std::function<void()> callback) override {
        std::lock_guard lock(m_lock);
        m_calls.emplace(now + delay.count(), std::move(callback));
    }
    void Advance(int64_t to) {
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard lock(m_lock);
                if (m_calls.empty() || m_calls.begin()->first > to) break;
                now = m_calls.begin()->first;
                call = std::move(m_calls.begin()->second);
                m_calls.erase(m_calls.begin());
            }
            call();
        }
        now = to;
    }
    int64_t now = 0;

private:
    std::mutex m_lock; // guards m_calls
    std::multimap<int64_t, std::function<void()>> m_calls;
};

// A feed of paths served in portions of a fixed size, changed by the test
// between updates; records every request.
class ListFetcher : public auto_feed::FeedFetcher {
public:
    auto_feed::FetchResult Fetch(const std::string& url, unsigned portions,
                                 const std::function<bool(zu::feed::Portion&)>& take,
                                 tamberlyne_io::abort_callback& abort) override {
        std::vector<std::string> items;
        {
            std::lock_guard lock(m_lock);
            requests.push_back(url);
            items = this->items;
        }
        // The server holds the reply while told to, or until the caller
        // gives up.
        while (hold && !abort.is_aborting())
            abort.get_abort_event().wait_for(0.01);
        tamberlyne_io::throw_exception_aborted(abort);
        if (fail) throw tamberlyne_io::exception_io("server error");
        if (failText) throw std::runtime_error(*failText);
        if (empty) return {""};
        for (unsigned p = 0; p < portions && p * portionSize < items.size(); ++p) {
            zu::feed::Portion portion;
            service_ptr_t<feed_test::RecordingHints> list = new service_impl_t<feed_test::RecordingHints>();
            list->onDone = onCommit;
            portion.hints = list;
            for (std::size_t i = p * portionSize;
                 i < std::min<std::size_t>(items.size(), (p + 1) * portionSize); ++i)
                portion.handles.add_item(feed_test::Track(items[i]));
            if (!take(portion)) break;
        }
        return {"PL1 title"};
    }
    std::vector<std::string> Requests() {
        std::lock_guard lock(m_lock);
        return requests;
    }

    std::vector<std::string> items;
    std::size_t portionSize = 50;
    std::atomic<bool> hold{false};
    std::atomic<bool> fail{false};
    // A failure of the given text, thrown once the reply came; set before
    // the update starts.
    std::optional<std::string> failText;
    // The analysis ends without an error and without a single portion, as
    // it does when the site cannot be reached.
    std::atomic<bool> empty{false};
    // Runs when a portion's hint list is committed; set before the update
    // starts.
    std::function<void()> onCommit;

private:
    std::mutex m_lock; // guards requests
    std::vector<std::string> requests;
};

std::vector<std::string> Items(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i)
        out.push_back("zu+https://www.deridod.test/watch?v=v" + std::to_string(i));
    return out;
}

class AutoFeedSchedule : public feed_test::FeedTest {
protected:
    void SetUp() override {
        FeedTest::SetUp();
        fetcher = std::make_shared<ListFetcher>();
        m_previousFetcher = auto_feed::TheFeedFetcher();
        auto_feed::SetFeedFetcher(fetcher);
        auto_feed::SetMainThreadPosterForTesting([this](std::function<void()> call) {
            std::lock_guard lock(m_postedLock);
            m_posted.push_back(std::move(call));
        });
        settings::yt_api_key.set("key");
    }
    void TearDown() override {
        auto_feed::WaitForUpdatesForTesting();
        RunPosted();
        auto_feed::SetMainThreadPosterForTesting(nullptr);
        auto_feed::SetFeedFetcher(m_previousFetcher);
        auto_feed::SetRequestTimeoutForTesting(std::chrono::milliseconds(0));
        FeedTest::TearDown();
    }
    void RunPosted() {
        for (;;) {
            std::vector<std::function<void()>> calls;
            {
                std::lock_guard lock(m_postedLock);
                calls.swap(m_posted);
            }
            if (calls.empty()) return;
            for (auto& call : calls)
                call();
        }
    }
    // A playlist "Feed" holding the feed item, its entry enabled with the
    // interval and due now.
    std::size_t MakeFeedPlaylist(int64_t interval = 60) {
        const std::size_t p = MakePlaylist("Feed", {kFeed + "#PL1"});
        auto_feed::OptStorage added;
        auto_feed::AddUnlistedFeeds(added, auto_feed::CollectFeeds(p, nullptr), p);
        EXPECT_TRUE(added);
        Storage s = *added;
        s.mutable_info(0)->set_enabled(true);
        s.mutable_info(0)->set_interval(interval);
        s.mutable_info(0)->set_next_run(Clock());
        auto_feed::WriteStorage(p, s);
        return p;
    }
    void Due(std::size_t p) {
        Storage s = *GetStorage(p);
        s.mutable_info(0)->set_next_run(Clock());
        auto_feed::WriteStorage(p, s);
    }
    // One scan, its updates run to their end and their completions.
    void Update() {
        auto_feed::StartDueUpdates();
        auto_feed::WaitForUpdatesForTesting();
        RunPosted();
    }
    Info Entry(std::size_t p) { return GetStorage(p)->info(0); }
    std::vector<std::string> Entries(std::size_t p) {
        auto paths = playlists->Paths(p);
        paths.erase(paths.begin() + std::ptrdiff_t(paths.size() - 1)); // the feed item at the end
        return paths;
    }

    std::shared_ptr<ListFetcher> fetcher;
    video_test::LogRecorder log;

private:
    std::shared_ptr<auto_feed::FeedFetcher> m_previousFetcher;
    std::mutex m_postedLock; // guards m_posted
    std::vector<std::function<void()>> m_posted;
};

TEST_F(AutoFeedSchedule, FirstScanComesThirteenSecondsAfterStartThenEveryThree) {
    VirtualScheduler scheduler;
    std::vector<int64_t> scans;
    auto_feed::StartSchedule(scheduler, [&](std::function<void()>) { scans.push_back(scheduler.now); });
    scheduler.Advance(12'999);
    EXPECT_TRUE(scans.empty());
    scheduler.Advance(22'000);
    EXPECT_EQ(scans, (std::vector<int64_t>{13'000, 16'000, 19'000, 22'000}));
}

TEST_F(AutoFeedSchedule, ScansPostTheUpdateToTheMainThreadWhichStartsDueFeedsOnce) {
    const std::size_t p = MakeFeedPlaylist();
    fetcher->items = Items(1, 3);
    VirtualScheduler scheduler;
    std::vector<std::function<void()>> posted;
    auto_feed::StartSchedule(scheduler,
                             [&](std::function<void()> call) { posted.push_back(std::move(call)); });
    scheduler.Advance(13'000);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(Entry(p).next_run(), Clock()) << "nothing runs off the main thread";
    fetcher->hold = true;
    posted[0]();
    EXPECT_EQ(Entry(p).next_run(), -1);
    // Scans while the update runs start nothing more.
    auto_feed::StartDueUpdates();
    auto_feed::StartDueUpdates();
    fetcher->hold = false;
    auto_feed::WaitForUpdatesForTesting();
    EXPECT_EQ(fetcher->Requests().size(), 1u);
}

TEST_F(AutoFeedSchedule, PortionsFollowMaxTracks) {
    const struct {
        unsigned maxTracks, portions;
    } cases[] = {{100, 2}, {101, 3}, {1000, 20}, {1, 1}, {50, 1}, {0, 1}, {5000, 20}};
    for (const auto& c : cases)
        EXPECT_EQ(auto_feed::PortionsPerUpdate(c.maxTracks), c.portions) << c.maxTracks;
    settings::auto_feed_max_tracks.set(101);
    EXPECT_EQ(auto_feed::MakeUpdateParams(kFeed).portions, 3u);
}

TEST_F(AutoFeedSchedule, RequestAsksForNoContinuationAndTheShortFeedWithoutKey) {
    EXPECT_NE(auto_feed::MakeUpdateParams(kFeed).url.find("skip_next=1"), std::string::npos);
    EXPECT_EQ(auto_feed::MakeUpdateParams(kFeed).url.find("tlynz_l2cak"), std::string::npos);
    settings::yt_api_key.set("");
    const std::string url = auto_feed::MakeUpdateParams(kFeed).url;
    EXPECT_NE(url.find("list=PL1"), std::string::npos);
    EXPECT_NE(url.find("tlynz_l2cak"), std::string::npos);
}

TEST_F(AutoFeedSchedule, FirstUpdateInsertsTheFirstPortionAtTheTop) {
    const std::size_t p = MakeFeedPlaylist();
    playlists->lists[p].items.insert(playlists->lists[p].items.begin(), feed_test::Track("/old.mp4"));
    std::vector<std::string> feed = {"zu+search://deridod.test?q=nested"};
    for (const auto& i : Items(1, 70))
        feed.push_back(i);
    fetcher->items = feed;
    Update();
    const auto paths = playlists->Paths(p);
    ASSERT_EQ(paths.size(), 52u);
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 50),
              std::vector<std::string>(feed.begin(), feed.begin() + 50));
    EXPECT_EQ(paths[50], "/old.mp4");
    const Info entry = Entry(p);
    EXPECT_EQ(entry.top_url(), Items(1, 1)[0]) << "the first item that is no feed URL";
    EXPECT_EQ(entry.last_run(), Clock());
    EXPECT_EQ(entry.next_run(), Clock() + 60);
    ASSERT_EQ(entry.stats().line_size(), 1);
    EXPECT_EQ(entry.stats().line(0).text(), "fetched 50 items");
    EXPECT_EQ(log.count("fetched 50 items from PL1 title"), 1);
    EXPECT_EQ(fetcher->Requests().size(), 1u);
}

// The fetched entries' information reaches the track database on the main
// thread, in the completion, while the playlist does not hold them yet; an
// update that fails commits nothing.
TEST_F(AutoFeedSchedule, TheFetchedInformationIsCommittedInTheCompletionBeforeTheEntriesArePlaced) {
    const std::size_t p = MakeFeedPlaylist();
    fetcher->items = Items(1, 3);
    std::vector<std::size_t> seen;
    std::vector<std::thread::id> threads;
    fetcher->onCommit = [&] {
        seen.push_back(Entries(p).size());
        threads.push_back(std::this_thread::get_id());
    };
    Update();
    EXPECT_EQ(seen, std::vector<std::size_t>{0}) << "committed once, before the three entries were placed";
    EXPECT_EQ(threads, std::vector<std::thread::id>{std::this_thread::get_id()});
    ASSERT_EQ(Entries(p), Items(1, 3));

    fetcher->fail = true;
    Due(p);
    Update();
    EXPECT_EQ(seen.size(), 1u) << "a failed fetch commits nothing";
}

TEST_F(AutoFeedSchedule, LaterUpdateInsertsOnlyTheItemsAboveTheOldTop) {
    const std::size_t p = MakeFeedPlaylist();
    fetcher->items = Items(3, 32);
    Update();
    ASSERT_EQ(Entries(p), Items(3, 32));
    fetcher->items = Items(1, 32);
    Due(p);
    Update();
    EXPECT_EQ(Entries(p), Items(1, 32));
    const std::vector<std::string> all = Entries(p);
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
    EXPECT_EQ(Entry(p).top_url(), Items(1, 1)[0]);
    EXPECT_EQ(log.count("auto-updated playlists: fetched 2 items from PL1 title"), 1);
    EXPECT_EQ(Entry(p).stats().line(1).text(), "fetched 2 items");
    EXPECT_EQ(log.count("discontinuous"), 0);
}

TEST_F(AutoFeedSchedule, UpdateThatNeverMeetsTheOldTopIsDiscontinuous) {
    settings::auto_feed_max_tracks.set(100);
    const std::size_t p = MakeFeedPlaylist();
    fetcher->items = Items(100, 100);
    Update();
    fetcher->items = Items(1, 12);
    fetcher->portionSize = 6;
    Due(p);
    Update();
    EXPECT_EQ(log.count("auto-updated playlists: discontinuous feed: PL1 title"), 1);
    EXPECT_EQ(Entry(p).stats().line(1).text(), "fetched 12 items (discontinuous)");
    EXPECT_EQ(playlists->Paths(p).size(), 14u);
}

TEST_F(AutoFeedSchedule, OneKeptItemIsOneItem) {
    const std::size_t p = MakeFeedPlaylist();
    fetcher->items = Items(2, 5);
    Update();
    fetcher->items = Items(1, 5);
    Due(p);
    Update();
    EXPECT_EQ(log.count("fetched 1 item from PL1 title"), 1);
    EXPECT_EQ(Entry(p).stats().line(1).text(), "fetched 1 item");
}

TEST_F(AutoFeedSchedule, NoNewItemWritesNoLineButReschedules) {
    const std::size_t p = MakeFeedPlaylist();
    fetcher->items = Items(1, 5);
    Update();
    Clock() += 100;
    Due(p);
    Update();
    EXPECT_EQ(playlists->Paths(p).size(), 6u);
    EXPECT_EQ(Entry(p).stats().line_size(), 1);
    EXPECT_EQ(Entry(p).last_run(), Clock());
    EXPECT_EQ(Entry(p).top_url(), Items(1, 1)[0]);
}

TEST_F(AutoFeedSchedule, StatisticsKeepTheNewestLinesUpToTheLimit) {
    const std::size_t p = MakeFeedPlaylist();
    Storage s = *GetStorage(p);
    for (int i = 0; i < 20; ++i) {
        auto* line = s.mutable_info(0)->mutable_stats()->add_line();
        line->set_time(i);
        line->set_text("old " + std::to_string(i));
    }
    auto_feed::WriteStorage(p, s);
    fetcher->items = Items(1, 3);
    Update();
    const Info entry = Entry(p);
    ASSERT_EQ(entry.stats().line_size(), 20);
    EXPECT_EQ(entry.stats().line(0).text(), "old 1");
    EXPECT_EQ(entry.stats().line(19).text(), "fetched 3 items");
}

TEST_F(AutoFeedSchedule, HundredThousandStatisticsLinesShrinkToTheLimit) {
    const std::size_t p = MakeFeedPlaylist();
    Storage s = *GetStorage(p);
    for (int i = 0; i < 100'000; ++i)
        s.mutable_info(0)->mutable_stats()->add_line()->set_text("x");
    auto_feed::WriteStorage(p, s);
    fetcher->items = Items(1, 3);
    Update();
    EXPECT_EQ(Entry(p).stats().line_size(), 20);
    settings::auto_feed_max_stats_lines.set(0);
    fetcher->items = Items(0, 3);
    Due(p);
    Update();
    EXPECT_EQ(Entry(p).stats().line_size(), 0);
}

TEST_F(AutoFeedSchedule, TimeoutInsertsNothingKeepsTheTopAndTheNextUpdateCatchesUp) {
    const std::size_t p = MakeFeedPlaylist();
    fetcher->items = Items(3, 10);
    Update();
    auto_feed::SetRequestTimeoutForTesting(std::chrono::seconds(2));
    fetcher->items = Items(1, 10);
    fetcher->hold = true;
    Due(p);
    Update();
    EXPECT_EQ(log.count("auto-updated playlists: timeout reached while updating feed " + kFeed), 1);
    EXPECT_EQ(Entries(p), Items(3, 10));
    EXPECT_EQ(Entry(p).stats().line_size(), 1);
    EXPECT_EQ(Entry(p).top_url(), Items(3, 3)[0]);
    EXPECT_EQ(Entry(p).next_run(), Clock() + 60);
    fetcher->hold = false;
    Due(p);
    Update();
    EXPECT_EQ(Entries(p), Items(1, 10));
}

TEST_F(AutoFeedSchedule, FailedFetchKeepsTheTopSoTheNextUpdateInsertsNoDuplicates) {
    const std::size_t p = MakeFeedPlaylist();
    fetcher->items = Items(3, 10);
    Update();
    fetcher->fail = true;
    Due(p);
    Update();
    EXPECT_EQ(log.count("could not update feed " + kFeed + ": server error"), 1);
    EXPECT_EQ(Entry(p).top_url(), Items(3, 3)[0]);
    fetcher->fail = false;
    fetcher->items = Items(1, 10);
    Due(p);
    Update();
    EXPECT_EQ(Entries(p), Items(1, 10));
}

// A failed update reads as one: its statistics line says it failed and why,
// Last Run keeps the last update that worked, nothing is inserted, and the
// next try comes after the interval.
TEST_F(AutoFeedSchedule, FailedUpdateWritesWhyItFailedAndLeavesLastRun) {
    const struct {
        const char* kind;
        std::function<void(ListFetcher&)> breakFetch;
        std::string line;
        std::string logged;
    } cases[] = {
        {"the site answers an error", [](ListFetcher& f) { f.fail = true; },
         "update failed: server error", "could not update feed " + kFeed + ": server error"},
        {"the host cannot be resolved",
         [](ListFetcher& f) { f.failText = "could not resolve host deridod.test"; },
         "update failed: could not resolve host deridod.test",
         "could not update feed " + kFeed + ": could not resolve host deridod.test"},
        {"a failure without text", [](ListFetcher& f) { f.failText = ""; }, "update failed: unknown error",
         "could not update feed " + kFeed + ": unknown error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        video_test::LogRecorder caseLog;
        fetcher = std::make_shared<ListFetcher>();
        auto_feed::SetFeedFetcher(fetcher);
        const std::size_t p = MakeFeedPlaylist(600);
        fetcher->items = Items(3, 10);
        Update();
        const int64_t updated = Clock();
        Clock() += 1000;
        c.breakFetch(*fetcher);
        fetcher->items = Items(1, 10);
        Due(p);
        Update();
        const Info entry = Entry(p);
        ASSERT_EQ(entry.stats().line_size(), 2);
        EXPECT_EQ(entry.stats().line(0).text(), "fetched 8 items");
        EXPECT_EQ(entry.stats().line(1).text(), c.line);
        EXPECT_EQ(entry.stats().line(1).time(), Clock());
        EXPECT_EQ(entry.last_run(), updated) << "Last Run is the update that worked";
        EXPECT_EQ(entry.next_run(), Clock() + 600) << "the next try waits the interval";
        EXPECT_EQ(entry.top_url(), Items(3, 3)[0]);
        EXPECT_EQ(Entries(p), Items(3, 10));
        EXPECT_EQ(caseLog.count(c.logged), 1);
        EXPECT_EQ(caseLog.count("fetched 0 items"), 0) << "a failure never reads as an empty update";
        playlists->remove_playlists(zcl::bit_array_one(p));
    }
}

// An empty answer is no failure: it writes no statistics line, Last Run
// moves, nothing is inserted and the top item stays for the next update.
TEST_F(AutoFeedSchedule, AnEmptyAnswerWritesNoStatisticsLine) {
    const std::size_t p = MakeFeedPlaylist(600);
    fetcher->items = Items(3, 10);
    Update();
    Clock() += 1000;
    fetcher->empty = true;
    fetcher->items = Items(1, 10);
    Due(p);
    Update();
    const Info entry = Entry(p);
    ASSERT_EQ(entry.stats().line_size(), 1);
    EXPECT_EQ(entry.stats().line(0).text(), "fetched 8 items");
    EXPECT_EQ(entry.last_run(), Clock());
    EXPECT_EQ(entry.next_run(), Clock() + 600);
    EXPECT_EQ(entry.top_url(), Items(3, 3)[0]);
    EXPECT_EQ(Entries(p), Items(3, 10));
    EXPECT_EQ(log.count("did not get any items from " + kFeed), 1);
    EXPECT_EQ(log.count("update failed"), 0);
}

TEST_F(AutoFeedSchedule, NextRunFollowsIntervalWithAFloorAndDisabledFeedsStop) {
    const std::size_t p = MakeFeedPlaylist(0);
    fetcher->items = Items(1, 2);
    Update();
    EXPECT_EQ(Entry(p).next_run(), Clock() + 60) << "an interval of 0 waits the floor";
    EXPECT_EQ(Entry(p).interval(), 0) << "the stored value stays";
    Clock() += 59;
    Update();
    EXPECT_EQ(fetcher->Requests().size(), 1u);
    Clock() += 1;
    Update();
    EXPECT_EQ(fetcher->Requests().size(), 2u);

    const std::size_t q = MakeFeedPlaylist(3600);
    Update();
    EXPECT_EQ(Entry(q).next_run(), Clock() + 3600);
    Storage s = *GetStorage(q);
    s.mutable_info(0)->set_enabled(false);
    auto_feed::WriteStorage(q, s);
    Due(q);
    Update();
    EXPECT_EQ(Entry(q).next_run(), 0) << "a disabled feed is updated once on request";
}

TEST_F(AutoFeedSchedule, PlaylistClosedDuringTheUpdateGetsNothing) {
    const std::size_t p = MakeFeedPlaylist();
    fetcher->items = Items(1, 3);
    fetcher->hold = true;
    auto_feed::SetRequestTimeoutForTesting(std::chrono::milliseconds(300));
    auto_feed::StartDueUpdates();
    zcl::bit_array_one mask(p);
    playlists->remove_playlists(mask);
    auto_feed::WaitForUpdatesForTesting();
    RunPosted();
    EXPECT_TRUE(playlists->lists.empty());
}

TEST_F(AutoFeedSchedule, HugeFeedRepliesEndBounded) {
    settings::auto_feed_max_tracks.set(1000);
    const std::size_t p = MakeFeedPlaylist();
    fetcher->items = Items(1, 10'000);
    Update();
    EXPECT_EQ(Entries(p).size(), 50u) << "a first update keeps one portion";
    fetcher->items = Items(-9'999, 10'000);
    Due(p);
    Update();
    EXPECT_EQ(Entries(p).size(), 1'050u) << "at most 20 portions of 50 more";
}

} // namespace
