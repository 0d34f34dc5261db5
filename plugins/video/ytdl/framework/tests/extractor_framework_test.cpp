// The extractor framework: the registered factories in their order, the
// search identifiers, the duration texts, the factories' trace lines, the
// providers' runs behind the extractors chain, and the packaged tasks of an
// extractor's sub-requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/tests/support/task_recorder.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ytdl/framework/extractors.h"
#include "plugins/video/ytdl/framework/registration.h"

namespace {

using namespace std::chrono_literals;
using task::extractor::FeedFactory;
using task::extractor::PageFactory;

util::Url UrlOf(const std::string& text) {
    util::Url url;
    url.Parse(text);
    return url;
}

// The names come back in the order the service enumeration yields them, unsorted, so that a caller
// comparing whole vectors checks the order as well as the set.
template <typename F> std::vector<std::string> Names() {
    video_test::core();
    std::vector<std::string> names;
    service_enum_t<F> factories;
    service_ptr_t<F> factory;
    while (factories.next(factory))
        names.push_back(factory->GetName());
    return names;
}

} // namespace

// ---- registration ----

TEST(Registration, FactoriesEnumerateInTheirOrderWithTheirNames) {
    // Whole vectors are compared, so a factory that is added, renamed or moved fails here. The
    // counts, 3 page and 13 feed factories, also carry the numbers in
    // PendingFactoriesTestTheUrlAndTakeNothing.
    EXPECT_EQ(Names<PageFactory>(), (std::vector<std::string>{"S2", "S3", "Deridod"}));
    EXPECT_EQ(Names<FeedFactory>(), (std::vector<std::string>{
                                        "S2",
                                        "Deridod: Channel Items",
                                        "Deridod: Playlist Items",
                                        "Deridod: Search (API:Channel)",
                                        "Deridod: Search (API:Mixed)",
                                        "Deridod: Search (API:Playlist)",
                                        "Deridod: Search (API:Related to Video ID)",
                                        "Deridod: Search (API:Video)",
                                        "Deridod: Channel",
                                        "youtube-dl Search",
                                        "Deridod: Playlist",
                                        "youtube-dl Playlist Items",
                                        "Deridod: Search (WEB)",
                                    }));
}

