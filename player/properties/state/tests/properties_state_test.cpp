// The dialog state's job runner against a scripted host: one job at a
// time, completions of replaced or closed jobs, progress posting, and
// callWithAbortRef.
#include "player/properties/state/properties_state.h"

#include "player/properties/tests/support/imaging_env.h"
#include "sdk/input/file_optimizer.h"
#include "sdk/tests/support/loader_test_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace MultiProperties;

namespace {

// Records what the state asks of its window.
class scripted_host final : public properties_host {
public:
    void showProgressPanel(const std::string& title) override {
        panelShown = true;
        titles.push_back(title);
    }
    void setProgress(int percent) override { progress.push_back(percent); }
    void hideProgressPanel() override { panelShown = false; }
    void updateButtons() override {}
    void ask(const question_t& q, std::function<void(answer_t)> done) override {
        questions.push_back(q);
        done(answers.empty() ? answerNo : answers.front());
        if (!answers.empty()) answers.erase(answers.begin());
    }
    bool currentTabWantsAlbumArt() override { return false; }
    void closeWindow() override {}

    // Follows the last show or hide call, so a test can tell whether a completion took the panel
    // down.
    bool panelShown = false;
    std::vector<std::string> titles;
    // Every value in call order, including the 0 that runTask itself sends before the job starts.
    std::vector<int> progress;
    std::vector<question_t> questions;
    // Used from the front; once the list is empty, ask() answers answerNo.
    std::vector<answer_t> answers;
};

metadb_handle_list_t handles(std::size_t n) {
    metadb_handle_list_t list;
    for (std::size_t i = 0; i < n; ++i)
        list.add_item(new service_impl_t<sdk_test::location_handle>(
            playable_location(("file:///m/" + std::to_string(i) + ".flac").c_str(), 0)));
    return list;
}

// The arguments of one onDone call, kept so that a test can check both how often it came and what
// it was told.
struct done_call {
    CPropertiesV2* window;
    bool aborted;
};

class PropertiesRunner : public ::testing::Test {
protected:
    // Waits for the pool before the members go, since a worker may still post to env's queue after
    // a test body has ended.
    ~PropertiesRunner() override { env.pool->join_all(); }
    // Runs the main-thread queue until pred holds.
    template <typename Pred> void pump(Pred pred) {
        // Gives up after 20000 rounds of at least 100 microseconds, so about two seconds or more.
        // A condition that never holds then shows as a failed expectation in the test instead of a
        // hang.
        for (int i = 0; i < 20000 && !pred(); ++i) {
            env.mainQueue->run_all();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        // One more pass, so that work queued behind the call that satisfied pred has also run
        // before the test looks at the results.
        env.mainQueue->run_all();
    }

    // Declared before state because the state's constructor already asks for services such as the
    // title compiler; being first also makes it the last of the three to be destroyed.
    imaging_test::env env;
    CPropertiesState::ptr state = std::make_shared<CPropertiesState>(handles(2), 0);
    scripted_host host;
};

} // namespace

TEST_F(PropertiesRunner, ASecondJobReplacesTheFirst) {
    CPropertiesV2 window(state, host);
    std::promise<void> release;
    // A shared future can be copied into the jobs, and one set_value releases every copy that
    // waits on it.
    std::shared_future<void> gate = release.get_future().share();
    std::vector<done_call> first, second;
    taskDesc_t a;
    a.title = "First";
    a.run = [gate](threaded_process_status&, std::shared_ptr<tamberlyne_io::abort_callback_impl>) {
        gate.wait();
    };
    a.onDone = [&](CPropertiesV2* w, bool aborted) { first.push_back({w, aborted}); };
    window.runTask(a);
    // The copy takes over run and with it the same gate, so neither job can finish before release,
    // which comes after both were started.
    taskDesc_t b = a;
    b.title = "Second";
    b.onDone = [&](CPropertiesV2* w, bool aborted) { second.push_back({w, aborted}); };
    window.runTask(b);
    release.set_value();
    pump([&] { return first.size() == 1 && second.size() == 1; });
    ASSERT_EQ(first.size(), 1u);
    // The second runTask set the first job's abort, so its completion took the branch that passes
    // a null window.
    EXPECT_EQ(first[0].window, nullptr);
    EXPECT_TRUE(first[0].aborted);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].window, &window);
    EXPECT_FALSE(second[0].aborted);
    EXPECT_FALSE(host.panelShown);
    // complete() of the second job cleared the running notice.
    EXPECT_EQ(state->statusText, "");
}

