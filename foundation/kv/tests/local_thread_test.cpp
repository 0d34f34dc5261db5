#include "foundation/kv/exceptions.h"
#include "foundation/kv/local_thread.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>

namespace {

TEST(KvLocalThread, RethrowsTheFunctionsFailureOnTheCreator) {
    KV::localThread t;
    t.start([] { throw KV::network_error_connect("connection refused"); });
    try {
        t.wait();
        FAIL() << "expected the worker's exception";
    } catch (const KV::network_error_connect& e) {
        EXPECT_STREQ(e.what(), "connection refused");
    }
}

TEST(KvLocalThread, ReturnsQuietlyWhenTheFunctionDid) {
    KV::localThread t;
    std::thread::id ranOn;
    t.start([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_NO_THROW(t.wait());
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(KvLocalThread, DestroyingItAbortsABlockedWait) {
    std::atomic<bool> sawAbort{false};
    std::promise<void> blocked;
    {
        KV::localThread t;
        t.start([&] {
            KV::waitable never;
            KV::waitable* objects[] = {&never};
            blocked.set_value();
            try {
                zcl::wait_handles_abortable(objects, 1, 60);
            } catch (const KV::user_abort&) {
                sawAbort = true;
                throw;
            }
        });
        blocked.get_future().wait();
    }
    EXPECT_TRUE(sawAbort);
}

TEST(KvLocalThread, CreatorsAbortInterruptsItsWait) {
    KV::waitable creatorAbort;
    KV::abortScope scope(creatorAbort);
    KV::waitable release;
    KV::localThread t;
    t.start([&] {
        KV::waitable* objects[] = {&release};
        zcl::wait_handles_abortable(objects, 1, 60);
    });
    creatorAbort.set();
    EXPECT_THROW(t.wait(), KV::user_abort);
    release.set();
}

} // namespace
