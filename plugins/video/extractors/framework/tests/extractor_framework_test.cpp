// The extractor framework: the registered factories in their order, the
// search identifiers, the duration texts, the factories' trace lines, the
// providers' runs behind the extractors chain, the packaged tasks of an
// extractor's sub-requests, and the page routines: fetching through the
// one-page memory cache and the server-error validator against a python3
// server on loopback that records its requests, and the readers (regular
// expressions, embedded JSON, JSON and XML paths, meta tags, host
// matching). The program runs itself in a private network namespace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "foundation/kv/tests/support/http_peers.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/page.h"
#include "plugins/video/tasks/tests/support/task_recorder.h"
#include "plugins/video/testing/inet_test_support.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/tasks/extractors.h"
#include "plugins/video/extractors/framework/page_helpers.h"
#include "plugins/video/ytdl/registration.h"

namespace {

using namespace std::chrono_literals;
using task::extractor::FeedFactory;
using task::extractor::PageFactory;

// Exercises lookup, providers, launched tasks and page readers, largely as tables of cases run in
// a loop. Provider tests post a job to a task's scheduler, wait for the task's end and then read
// what the recording extractor left in g_runs; as that object is shared between tests, they clear
// it first. Page tests work the same way through TaskRun, against a loopback server that answers
// from a python literal and keeps its request list. Values offered to the analysis are caught by a
// callback put in place of the task's own.
util::Url UrlOf(const std::string& text) {
    util::Url url;
    url.Parse(text);
    return url;
}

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
    // Comparing whole vectors pins the order along with the names. Order matters because the
    // lookup stops at the first taker, so a moved factory could change who gets a URL.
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
    // The second site's factories take its addresses under their own name.
    std::string name;
    // The name tells which factory took the URL and GetUrl gives the canonical form: the short
    // host is replaced by the full one and the id moves under /video.
    auto page = task::extractor::FindPageProvider(UrlOf("https://s2-short.test/x7abc"), true, &name);
    ASSERT_TRUE(page);
    EXPECT_EQ(name, "S2");
    EXPECT_EQ(page->GetUrl().ToString(), "https://www.s2video.test/video/x7abc");
    // The page lookup left the same "S2" here, which would hide a feed lookup that does not write
    // the name.
    name.clear();
    auto feed = task::extractor::FindFeedProvider(UrlOf("https://www.s2video.test/someone"), true, &name);
    ASSERT_TRUE(feed);
    EXPECT_EQ(name, "S2");
    EXPECT_EQ(feed->GetUrl().ToString(), "https://www.s2video.test/user/someone");
}

TEST(Registration, SearchUrlsGoToTheFactoryOfTheirIdentifier) {
    video_test::core();
    // Asks the whole list instead of stopping at the first taker, so an identifier claimed by two
    // factories would show as two names.
    auto takers = [](const util::Url& url) {
        std::vector<std::string> names;
        service_enum_t<FeedFactory> factories;
        service_ptr_t<FeedFactory> factory;
        while (factories.next(factory)) {
            // Factories that do not implement SearchIdentifiers give null from the cast and are
            // passed over.
            auto* search = dynamic_cast<task::extractor::SearchIdentifiers*>(factory.get_ptr());
            if (search && search->IsSearchFor(url)) names.push_back(factory->GetName());
        }
        return names;
    };
    util::Url mixedCase;
    mixedCase.Parse("search://youtube-dl/?query=a");
    // Set directly, after parsing, to get capitals into the host. Its empty taker list below shows
    // that identifiers are compared case-sensitively.
    mixedCase.SetHost("Youtube-DL");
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
    video_test::core();
    video_test::LogRecorder log;
    // Neither URL finds a taker, so both lookups go through their whole list and each factory
    // asked leaves its test line, even where the loose page test is used.
    EXPECT_EQ(task::extractor::FindPageProvider(UrlOf("https://www.deridod.test/watch?v=abc"), false),
              nullptr);
    EXPECT_EQ(task::extractor::FindFeedProvider(UrlOf("search://nobody.test/?query=a"), true), nullptr);
    std::vector<std::string> tests;
    for (const auto& record : log.records())
        if (record.message.rfind("testing for ", 0) == 0) tests.push_back(record.message);
    // 3 page factories and 13 feed factories make 16 lines, pages at 0 to 2 and feeds at 3 to 15.
    // An assertion rather than an expectation, because the lines below index into the vector.
    ASSERT_EQ(tests.size(), 16u);
    EXPECT_EQ(tests[0], "testing for page (totally sure: false): S2");
    EXPECT_EQ(tests[2], "testing for page (totally sure: false): Deridod");
    EXPECT_EQ(tests[3], "testing for feed: S2");
    EXPECT_EQ(tests[15], "testing for feed: Deridod: Search (WEB)");
}

