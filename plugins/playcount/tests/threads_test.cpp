// Which threads the operations run on: the main-thread check, the added
// times written on the serial queue and committed on the main thread, and
// the queue itself.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "plugins/playcount/cpu_fifo.h"
#include "plugins/playcount/stats_keys.h"
#include "plugins/playcount/stats_op.h"
#include "plugins/playcount/tests/support/playcount_test_env.h"

namespace {

using playcount::rating_none;
using playcount::t_playback_stats;

// Pairs an operation with the name used for it in test output. The op gets a track and does its
// work on whatever thread calls it.
struct off_thread_case {
    const char* name;
    std::function<void(const metadb_handle_ptr&)> op;
};

metadb_handle_list_t one(const metadb_handle_ptr& h) {
    metadb_handle_list_t list;
    list.add_item(h);
    return list;
}

// GoogleTest finds this by argument lookup and uses it to print the parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const off_thread_case& c, std::ostream* os) {
    *os << c.name;
}

const off_thread_case off_thread_cases[] = {
    {"bump", [](auto& h) { playcount::bump_play_stats(h); }},
    {"set_rating", [](auto& h) { playcount::set_rating_value(one(h), 63); }},
    {"step_rating", [](auto& h) { playcount::step_rating(one(h), 1); }},
    {"reset", [](auto& h) { playcount::reset_stats(one(h)); }},
    {"merge",
     [](auto& h) {
         playcount::merge_handle_records({{h, t_playback_stats{}}}, 1);
     }},
    {"on_added", [](auto& h) { playcount::PCDB::OnAdded(one(h)); }},
};

class StatsOffMainThread : public ::testing::TestWithParam<off_thread_case> {};

// The whole environment is built inside the death statement, so it lives in the child process and
// the parent keeps no state from it. The child has to die within the thread, before join returns,
// with the check's name in its error output.
TEST_P(StatsOffMainThread, EndsInTheMainThreadCheck) {
    EXPECT_DEATH(
        {
            playcount_test::statistics_env env;
            env.register_index();
            metadb_handle_ptr track = env.track("Song");
            std::thread([&] { GetParam().op(track); }).join();
        },
        "core_api::ensure_main_thread");
}

INSTANTIATE_TEST_SUITE_P(Cases, StatsOffMainThread, ::testing::ValuesIn(off_thread_cases),
                         [](const ::testing::TestParamInfo<off_thread_case>& info) {
                             // GoogleTest accepts just letters, digits and underscores in these
                             // names and needs them to be unique, which limits what a new row in
                             // off_thread_cases may be called.
                             return info.param.name;
                         });

TEST(StatsOnAdded, StampsOnlyUnsetTracksOnTheQueueAndCommitsOnTheMainThread) {
    playcount_test::statistics_env env;
    env.now = 5000;
    env.register_index();
    metadb_handle_ptr unset = env.track("New");
    metadb_handle_ptr set = env.track("Known");
    // The lambda is called on the spot to build the record. Its added time of 10 must survive the
    // call at time 5000, and the count of 2 shows that the rest of the record isn't rewritten
    // either.
    env.put(set, [] {
        t_playback_stats s;
        s.added = 10;
        s.count = 2;
        return s;
    }());
    metadb_handle_list_t list;
    list.add_item(unset);
    list.add_item(set);
    list.add_item(env.bare_track());

    playcount::PCDB::OnAdded(list);
    EXPECT_EQ(env.pool->started(), 1u) << "the work went to the CPU pool";
    // The commit runs on the main thread, so this thread has to pump until it has happened.
    // Joining the workers afterwards makes it fine to read the manager's lists below without a
    // lock.
    ASSERT_TRUE(env.pump_until([&] { return env.manager->commits.load() == 1; }));
    env.pool->join_all();

    EXPECT_EQ(playcount::stats_for_handle(*unset).added, 5000u);
    EXPECT_EQ(playcount::stats_for_handle(*set).added, 10u);
    EXPECT_EQ(playcount::stats_for_handle(*set).count, 2u);
    ASSERT_EQ(env.manager->refreshes.size(), 1u);
    // Exactly one key is refreshed: the known track and the bare one must not show up here.
    EXPECT_EQ(env.manager->refreshes[0], std::vector<uint64_t>{*playcount::key_for_handle(*unset)});
    EXPECT_EQ(env.manager->refresh_threads[0], env.main_thread);
}

