/*
 * Checks the property bag, the message patterns, the scheduler and the callback through which jobs
 * report. A typical scheduler or callback test builds a Task, posts one outer job that posts or
 * does the rest, waits for the recorded end and then compares what the recorder holds. Results
 * written by jobs are read only after that wait. Tests that read the log also destroy the
 * scheduler first, so that its workers have finished before the lines are counted. A pool size of
 * one is set where a result depends on the order of the queue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/messages.h"
#include "plugins/video/tasks/scheduler.h"
#include "plugins/video/tasks/tests/support/task_recorder.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/service/exceptions.h"

namespace {

using namespace std::chrono_literals;

using video_test::Props;
using video_test::RecordingEvents;
using video_test::Task;

// The standard lets hardware_concurrency return 0 when the count is unknown; the lower bound turns
// that into 1, so the tests still expect at least one worker.
std::size_t Cap() {
    return std::max(1u, std::thread::hardware_concurrency());
}

// ---- property bag ----

TEST(PropertyBag, GetLeavesTheOutputForAnAbsentKey) {
    ctx::MutableImpl bag;
    bag.Set("empty", "");
    std::string out = "kept";
    EXPECT_FALSE(bag.Get("absent", out));
    EXPECT_EQ(out, "kept");
    // An empty value is still a present one: Get returns true and overwrites the output, unlike
    // for the absent key above.
    EXPECT_TRUE(bag.Get("empty", out));
    EXPECT_EQ(out, "");
}

// Pins how loosely booleans and how strictly integers are read. Of the values here only "0", "no"
// and "false" in lower case are false; other present text, even the empty string, is true. An
// integer must take up the whole text and fit 64 bits, with a sign allowed, so "+5" gives 5 while
// " 5", "1.0" and the twenty-digit number give no value. An absent key gives no value for either
// type.
TEST(PropertyBag, TypedReads) {
    struct Case {
        const char* value; // nullptr: absent
        std::optional<bool> boolean;
        std::optional<int64_t> integer;
    };
    const Case cases[] = {
        {"FALSE", true, std::nullopt}, {"0", false, 0},          {"", true, std::nullopt},
        {nullptr, std::nullopt, std::nullopt}, {"+5", true, 5},   {" 5", true, std::nullopt},
        {"1.0", true, std::nullopt},   {"99999999999999999999", true, std::nullopt},
        {"-12", true, -12},            {"no", false, std::nullopt}, {"false", false, std::nullopt},
    };
    for (const auto& c : cases) {
        ctx::MutableImpl bag;
        if (c.value) bag.Set("k", c.value);
        EXPECT_EQ(ctx::GetBool(bag, "k"), c.boolean) << (c.value ? c.value : "(absent)");
        EXPECT_EQ(ctx::GetInt64(bag, "k"), c.integer) << (c.value ? c.value : "(absent)");
    }
}

// Doubles are written with up to 17 significant digits, enough to read the same double back, which
// is why 0.1 becomes 0.10000000000000001. Trailing zeros are left out, so 25 stays "25".
TEST(PropertyBag, DoubleWrites) {
    const std::pair<double, const char*> cases[] = {
        {0.1, "0.10000000000000001"}, {25, "25"}, {std::nan(""), "nan"},
        {-std::numeric_limits<double>::infinity(), "-inf"}, {std::numeric_limits<double>::infinity(), "inf"}};
    for (const auto& [value, text] : cases) {
        ctx::MutableImpl bag;
        ctx::SetDouble(bag, "d", value);
        EXPECT_EQ(ctx::GetProperty(bag, "d"), std::string(text));
    }
}

// Both readers accept a name or a plain number but differ in case: "Video" is refused as a media
// kind, while "AUTOTR" is taken as an origin. Numbers must match exactly, so "01" and " 1" are
// refused.
TEST(PropertyBag, MediaKindsAndOrigins) {
    const std::pair<const char*, int> kinds[] = {{"Video", -1}, {"subtitle", 3}, {"video", 0}, {"1", 1},
                                                 {"-1", -1}, {"3", 3}, {"5", -1}, {"01", -1}, {" 1", -1}};
    for (const auto& [text, kind] : kinds) {
        ctx::MutableImpl stream;
        stream.Set("media_type", text);
        // The -1 stands for "no value", so the text "-1" expects the same result as an unknown
        // name.
        EXPECT_EQ(ctx::GetMediaTypeOpt(stream, "media_type").value_or(-1), kind) << text;
    }
    const std::pair<const char*, std::optional<sa::SubsOrigin>> origins[] = {
        {"AUTOTR", sa::SubsOrigin::autotr}, {"auto tr", std::nullopt}, {"autogen", sa::SubsOrigin::autogen},
        // The numbers the extractors write.
        {"0", sa::SubsOrigin::regular}, {"1", sa::SubsOrigin::autotr}, {"2", sa::SubsOrigin::autogen},
        {"3", std::nullopt}, {"01", std::nullopt}};
    for (const auto& [text, origin] : origins) {
        ctx::MutableImpl stream;
        stream.Set("origin", text);
        EXPECT_EQ(ctx::GetOrigin(stream), origin) << text;
    }
    ctx::MutableImpl stream;
    // Writing is stricter than reading: an unknown kind throws here, whereas the reader above just
    // returns no value for "5".
    EXPECT_THROW(ctx::SetMediaType(stream, 5), std::invalid_argument);
}

TEST(PropertyBag, ForEachInByteOrderOnce) {
    ctx::MutableImplMT bag;
    bag.Set("a", "1");
    bag.Set("B", "2");
    bag.Set("a", "3");
    std::vector<std::string> keys;
    bag.ForEach([&](const std::string& k, const std::string&) { keys.push_back(k); });
    // Upper case sorts before lower case in byte order, hence "B" before "a". The second Set of
    // "a" replaced its value, so the key is visited once.
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a"}));
}

TEST(PropertyBag, FirstVideoStream) {
    sa::Media audio_only;
    audio_only.streams.resize(2);
    ctx::SetMediaType(audio_only.streams[0], 1);
    ctx::SetMediaType(audio_only.streams[1], 1);
    EXPECT_EQ(sa::FirstVideoStream(audio_only), nullptr);
    ctx::SetMediaType(audio_only.streams[1], 0);
    // Compares addresses: the result points into the medium's own stream list, so resizing that
    // list would leave it dangling.
    EXPECT_EQ(sa::FirstVideoStream(audio_only), &audio_only.streams[1]);
}

// Positional and plain directives are both filled from text arguments, even %d, and a doubled
// percent sign becomes one. With too few arguments the pattern comes back unchanged rather than
// half filled, as the last case shows.
TEST(MessagePatterns, FillsDirectives) {
    EXPECT_EQ(sa::Fill("%1$s, %2$s", {"Analysis", "x"}), "Analysis, x");
    EXPECT_EQ(sa::Fill("Streams processing (%d found) ...", {"3"}), "Streams processing (3 found) ...");
    EXPECT_EQ(sa::Fill("100%% %s", {"a"}), "100% a");
    EXPECT_EQ(sa::Fill("%s and %s", {"a"}), "%s and %s");
}

// ---- scheduler ----

TEST(TaskScheduler, PoolOfOneRunsInPostingOrderOnOneThread) {
    Task t(Props{{"scheduler_pool_size", "1"}});
    std::mutex m;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    // Jobs post their follow-ups, as the analysis does: a task whose queue
    // has drained has ended.
    t.scheduler->Post([&] {
        for (int i = 0; i < 6; ++i)
            t.scheduler->Post([&, i] {
                std::lock_guard lock(m);
                order.push_back(i);
                threads.insert(std::this_thread::get_id());
            });
    });
    ASSERT_TRUE(t.events->WaitEnded());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(t.scheduler->WorkerCount(), 1u);
}

TEST(TaskScheduler, WithoutPoolSizeJobsRunInParallelWithinTheCap) {
    Task t;
    // The number of jobs that must be inside at once may not exceed the worker cap, or they would
    // wait for each other until the timeout. With a cap of 2, two jobs meet and the other three
    // find the count already reached.
    const std::size_t together = std::min<std::size_t>(5, Cap());
    std::mutex m;
    std::condition_variable cv;
    std::size_t arrived = 0;
    bool all_met = true;
    t.scheduler->Post([&] {
        for (int i = 0; i < 5; ++i)
            t.scheduler->Post([&] {
                std::unique_lock lock(m);
                ++arrived;
                cv.notify_all();
                // The count only grows, so a job that starts after the meeting passes at once. The
                // wait releases the mutex, which lets the other jobs in to be counted.
                if (!cv.wait_for(lock, 10s, [&] { return arrived >= together; })) all_met = false;
            });
    });
    ASSERT_TRUE(t.events->WaitEnded());
    EXPECT_TRUE(all_met);
    EXPECT_LE(t.scheduler->WorkerCount(), Cap());
    // The Task is declared before the mutex and the condition variable and would outlive them, so
    // the workers are ended here while everything the jobs refer to still exists.
    t.scheduler.reset(); // joins every worker
}

TEST(TaskScheduler, ManyJobsNeverRunOnMoreThreadsThanTheCap) {
    Task t;
    std::mutex m;
    std::set<std::thread::id> threads;
    int ran = 0;
    // Posting all 200 from one job keeps the task from ending between two posts, and gives the
    // pool a long queue that would tempt it to grow past the cap.
    t.scheduler->Post([&] {
        for (int i = 0; i < 200; ++i)
            t.scheduler->Post([&] {
                std::lock_guard lock(m);
                threads.insert(std::this_thread::get_id());
                ++ran;
            });
    });
    ASSERT_TRUE(t.events->WaitEnded());
    EXPECT_EQ(ran, 200);
    EXPECT_LE(threads.size(), Cap());
    EXPECT_LE(t.scheduler->WorkerCount(), Cap());
}

TEST(TaskScheduler, FollowUpsKeepTheTaskAliveAndItEndsOnce) {
    Task t;
    std::atomic<int> follow_ups{0};
    t.scheduler->Post([&] {
        for (int i = 0; i < 2; ++i)
            t.scheduler->Post([&] {
                // The pause lets the outer job return while its follow-ups are still pending or
                // running, so an end reported too early would miss their increments.
                std::this_thread::sleep_for(5ms);
                ++follow_ups;
            });
    });
    ASSERT_TRUE(t.events->WaitEnded());
    // Destroying the scheduler before counting means that a second end, if one were reported,
    // would already be in the list.
    t.scheduler.reset();
    EXPECT_EQ(follow_ups, 2);
    EXPECT_EQ(t.events->ended.size(), 1u);
    EXPECT_EQ(t.events->started.size(), 1u);
}

TEST(TaskScheduler, CancellationDiscardsTheQueueAndReportsOnce) {
    // Declared before the Task and so destroyed after it, which keeps the recorder alive for
    // whatever is logged while the scheduler shuts down.
    video_test::LogRecorder log;
    Task t(Props{{"scheduler_pool_size", "1"}});
    std::atomic<int> ran{0};
    t.scheduler->Post([&] {
        // With one worker, which is busy with this job, the three follow-ups are still queued when
        // the exception leaves, so a count of 0 shows that the queue was discarded.
        for (int i = 0; i < 3; ++i) t.scheduler->Post([&] { ++ran; });
        throw tamberlyne_io::exception_aborted();
    });
    ASSERT_TRUE(t.events->WaitEnded());
    t.scheduler.reset();
    EXPECT_EQ(ran, 0);
    const auto lines = log.lines();
    // The text " wall, " is part of the CPU report, so this counts reports: a cancelled task still
    // writes exactly one.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find(" wall, ") != std::string::npos; }),
              1);
}

TEST(TaskScheduler, ErrorsWhileTheParentIsSetCancelSilently) {
    video_test::LogRecorder log;
    auto parent = util::abort::MakeEvent();
    Task t(Props{{"scheduler_pool_size", "1"}}, parent);
    std::atomic<int> ran{0};
    t.scheduler->Post([&] {
        t.scheduler->Post([&] { ++ran; });
        // The parent must fire before the throw: with it set, an ordinary error counts as a
        // cancellation, so the queued job is dropped and nothing is logged as unhandled. Without
        // it the same error would be logged, as in the next test.
        parent->Fire();
        throw std::runtime_error("boom");
    });
    ASSERT_TRUE(t.events->WaitEnded());
    t.scheduler.reset();
    EXPECT_EQ(ran, 0);
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("unhandled exception"), std::string::npos) << line;
}

TEST(TaskScheduler, OrdinaryErrorsAreLoggedAndRedirectsAreSilent) {
    video_test::LogRecorder log;
    Task t(Props{{"scheduler_pool_size", "1"}});
    std::atomic<int> ran{0};
    t.scheduler->Post([&] {
        t.scheduler->Post([&] { ++ran; });
        t.scheduler->Post([&] { throw std::runtime_error("plain failure"); });
        // Redirected ends only this job. Unlike a cancellation it leaves the queue alone, so the
        // job that counts still runs and the one that fails still gets its line in the log.
        throw task::Redirected();
    });
    ASSERT_TRUE(t.events->WaitEnded());
    t.scheduler.reset();
    EXPECT_EQ(ran, 1);
    int unhandled = 0;
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("redirected"), std::string::npos) << line;
        if (line.find("task scheduler: unhandled exception: plain failure") != std::string::npos) ++unhandled;
    }
    EXPECT_EQ(unhandled, 1);
}

// A job that lets an exception out (the network layer's for a host it
// cannot resolve, say) fails the task: its text is the task's error line,
// so that no caller takes the empty result for a success. A task that has
// reported its error already keeps that one.
TEST(TaskScheduler, AnExceptionOutOfAJobIsTheTasksError) {
    // The error line and the log line are checked apart because they differ when an exception has
    // no usable text: the task then reports "unexpected error" while the log says "unknown".
    struct Case {
        const char* name;
        std::function<void(task::Callback&)> job;
        std::vector<std::string> errors;
        const char* logged;
    } cases[] = {
        {"standard",
         [](task::Callback&) { throw std::runtime_error("could not resolve host: feed.invalid"); },
         {"could not resolve host: feed.invalid"},
         "task scheduler: unhandled exception: could not resolve host: feed.invalid"},
        {"io",
         [](task::Callback&) { throw tamberlyne_io::exception_io("connection reset"); },
         {"connection reset"},
         "task scheduler: unhandled exception: connection reset"},
        {"empty text",
         [](task::Callback&) { throw std::runtime_error(""); },
         {"unexpected error"},
         "task scheduler: unhandled exception: unknown"},
        {"not standard",
         [](task::Callback&) { throw 5; },
         {"unexpected error"},
         "task scheduler: unhandled exception: unknown"},
        {"error first",
         [](task::Callback& cb) {
             // The task has its error before the exception leaves the job, so the exception's text
             // goes to the log only and the list of errors keeps this single entry.
             cb.AddResultLine(sa::Notification::ERROR, "quota exceeded");
             throw std::runtime_error("after the error");
         },
         {"quota exceeded"},
         "task scheduler: unhandled exception: after the error"},
    };
    for (const auto& c : cases) {
        video_test::LogRecorder log;
        Task t(Props{{"scheduler_pool_size", "1"}});
        t.scheduler->Post([&] { c.job(t.scheduler->GetCallback()); });
        ASSERT_TRUE(t.events->WaitEnded()) << c.name;
        t.scheduler.reset();
        EXPECT_EQ(t.events->LineTexts(sa::Notification::ERROR), c.errors) << c.name;
        EXPECT_EQ(t.events->ended.size(), 1u) << c.name;
        const auto lines = log.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.find(c.logged) != std::string::npos; }),
                  1)
            << c.name;
    }
}

// The error stops the task as an error line does: a job queued behind the
// failing one that checks the task's token does not go on.
TEST(TaskScheduler, AnExceptionOutOfAJobStopsTheRestOfTheTask) {
    Task t(Props{{"scheduler_pool_size", "1"}});
    std::atomic<int> went_on{0};
    t.scheduler->Post([&] {
        t.scheduler->Post([&] {
            // With one worker this job cannot start before the outer one has thrown. The test
            // holds whether the job is dropped or runs and finds the token set; it must only not
            // go on.
            if (!t.scheduler->Combined().IsAborted()) ++went_on;
        });
        throw std::runtime_error("could not resolve host: feed.invalid");
    });
    ASSERT_TRUE(t.events->WaitEnded());
    t.scheduler.reset();
    EXPECT_EQ(went_on, 0);
    EXPECT_EQ(t.events->LineTexts(sa::Notification::ERROR),
              std::vector<std::string>{"could not resolve host: feed.invalid"});
}

TEST(TaskScheduler, AThrowingEndIsLoggedAndTheSchedulerStillGoes) {
    video_test::LogRecorder log;
    Task t;
    t.events->throwOnEnd = true;
    t.scheduler->Post([] {});
    ASSERT_TRUE(t.events->WaitEnded());
    // The recorder wakes the waiting test before it throws, so the log line may come after
    // WaitEnded has returned. Ending the workers here makes sure it is written before the log is
    // read.
    t.scheduler.reset();
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("end subscriber failed") != std::string::npos;
    }));
}

TEST(TaskScheduler, CpuReportForm) {
    // Times are in nanoseconds, in the order wall, user, system. User and system add up to 0.30s,
    // and 0.30 of 1.50 is the 20.0% in the text.
    boost::timer::cpu_times times{1500000000, 250000000, 50000000};
    EXPECT_EQ(task::CpuReport(times), " 1.50s wall, 0.25s user + 0.05s system = 0.30s CPU (20.0%)\n");
}

// ---- task callback ----

sa::MediaPtr Medium(double duration, int kind = 0) {
    auto m = std::make_shared<sa::Media>();
    // The address is built from the duration, so media of different lengths get different
    // addresses; a duration of 10 ends in "10.000000".
    m->props.Set("url", "https://h/" + std::to_string(duration));
    ctx::SetDouble(m->props, "duration", duration);
    // One stream of the given kind is enough; the default of 0 is video, which makes the medium a
    // playable one.
    m->streams.resize(1);
    ctx::SetMediaType(m->streams[0], kind);
    return m;
}

TEST(TaskCallback, EqualCanonicalLinesNotifyOnce) {
    Task t;
    t.scheduler->Post([&] {
        t.scheduler->GetCallback().AddResultLine(sa::Notification::CANONICAL, "https://h/v");
        // The repeat is the same kind with the same text, and it is dropped before it reaches the
        // events object, so one line is recorded.
        t.scheduler->GetCallback().AddResultLine(sa::Notification::CANONICAL, "https://h/v");
        t.scheduler->GetCallback().OnMediaFound({Medium(10)});
    });
    ASSERT_TRUE(t.events->WaitEnded());
    EXPECT_EQ(t.events->LineTexts(sa::Notification::CANONICAL), (std::vector<std::string>{"https://h/v"}));
}

TEST(TaskCallback, SecondUseOfAnExtractorFails) {
    Task t;
    std::string error;
    t.scheduler->Post([&] {
        auto& cb = t.scheduler->GetCallback();
        cb.EnterExtractorsChain("x");
        try {
            // Caught inside the job, since an exception that left it would become the task's
            // error. The message names the extractor and then the chain so far, and the failed
            // call adds nothing to that chain.
            cb.EnterExtractorsChain("x");
        } catch (const std::logic_error& e) {
            error = e.what();
        }
    });
    ASSERT_TRUE(t.events->WaitEnded());
    EXPECT_EQ(error, "recursion detected: x was already used: x");
    EXPECT_EQ(ctx::GetProperty(*t.context, "extractors_chain"), std::string("x"));
}

TEST(TaskCallback, LengthIsTheMeanNearTheMiddle) {
    Task t;
    // The middle value is 101. The 300 lies too far from it and is left out, so the length is (100
    // + 101) / 2 = 100.5; a mean of all three would be 167.
    t.scheduler->Post([&] { t.scheduler->GetCallback().OnMediaFound({Medium(100), Medium(101), Medium(300)}); });
    ASSERT_TRUE(t.events->WaitEnded());
    EXPECT_EQ(t.events->LineTexts(sa::Notification::LENGTH), (std::vector<std::string>{"100.5"}));
    EXPECT_TRUE(t.events->LineTexts(sa::Notification::ERROR).empty());
}

// A title is held back until something shows that it belongs to a real result: a playable medium,
// an expected clip count or, failing both, the end of the task. The recorded order tells these
// apart: the title comes before a playable medium but after one that has only subtitles.
TEST(TaskCallback, PendingTitleWaitsForAPlayableMedium) {
    struct Case {
        const char* name;
        std::function<void(task::Callback&)> after_title;
        std::vector<std::string> order;
    };
    auto subtitle = [] {
        auto m = std::make_shared<sa::Media>();
        m->streams.resize(1);
        // Kind 3 is a subtitle, so a medium with this as its only stream does not release the
        // title.
        ctx::SetMediaType(m->streams[0], 3);
        return m;
    };
    const Case cases[] = {
        {"playable medium", [](task::Callback& cb) { cb.OnMediaFound({Medium(5)}); },
         {"property", "media 1"}},
        {"subtitles only, then the end", [&](task::Callback& cb) { cb.OnMediaFound({subtitle()}); },
         {"media 1", "property"}},
        {"clip count", [](task::Callback& cb) { cb.SetExpectedClipsCount(3); }, {"property"}},
    };
    for (const auto& c : cases) {
        Task t;
        t.scheduler->Post([&] {
            auto& cb = t.scheduler->GetCallback();
            EXPECT_TRUE(cb.SetProperty(sa::Property::title, "  <b>Title</b> "));
            // A text of blanks is refused and leaves nothing pending, which is why a single
            // property event is expected below.
            EXPECT_FALSE(cb.SetProperty(sa::Property::channel_title, "   "));
            // Checked inside the job, before the releasing call: the title has been accepted but
            // must not have been reported yet.
            EXPECT_TRUE(t.events->properties.empty()) << c.name;
            c.after_title(cb);
        });
        ASSERT_TRUE(t.events->WaitEnded());
        EXPECT_EQ(t.events->order, c.order) << c.name;
        ASSERT_EQ(t.events->properties.size(), 1u) << c.name;
        EXPECT_EQ(t.events->properties[0].second, "Title");
    }
}

// When an analysis ends with no media, the error names the last extractor in the chain, so "a,b"
// gives b. With no chain no extractor took the address, and the task adds an UNSUPPORTED line to
// its error.
TEST(TaskCallback, FruitlessEndNamesTheExtractor) {
    struct Case {
        const char* chain;
        const char* error;
        bool unsupported;
    };
    const Case cases[] = {{"a,b", "Analysis, no video found on b URL", false},
                          {"a", "Analysis, no video found on a URL", false},
                          {nullptr, "Analysis, unsupported site URL", true}};
    for (const auto& c : cases) {
        Task t;
        if (c.chain) t.context->Set("extractors_chain", c.chain);
        // An empty job is enough to bring the task to its end, where the missing media are
        // noticed.
        t.scheduler->Post([] {});
        ASSERT_TRUE(t.events->WaitEnded());
        EXPECT_EQ(t.events->LineTexts(sa::Notification::ERROR), (std::vector<std::string>{c.error}));
        EXPECT_EQ(t.events->LineTexts(sa::Notification::UNSUPPORTED).size(), c.unsupported ? 1u : 0u);
        // The error made at the end also sets the task's own token, as errors reported during a
        // job do.
        EXPECT_TRUE(t.scheduler->Own()->IsAborted());
    }
}

TEST(TaskCallback, DownloadTasksHaveAStageText) {
    // The stage is read from the context, where "1" means download. Such a task finds no media by
    // nature, so its end must not add the "no video found" error of an analysis.
    Task t(Props{{"work_stage", "1"}});
    std::string stage;
    t.scheduler->Post([&] { stage = t.scheduler->GetCallback().StageText(); });
    ASSERT_TRUE(t.events->WaitEnded());
    EXPECT_EQ(stage, "Download");
    EXPECT_EQ(t.events->ended, (std::vector<sa::WorkStage>{sa::WorkStage::download}));
    EXPECT_TRUE(t.events->LineTexts(sa::Notification::ERROR).empty());
}

TEST(TaskCallback, RedirectsGoOnlyToWebAddresses) {
    Task t;
    // Both redirects are queued from one job: the task ends once no job runs
    // and none waits, so a second Post from here could come after its end.
    t.scheduler->Post([&] {
        t.scheduler->Post([&] { t.scheduler->GetCallback().Redirect("https://h/next"); });
        t.scheduler->Post([&] { t.scheduler->GetCallback().Redirect("file:///etc/passwd"); });
    });
    ASSERT_TRUE(t.events->WaitEnded());
    // Only the accepted address reaches PostRun. The refused one turns into an error line that
    // quotes it.
    EXPECT_EQ(t.events->runs, (std::vector<std::string>{"https://h/next"}));
    const auto errors = t.events->LineTexts(sa::Notification::ERROR);
    // Stops the test here when no error was recorded, because the next line reads the first
    // element.
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find("file:///etc/passwd"), std::string::npos);
}

} // namespace