TEST(Registration, DurationTexts) {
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
    // 1:02:03 is 3600 + 120 + 3 = 3723. In the last row the hours fit 64 bits but times 3600 they
    // give 9223372036854777600, just past the signed maximum, so the answer is absent and not a
    // wrapped number. "0:00" shows that zero seconds differs from no duration.
    for (const auto& c : cases)
        EXPECT_EQ(task::extractor::DurationToSeconds(c.text), c.seconds) << '"' << c.text << '"';
}

// ---- factories and providers ----

namespace {

// What the test extractor saw of its runs.
struct Runs {
    // Guards the members below, since extractions posted with Start can run on several workers at
    // once.
    std::mutex m;
    std::vector<std::string> urls;
    std::vector<std::thread::id> threads;
    std::vector<std::string> chains;
    // Makes Run throw, though only after the run has been recorded.
    bool fail = false;
};
// Global because the extractor is constructed from a callback, a context and a URL, which leaves
// no slot for passing a recorder in.
Runs g_runs;

// Offers what the provider template uses of an extractor, the three-argument constructor and Run,
// and notes the run instead of fetching anything.
class recording_extractor {
public:
    recording_extractor(task::Callback& callback, ctx::MutableImplMT& context, util::Url url)
        : m_callback(callback), m_context(context), m_url(std::move(url)) {}
    void Run() {
        std::lock_guard lock(g_runs.m);
        g_runs.urls.push_back(m_url.ToString());
        g_runs.threads.push_back(std::this_thread::get_id());
        g_runs.chains.push_back(ctx::GetProperty(m_context, "extractors_chain").value_or(""));
        // Compares addresses: the scheduler has to lead back to the very callback the extractor
        // was given. Any other object marks the chain text, and the chain comparison in the test
        // then fails.
        if (&m_callback.GetScheduler().GetCallback() != &m_callback)
            g_runs.chains.back() += " (foreign callback)";
        // Thrown with the lock held; the guard releases it while unwinding, so a test can lock the
        // mutex afterwards.
        if (g_runs.fail) throw std::runtime_error("extractor failed");
    }

private:
    // Callback and context are held by reference and belong to the task, which therefore has to
    // outlive the run.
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
        // Comes before the host check, so that a refused URL leaves its trace line too.
        TestPage(totallySure);
        if (url.host() != "site.test") return nullptr;
        // The empty check has to stand first, as a URL without a path has no element 0.
        const bool watch = !url.path().empty() && url.path()[0] == "watch";
        if (totallySure && !watch) return nullptr;
        // Changed before the provider is made, so the https form is the one that is logged as
        // canonical and kept.
        if (watch) url.SetScheme("https");
        return MakeProvider(url);
    }
};

class TestFeedFactory : public task::extractor::FactoryImpl<FeedFactory, RecordingFeedProvider> {
public:
    using FactoryImpl::FactoryImpl;
    std::shared_ptr<task::extractor::FeedProvider> Create(util::Url url) override {
        TestFeed();
        if (url.scheme() != "playlist") return nullptr;
        return MakeProvider(url);
    }
};

std::vector<std::string> TraceLines(video_test::LogRecorder& log) {
    std::vector<std::string> lines;
    // Filtering by severity keeps lines of other levels out, so a test can compare the complete
    // sequence.
    for (const auto& record : log.records())
        if (record.severity == util::log::Severity::trace) lines.push_back(record.message);
    return lines;
}

void ClearRuns() {
    std::lock_guard lock(g_runs.m);
    g_runs.urls.clear();
    g_runs.threads.clear();
    g_runs.chains.clear();
    // A flag left at true would make the extractors of later tests throw.
    g_runs.fail = false;
}

} // namespace