TEST(StatsOnAdded, TracksThatHaveAnAddedTimeChangeNothing) {
    playcount_test::statistics_env env;
    env.now = 5000;
    env.register_index();
    metadb_handle_ptr set = env.track("Known");
    t_playback_stats s;
    s.added = 10;
    env.put(set, s);
    playcount::PCDB::OnAdded(one(set));
    // The queue keeps order: once this has run, so has the stamping.
    std::atomic<bool> after{false};
    // A marker task behind the stamping. Waiting for a commit would not work in this test, as none
    // is expected.
    tlyn::CPUFIFO::add([&] { after = true; });
    ASSERT_TRUE(env.pump_until([&] { return after.load(); }));
    env.pool->join_all();
    // Not even an identical record may be written back, so the write counter stays at 0.
    EXPECT_EQ(env.manager->records, 0);
    EXPECT_TRUE(env.manager->refreshes.empty());
}

TEST(StatsOnAdded, ShutDownDropsTheBatch) {
    playcount_test::statistics_env env;
    env.now = 5000;
    env.register_index();
    metadb_handle_ptr track = env.track("New");
    env.core->shutting_down = true;
    playcount::PCDB::OnAdded(one(track));
    // Join first, then run the queue: anything a worker might still have posted is in the queue by
    // then, so the zeros below can't come from looking too early.
    env.pool->join_all();
    env.queue->run_all();
    EXPECT_EQ(env.queue->size(), 0u);
    EXPECT_EQ(env.manager->commits, 0);
    EXPECT_TRUE(env.manager->refreshes.empty());
    EXPECT_EQ(playcount::stats_for_handle(*track).added, 0u);
}

TEST(StatsQueue, RunsTasksOneAtATimeInOrderPastAFailure) {
    playcount_test::statistics_env env;
    std::mutex lock;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> most_running{0};
    std::atomic<int> done{0};
    constexpr int n = 40;
    for (int i = 0; i < n; ++i) {
        // i is captured by value because the loop moves on before the task runs. The other locals
        // are captured by reference, which holds because join_all returns before they go out of
        // scope.
        tlyn::CPUFIFO::add([&, i] {
            const int now = ++running;
            int seen = most_running;
            // Raises the maximum without a lock. When the exchange fails, seen is reloaded with
            // the current value, so the loop tries again or stops once another task has stored a
            // number at least as high.
            while (now > seen && !most_running.compare_exchange_weak(seen, now)) {
            }
            // Holds each task open for a moment, so that two tasks running together would be seen
            // in the running counter.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            {
                // The vector is guarded even though the tasks should never overlap; if they did,
                // the test would fail on its expectations and not through a data race.
                std::lock_guard guard(lock);
                order.push_back(i);
            }
            --running;
            // Counted before the throw, so task 3 is included; otherwise done would stop at 39 and
            // the wait below would never be met.
            ++done;
            if (i == 3) throw std::runtime_error("task failed");
        });
    }
    ASSERT_TRUE(env.pump_until([&] { return done.load() == n; }));
    // done reaches 40 while the last task is still inside its body, so the workers are joined
    // before order is read without the lock.
    env.pool->join_all();
    EXPECT_EQ(most_running, 1);
    std::vector<int> expected;
    for (int i = 0; i < n; ++i)
        expected.push_back(i);
    EXPECT_EQ(order, expected);

    // The queue is idle again: the next task gets a drain of its own.
    std::atomic<bool> later{false};
    tlyn::CPUFIFO::add([&] { later = true; });
    env.pool->join_all();
    EXPECT_TRUE(later);
}

} // namespace