TEST(Registration, SearchUrlsGoToTheFactoryOfTheirIdentifier) {
    video_test::core();
    // Collects every factory that claims the URL instead of stopping at the first, so that two
    // factories sharing an identifier would show up as two names.
    auto takers = [](const util::Url& url) {
        std::vector<std::string> names;
        service_enum_t<FeedFactory> factories;
        service_ptr_t<FeedFactory> factory;
        while (factories.next(factory)) {
            // Not every feed factory has to be a search factory: the cast gives null for those
            // without SearchIdentifiers, and they are passed over.
            auto* search = dynamic_cast<task::extractor::SearchIdentifiers*>(factory.get_ptr());
            if (search && search->IsSearchFor(url)) names.push_back(factory->GetName());
        }
        return names;
    };
    util::Url mixedCase;
    mixedCase.Parse("search://youtube-dl/?query=a");
    // The capitals are put in after parsing, through the setter. The table expects no taker for
    // this URL, so identifiers have to match in their exact case.
    mixedCase.SetHost("Youtube-DL");
    // One factory may answer to several hosts: "deridod.channel" and "deridod.api.channel" both
    // lead to the channel search. The last row repeats a known host under https and expects
    // nobody, so the scheme counts too.
    struct Case {
        util::Url url;
        std::vector<std::string> takers;
    } cases[] = {
        {UrlOf("search://deridod.channel/?query=a"), {"Deridod: Search (API:Channel)"}},
        {UrlOf("search://deridod.api.channel/?query=a"), {"Deridod: Search (API:Channel)"}},
        {UrlOf("search://deridod.api.video/?query=a"), {"Deridod: Search (API:Video)"}},
        {UrlOf("search://deridod.api/?query=a"), {"Deridod: Search (API:Mixed)"}},
        {UrlOf("search://www.deridod.test/?query=a"), {"Deridod: Search (API:Mixed)"}},
        {UrlOf("search://youtube-dl/?query=a"), {"youtube-dl Search"}},
        {UrlOf("search://deridod.web/?query=a"), {"Deridod: Search (WEB)"}},
        {mixedCase, {}},
        {UrlOf("https://deridod.channel/?query=a"), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(takers(c.url), c.takers) << c.url.ToString() << " " << c.url.host();
}

TEST(Registration, PendingFactoriesTestTheUrlAndTakeNothing) {
    // The recorder has to exist before the two lookups, because their trace lines are the evidence
    // that every factory was asked.
    video_test::LogRecorder log;
    EXPECT_EQ(task::extractor::FindPageProvider(UrlOf("https://www.deridod.test/watch?v=abc"), false),
              nullptr);
    EXPECT_EQ(task::extractor::FindFeedProvider(UrlOf("search://deridod.channel/?query=a"), true), nullptr);
    std::vector<std::string> tests;
    // rfind with position 0 can only match at the very start, so this is a prefix test. Other
    // messages logged meanwhile do not disturb the count.
    for (const auto& record : log.records())
        if (record.message.rfind("testing for ", 0) == 0) tests.push_back(record.message);
    // 3 page tests and 13 feed tests make 16: with no taker, each lookup goes through its whole
    // list. Pages fill indexes 0 to 2 and feeds 3 to 15. The assertion stops the test here, since
    // the indexing below needs all 16.
    ASSERT_EQ(tests.size(), 16u);
    EXPECT_EQ(tests[0], "testing for page (totally sure: false): S2");
    EXPECT_EQ(tests[2], "testing for page (totally sure: false): Deridod");
    EXPECT_EQ(tests[3], "testing for feed: S2");
    EXPECT_EQ(tests[15], "testing for feed: Deridod: Search (WEB)");
}

TEST(Registration, DurationTexts) {
    // "1:02:03" is 1*3600 + 2*60 + 3 = 3723, and hours have no upper bound of their own (100 of
    // them give 360000). Blanks, empty parts, signs and a fourth part yield no value. Two rows
    // overflow: twenty nines do not fit int64_t at all, while 2562047788015216 does, but times
    // 3600 it is 9223372036854777600, just above the maximum of 9223372036854775807.
    struct Case {
        const char* text;
        std::optional<int64_t> seconds;
    } cases[] = {
        {"1:02:03", 3723},
        {"4:05", 245},
        {"59", 59},
        {"0:00", 0},
        {"1:2:3:4", {}},
        {"", {}},
        {" 4:05", {}},
        {"4:05 ", {}},
        {"4:", {}},
        {"1:-2", {}},
        {"a", {}},
        {"100:00:00", 360000},
        {"99999999999999999999", {}},
        {"2562047788015216:00:00", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(task::extractor::DurationToSeconds(c.text), c.seconds) << '"' << c.text << '"';
}

// ---- factories and providers ----

namespace {

// What the test extractor saw of its runs.
struct Runs {
    // Guards the lists below: extractors may append from a thread other than the one the test body
    // runs on.
    std::mutex m;
    std::vector<std::string> urls;
    // Filled in step with urls and chains, so the same index in all three lists describes the same
    // run.
    std::vector<std::thread::id> threads;
    std::vector<std::string> chains;
    // When set, a run still records itself and then throws.
    bool fail = false;
};
// Global because ProviderImpl builds the extractor itself and a test never gets hold of that
// object. The provider tests share it, so each begins with ClearRuns.
Runs g_runs;

class recording_extractor {
public:
    // Callback and context are kept as references and must outlive the extractor; the URL is its
    // own copy.
    recording_extractor(task::Callback& callback, ctx::MutableImplMT& context, util::Url url)
        : m_callback(callback), m_context(context), m_url(std::move(url)) {}
    void Run() {
        std::lock_guard lock(g_runs.m);
        g_runs.urls.push_back(m_url.ToString());
        g_runs.threads.push_back(std::this_thread::get_id());
        // A missing chain is recorded as an empty text, which then fails the comparison in the
        // test instead of breaking the run.
        g_runs.chains.push_back(ctx::GetProperty(m_context, "extractors_chain").value_or(""));
        // Compares addresses: the callback handed in must be the very one its scheduler gives out.
        // Any other leaves a mark on the chain entry, so the chain comparison in the test fails.
        if (&m_callback.GetScheduler().GetCallback() != &m_callback)
            g_runs.chains.back() += " (foreign callback)";
        // Thrown last, so a failing run is recorded too; the lock is released while the exception
        // unwinds.
        if (g_runs.fail) throw std::runtime_error("extractor failed");
    }

private:
    task::Callback& m_callback;
    ctx::MutableImplMT& m_context;
    util::Url m_url;
};

using RecordingPageProvider =
    task::extractor::ProviderImpl<task::extractor::PageProvider, recording_extractor>;
using RecordingFeedProvider =
    task::extractor::ProviderImpl<task::extractor::FeedProvider, recording_extractor>;

// Takes URLs of the host "site.test"; strictly only those under "/watch",
// which it rewrites to https.
class TestPageFactory : public task::extractor::FactoryImpl<PageFactory, RecordingPageProvider> {
public:
    using FactoryImpl::FactoryImpl;
    std::shared_ptr<task::extractor::PageProvider> Create(util::Url url, bool totallySure) override {
        // Comes before any refusal, so that URLs which are not taken leave their "testing for
        // page" line as well.
        TestPage(totallySure);
        if (url.host() != "site.test") return nullptr;
        // The emptiness check has to come first: a URL without a path has no element 0 to look at.
        const bool watch = !url.path().empty() && url.path()[0] == "watch";
        if (totallySure && !watch) return nullptr;
        // The rewrite must precede MakeProvider, since the provider and the "canonical" trace line
        // are expected to show the https form.
        if (watch) url.SetScheme("https");
        return MakeProvider(url);
    }
};

class TestFeedFactory : public task::extractor::FactoryImpl<FeedFactory, RecordingFeedProvider> {
public:
    using FactoryImpl::FactoryImpl;
    // Only the scheme decides here, whatever the host; feeds have no "totally sure" flag to narrow
    // the choice.
    std::shared_ptr<task::extractor::FeedProvider> Create(util::Url url) override {
        TestFeed();
        if (url.scheme() != "playlist") return nullptr;
        return MakeProvider(url);
    }
};

// Keeps only the trace records, in the order logged, so exact comparisons are not upset by
// messages of other severities.
std::vector<std::string> TraceLines(video_test::LogRecorder& log) {
    std::vector<std::string> lines;
    for (const auto& record : log.records())
        if (record.severity == util::log::Severity::trace) lines.push_back(record.message);
    return lines;
}

// Resets the failure switch along with the lists; otherwise a test that set it would make the
// extractors of later tests throw.
void ClearRuns() {
    std::lock_guard lock(g_runs.m);
    g_runs.urls.clear();
    g_runs.threads.clear();
    g_runs.chains.clear();
    g_runs.fail = false;
}

} // namespace

TEST(Factories, TraceTheirTestsAndMakeProvidersOfTheCanonicalUrl) {
    service_impl_single_t<TestPageFactory> page("Test Page");
    service_impl_single_t<TestFeedFactory> feed("Test Feed");
    struct Case {
        const char* url;
        bool sure;
        const char* canonical; // nullptr: not taken
    } cases[] = {
        {"http://site.test/watch?v=1", true, "https://site.test/watch?v=1"},
        {"http://site.test/about", true, nullptr},
        {"http://site.test/about", false, "http://site.test/about"},
        {"http://other.test/watch?v=1", false, nullptr},
    };
    for (const auto& c : cases) {
        // A fresh recorder for each case keeps the expected lines down to one for a refusal and
        // two for a taken URL.
        video_test::LogRecorder log;
        auto provider = page.Create(UrlOf(c.url), c.sure);
        std::vector<std::string> expected{std::string("testing for page (totally sure: ") +
                                          (c.sure ? "true" : "false") + "): Test Page"};
        if (c.canonical) expected.push_back(std::string("test succeeded, canonical: ") + c.canonical);
        EXPECT_EQ(TraceLines(log), expected) << c.url;
        // Checks both directions, taken and refused, and stops the test on a mismatch before
        // c.canonical or provider could be used while null.
        ASSERT_EQ(provider != nullptr, c.canonical != nullptr) << c.url;
        if (!provider) continue;
        EXPECT_EQ(provider->GetUrl().ToString(), c.canonical);
        EXPECT_EQ(provider->GetCanonicalUrl().ToString(), c.canonical);
        EXPECT_EQ(provider->GetStartTime(), 0.0);
        // The start time is kept apart from the canonical URL, which must read the same after it
        // was set.
        provider->SetStartTime(12.5);
        EXPECT_EQ(provider->GetStartTime(), 12.5);
        EXPECT_EQ(provider->GetCanonicalUrl().ToString(), c.canonical);
    }
    video_test::LogRecorder log;
    // Both feed calls share one recorder: the refused URL adds one line and the taken one two,
    // three in all.
    EXPECT_EQ(feed.Create(UrlOf("https://site.test/list")), nullptr);
    auto list = feed.Create(UrlOf("playlist://site.test/?list=7"));
    ASSERT_NE(list, nullptr);
    // The lone slash in front of the query disappears in the text form.
    EXPECT_EQ(list->GetUrl().ToString(), "playlist://site.test?list=7");
    EXPECT_EQ(TraceLines(log),
              (std::vector<std::string>{"testing for feed: Test Feed", "testing for feed: Test Feed",
                                        "test succeeded, canonical: playlist://site.test?list=7"}));
    EXPECT_EQ(page.GetName(), "Test Page");
}

TEST(Providers, StartPostsTheExtractionAndRunRunsItHere) {
    ClearRuns();
    video_test::Task t;
    RecordingPageProvider page(UrlOf("https://site.test/watch?v=1"), "P");
    RecordingFeedProvider feed(UrlOf("playlist://site.test?list=2"), "F");
    std::thread::id jobThread;
    // The job captures the test's locals by reference. WaitEnded below keeps them alive until the
    // task is over and makes jobThread ready to be read.
    t.scheduler->Post([&] {
        jobThread = std::this_thread::get_id();
        // Run extracts before it returns, on this very thread; Start only posts, so the feed's
        // entry comes second.
        page.Run(t.scheduler->GetCallback());
        feed.Start(t.scheduler->GetCallback());
    });
    ASSERT_TRUE(t.events->WaitEnded());
    std::lock_guard lock(g_runs.m);
    EXPECT_EQ(g_runs.urls,
              (std::vector<std::string>{"https://site.test/watch?v=1", "playlist://site.test?list=2"}));
    // The chain lives in the task's context and grows with each provider entered, so the second
    // run sees both names.
    EXPECT_EQ(g_runs.chains, (std::vector<std::string>{"P", "P,F"}));
    ASSERT_EQ(g_runs.threads.size(), 2u);
    // Only the first thread is checked: the posted extraction may run on any thread the scheduler
    // picks.
    EXPECT_EQ(g_runs.threads[0], jobThread);
}

TEST(Providers, RunPassesTheExtractorsExceptionOn) {
    ClearRuns();
    g_runs.fail = true;
    video_test::Task t;
    RecordingPageProvider page(UrlOf("https://site.test/watch?v=1"), "P");
    std::string error;
    t.scheduler->Post([&] {
        // Caught inside the job, which shows that the exception reaches the direct caller of Run.
        try {
            page.Run(t.scheduler->GetCallback());
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
    });
    ASSERT_TRUE(t.events->WaitEnded());
    EXPECT_EQ(error, "extractor failed");
    ClearRuns();
}

TEST(Providers, TheChainStopsASecondEntryBeforeAnythingIsPosted) {
    ClearRuns();
    video_test::Task t;
    RecordingPageProvider a(UrlOf("https://site.test/watch?v=a"), "A");
    RecordingFeedProvider b(UrlOf("playlist://site.test?list=b"), "B");
    // Same name as the first provider but another URL: the recursion check goes by name.
    RecordingPageProvider again(UrlOf("https://site.test/watch?v=c"), "A");
    std::vector<std::string> chains;
    std::string error;
    t.scheduler->Post([&] {
        auto& callback = t.scheduler->GetCallback();
        a.Start(callback);
        // Read right after Start returns, which shows that the name is entered by Start itself and
        // not later by the posted extraction.
        chains.push_back(ctx::GetProperty(*t.context, "extractors_chain").value_or(""));
        b.Start(callback);
        chains.push_back(ctx::GetProperty(*t.context, "extractors_chain").value_or(""));
        try {
            again.Start(callback);
        } catch (const std::logic_error& e) {
            error = e.what();
        }
    });
    ASSERT_TRUE(t.events->WaitEnded());
    EXPECT_EQ(chains, (std::vector<std::string>{"A", "A,B"}));
    EXPECT_EQ(error, "recursion detected: A was already used: A,B");
    // The refused entry leaves the chain as it was, without a second "A".
    EXPECT_EQ(ctx::GetProperty(*t.context, "extractors_chain"), std::string("A,B"));
    // Only the two entered providers ran: the refused one posted nothing.
    std::lock_guard lock(g_runs.m);
    EXPECT_EQ(g_runs.urls,
              (std::vector<std::string>{"https://site.test/watch?v=a", "playlist://site.test?list=b"}));
}

// ---- packaged tasks ----

TEST(LaunchedTasks, WaitAllAndTheFuturesValues) {
    // An empty list is valid and returns at once.
    std::vector<std::future<bool>> none;
    EXPECT_NO_THROW(task::extractor::WaitAll(none));

    std::vector<std::future<bool>> futures;
    futures.push_back(task::extractor::LaunchTask([] { return true; }));
    futures.push_back(
        task::extractor::LaunchTask([]() -> bool { throw std::runtime_error("sub-request failed"); }));
    futures.push_back(task::extractor::LaunchTask([] { return false; }));
    // Must not throw although the second task failed: the exception stays in its future until get
    // is called.
    task::extractor::WaitAll(futures);
    for (auto& future : futures)
        EXPECT_EQ(future.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(futures[0].get());
    try {
        futures[1].get();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "sub-request failed");
    }
    EXPECT_FALSE(futures[2].get());

    std::vector<std::future<bool>> withEmpty;
    withEmpty.push_back(task::extractor::LaunchTask([] { return true; }));
    // A default-built future has no shared state, and waiting on it is reported as no_state.
    withEmpty.emplace_back();
    try {
        task::extractor::WaitAll(withEmpty);
        ADD_FAILURE() << "no exception";
    } catch (const std::future_error& e) {
        EXPECT_EQ(e.code(), std::make_error_code(std::future_errc::no_state));
    }
    // The valid future must have been waited for even though the call ended in an exception.
    EXPECT_EQ(withEmpty[0].wait_for(0s), std::future_status::ready);
}

namespace {

// An extractor's stack frame: two sub-requests write into it while a third
// launch fails; the guard keeps the frame until both have ended.
void ExtractWithFailingLaunch(std::atomic<int>& ended) {
    // Declared before tasks and therefore destroyed after it: the guard's destructor waits while
    // the array the tasks write to still exists. Swapping the two lines would break that.
    std::array<int, 64> results{};
    task::extractor::LaunchedTasks tasks;
    for (int i = 0; i < 2; ++i) {
        tasks.Launch([&results, &ended, i] {
            // Long enough that both tasks are still running when the throw below starts unwinding;
            // without a waiting guard the caller would see a count below 2.
            std::this_thread::sleep_for(300ms);
            results[std::size_t(i)] = i + 1;
            ++ended;
            return true;
        });
    }
    // Stands where the third launch would be and throws the error the standard library reports
    // when no thread can be started.
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
}

} // namespace

TEST(LaunchedTasks, AFailedLaunchWaitsForTheRunningTasksBeforeUnwinding) {
    // Lives in the caller, so it can still be read after the frame of ExtractWithFailingLaunch is
    // gone.
    std::atomic<int> ended{0};
    EXPECT_THROW(ExtractWithFailingLaunch(ended), std::system_error);
    EXPECT_EQ(ended.load(), 2);
}

TEST(LaunchedTasks, TheGuardSkipsFuturesAlreadyRead) {
    task::extractor::LaunchedTasks tasks;
    tasks.Launch([] { return true; });
    tasks.Launch([] { return false; });
    tasks.WaitAll();
    // get leaves a future without state. The guard's destructor then meets two such futures and
    // has to pass over them, where the free WaitAll reports no_state; an exception leaving the
    // destructor would end the program.
    EXPECT_TRUE(tasks.Futures()[0].get());
    EXPECT_FALSE(tasks.Futures()[1].get());
}