TEST(Factories, TraceTheirTestsAndMakeProvidersOfTheCanonicalUrl) {
    // Local objects rather than registered services, so the enumeration tests still meet the real
    // factories alone.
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
        // A new recorder for each case, otherwise the lines of earlier cases would enter the
        // comparison.
        video_test::LogRecorder log;
        auto provider = page.Create(UrlOf(c.url), c.sure);
        std::vector<std::string> expected{std::string("testing for page (totally sure: ") +
                                          (c.sure ? "true" : "false") + "): Test Page"};
        // The success line is expected only with a provider, and it carries the rewritten URL, not
        // the one passed in.
        if (c.canonical) expected.push_back(std::string("test succeeded, canonical: ") + c.canonical);
        EXPECT_EQ(TraceLines(log), expected) << c.url;
        ASSERT_EQ(provider != nullptr, c.canonical != nullptr) << c.url;
        if (!provider) continue;
        EXPECT_EQ(provider->GetUrl().ToString(), c.canonical);
        EXPECT_EQ(provider->GetCanonicalUrl().ToString(), c.canonical);
        EXPECT_EQ(provider->GetStartTime(), 0.0);
        // The start time is kept apart from the address: after setting 12.5 the canonical URL has
        // to read as before.
        provider->SetStartTime(12.5);
        EXPECT_EQ(provider->GetStartTime(), 12.5);
        EXPECT_EQ(provider->GetCanonicalUrl().ToString(), c.canonical);
    }
    video_test::LogRecorder log;
    EXPECT_EQ(feed.Create(UrlOf("https://site.test/list")), nullptr);
    auto list = feed.Create(UrlOf("playlist://site.test/?list=7"));
    ASSERT_NE(list, nullptr);
    // A path that is just "/" disappears from the text form, so the input .../?list=7 reads back
    // as ...?list=7.
    EXPECT_EQ(list->GetUrl().ToString(), "playlist://site.test?list=7");
    // Two test lines but one success line, because the https URL was refused before a provider was
    // made.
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
    t.scheduler->Post([&] {
        jobThread = std::this_thread::get_id();
        // Run carries the extraction out before it returns, whereas Start only posts it. The page
        // is therefore recorded first, and the order checked below is certain.
        page.Run(t.scheduler->GetCallback());
        feed.Start(t.scheduler->GetCallback());
    });
    // The task's end also covers jobs posted from within a job, so the feed's extraction is over
    // by now.
    ASSERT_TRUE(t.events->WaitEnded());
    std::lock_guard lock(g_runs.m);
    EXPECT_EQ(g_runs.urls,
              (std::vector<std::string>{"https://site.test/watch?v=1", "playlist://site.test?list=2"}));
    // The chain grows by one name per entry, and the feed was started when P already stood in it.
    EXPECT_EQ(g_runs.chains, (std::vector<std::string>{"P", "P,F"}));
    ASSERT_EQ(g_runs.threads.size(), 2u);
    // Only the page's thread can be predicted; which worker picks up the posted feed extraction is
    // left open.
    EXPECT_EQ(g_runs.threads[0], jobThread);
}