TEST_F(PropertiesRunner, TheFirstCompletionLeavesThePanelUpForTheSecond) {
    CPropertiesV2 window(state, host);
    std::promise<void> releaseA, releaseB;
    // Two gates, so that the first job can be finished while the second is held in run.
    std::shared_future<void> gateA = releaseA.get_future().share(), gateB = releaseB.get_future().share();
    bool firstDone = false;
    taskDesc_t a;
    a.run = [gateA](threaded_process_status&, std::shared_ptr<tamberlyne_io::abort_callback_impl>) {
        gateA.wait();
    };
    a.onDone = [&](CPropertiesV2*, bool) { firstDone = true; };
    window.runTask(a);
    taskDesc_t b;
    b.run = [gateB](threaded_process_status&, std::shared_ptr<tamberlyne_io::abort_callback_impl>) {
        gateB.wait();
    };
    window.runTask(b);
    releaseA.set_value();
    pump([&] { return firstDone; });
    EXPECT_TRUE(firstDone);
    // The first completion saw its abort set and returned without reaching complete(), the place
    // where the runner hides the panel.
    EXPECT_TRUE(host.panelShown);
    EXPECT_TRUE(window.jobRunning());
    releaseB.set_value();
    pump([&] { return !window.jobRunning(); });
    EXPECT_FALSE(host.panelShown);
}

TEST_F(PropertiesRunner, AThrowingJobStillCompletes) {
    CPropertiesV2 window(state, host);
    std::vector<done_call> calls;
    taskDesc_t t;
    t.run = [](threaded_process_status&, std::shared_ptr<tamberlyne_io::abort_callback_impl>) {
        throw std::runtime_error("broken");
    };
    t.onDone = [&](CPropertiesV2* w, bool aborted) { calls.push_back({w, aborted}); };
    window.runTask(t);
    pump([&] { return !calls.empty(); });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].window, &window);
    // The exception is swallowed on the worker and sets no abort, so the job ends like a normal
    // one and onDone gets the window. A job that wants to report a failure must do so through its
    // own result.
    EXPECT_FALSE(calls[0].aborted);
    EXPECT_FALSE(host.panelShown);
}

TEST_F(PropertiesRunner, ProgressPostsOnlyWholePercentChanges) {
    EXPECT_EQ(progressPercent(0), 0);
    EXPECT_EQ(progressPercent(24), 0);
    EXPECT_EQ(progressPercent(25), 1);
    EXPECT_EQ(progressPercent(5000), 100);
    CPropertiesV2 window(state, host);
    bool done = false;
    taskDesc_t t;
    t.run = [](threaded_process_status& status, std::shared_ptr<tamberlyne_io::abort_callback_impl>) {
        // The values 0 to 124 cover three percents: 0 to 24 give 0, 25 to 74 give 1, and 75 to 124
        // give 2. The next value, 125, would give 15000 / 5000 = 3.
        for (uint32_t p = 0; p < 125; ++p)
            status.report_progress(p);
    };
    t.onDone = [&](CPropertiesV2*, bool) { done = true; };
    window.runTask(t);
    pump([&] { return done; });
    // The 0 of the start, then 0, 1 and 2 from the job.
    EXPECT_EQ(host.progress, (std::vector<int>{0, 0, 1, 2}));
}

