// How the track database's work from other threads reaches the main thread
// in the program: through the core's main-thread queue once start-up has sent
// its first stage.
#include <gtest/gtest.h>

#include <thread>

#include "player/core/services/core_api_impl.h"
#include "player/core/services/main_thread_callback.h"
#include "player/metadb/metadb_hint_list_impl.h"
#include "player/metadb/tests/support/metadb_test_env.h"
#include "sdk/service/component.h"

namespace {

void dispatch_stage(uint32_t stage) {
    service_enum_t<init_stage_callback> callbacks;
    service_ptr_t<init_stage_callback> callback;
    while (callbacks.next(callback))
        callback->on_init_stage(stage);
}

// Hands work over on a worker thread; the work records where it ran into
// ran_on, which must outlive a wait in the queue.
void run_from_worker(std::thread::id& ran_on) {
    ran_on = {};
    std::thread([&ran_on] {
        metadb2::run_on_main_thread([&ran_on] { ran_on = std::this_thread::get_id(); });
    }).join();
}

TEST(MetadbMainThreadPoster, FirstStartStageRoutesWorkerWorkToTheMainThread) {
    metadb_test::ensure_core();
    main_thread_record::program().record_current();
    services_available = true;
    const std::thread::id main = std::this_thread::get_id();

    std::thread::id ran_on;
    // Without the start stage nothing carries the work over.
    run_from_worker(ran_on);
    EXPECT_NE(ran_on, main);
    EXPECT_NE(ran_on, std::thread::id());

    dispatch_stage(10);
    run_from_worker(ran_on);
    EXPECT_EQ(ran_on, std::thread::id()) << "waits in the queue";
    tlyn_core::run_main_thread_callbacks(true);
    EXPECT_EQ(ran_on, main);

    // Work on the main thread itself never waits.
    bool ran = false;
    metadb2::run_on_main_thread([&] { ran = true; });
    EXPECT_TRUE(ran);

    // Once the services have stopped nothing drains the queue: work runs
    // where it arrives.
    services_available = false;
    run_from_worker(ran_on);
    EXPECT_NE(ran_on, main);
    EXPECT_NE(ran_on, std::thread::id());

    metadb2::set_main_thread_poster(nullptr);
}

} // namespace