TEST(Providers, RunPassesTheExtractorsExceptionOn) {
    ClearRuns();
    // Set after ClearRuns, which would reset it, and before the task exists, so no worker is
    // reading it yet.
    g_runs.fail = true;
    video_test::Task t;
    RecordingPageProvider page(UrlOf("https://site.test/watch?v=1"), "P");
    std::string error;
    t.scheduler->Post([&] {
        // Caught inside the job, where Run has to pass the exception on to its caller; the text is
        // carried out for the check after the task's end.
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
    // A different object with a different URL, but the same name as the first. The chain goes by
    // name, so this is enough to be refused.
    RecordingPageProvider again(UrlOf("https://site.test/watch?v=c"), "A");
    std::vector<std::string> chains;
    std::string error;
    t.scheduler->Post([&] {
        auto& callback = t.scheduler->GetCallback();
        // Start enters the name at once, not when the posted job runs, which is why the chain can
        // be read on the next line.
        a.Start(callback);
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
    // Read once more after the end: the refused entry has added nothing to the chain.
    EXPECT_EQ(ctx::GetProperty(*t.context, "extractors_chain"), std::string("A,B"));
    // Only the two entered providers ran: the refused one posted nothing.
    // Their two jobs run side by side on the scheduler's workers, in no
    // promised order.
    std::lock_guard lock(g_runs.m);
    EXPECT_THAT(g_runs.urls,
                ::testing::UnorderedElementsAre("https://site.test/watch?v=a", "playlist://site.test?list=b"));
}

// ---- packaged tasks ----

TEST(LaunchedTasks, WaitAllAndTheFuturesValues) {
    std::vector<std::future<bool>> none;
    // An empty list gives the loop no turns and is not an error.
    EXPECT_NO_THROW(task::extractor::WaitAll(none));

    std::vector<std::future<bool>> futures;
    futures.push_back(task::extractor::LaunchTask([] { return true; }));
    futures.push_back(
        task::extractor::LaunchTask([]() -> bool { throw std::runtime_error("sub-request failed"); }));
    futures.push_back(task::extractor::LaunchTask([] { return false; }));
    // Returns normally although one task threw, because the exception waits in its future until
    // get is called on it.
    task::extractor::WaitAll(futures);
    // A zero timeout asks without waiting, so "ready" here proves that WaitAll did the waiting.
    for (auto& future : futures)
        EXPECT_EQ(future.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(futures[0].get());
    try {
        // get rethrows the task's own exception on this thread, with type and text intact.
        futures[1].get();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "sub-request failed");
    }
    EXPECT_FALSE(futures[2].get());

    std::vector<std::future<bool>> withEmpty;
    withEmpty.push_back(task::extractor::LaunchTask([] { return true; }));
    // A default-constructed future has no shared state. It stands second so that WaitAll has
    // already waited for the first one when it throws, which the last check of the test confirms.
    withEmpty.emplace_back();
    try {
        task::extractor::WaitAll(withEmpty);
        ADD_FAILURE() << "no exception";
    } catch (const std::future_error& e) {
        EXPECT_EQ(e.code(), std::make_error_code(std::future_errc::no_state));
    }
    EXPECT_EQ(withEmpty[0].wait_for(0s), std::future_status::ready);
}

namespace {

// An extractor's stack frame: two sub-requests write into it while a third
// launch fails; the guard keeps the frame until both have ended.
void ExtractWithFailingLaunch(std::atomic<int>& ended) {
    std::array<int, 64> results{};
    // Declared after results because locals are destroyed in reverse order: this destructor waits
    // for the tasks while the array they write to still exists. Swapped, the tasks could write
    // into a dead array.
    task::extractor::LaunchedTasks tasks;
    for (int i = 0; i < 2; ++i) {
        // i is captured by value, since the loop changes it long before the task reads it. The two
        // references rely on the guard's wait.
        tasks.Launch([&results, &ended, i] {
            // Long enough for both tasks to be still asleep when the throw below unwinds the
            // frame.
            std::this_thread::sleep_for(300ms);
            results[std::size_t(i)] = i + 1;
            // Counted after the write, so a count of 2 means that both array elements were
            // written.
            ++ended;
            return true;
        });
    }
    // Takes the place of the third launch, with the error a std::thread raises when it cannot be
    // started.
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
}

} // namespace

TEST(LaunchedTasks, AFailedLaunchWaitsForTheRunningTasksBeforeUnwinding) {
    std::atomic<int> ended{0};
    EXPECT_THROW(ExtractWithFailingLaunch(ended), std::system_error);
    // Read right after the unwinding: without the wait in the guard's destructor the tasks would
    // normally still be sleeping and the count would be below 2.
    EXPECT_EQ(ended.load(), 2);
}

TEST(LaunchedTasks, TheGuardSkipsFuturesAlreadyRead) {
    task::extractor::LaunchedTasks tasks;
    tasks.Launch([] { return true; });
    tasks.Launch([] { return false; });
    tasks.WaitAll();
    // get leaves the future without a state, so at the end of the test the destructor meets two
    // invalid futures and has to pass over both.
    EXPECT_TRUE(tasks.Futures()[0].get());
    EXPECT_FALSE(tasks.Futures()[1].get());
}

// ---- page routines ----

namespace {

namespace extractor = task::extractor;
namespace json = util::json;

// A raw HTTP reply as a python literal.
std::string Raw(const std::string& status, const std::string& body) {
    // Python works out Content-Length, so the body is not counted here. The doubled backslashes
    // reach python as \r and \n escapes. The body is appended after the % formatting, so a percent
    // sign in it is harmless, but a single quote would end the literal.
    return "{'raw': b'HTTP/1.1 " + status + "\\r\\nContent-Type: text/html\\r\\nContent-Length: %d\\r\\n" +
           "Connection: close\\r\\n\\r\\n' % len(b'" + body + "') + b'" + body + "'}";
}

// One task and the extractor's view of it.
struct TaskRun {
    TaskRun() : page(t.scheduler->GetCallback(), UrlOf("http://127.0.0.1/")) {}
    // Runs job on a worker of the task and waits for the task's end.
    void Do(const std::function<void(task::Task&)>& job) {
        // Capturing job by reference holds because the next line waits for the task's end before
        // Do returns.
        t.scheduler->Post([&] { job(page); });
        ASSERT_TRUE(t.events->WaitEnded());
    }
    // Has to be declared before page: members are built in this order, and page's initializer
    // already asks t for its scheduler.
    video_test::Task t;
    task::Task page;
};

class PageRoutines : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        // Proxy settings in the environment could send the loopback requests elsewhere, so they
        // are removed before the manager starts.
        video_test::clear_proxy_environment();
        inet::StartManager();
    }
    void TearDown() override { inet::StopManager(); }
    video_test::TestDir dir;
};

std::vector<std::string> DebugLines(video_test::LogRecorder& log, const std::string& start) {
    std::vector<std::string> lines;
    // rfind from position 0 can match only at the very start, which makes it a prefix test. The
    // severity is not looked at.
    for (const auto& record : log.records())
        if (record.message.rfind(start, 0) == 0) lines.push_back(record.message);
    return lines;
}

} // namespace

TEST_F(PageRoutines, TheMemoryCacheKeepsTheLastPage) {
    kvtest::httpStub server(dir.path(), "{'/u': [" + Raw("200 OK", "page u") + "], '/v': [" +
                                            Raw("200 OK", "page v") + "]}");
    const std::string u = server.url("/u"), v = server.url("/v");
    video_test::LogRecorder log;
    std::vector<std::string> texts;
    TaskRun run;
    run.Do([&](task::Task& task) {
        // The first u is fetched, the second comes from the cache, v pushes u out, and the last u
        // has to be fetched again: three requests for four calls.
        for (const std::string& url : {u, u, v, u}) {
            extractor::PageRequest request(UrlOf(url));
            request.useMemCache = true;
            std::string text;
            EXPECT_TRUE(extractor::DownloadHtml(task, request, text)) << url;
            texts.push_back(text);
        }
        // Without the flag the cache is neither read nor written.
        std::string text;
        // u is the cached page at this point, so reading the cache would save this request. It
        // shows up as the fourth one at the server.
        EXPECT_TRUE(extractor::DownloadHtml(task, extractor::PageRequest(UrlOf(u)), text));
    });
    EXPECT_EQ(texts, (std::vector<std::string>{"page u", "page u", "page v", "page u"}));
    std::vector<std::string> paths;
    for (const auto& request : server.requests())
        paths.push_back(request.requestLine());
    EXPECT_EQ(paths, (std::vector<std::string>{"GET /u HTTP/1.1", "GET /v HTTP/1.1", "GET /u HTTP/1.1",
                                               "GET /u HTTP/1.1"}));
    // Exactly one hit, for the second u.
    EXPECT_EQ(DebugLines(log, "Found in memcache: "), std::vector<std::string>{"Found in memcache: " + u});
}

TEST_F(PageRoutines, ServerErrorsGoToTheValidatorFirst) {
    kvtest::httpStub server(dir.path(), "{'/gone': [" + Raw("404 Not Found", "none") + "], '/ok': [" +
                                            Raw("200 OK", "{\"a\": [1, 2]}") + "], '/xml': [" +
                                            Raw("200 OK", "<r><t>x</t></r>") + "]}");
    struct Case {
        const char* name;
        int validator; // -1: none; else its answer
        bool reported;
    } cases[] = {
        {"no validator", -1, true}, {"validator says handled", 1, false}, {"validator says no", 0, true}};
    for (const auto& c : cases) {
        TaskRun run;
        int statusSeen = 0;
        run.Do([&](task::Task& task) {
            extractor::PageRequest request(UrlOf(server.url("/gone")));
            if (c.validator >= 0)
                request.validator = [&](const data::provider::wrapper::Text& response) {
                    statusSeen = response.status;
                    return c.validator == 1;
                };
            // Preset so that a failed download can be seen to leave the caller's text alone.
            std::string text = "before";
            EXPECT_FALSE(extractor::DownloadHtml(task, request, text)) << c.name;
            EXPECT_EQ(text, "before") << c.name;
            json::Value value;
            EXPECT_FALSE(extractor::DownloadJson(task, request, value)) << c.name;
        });
        // Looked up as WARNING because required keeps its default of false.
        const auto warnings = run.t.events->LineTexts(sa::Notification::WARNING);
        const std::string line = "Analysis, page not found on the server (error 404)";
        // Each case makes a text and a JSON download of the same address, and each reports for
        // itself, hence the line twice. A validator that takes the reply leaves none.
        const std::vector<std::string> expected =
            c.reported ? std::vector<std::string>{line, line} : std::vector<std::string>{};
        EXPECT_EQ(warnings, expected) << c.name;
        // 0 is the starting value and stands for a validator that was not called.
        EXPECT_EQ(statusSeen, c.validator >= 0 ? 404 : 0) << c.name;
    }

    TaskRun run;
    run.Do([&](task::Task& task) {
        json::Value value;
        ASSERT_TRUE(extractor::DownloadJson(task, extractor::PageRequest(UrlOf(server.url("/ok"))), value));
        EXPECT_EQ(json::write(value), "{\"a\":[1,2]}");
        util::XmlNode tree;
        ASSERT_TRUE(extractor::DownloadXml(task, extractor::PageRequest(UrlOf(server.url("/xml"))), tree));
        // The path starts below the root element: t is named, its parent r is not.
        EXPECT_EQ(extractor::XmlText(tree, "t"), std::optional<std::string>("x"));
        // A 2xx reply that is not JSON is still fetched.
        value = json::Value(true);
        EXPECT_TRUE(extractor::DownloadJson(task, extractor::PageRequest(UrlOf(server.url("/xml"))), value));
        // value held true before the call, so the null must have been written by the download.
        EXPECT_TRUE(value.is_null());
    });
}

TEST_F(PageRoutines, AFailedTransferIsReportedAndFalse) {
    // Nothing listens on the port of a server that was stopped.
    std::string url;
    {
        kvtest::httpStub server(dir.path(), "{'*': [" + Raw("200 OK", "x") + "]}");
        // Kept beyond the block, at whose end the server object is destroyed and its port closes.
        url = server.url("/a");
    }
    TaskRun run;
    run.Do([&](task::Task& task) {
        std::string text;
        EXPECT_FALSE(extractor::DownloadHtml(task, extractor::PageRequest(UrlOf(url)), text));
    });
    // One line and not two: the failed run has been reported once, and Download returns without
    // adding a report of its own.
    EXPECT_EQ(run.t.events->LineTexts(sa::Notification::WARNING).size(), 1u);
}

// ---- readers ----

TEST(PageReaders, RegexSearch) {
    struct Case {
        const char* text;
        const char* pattern;
        bool icase;
        int group;
        std::optional<std::string> result;
    } cases[] = {
        {"id=42;", R"(id=(\d+))", false, 1, "42"}, {"id=42;", R"(id=(\d+))", false, 0, "id=42"},
        {"id=42;", R"(id=(\d+))", false, 3, ""},   {"id=42;", R"(ID=(\d+))", false, 1, {}},
        {"id=42;", R"(ID=(\d+))", true, 1, "42"},  {"ab", R"(a(x)?b)", false, 1, ""},
        {"ab", R"((unclosed)", false, 1, {}},      {"a first a second", R"(a (\w+))", false, 1, "first"},
    };
    // "" and absent are different answers. Group 3 of a one-group pattern and the optional x that
    // took no part give "", while the case mismatch and the unclosed parenthesis give absent.
    for (const auto& c : cases)
        EXPECT_EQ(extractor::RegexSearch(c.text, c.pattern, c.icase, c.group), c.result) << c.pattern;
}

TEST(PageReaders, EmbeddedJsonReadsOneValue) {
    const std::string page = R"(<script>var config = {"a": {"b": [1, "x"]}};var x=1</script>)";
    // Written in capitals to show the case-insensitive match. Group 1 is just the opening brace,
    // and the script text after the closing one is ignored.
    auto value = extractor::ExtractJson(page, R"(VAR CONFIG = (\{))");
    ASSERT_TRUE(value);
    EXPECT_EQ(json::write(*value), R"({"a":{"b":[1,"x"]}})");
    EXPECT_FALSE(extractor::ExtractJson(page, R"(var other = (\{))"));
    // The value breaks off before its end, which gives absent rather than half an object.
    EXPECT_FALSE(extractor::ExtractJson("var config = {\"a\": ", R"(var config = (\{))"));
    // This pattern matches the page, but without a group there is no position to start reading
    // from.
    EXPECT_FALSE(extractor::ExtractJson(page, R"(var config = \{)"));
}

TEST(PageReaders, JsonPathsAndTheirTypes) {
    // "big" is 2^64 - 1, beyond the signed range, and "wide" is 2^32 + 1, beyond 32 bits. "a"
    // begins with a number and an empty object that a search for k has to step over.
    const json::Value document = json::read(R"({
        "real": 1.5, "int": 42, "neg": -7, "big": 18446744073709551615, "wide": 4294967297,
        "yes": true, "obj": {"k": "v", "n": 3}, "empty": "", "text": "t",
        "a": [3, {}, {"k": "x"}, {"k": "y"}],
        "mixed": [{"k": "text"}, {"k": 5}]
    })");
    const auto& o = document.get_obj();
    struct Case {
        const char* path;
        std::optional<std::string> text;
    } cases[] = {
        {"real", "1.5"}, {"int", "42"},         {"neg", "-7"},        {"yes", "true"}, {"obj", {}},
        {"empty", {}},   {"text", "t"},         {"obj/k", "v"},       {"obj\\n", "3"}, {"missing", {}},
        {"a[]/k", "x"},  {"mixed[]/k", "text"}, {"obj/k/deeper", {}}, {"a[]", {}},     {"big", {}},
    };
    // a[]/k skips 3 and {} and takes "x" from the first object that has k. obj\n reaches the same
    // object as obj/n would, and a path that goes on below a string finds nothing.
    for (const auto& c : cases)
        EXPECT_EQ(extractor::JsonValueAsString(o, c.path), c.text) << c.path;

    // The first k is a text, so the typed search moves on to the second element. JsonValueAsString
    // asks for text first and gives "text" for the same path.
    EXPECT_EQ(extractor::JsonFindInt(o, "mixed[]/k"), std::optional<int64_t>(5));
    EXPECT_EQ(extractor::JsonFindInt(o, "real"), std::nullopt);
    // 4294967297 - 4294967296 = 1 is what remains in the low 32 bits.
    EXPECT_EQ(extractor::JsonFindInt32(o, "wide"), std::optional<int32_t>(1));
    // 42 is stored as an integer, and the real lookup does not convert it.
    EXPECT_EQ(extractor::JsonFindReal(o, "int"), std::nullopt);
    EXPECT_EQ(extractor::JsonFindReal(o, "real"), std::optional<double>(1.5));
    EXPECT_EQ(extractor::JsonFindBool(o, "int"), std::nullopt);
    std::string text;
    EXPECT_FALSE(extractor::JsonFindText(o, "int", text));
    EXPECT_TRUE(extractor::JsonFindText(o, "a[]/k", text));
    EXPECT_EQ(text, "x");
    const json::Value third = json::read(R"({"x": 0.1})");
    // 0.1 has no exact binary form, and 17 digits make the difference visible.
    EXPECT_EQ(extractor::JsonValueAsString(third.get_obj(), "x"),
              std::optional<std::string>("0.10000000000000001"));
}

TEST(PageReaders, DigitsAndHosts) {
    EXPECT_FALSE(extractor::IsDigits(""));
    EXPECT_TRUE(extractor::IsDigits("0123456789"));
    EXPECT_FALSE(extractor::IsDigits("12a"));
    // Stricter than a number parser, which would take a sign or a leading blank.
    EXPECT_FALSE(extractor::IsDigits("-1"));
    EXPECT_FALSE(extractor::IsDigits(" 1"));

    struct Case {
        const char* url;
        std::vector<std::string> domains;
        bool matches;
    } cases[] = {
        {"https://a.b.test/", {"b.test"}, true},
        {"https://b.test/", {"a.b.test"}, false},
        {"https://b.test/", {"b.test"}, true},
        {"https://ab.test/", {"b.test"}, false},
        {"https://x.a.b.test/", {"other.test", "b.test"}, true},
        {"https://x.a.b.test/", {}, false},
    };
    // ab.test ends in the letters of b.test without being below it, so a match has to be the whole
    // host or begin after a dot. An empty domain list matches nothing. The member and the static
    // form have to agree on every row.
    for (const auto& c : cases) {
        EXPECT_EQ(UrlOf(c.url).HostMatches(c.domains), c.matches) << c.url;
        EXPECT_EQ(util::Url::HostMatchesAny(UrlOf(c.url), c.domains), c.matches) << c.url;
    }
}

namespace {

// Records the values offered to the analysis and whether it took them.
class Offers : public task::Callback {
public:
    using Callback::Callback;
    bool SetProperty(sa::Property kind, const std::string& text) override {
        // The real callback still decides, so refusals such as a blank title behave as in a normal
        // run. What gets recorded is the text as offered.
        const bool taken = Callback::SetProperty(kind, text);
        // Locked after the base call, so the mutex is not held while the analysis handles the
        // value.
        std::lock_guard lock(m);
        (taken ? accepted : refused).emplace(kind, text);
        // Has to be passed on, because the candidate loop goes on to the next value while the
        // answer is false.
        return taken;
    }
    std::mutex m;
    // A multimap, so a property accepted twice would appear twice and break the comparison.
    std::multimap<sa::Property, std::string> accepted, refused;
};

// The values read offers, as the extractor offers them (before the
// analysis makes plain one-line text of them).
std::multimap<sa::Property, std::string> PropertiesOf(const std::function<void(task::Task&)>& read) {
    TaskRun run;
    Offers offers(*run.t.scheduler);
    // Swapped before the job starts; the page routines go through task.callback and so reach the
    // recorder.
    run.page.callback = &offers;
    run.Do(read);
    std::lock_guard lock(offers.m);
    return offers.accepted;
}

} // namespace

TEST(PageReaders, MetaTagsOfferTheFirstUsableCandidate) {
    struct Case {
        const char* page;
        std::vector<std::string> extra;
        std::multimap<sa::Property, std::string> properties;
    } cases[] = {
        {R"(<title>Page</title><META property="og:title" content="Og title">)",
         {},
         {{sa::Property::title, "Og title"}}},
        {"<title>  A  B </title>", {}, {{sa::Property::title, "A  B"}}},
        {R"(<title lang="en">T</title>)", {}, {{sa::Property::title, "T"}}},
        {R"(<meta name="title" content="   "><title>Second</title>)", {}, {{sa::Property::title, "Second"}}},
        {R"(<h1>Own</h1><title>T</title>)", {R"(<h1>([^<]+)</h1>)"}, {{sa::Property::title, "Own"}}},
        {R"(<meta property="og:description" content="About it">)",
         {},
         {{sa::Property::description, "About it"}}},
        {R"(<link rel="image_src" href="http://h/i.jpg?a=1&amp;b=2">)",
         {},
         {{sa::Property::thumbnail_url, "http://h/i.jpg?a=1&b=2"}}},
        {"<p>nothing</p>", {}, {}},
    };
    // All three parsers run on each page, so a property found where none is expected shows up as
    // an extra entry.
    for (const auto& c : cases) {
        const auto found = PropertiesOf([&](task::Task& task) {
            const std::string page = c.page;
            // Pattern order decides, not the place in the page: og:title beats the title element
            // standing before it, and the case's own h1 pattern beats both. A blank content
            // attribute matches but is refused, so "Second" follows.
            extractor::ParseOgTitle(task, page, c.extra);
            extractor::ParseOgDescription(task, page, {});
            extractor::ParseOgImage(task, page, {});
        });
        EXPECT_EQ(found, c.properties) << c.page;
    }
}

TEST(PageReaders, JsonAndXmlCandidates) {
    const json::Value document = json::read(R"({"a": "", "b": 12, "c": "later"})");
    util::XmlNode tree;
    ASSERT_TRUE(tree.LoadText("<r><empty/><t>from xml</t></r>"));
    // Each flag starts as the opposite of the expected answer, so a job that did not run would
    // fail the checks.
    bool jsonTaken = false, xmlTaken = false, noneTaken = true;
    const auto found = PropertiesOf([&](task::Task& task) {
        // "a" is empty and gives no value, "b" is offered as "12" and accepted, and so "c" is not
        // tried.
        jsonTaken = extractor::SetPropertyFromJson(task, sa::Property::view_count, document.get_obj(),
                                                   {"a", "b", "c"});
        // The empty element exists but has no text, which counts as missing, so the second path is
        // used.
        xmlTaken = extractor::SetPropertyFromXml(task, sa::Property::channel_title, tree, {"empty", "t"});
        noneTaken = extractor::SetPropertyFromXml(task, sa::Property::like_count, tree, {"missing"});
    });
    EXPECT_TRUE(jsonTaken);
    EXPECT_TRUE(xmlTaken);
    EXPECT_FALSE(noneTaken);
    EXPECT_EQ(found, (std::multimap<sa::Property, std::string>{{sa::Property::view_count, "12"},
                                                               {sa::Property::channel_title, "from xml"}}));
}
