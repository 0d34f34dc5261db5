#include "sdk/threads/main_thread_calls.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

#include "sdk/service/console.h"
#include "sdk/service/exceptions.h"
#include "sdk/service/service_values.h"
#include "sdk/tests/support/fs_test_core.h"
#include "sdk/tests/support/sdk_test_services.h"

namespace {

using sdk_test::held_queue;

class recording_sink : public console_sink {
public:
    void print(const char* text, std::ptrdiff_t length) override {
        lines.push_back(length < 0 ? std::string(text) : std::string(text, static_cast<std::size_t>(length)));
    }
    std::vector<std::string> lines;
};

service_factory_single_t<held_queue> g_queue;
service_factory_single_t<recording_sink> g_sink;

class MainThreadCalls : public ::testing::Test {
protected:
    void SetUp() override {
        api = &fs_test::install();
        api->main_thread = true;
        queue().run_all();
        g_sink.get_static_instance().lines.clear();
    }
    void TearDown() override {
        api->main_thread = true;
        services_available = false;
    }
    held_queue& queue() { return g_queue.get_static_instance(); }
    fs_test::test_core_api* api = nullptr;
};

TEST_F(MainThreadCalls, RunInMainThreadRunsAtOnceOnlyOnTheMainThread) {
    int runs = 0;
    tlyn::runInMainThread([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    api->main_thread = false;
    tlyn::runInMainThread([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    queue().run_all();
    EXPECT_EQ(runs, 2);
}

TEST_F(MainThreadCalls, SynchronousCallWithAnAbortedTokenPostsNothing) {
    api->main_thread = false;
    tamberlyne_io::abort_callback_impl abort;
    abort.abort();
    int runs = 0;
    EXPECT_THROW(tlyn::inMainThreadSynchronous([&] { ++runs; }, abort), tamberlyne_io::exception_aborted);
    EXPECT_EQ(queue().size(), 0u);
    EXPECT_EQ(runs, 0);
}

TEST_F(MainThreadCalls, SynchronousCallWaitsForTheMainThread) {
    api->main_thread = false;
    int runs = 0;
    std::thread worker([&] { tlyn::inMainThreadSynchronous([&] { ++runs; }, tamberlyne_io::g_abort_dummy); });
    while (queue().size() == 0)
        std::this_thread::yield();
    EXPECT_EQ(runs, 0);
    queue().run_all();
    worker.join();
    EXPECT_EQ(runs, 1);
}

TEST_F(MainThreadCalls, AbortedWaitLeavesTheCallbackSafeToRunLater) {
    api->main_thread = false;
    tamberlyne_io::abort_callback_impl abort;
    int runs = 0;
    std::thread worker([&] {
        EXPECT_THROW(tlyn::inMainThreadSynchronous([&] { ++runs; }, abort), tamberlyne_io::exception_aborted);
    });
    while (queue().size() == 0)
        std::this_thread::yield();
    abort.abort();
    worker.join();
    queue().run_all();
    EXPECT_EQ(runs, 1);
}

TEST_F(MainThreadCalls, CompletionSignalPostsOnlyForANotify) {
    completion_notify::g_signal_completion_async({}, 5);
    EXPECT_EQ(queue().size(), 0u);
    uint32_t got = 0;
    completion_notify::g_signal_completion_async(tlyn::callback_from_function([&](uint32_t c) { got = c; }),
                                                 5);
    EXPECT_EQ(got, 0u);
    queue().run_all();
    EXPECT_EQ(got, 5u);
}

struct counting_receiver final : completion_notify_receiver {
    void on_task_completion(uint32_t id, uint32_t code) override { calls.push_back({id, code}); }
    std::vector<std::pair<uint32_t, uint32_t>> calls;
};

TEST_F(MainThreadCalls, DestroyedReceiverIgnoresCompletions) {
    completion_notify::ptr late;
    {
        counting_receiver receiver;
        completion_notify::ptr first = receiver.create_task(1);
        completion_notify::ptr replaced = receiver.create_task(1);
        first->on_completion(9);
        replaced->on_completion(3);
        EXPECT_EQ(receiver.calls, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 3}}));
        late = receiver.create_task(2);
    }
    late->on_completion(4); // would touch a dead receiver if not orphaned
}

TEST_F(MainThreadCalls, ReleaseDelayedHappensOnTheQueue) {
    int runs = 0;
    service_ptr object = tlyn::newCallbackObject([&] { ++runs; });
    service_impl_helper::release_object_delayed(object);
    object.release();
    EXPECT_EQ(runs, 0);
    queue().run_all();
    EXPECT_EQ(runs, 1);
}

TEST_F(MainThreadCalls, ConsoleIsSilentUntilServicesAreAvailable) {
    auto& sink = g_sink.get_static_instance();
    console_broadcast("early");
    EXPECT_TRUE(sink.lines.empty());
    services_available = true;
    console_broadcast_labelled("Tag", "done");
    {
        console_line line;
        line << "n=" << 3u;
    }
    { console_line empty; }
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"Tag: done", "n=3"}));
}

TEST(ConsoleLocation, IndexOnlyWhenNotZero) {
    fs_test::install();
    EXPECT_EQ(console_location_text("nope://a", 0), "\"nope://a\"");
    EXPECT_EQ(console_location_text("nope://a", 2), "\"nope://a\" / index: 2");
}

} // namespace
