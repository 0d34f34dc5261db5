/*
 * Runs the site-analysis service against scripted page and feed factories, and then the scoped
 * task and the analysis cache that stand on top of it. A typical test sets the factories' takes
 * and run hooks, connects a Recorder, starts a task and waits for its finish before it reads any
 * lines. The hooks run on task threads, and the factories are shared by all the tests here, so the
 * fixture resets them each time. The cache tests supply their own clock, network state and
 * main-thread queue. Toward the end, a built module runs in a host process against a Python page
 * server, and start-up stages are run on the registered service.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "plugins/video/core/settings.h"
#include "plugins/video/core/log/tasks_log.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/sdk/sdk_layer.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/history.h"
#include "plugins/video/tasks/registration.h"
#include "plugins/video/tasks/scoped_task.h"
#include "plugins/video/tasks/site_analysis.h"
#include "plugins/video/tasks/tests/support/task_recorder.h"
#include "plugins/video/testing/scripted_factories.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/exceptions.h"

namespace {

using namespace std::chrono_literals;
using video_testing::ScriptedFeedFactory;
using video_testing::ScriptedPageFactory;

// Both factories are registered while the program's statics are set up, so the service finds them
// like real sites. They live until the process ends, and hooks set by one test stay until another
// replaces them.
service_factory_single_t<ScriptedPageFactory> g_page;
service_factory_single_t<ScriptedFeedFactory> g_feed;

ScriptedPageFactory& Page() {
    return g_page.get_static_instance();
}
ScriptedFeedFactory& Feed() {
    return g_feed.get_static_instance();
}

using Service = service_impl_single_t<sa::SiteAnalysisImpl>;

using video_test::Recorder;

// Matches a part of a line, so a test does not depend on what else the log puts around the text.
bool Contains(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// Polls for about ten seconds, 1000 rounds of 10 ms. It serves conditions that have no signal to
// wait on, such as the removal of a task after its finish was announced.
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One more look, so that a condition that came true during the last sleep still counts.
    return done();
}

// The direct jobs record what reaches them.
struct DirectRecorder {
    // Replaces the two direct jobs for the whole process: the first takes one web address, the
    // second a list of local paths. The lambdas keep a pointer to this object, so it must outlive
    // the tasks that may call them.
    DirectRecorder() {
        task::SetDirectJobs({[this](task::Callback&, const util::Url& url) {
                                 std::lock_guard lock(m);
                                 generic.push_back(url.ToString());
                             },
                             [this](task::Callback&, const std::vector<std::string>& paths) {
                                 std::lock_guard lock(m);
                                 local.push_back(paths);
                             }});
    }
    // Takes the lambdas out again before the vectors they write to disappear.
    ~DirectRecorder() { task::SetDirectJobs({}); }
    // The jobs run on task threads while the test thread reads the results, so both sides take
    // this lock.
    std::mutex m;
    std::vector<std::string> generic;
    std::vector<std::vector<std::string>> local;
};

sa::MediaPtr VideoMedium(const std::string& url, double duration = 60) {
    auto m = std::make_shared<sa::Media>();
    m->props.Set("url", url);
    ctx::SetDouble(m->props, "duration", duration);
    // The stream has to exist before its type can be set through index 0.
    m->streams.resize(1);
    ctx::SetMediaType(m->streams[0], 0);
    return m;
}

class SiteAnalysisTest : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        // The page factory takes host h with a first path segment "v". The size check comes first
        // because an address without a path has no element 0.
        Page().takes = [](const util::Url& u, bool) { return u.host() == "h" && u.path().size() && u.path()[0] == "v"; };
        // A hook left by an earlier test may hold references to that test's locals, so it must go
        // before a new task can call it.
        Page().run = nullptr;
        Page().runs = 0;
        // A playlist is taken from any host, a search from host "known" alone, and host "feeds"
        // with any scheme. Tests for missing providers use addresses outside these three.
        Feed().takes = [](const util::Url& u) {
            return u.scheme() == "playlist" || (u.scheme() == "search" && u.host() == "known") || u.host() == "feeds";
        };
        Feed().run = nullptr;
        Feed().runs = 0;
    }
    std::shared_ptr<ctx::MutableImplMT> Bag(std::map<std::string, std::string> values = {}) {
        auto bag = std::make_shared<ctx::MutableImplMT>();
        for (const auto& [k, v] : values) bag->Set(k, v);
        return bag;
    }
    Service service;
};

// ---- service ----

TEST_F(SiteAnalysisTest, TasksAreNumberedFromOne) {
    Recorder r(service);
    const int64_t first = service.StartAnalysis("https://h/v", nullptr, util::abort::never());
    const int64_t second = service.StartAnalysis("https://h/v", nullptr, util::abort::never());
    // The service is a member of the fixture and new for each test, so numbering starts at 1
    // whatever ran before.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_TRUE(r.WaitFinished(1));
    EXPECT_TRUE(r.WaitFinished(2));
}

// The threads of this process whose names begin with the prefix.
std::vector<std::string> ThreadsNamed(const std::string& prefix) {
    std::vector<std::string> names;
    // Linux lists each thread of the process as a folder here and keeps its name in the file comm.
    // A thread may end between the listing and the read; the read then fails and the thread is
    // skipped.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

// At quit, and as the service ends, the threads of the ended tasks end:
// neither their workers nor the threads that remove them run on into a
// module being unloaded or a process that is ending.
TEST_F(SiteAnalysisTest, NoThreadOfAnEndedTaskOutlivesTheQuit) {
    Page().run = [](task::Callback& cb, const util::Url&) { cb.OnMediaFound({VideoMedium("https://h/1")}); };
    // The first round ends the threads by an explicit call, the second leaves this to the
    // service's destructor.
    for (const bool quit : {true, false}) {
        {
            // Local to the inner block, so that the destructor has run by the time the threads are
            // counted after it.
            Service ending;
            Recorder r(ending);
            for (int i = 0; i < 4; ++i) ending.StartAnalysis("https://h/v", nullptr, util::abort::never());
            for (int64_t task = 1; task <= 4; ++task) ASSERT_TRUE(r.WaitFinished(task));
            if (quit) {
                // The count follows at once, without polling: the call may not return while a task
                // thread is still alive.
                ending.EndTaskThreads();
                EXPECT_EQ(ThreadsNamed("sa_"), std::vector<std::string>{}) << "at quit";
                EXPECT_EQ(ending.TaskCount(), 0u);
            }
        }
        // Here too there is no waiting, so a destructor that merely told its threads to stop would
        // fail.
        EXPECT_EQ(ThreadsNamed("sa_"), std::vector<std::string>{}) << "quit " << quit;
    }
}

TEST_F(SiteAnalysisTest, TaskFlags) {
    // An unknown id reads as false and is no error.
    EXPECT_FALSE(service.GetTaskFlag(999));
    std::promise<void> release;
    auto released = release.get_future().share();
    // The page job holds the task open while its flag is changed. The ten-second limit lets the
    // job end even if the release never comes.
    Page().run = [released](task::Callback&, const util::Url&) { released.wait_for(10s); };
    Recorder r(service);
    std::vector<std::pair<int64_t, bool>> changes;
    auto c = service.ConnectFlagChanged([&](int64_t t, bool v) { changes.emplace_back(t, v); });
    const int64_t id = service.StartAnalysis("https://h/v", nullptr, util::abort::never());
    service.SetTaskFlag(id, true);
    EXPECT_EQ(changes.size(), 1u); // delivered before the call returned
    service.SetTaskFlag(id, true);
    // Setting the value that is already there sends no second signal.
    EXPECT_EQ(changes, (std::vector<std::pair<int64_t, bool>>{{id, true}}));
    EXPECT_TRUE(service.GetTaskFlag(id));
    release.set_value();
    ASSERT_TRUE(r.WaitFinished(id));
    // The task is removed some time after its finish is announced, hence the polling. Its flag
    // goes with it, and the id reads as unknown again.
    EXPECT_TRUE(WaitFor([&] { return service.TaskCount() == 0; }));
    EXPECT_FALSE(service.GetTaskFlag(id));
}

TEST_F(SiteAnalysisTest, UrlQuestions) {
    // Time zero adds no fragment, while 30 seconds add "#t=30".
    EXPECT_EQ(service.PageUrlAtTime("https://h/v", 0), "https://h/v");
    EXPECT_EQ(service.PageUrlAtTime("https://h/v", 30), "https://h/v#t=30");
    EXPECT_TRUE(service.IsPageUrl("https://h/v"));
    EXPECT_FALSE(service.IsPageUrl("https://other/v"));
    std::string text = "not a url";
    // On failure the text passed in must stay exactly as it was, which the next check confirms.
    EXPECT_FALSE(service.CanonicalFeedUrl(text));
    EXPECT_EQ(text, "not a url");
    text = "playlist://feeds?id=1";
    EXPECT_TRUE(service.CanonicalFeedUrl(text));
}

TEST_F(SiteAnalysisTest, SubscriberOrderAndDisconnection) {
    std::vector<std::string> calls;
    // Declared ahead of the subscribers because b's lambda refers to it, although it is connected
    // after b.
    boost::signals2::connection third;
    auto a = service.ConnectFinished([&](int64_t, sa::WorkStage) { calls.push_back("a"); }, 0);
    auto b = service.ConnectFinished([&](int64_t, sa::WorkStage) {
        calls.push_back("b");
        third.disconnect();
    }, 0);
    third = service.ConnectFinished([&](int64_t, sa::WorkStage) { calls.push_back("c"); }, 0);
    // Connected last but called first, since its priority 1 goes ahead of the others' 0. Equal
    // priorities keep the order of connection.
    auto front = service.ConnectFinished([&](int64_t, sa::WorkStage) { calls.push_back("front"); }, 1);
    bool progressed = false;
    auto p = service.ConnectProgress([&](int64_t, const std::shared_ptr<sa::Progress>&) { progressed = true; });
    EXPECT_TRUE(p.connected());
    // The signal is sent by hand, with no task behind it. While it is being delivered b cuts off
    // the third subscriber, whose turn has not come yet, so "c" must be missing in this same
    // round.
    service.EmitFinished(1, sa::WorkStage::analysis);
    EXPECT_EQ(calls, (std::vector<std::string>{"front", "a", "b"}));
    Recorder r(service);
    const int64_t id = service.StartAnalysis("https://h/v", nullptr, util::abort::never());
    ASSERT_TRUE(r.WaitFinished(id));
    // A page that does nothing finishes without a progress signal.
    EXPECT_FALSE(progressed);
    for (auto* c : {&a, &b, &front}) c->disconnect();
}

TEST_F(SiteAnalysisTest, EarlySubscribersSeeEverythingLateOnesNothing) {
    Page().run = [](task::Callback& cb, const util::Url&) {
        auto& s = cb.GetScheduler();
        // The page job returns before its posted work runs, so the task may not count as finished
        // until the queue is empty. The second, empty job makes a finish sent after each job
        // visible.
        s.Post([&cb] { cb.OnMediaFound({VideoMedium("https://h/1")}); });
        s.Post([] {});
    };
    Recorder r(service);
    const int64_t id = service.StartAnalysis("https://h/v", nullptr, util::abort::never());
    ASSERT_TRUE(r.WaitFinished(id));
    // One start and one finish are expected, however many jobs the task ran.
    EXPECT_EQ(r.started, (std::vector<std::pair<int64_t, sa::WorkStage>>{{id, sa::WorkStage::analysis}}));
    EXPECT_EQ(r.finished, (std::vector<std::pair<int64_t, sa::WorkStage>>{{id, sa::WorkStage::analysis}}));
    // Connected after the end, this recorder must not be told of the past. The short sleep gives a
    // wrongly repeated signal time to arrive.
    Recorder late(service);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(late.finished.empty());
}

TEST_F(SiteAnalysisTest, DownloadWithAStartupErrorReportsIt) {
    Recorder r(service);
    // The request is left at its defaults; the start-up error from the bag is the one error
    // reported.
    const int64_t id = service.StartDownload({task::DownloadRequest{}}, Bag({{"startup_error", "no folder"}}),
                                             util::abort::never());
    ASSERT_TRUE(r.WaitFinished(id));
    EXPECT_EQ(r.Lines(id, sa::Notification::ERROR), (std::vector<std::string>{"Download, no folder"}));
    // A download that fails at the start still sends a start and a finish, both with the download
    // stage, so a waiting caller is released.
    EXPECT_EQ(r.started, (std::vector<std::pair<int64_t, sa::WorkStage>>{{id, sa::WorkStage::download}}));
    EXPECT_EQ(r.finished, (std::vector<std::pair<int64_t, sa::WorkStage>>{{id, sa::WorkStage::download}}));
}

TEST_F(SiteAnalysisTest, AThrowingSubscriberLosesTheLineForLaterOnes) {
    video_test::LogRecorder log;
    // Connected before the recorder and therefore called first. Its exception ends the delivery of
    // this line, so the recorder never gets it, while the scheduler logs the exception and goes on
    // to finish the task.
    auto thrower = service.ConnectResultLine([](int64_t, const sa::Notification& n) {
        if (n.text == "w1") throw std::runtime_error("subscriber failed");
    });
    Recorder r(service);
    Page().run = [](task::Callback& cb, const util::Url&) {
        cb.AddResultLine(sa::Notification::WARNING, "w1");
    };
    const int64_t id = service.StartAnalysis("https://h/v", nullptr, util::abort::never());
    ASSERT_TRUE(r.WaitFinished(id));
    EXPECT_TRUE(r.Lines(id, sa::Notification::WARNING).empty());
    EXPECT_TRUE(Contains(log.lines(), "task scheduler: unhandled exception: subscriber failed"));
    thrower.disconnect();
}

TEST_F(SiteAnalysisTest, ContextInitializersAndTheStageTenFiller) {
    settings::yt_api_key.set("KEY1");
    // An empty initializer must be accepted and must not keep the next one from running.
    service.AddContextInitializer({});
    service.AddContextInitializer(sa::FillAnalysisContext);
    std::string key, skip;
    Page().run = [&](task::Callback& cb, const util::Url&) {
        // The initializers have filled the context by the time the page job starts, so a page can
        // read its values straight away.
        cb.GetScheduler().Context()->Get("yk", key);
        cb.GetScheduler().Context()->Get("yt_skip_unplayable", skip);
    };
    Recorder r(service);
    ASSERT_TRUE(r.WaitFinished(service.StartAnalysis("https://h/v", nullptr, util::abort::never())));
    EXPECT_EQ(key, "KEY1");
    EXPECT_EQ(skip, "true");
    settings::yt_api_key.set("");
    ctx::MutableImpl bag;
    sa::FillAnalysisContext(bag);
    EXPECT_FALSE(bag.Has("yk"));
    // Settings belong to the whole process, so the key has to be put back for later tests.
    settings::yt_api_key.reset();
}

// ---- routing ----

struct RouteOutcome {
    std::vector<std::string> errors, canonical, feed, unsupported, log;
    std::vector<std::string> generic;
    std::vector<std::vector<std::string>> local;
};

// Runs one analysis and sorts its result lines by kind. All three recorders exist before the task
// starts, so nothing is missed, and the results are copied out because the recorders end with this
// function.
RouteOutcome Analyse(sa::SiteAnalysis& service, const std::string& url,
                     std::shared_ptr<const ctx::Context> bag = nullptr) {
    video_test::LogRecorder log;
    DirectRecorder direct;
    Recorder r(service);
    const int64_t id = service.StartAnalysis(url, bag, util::abort::never());
    // The address is cut for the message, as one caller passes more than a million characters.
    EXPECT_TRUE(r.WaitFinished(id)) << url.substr(0, 80);
    RouteOutcome o;
    o.errors = r.Lines(id, sa::Notification::ERROR);
    o.canonical = r.Lines(id, sa::Notification::CANONICAL);
    o.feed = r.Lines(id, sa::Notification::FEED_URL);
    o.unsupported = r.Lines(id, sa::Notification::UNSUPPORTED);
    o.log = log.lines();
    std::lock_guard lock(direct.m);
    o.generic = direct.generic;
    o.local = direct.local;
    return o;
}

TEST_F(SiteAnalysisTest, QuotesAroundTheUrl) {
    struct Case {
        const char* url;
        bool page;
    };
    // A matching pair of quotes or surrounding blanks are stripped before the address is read. In
    // the last case the quotes differ, so they stay and no page takes the address.
    const Case cases[] = {{"'https://h/v'", true}, {"\"https://h/v\"", true}, {"  https://h/v ", true},
                          {"'https://h/v\"", false}};
    for (const auto& c : cases) {
        const auto o = Analyse(service, c.url);
        EXPECT_EQ(o.canonical.size(), c.page ? 1u : 0u) << c.url;
    }
}

TEST_F(SiteAnalysisTest, RoutingErrors) {
    struct Case {
        const char* url;
        const char* error;
    };
    // Four ways to end without a page: text that is no address, a search host without a provider,
    // a feed whose hook produces nothing, and a scheme with a host that neither factory takes.
    const Case cases[] = {
        {"not a url", "Analysis, invalid URL"},
        {"search://nohost?query=x", "Search, no search provider for nohost"},
        {"https://feeds/list", "Analysis, no video found on TestFeed URL"},
        {"channel://nowhere", "Loading , unsupported site URL"},
    };
    for (const auto& c : cases) {
        const auto o = Analyse(service, c.url);
        EXPECT_EQ(o.errors, (std::vector<std::string>{c.error})) << c.url;
        // These addresses must not fall through to the direct media job, which would try them as
        // plain files.
        EXPECT_TRUE(o.generic.empty()) << c.url;
    }
    // The feed address is announced as a result line even though the feed gave no video.
    EXPECT_EQ(Analyse(service, "https://feeds/list").feed, (std::vector<std::string>{"https://feeds/list"}));
}

TEST_F(SiteAnalysisTest, DirectMediaAndLocalFiles) {
    // The page factory would take this address, but direct_media sends it to the generic job
    // first; the run count of 0 shows that the page was passed over.
    auto o = Analyse(service, "https://h/v", Bag({{"direct_media", "true"}}));
    EXPECT_EQ(o.generic, (std::vector<std::string>{"https://h/v"}));
    EXPECT_EQ(Page().runs, 0);
    // Two file addresses joined by || make one local job with two paths, not two jobs.
    o = Analyse(service, "file:///a||file:///b");
    ASSERT_EQ(o.local.size(), 1u) << ::testing::PrintToString(o.errors) << ::testing::PrintToString(o.unsupported);
    EXPECT_EQ(o.local[0], (std::vector<std::string>{"/a", "/b"}));
    // A web address that no factory takes is tried as direct media.
    o = Analyse(service, "https://unknown.example.com/x");
    EXPECT_EQ(o.generic.size(), 1u);
}

TEST_F(SiteAnalysisTest, OpeningAndRedirectingLines) {
    // Wider than the fixture's default, which would not take the redirect target /w.
    Page().takes = [](const util::Url& u, bool) { return u.host() == "h"; };
    Page().run = [](task::Callback& cb, const util::Url& url) {
        // Just /v redirects; if /w did so too, the chain would lead back to itself.
        if (url.path() == std::vector<std::string>{"v"}) cb.Redirect("https://h/w");
        cb.OnMediaFound({VideoMedium("https://h/w")});
    };
    const auto o = Analyse(service, "https://h/v");
    EXPECT_TRUE(Contains(o.log, "Opening given TestPage URL..."));
    EXPECT_TRUE(Contains(o.log, "Redirecting to TestPage..."));
    // Both the given address and the target of the redirect are announced, in the order they were
    // opened.
    EXPECT_EQ(o.canonical, (std::vector<std::string>{"https://h/v", "https://h/w"}));
    EXPECT_TRUE(o.errors.empty());
}

TEST_F(SiteAnalysisTest, RemoteRedirectToALocalFileIsRefused) {
    video_test::TestDir dir;
    // The file really exists, so the error must come from the refusal and not from a missing
    // target.
    std::ofstream(dir / "secret.txt") << "x";
    const std::string target = "file://" + (dir / "secret.txt");
    Page().run = [target](task::Callback& cb, const util::Url&) { cb.Redirect(target); };
    const auto o = Analyse(service, "https://h/v");
    EXPECT_TRUE(o.local.empty());
    ASSERT_FALSE(o.errors.empty());
    EXPECT_NE(o.errors[0].find("refused"), std::string::npos);
}

TEST_F(SiteAnalysisTest, PlaylistStageText) {
    std::string stage;
    // The text is taken on the task's thread and read after Analyse has waited for the finish, so
    // the local string needs no lock.
    Feed().run = [&](task::Callback& cb, const util::Url&) { stage = cb.StageText(); };
    const auto o = Analyse(service, "playlist://feeds?id=1");
    EXPECT_EQ(stage, "Loading playlist");
    EXPECT_TRUE(o.errors.empty());
}

TEST_F(SiteAnalysisTest, BadInputAlwaysEndsWithAResultLine) {
    // A path of 1048576 letters, an address with a zero byte inside, a scheme of 300 letters, a
    // search without a host, and 10000 bars, which are 5000 separators with nothing between them.
    // The length 13 keeps the zero byte and the x after it; without it the text would stop after
    // 11 characters.
    const std::string cases[] = {
        "https://h/" + std::string(1 << 20, 'a'),
        std::string("https://h/v\0x", 13),
        std::string(300, 's') + "://h/x",
        "search://",
        "file://" + std::string(10000, '|'),
    };
    for (const auto& url : cases) {
        const auto o = Analyse(service, url);
        // Which kind of line comes is left open. What matters is that the user is told something
        // and the task does not end in silence.
        EXPECT_FALSE(o.errors.empty() && o.canonical.empty() && o.unsupported.empty()) << url.substr(0, 40);
    }
}

// ---- scoped task ----

TEST_F(SiteAnalysisTest, ScopedTaskWithoutOptionsGetsOnlyTheEnd) {
    Page().run = [](task::Callback& cb, const util::Url&) { cb.OnMediaFound({VideoMedium("https://h/1")}); };
    auto scoped = sa::ScopedTask::Create();
    int finished = 0;
    int64_t started_id = 0;
    scoped->SetOnFinished([&](sa::WorkStage) { ++finished; });
    scoped->SetOnTaskStarted([&](int64_t id) { started_id = id; });
    // Another task at the same time is ignored.
    Recorder r(service);
    // This second task on the same service also sends finish signals, which the scoped task has to
    // tell from its own by the id.
    const int64_t other = service.StartAnalysis("https://h/v", nullptr, util::abort::never());
    // Run blocks until its own task has ended, so the counters can be read directly after it.
    scoped->Run("https://h/v", nullptr, util::abort::never(), &service);
    EXPECT_EQ(finished, 1);
    EXPECT_NE(started_id, 0);
    EXPECT_NE(started_id, other);
    // The id is cleared at the end, which makes the object free for another Run.
    EXPECT_EQ(scoped->TaskId(), 0);
    EXPECT_TRUE(r.WaitFinished(other));
}

TEST_F(SiteAnalysisTest, ScopedTaskOnABusyObjectReturnsAtOnce) {
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> running;
    Page().run = [&, released](task::Callback&, const util::Url&) {
        // A promise can be set once; if the second Run started a page job of its own, this line
        // would throw.
        running.set_value();
        released.wait_for(10s);
    };
    auto scoped = sa::ScopedTask::Create();
    std::thread first([&] { scoped->Run("https://h/v", nullptr, util::abort::never(), &service); });
    ASSERT_EQ(running.get_future().wait_for(10s), std::future_status::ready);
    // The page job can be running before the id has reached the scoped object, so the promise
    // alone does not prove that the object is busy.
    ASSERT_TRUE(WaitFor([&] { return scoped->TaskId() != 0; }));
    video_test::LogRecorder log;
    // Called from this thread while the first Run still waits on the other. It has to return
    // before the release below, which is given after the checks.
    scoped->Run("https://h/v", nullptr, util::abort::never(), &service);
    EXPECT_TRUE(Contains(log.lines(), "scoped task: analysis started"));
    EXPECT_TRUE(Contains(log.lines(), "scoped task: analysis ended"));
    release.set_value();
    first.join();
}

TEST_F(SiteAnalysisTest, AThrowingFinishedCallbackStillEndsRun) {
    auto scoped = sa::ScopedTask::Create();
    // The exception leaves the very signal that Run waits for, so Run must be woken even when the
    // callback fails.
    scoped->SetOnFinished([](sa::WorkStage) { throw std::runtime_error("finished subscriber failed"); });
    // Run goes on another thread so that the wait can have a limit and a Run that is never woken
    // is reported.
    auto done = std::async(std::launch::async, [&] { scoped->Run("https://h/v", nullptr, util::abort::never(), &service); });
    EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(WaitFor([&] { return service.TaskCount() == 0; }));
}

// A service that answers without running anything.
class ScriptedService : public sa::SiteAnalysisImpl {
public:
    // The id handed back by StartAnalysis; the case with 0 is a start that was refused.
    int64_t answer = 0;
    bool finishInside = false;
    int64_t StartAnalysis(const std::string&, std::shared_ptr<const ctx::Context>, util::abort::AbortPtr) override {
        // Sends the finish before the caller has seen the id, as a very quick task could. With
        // answer 42 the scoped task hears that 42 is finished while it does not yet know that 42
        // is its own.
        if (finishInside) EmitFinished(answer, sa::WorkStage::analysis);
        return answer;
    }
};

TEST_F(SiteAnalysisTest, ScopedTaskEdgeServices) {
    struct Case {
        const char* name;
        int64_t answer;
        bool finish_inside;
        int finished;
    };
    // After a refusal there is no finish to report, so the callback count stays 0. In the early
    // case the finish must be remembered and reported once.
    const Case cases[] = {{"refused", 0, false, 0}, {"finished before the id came back", 42, true, 1}};
    for (const auto& c : cases) {
        service_impl_single_t<ScriptedService> scripted;
        scripted.answer = c.answer;
        scripted.finishInside = c.finish_inside;
        auto scoped = sa::ScopedTask::Create();
        int finished = 0;
        scoped->SetOnFinished([&](sa::WorkStage) { ++finished; });
        auto done = std::async(std::launch::async, [&] { scoped->Run("https://h/v", nullptr, util::abort::never(), &scripted); });
        EXPECT_EQ(done.wait_for(10s), std::future_status::ready) << c.name;
        // The wait above may run out, so this one makes sure that the other thread has stopped
        // writing to finished before it is read.
        done.wait();
        EXPECT_EQ(finished, c.finished) << c.name;
    }
}

// ---- analysis cache ----

class CacheTest : public SiteAnalysisTest {
protected:
    // Gives the cache an environment made of the fixture's own members, so a test moves the clock,
    // drops the network or runs the main-thread queue by hand. The lambdas hold this fixture and
    // read the members anew at each call, so changes take effect at once.
    void SetUp() override {
        SiteAnalysisTest::SetUp();
        history::HistoryImpl::Environment env;
        env.now = [this] { return now.load(); };
        env.networkReady = [this] { return ready.load(); };
        env.postToMain = [this](std::function<void()> f) {
            // Functions meant for the main thread wait here until RunPosted; until then the
            // observer has not heard of the changes they carry.
            std::lock_guard lock(m);
            posted.push_back(std::move(f));
        };
        env.ensureMainThread = [] {};
        env.service = &service;
        env.subtitleFilter = [this] { return subtitleFilter.load(); };
        cache = std::make_unique<service_impl_single_t<history::HistoryImpl>>(env);
        cache->AddCallback(&observer);
        // Any path on host h is a page here, so tests can make entries such as /1 and /2. The
        // title is built from the path to show which entry was found.
        Page().takes = [](const util::Url& u, bool) { return u.host() == "h"; };
        Page().run = [](task::Callback& cb, const util::Url& url) {
            cb.SetProperty(sa::Property::title, "Title of " + url.PathString());
            cb.OnMediaFound({VideoMedium(url.ToString())});
        };
    }
    void TearDown() override {
        // Settings outlast the fixture; a small size or a zero expiration would change later
        // tests.
        settings::analysis_history_size.reset();
        settings::analysis_expiration.reset();
    }
    // Runs the waiting functions on the calling thread, outside the lock, because one of them may
    // post again and would then block on the same mutex. What it posts stays for the next call.
    void RunPosted() {
        std::vector<std::function<void()>> now_posted;
        {
            std::lock_guard lock(m);
            now_posted.swap(posted);
        }
        for (auto& f : now_posted) f();
    }
    // Analyses the address or takes the result from the cache, filling the item in place. A failed
    // analysis throws, which is what EstablishError turns into text.
    history::Item Establish(const std::string& url) {
        history::Item item;
        item.info = zu::ItemInfo(url);
        cache->Establish(item, false, tamberlyne_io::g_abort_dummy);
        return item;
    }
    std::string EstablishError(const std::string& url) {
        try {
            Establish(url);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    struct Observer : history::Callback {
        std::vector<std::string> calls;
        void OnAdded(const std::shared_ptr<const history::Item>& item) override {
            // The text of the address is kept with the call, so a test can check both the order
            // and the entries.
            calls.push_back("added " + item->info.GetKeyUrl());
        }
        void OnRemoved(int32_t n) override { calls.push_back("removed " + std::to_string(n)); }
    } observer;
    std::atomic<int64_t> now{1000};
    std::atomic<bool> ready{true};
    std::atomic<bool> subtitleFilter{false};
    std::mutex m;
    std::vector<std::function<void()>> posted;
    // Declared last and so destroyed first: the cache holds a pointer to the observer and lambdas
    // that use the clock, the mutex and the queue above.
    std::unique_ptr<service_impl_single_t<history::HistoryImpl>> cache;
};

TEST_F(CacheTest, SizeOneKeepsTheNewestEntry) {
    settings::analysis_history_size.set(1);
    Establish("https://h/1");
    Establish("https://h/2");
    RunPosted();
    // The new entry is announced before the old one is removed, so observers briefly count two
    // entries with a size of one.
    EXPECT_EQ(observer.calls, (std::vector<std::string>{"added https://h/1", "added https://h/2", "removed 1"}));
    EXPECT_EQ(cache->GetAll().size(), 1u);
    EXPECT_EQ(cache->GetAt(0).info.GetKeyUrl(), "https://h/2");
    // An index past the end throws instead of giving a default item.
    EXPECT_THROW(cache->GetAt(1), std::out_of_range);
}

TEST_F(CacheTest, LoweringTheSizeRemovesTheOldestAtOnce) {
    for (int i = 0; i < 10; ++i) Establish("https://h/" + std::to_string(i));
    RunPosted();
    observer.calls.clear();
    settings::analysis_history_size.set(3);
    // Applies the new size without waiting for another analysis.
    cache->ApplyHistorySize();
    RunPosted();
    // 10 entries cut down to 3 remove 7, reported as one call with the count. Entries 7, 8 and 9
    // remain, and index 0 is the oldest of them.
    EXPECT_EQ(observer.calls, (std::vector<std::string>{"removed 7"}));
    EXPECT_EQ(cache->GetAt(0).info.GetKeyUrl(), "https://h/7");
}

TEST_F(CacheTest, StoredSizeZeroActsAsOne) {
    settings::analysis_history_size.set(0);
    Establish("https://h/1");
    Establish("https://h/2");
    // With a size of zero the entry just made would be dropped at once; the cache keeps that one
    // instead.
    EXPECT_EQ(cache->GetAll().size(), 1u);
}

TEST_F(CacheTest, ExpirationZeroDropsInALaterSecond) {
    video_test::LogRecorder log;
    settings::analysis_expiration.set(0);
    Establish("https://h/1");
    // Clock and entry both stand at 1000, so the age is 0, which does not exceed an expiration of
    // 0.
    EXPECT_TRUE(cache->Find(zu::ItemInfo("https://h/1"), nullptr));
    // The age is now 1 and above the limit, so the next lookup drops the entry, tells the
    // observers and logs the count.
    now = 1001;
    EXPECT_FALSE(cache->Find(zu::ItemInfo("https://h/1"), nullptr));
    RunPosted();
    EXPECT_EQ(observer.calls.back(), "removed 1");
    EXPECT_TRUE(Contains(log.lines(), "analysis cache: expired 1 analysis result"));
}

TEST_F(CacheTest, WipeOfAnEmptyCacheStillTellsObservers) {
    // The observer is called during Wipe itself, with no need for RunPosted, and gets a count of
    // 0.
    cache->Wipe();
    EXPECT_EQ(observer.calls, (std::vector<std::string>{"removed 0"}));
}

TEST_F(CacheTest, FindAndFindMedium) {
    Establish("https://h/1");
    Establish("https://h/2");
    EXPECT_TRUE(cache->Find(zu::ItemInfo("https://h/2"), nullptr));
    EXPECT_FALSE(cache->Find(zu::ItemInfo("https://h/3"), nullptr));
    zu::ItemInfo info("zu+https://untouched.test/");
    std::string title = "untouched";
    // On a miss the two output arguments must keep what the caller put in them.
    EXPECT_EQ(cache->FindMedium("https://h/9", info, title), nullptr);
    EXPECT_EQ(info.GetKeyUrl(), "https://untouched.test");
    EXPECT_EQ(title, "untouched");
    // The lookup goes by the address of a medium, not of the page; in this fixture the two are
    // equal. A hit fills in the item and the title of the entry that holds the medium.
    auto medium = cache->FindMedium("https://h/2", info, title);
    ASSERT_NE(medium, nullptr);
    EXPECT_EQ(info.GetKeyUrl(), "https://h/2");
    EXPECT_EQ(title, "Title of /2");
}

TEST_F(CacheTest, EstablishOutcomes) {
    Page().run = [](task::Callback& cb, const util::Url& url) {
        const std::string what = url.PathString();
        if (what == "/errors") {
            // The same warning twice appears once in the message: w1, w1 and boom become "w1 |
            // boom".
            cb.AddResultLine(sa::Notification::WARNING, "w1");
            cb.AddResultLine(sa::Notification::WARNING, "w1");
            cb.AddResultLine(sa::Notification::ERROR, "boom");
        } else if (what == "/feed") {
            cb.AddResultLine(sa::Notification::FEED_URL, "playlist://feeds?id=2");
            cb.GetScheduler().Context()->Set("is_feed_url", "true");
        } else if (what == "/unsupported") {
            cb.AddResultLine(sa::Notification::UNSUPPORTED, url.ToString());
            cb.GetScheduler().Context()->Set("no_media", "true");
        } else if (what == "/empty") {
            cb.EnterExtractorsChain("TestPage");
            cb.GetScheduler().Context()->Set("no_media", "true");
        }
    };
    const std::string name = GetComponentName();
    EXPECT_EQ(EstablishError("https://h/errors"), name + ": w1 | boom");
    // A failure is cached too: the second call gives the same text without another run of the
    // page.
    EXPECT_EQ(EstablishError("https://h/errors"), name + ": w1 | boom");
    EXPECT_EQ(Page().runs, 1);

    try {
        Establish("https://h/feed");
        ADD_FAILURE() << "no feed redirect";
    } catch (const deridod_sdk::ExceptionFeedRedirect& e) {
        EXPECT_STREQ(e.what(), "Unsupported format or corrupted file");
        EXPECT_EQ(e.address(), "playlist://feeds?id=2");
    }
    // A feed is no result worth keeping, and neither is an unsupported page below; both are looked
    // up without starting an analysis.
    EXPECT_FALSE(cache->Find(zu::ItemInfo("https://h/feed"), nullptr));
    EXPECT_EQ(EstablishError("https://h/unsupported"), "Unsupported file format");
    EXPECT_FALSE(cache->Find(zu::ItemInfo("https://h/unsupported"), nullptr));

    const std::string empty = EstablishError("https://h/empty");
    EXPECT_EQ(empty, name + ": no media found on the page");
    EXPECT_EQ(EstablishError("https://h/empty"), empty);
    // One run each for errors, feed, unsupported and empty makes 4. The second call for /empty
    // came from the cache, so finding no media is remembered as well.
    EXPECT_EQ(Page().runs, 4);

    // Without a network the address is turned down with this text, although the page factory would
    // take it.
    ready = false;
    EXPECT_EQ(EstablishError("https://h/other"), "network is not yet initialized");
}

// A loopback page server that counts its requests.
class CountingServer {
public:
    CountingServer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The address starts zeroed, so the port is 0 and the system picks a free one; getsockname
        // reads back which. The thread starts after listen, so a client can connect as soon as the
        // constructor returns.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 8);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                const int c = ::accept(m_fd, nullptr, nullptr);
                // A failing accept is the signal to stop, brought about by the destructor.
                if (c < 0) return;
                char buffer[4096];
                if (::read(c, buffer, sizeof buffer) > 0) {
                    ++requests;
                    // The length 11 is that of "Media title". Each connection carries one request
                    // and is closed after the reply, which tells Fetch where the body ends.
                    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 11\r\n\r\nMedia title";
                    (void)::write(c, reply.data(), reply.size());
                }
                ::close(c);
            }
        });
    }
    ~CountingServer() {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        // The shutdown above makes the waiting accept fail; without it this join would wait for
        // another client.
        m_thread.join();
    }
    int port = 0;
    // Counted on the server's thread and read by the test, hence atomic.
    std::atomic<int> requests{0};

private:
    int m_fd;
    std::thread m_thread;
};

// The body of a GET of url's path on 127.0.0.1.
std::string Fetch(int port, const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        throw std::runtime_error("connect failed");
    }
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    (void)::write(fd, request.data(), request.size());
    std::string reply;
    char buffer[4096];
    // Reads until the server closes the connection; the declared length is not used.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) reply.append(buffer, std::size_t(n));
    ::close(fd);
    const auto body = reply.find("\r\n\r\n");
    // The four characters of the blank line are skipped. A reply without one counts as having no
    // body.
    return body == std::string::npos ? "" : reply.substr(body + 4);
}

TEST_F(CacheTest, SubtitlesAreFetchedExactlyWhenTheGraphHasItsSubtitleFilter) {
    std::vector<std::string> seen;
    Page().run = [&seen](task::Callback& cb, const util::Url& url) {
        // Get leaves the text alone when the key is missing, so a forgotten key would show up as
        // "(unset)".
        std::string value = "(unset)";
        cb.GetScheduler().Context()->Get("no_subtitles", value);
        seen.push_back(value);
        cb.OnMediaFound({VideoMedium(url.ToString())});
    };
    subtitleFilter = true;
    Establish("https://h/with");
    subtitleFilter = false;
    // A different address, because the first one would be answered from the cache and the page
    // would not run again.
    Establish("https://h/without");
    // The context key says the opposite of the filter: a graph with the filter gives no_subtitles
    // "false", one without it "true".
    EXPECT_EQ(seen, (std::vector<std::string>{"false", "true"}));
}

TEST_F(CacheTest, AUrlAnalysedTwiceIsFetchedOnce) {
    CountingServer server;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/watch?id=1";
    Page().takes = [](const util::Url& u, bool) { return u.host() == "127.0.0.1"; };
    Page().run = [&server](task::Callback& cb, const util::Url& u) {
        // The title comes from the server, so a cached title can be told from a fresh fetch by the
        // request count alone.
        cb.SetProperty(sa::Property::title, Fetch(server.port, "/" + u.PathString() + "?" + u.query()));
        cb.OnMediaFound({VideoMedium(u.ToString())});
    };
    const auto first = Establish(url);
    const auto second = Establish(url);
    EXPECT_EQ(server.requests, 1);
    ASSERT_EQ(first.media.size(), 1u);
    ASSERT_EQ(second.media.size(), 1u);
    // The pointers themselves are equal: both items share the one medium object kept in the cache.
    EXPECT_EQ(first.media[0], second.media[0]);
    EXPECT_EQ(second.properties.at(sa::Property::title), "Media title");
    // The age has to exceed the expiration, so the clock goes one second past it.
    now += settings::analysis_expiration.get() + 1;
    Establish(url);
    EXPECT_EQ(server.requests, 2);
}

} // namespace

namespace {

// ---- end to end: the built module in a host process ----

constexpr const char* kPagePeer = R"(import http.server, os, sys
log = open(sys.argv[1], 'a', buffering=1)
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        log.write(self.path + '\n')
        body = b'Page title'
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
s = http.server.HTTPServer(('127.0.0.1', 0), H)
print(s.server_address[1], os.getpid(), flush=True)
s.serve_forever()
)";

// Starts the page server, then lets a separate host program load the module and analyse the same
// address three times. The printed lines are compared with the expected text as a whole, including
// the number of requests the server has logged so far.
TEST(AnalysisEndToEnd, TheBuiltModuleFetchesAPageOnceUntilItExpires) {
    video_test::TestDir dir;
    std::ofstream(dir / "peer.py") << kPagePeer;
    // The short expiration lets the entry run out within the host's own run, where no test clock
    // can be set.
    std::ofstream(dir / "settings.json") << "{\"analysis\": {\"expiration\": 1}}";
    std::filesystem::create_directories(dir / "profile");
    const std::string log = dir / "requests.log";
    // Creates the request log up front, so it can be read even before the first request.
    std::ofstream(log).close();
    FILE* peer = ::popen(("exec python3 " + (dir / "peer.py") + " " + log).c_str(), "r");
    ASSERT_NE(peer, nullptr);
    int port = 0, pid = 0;
    // Waits for the line that the peer prints once its socket is bound, so the port is ready for
    // use. The pid is needed to stop it, as the peer serves forever.
    ASSERT_EQ(std::fscanf(peer, "%d %d", &port, &pid), 2);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/watch?id=1";
    const std::string out = dir / "host.out";
    // The address stands in quotes because its question mark means something to the shell.
    const std::string command = std::string(VIDEO_ANALYSIS_HOST) + " " + DERIDOD_MODULE + " " + (dir / "profile") +
                                " " + (dir / "settings.json") + " '" + url + "' " + log + " > " + out + " 2>&1";
    const int rc = std::system(command.c_str());
    ::kill(pid, SIGTERM);
    ::pclose(peer);
    const std::string output = video_test::read_file(out);
    // Checked after the peer has been stopped, so a failing host does not leave it running.
    ASSERT_EQ(rc, 0) << output;
    const std::string line = "title=Page title media=1 url=" + url;
    // The two analyses that fetched the page are the task log's two tasks.
    const std::string task = "task title=Analysis, " + url + " warnings=0 errors=0\n";
    // The second analysis is answered from the cache and the count stays at 1; the third comes
    // after the expiration and raises it to 2. The cached one started no task, which leaves two
    // task lines for three results.
    EXPECT_EQ(output, line + " requests=1\n" + line + " requests=1\n" + line + " requests=2\n" + task + task);
}

} // namespace

namespace {

TEST(AnalysisStartup, StageTenRegistersTheContextFiller) {
    video_test::core();
    settings::yt_api_key.set("STAGEKEY");
    // This is the registered service, not one made by the test, because the start-up stages act on
    // that one.
    auto service = std_api_get<sa::SiteAnalysis>();
    std::string key;
    Page().takes = [](const util::Url& u, bool) { return u.host() == "h"; };
    Page().run = [&](task::Callback& cb, const util::Url&) { cb.GetScheduler().Context()->Get("yk", key); };
    // Stages 0 and 20 must not add the filler, so the first task sees no key although the setting
    // holds one. This half needs a process in which stage 10 has not run yet.
    for (uint32_t stage : {0u, 20u}) video_test::run_stage(stage);
    Recorder before(*service.get_ptr());
    ASSERT_TRUE(before.WaitFinished(service->StartAnalysis("https://h/v", nullptr, util::abort::never())));
    EXPECT_EQ(key, "");
    video_test::run_stage(10);
    // A new recorder for the second task; the same hook writes to the same string, now with the
    // filler in place.
    Recorder after(*service.get_ptr());
    ASSERT_TRUE(after.WaitFinished(service->StartAnalysis("https://h/v", nullptr, util::abort::never())));
    EXPECT_EQ(key, "STAGEKEY");
    settings::yt_api_key.reset();
}

// From stage 10 on, a task's lines up to verbose and its WARNING and ERROR
// counts reach the task log that problem reports draw on; a second stage 10
// does not count them twice.
TEST(AnalysisStartup, StageTenFeedsTheTaskLog) {
    video_test::core();
    auto service = std_api_get<sa::SiteAnalysis>();
    Page().takes = [](const util::Url& u, bool) { return u.host() == "h"; };
    Page().run = [](task::Callback& cb, const util::Url&) {
        cb.Log(util::log::Severity::verbose) << "page marker one";
        cb.AddResultLine(sa::Notification::WARNING, "odd page");
        cb.AddResultLine(sa::Notification::WARNING, "odder page");
        cb.Log(util::log::Severity::debug) << "page marker debug";
        cb.ReportError("page marker failed");
        cb.Log(util::log::Severity::verbose) << "page marker two";
    };
    // Run twice on purpose: if the second run subscribed again, the two warnings below would be
    // counted as 4.
    video_test::run_stage(10);
    video_test::run_stage(10);
    Recorder r(*service.get_ptr());
    const int64_t id = service->StartAnalysis("https://h/v", nullptr, util::abort::never());
    ASSERT_TRUE(r.WaitFinished(id));
    const auto entries = util::log::TheTasksLog().entries();
    // The log may hold tasks of other tests as well, so the entry is found by a text that this
    // page alone writes.
    auto entry = std::find_if(entries.begin(), entries.end(), [](const util::log::TaskEntry& e) {
        return e.text.find("page marker one") != std::string::npos;
    });
    ASSERT_NE(entry, entries.end());
    const std::string& text = entry->text;
    EXPECT_EQ(entry->warnings, 2);
    // Compared with what the recorder heard and not with a fixed number, since a task may add an
    // error line of its own to the one reported here.
    EXPECT_EQ(entry->errors, static_cast<int32_t>(r.Lines(id, sa::Notification::ERROR).size()));
    EXPECT_GE(entry->errors, 1);
    EXPECT_LT(text.find("page marker one"), text.find("page marker two")) << text;
    // Debug is finer than verbose and stays out of the entry, though the line was written between
    // two that are kept.
    EXPECT_EQ(text.find("page marker debug"), std::string::npos) << text;
    // The title is the first line of the text, without its line break.
    EXPECT_EQ(entry->title, text.substr(0, text.find('\n')));
}

} // namespace

// The probe and the extractors write a stream's kind as its number; such a
// medium counts as found like one whose kind is a word: it is logged and its
// length reported.
TEST_F(SiteAnalysisTest, AMediumWhoseStreamKindIsANumberIsFound) {
    Page().run = [](task::Callback& cb, const util::Url&) {
        auto m = std::make_shared<sa::Media>();
        m->props.Set("url", "https://h/a.m4a");
        m->props.Set("streams_count", "1");
        ctx::SetDouble(m->props, "duration", 42);
        m->streams.resize(1);
        // Written as plain text, bypassing ctx::SetMediaType, so that the reading side has to cope
        // with the number as it is.
        m->streams[0].Set("media_type", "1");
        cb.OnMediaFound({m});
    };
    video_test::LogRecorder log;
    Recorder r(service);
    const int64_t id = service.StartAnalysis("https://h/v", nullptr, util::abort::never());
    ASSERT_TRUE(r.WaitFinished(id));
    // The duration set as 42 comes back as the text "42" without decimals.
    EXPECT_EQ(r.Lines(id, sa::Notification::LENGTH), (std::vector<std::string>{"42"}));
    // The log numbers the media it lists, so the first one found starts with "1. ".
    EXPECT_TRUE(Contains(log.lines(), "1. https://h/a.m4a")) << ::testing::PrintToString(log.lines());
}