TEST_F(PropertiesRunner, ClosingDuringAJobAbortsItAndTheLateCompletionTouchesNothing) {
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::shared_ptr<tamberlyne_io::abort_callback_impl> seen;
    std::vector<done_call> calls;
    {
        // The inner scope closes the window while the job is still held at the gate.
        CPropertiesV2 window(state, host);
        taskDesc_t t;
        t.run = [&, gate](threaded_process_status& status,
                          std::shared_ptr<tamberlyne_io::abort_callback_impl> abort) {
            seen = abort;
            gate.wait();
            // Worth 80 percent, a change that is certain to be posted; the posted call then finds
            // the window closed and drops it.
            status.report_progress(4000);
        };
        t.onDone = [&](CPropertiesV2* w, bool aborted) { calls.push_back({w, aborted}); };
        window.runTask(t);
        pump([&] { return seen != nullptr; });
    }
    EXPECT_TRUE(state->closing.is_aborting());
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->is_aborting());
    // Counted while the job is still blocked, so a later difference could come only from the late
    // report.
    const std::size_t progressBefore = host.progress.size();
    release.set_value();
    pump([&] { return !calls.empty(); });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].window, nullptr);
    EXPECT_TRUE(calls[0].aborted);
    EXPECT_EQ(host.progress.size(), progressBefore);
    // The state outlives its window, and the window's destructor took its pointer out of it.
    EXPECT_EQ(state->window, nullptr);
}

TEST(CallWithAbortRef, ReturnsWhenFnReturns) {
    tamberlyne_io::abort_callback_impl outer;
    // Atomic because fn runs on another thread than the check.
    std::atomic<bool> ran{false};
    callWithAbortRef(outer, [&](std::shared_ptr<tamberlyne_io::abort_callback_impl>) { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(CallWithAbortRef, ThrowsAsSoonAsTheOuterAbortFiresWhileFnKeepsRunning) {
    tamberlyne_io::abort_callback_impl outer;
    // fn outlives the call here, so what it uses is captured by value or held through shared
    // pointers; references to this test's locals could dangle.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> gate = release->get_future().share();
    auto innerSeen = std::make_shared<std::promise<std::shared_ptr<tamberlyne_io::abort_callback_impl>>>();
    auto innerFuture = innerSeen->get_future();
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        outer.abort();
    });
    EXPECT_THROW(
        callWithAbortRef(outer,
                         [gate, innerSeen](std::shared_ptr<tamberlyne_io::abort_callback_impl> inner) {
                             innerSeen->set_value(inner);
                             gate.wait(); // keeps running past the outer abort
                         }),
        tamberlyne_io::exception_aborted);
    aborter.join();
    // Waits until fn has handed over its abort, which keeps the check valid even if the new thread
    // started after the outer abort.
    auto inner = innerFuture.get();
    EXPECT_TRUE(inner->is_aborting()) << "fn's own abort is set";
    // Lets the detached thread leave its wait and end.
    release->set_value();
}

namespace {
std::atomic<int> g_asked{0};
class counting_optimizer : public file_optimizer {
public:
    bool can_optimize(const char* path, const char*) override {
        // Counts every question, so the test sees the limit itself and not just the final answer.
        ++g_asked;
        // Says yes to track 150 alone; the slash and the dot keep other numbers that contain 150
        // from matching.
        return std::string(path).find("/150.") != std::string::npos;
    }
    bool optimize(const char*, bool, tamberlyne_io::abort_callback&) override { return false; }
};
} // namespace

TEST_F(PropertiesRunner, OptimizeSupportIsAskedAboutTheFirstHundredTracksOnly) {
    service_ptr_t<file_optimizer> optimizer = new service_impl_t<counting_optimizer>();
    env.api.add<file_optimizer>(optimizer);
    CPropertiesState many(handles(200), 0);
    g_asked = 0;
    EXPECT_FALSE(many.isOptimizeSizeSupported()) << "track 150 is past the first hundred";
    // One optimizer and no yes among tracks 0 to 99, so each of them was asked about once.
    EXPECT_EQ(g_asked, 100);
    CPropertiesState none(handles(0), 0);
    EXPECT_FALSE(none.isOptimizeSizeSupported());
}

TEST_F(PropertiesRunner, StatusTextFiresOnlyOnChange) {
    int fired = 0;
    auto token = state->statusChanged->subscribe([&] { ++fired; });
    state->setStatusText("A");
    state->setStatusText("A");
    state->setStatusText("B");
    EXPECT_EQ(fired, 2);
    // Destroying the token removes the subscription, so the change to C is no longer counted.
    token.reset();
    state->setStatusText("C");
    EXPECT_EQ(fired, 2);
}
