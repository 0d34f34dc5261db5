/*
 * Pins the behaviour of abort tokens and of the cancel handlers built on them. A token is polled
 * with IsAborted, waited on with Sleep, which returns true after the full time and false once the
 * token has fired, and turned into an exception by Check. Multi joins several tokens, while
 * External and Tlyn follow the player's own callback, one by descriptor and one by reference.
 * Several waits that must end early ask for ten seconds or more, so a Sleep that misses its token
 * also shows as a long stall.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <thread>

#include "plugins/video/core/abort.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/exceptions.h"

using namespace std::chrono;
using util::abort::AbortPtr;

namespace {

template <typename F> milliseconds timed(F&& f) {
    // The steady clock cannot be set back, so a change of system time does not distort the result.
    // The cast truncates: 49.9 ms counts as 49 and would fail a check for at least 50.
    const auto start = steady_clock::now();
    f();
    return duration_cast<milliseconds>(steady_clock::now() - start);
}

} // namespace

TEST(AbortTokens, NeverAndAlways) {
    AbortPtr never = util::abort::never();
    EXPECT_FALSE(never->IsAborted());
    bool slept = false;
    EXPECT_GE(timed([&] { slept = never->Sleep(50); }).count(), 50);
    EXPECT_TRUE(slept);
    EXPECT_NO_THROW(never->Check());

    AbortPtr always = util::abort::always();
    EXPECT_TRUE(always->IsAborted());
    EXPECT_FALSE(always->Sleep(10000));
    // The I/O handler stands first on purpose: were the abort exception derived from exception_io,
    // it would land there and fail the test.
    try {
        always->Check();
        FAIL() << "no exception";
    } catch (const tamberlyne_io::exception_io&) {
        FAIL() << "caught as an I/O error";
    } catch (const tamberlyne_io::exception_aborted& e) {
        EXPECT_STREQ(e.what(), "User abort");
    }
}

TEST(AbortTokens, MultiWithoutDescriptorsHasFired) {
    AbortPtr multi = util::abort::Multi({util::abort::never()});
    EXPECT_TRUE(multi->IsAborted());
    EXPECT_FALSE(multi->Sleep(10000));
}

TEST(AbortTokens, MultiEndsWithTheFirstOfItsTokens) {
    AbortPtr timeout = util::abort::Timeout(100);
    auto event = util::abort::MakeEvent();
    AbortPtr multi = util::abort::Multi({timeout, event});
    EXPECT_FALSE(multi->IsAborted());
    bool slept = true;
    const auto took = timed([&] { slept = multi->Sleep(10000); });
    EXPECT_FALSE(slept);
    // The timeout runs from its creation, a little before the measured sleep starts, so slightly
    // less than 100 ms may be left.
    EXPECT_GE(took.count(), 95);
    EXPECT_TRUE(timeout->IsAborted());
    EXPECT_FALSE(event->IsAborted());

    AbortPtr long_timeout = util::abort::Timeout(60000);
    auto event2 = util::abort::MakeEvent();
    AbortPtr multi2 = util::abort::Multi({long_timeout, event2});
    std::thread fire([&] {
        std::this_thread::sleep_for(milliseconds(20));
        event2->Fire();
    });
    // The timeout has a minute to go, so a false result here can only come from the event fired by
    // the other thread.
    EXPECT_FALSE(multi2->Sleep(60000));
    fire.join();
    EXPECT_TRUE(event2->IsAborted());
    EXPECT_TRUE(event2->IsAborted()); // stays fired
}

TEST(AbortTokens, TimeoutOfZeroHasFired) {
    EXPECT_TRUE(util::abort::Timeout(0)->IsAborted());
    EXPECT_TRUE(util::abort::Timeout(-5)->IsAborted());
    EXPECT_FALSE(util::abort::Timeout(60000)->IsAborted());
}

TEST(AbortTokens, ExternalFollowsAPlayerTokenAndLeavesItsDescriptorOpen) {
    tamberlyne_io::abort_callback_impl player;
    const int fd = player.get_abort_event().fd();
    {
        AbortPtr external = util::abort::External(fd);
        EXPECT_FALSE(external->IsAborted());
        player.abort();
        EXPECT_TRUE(external->IsAborted());
        EXPECT_EQ(external->GetHandle(), fd);
    }
    // The external token is destroyed by now; the descriptor still answers, so the token borrows
    // it and the player's callback stays its owner.
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
}

TEST(AbortTokens, TlynWrapsThePlayerToken) {
    tamberlyne_io::abort_callback_impl player;
    util::abort::Tlyn token(player);
    EXPECT_FALSE(token.IsAborted());
    EXPECT_TRUE(token.Sleep(5));
    // Built before the abort, so it has to notice a change that comes later.
    AbortPtr multi = util::abort::Multi({std::make_shared<util::abort::Tlyn>(player)});
    player.abort();
    EXPECT_TRUE(token.IsAborted());
    EXPECT_FALSE(token.Sleep(10000));
    EXPECT_TRUE(multi->IsAborted());
}

TEST(CancelHandlers, FollowTheirSources) {
    auto event = util::abort::MakeEvent();
    // The handler is made while the event is still unfired, so it must look at its source on each
    // query and not keep a first answer.
    auto handler = inet::CreateCancelByAbort(*event);
    EXPECT_FALSE(handler->IsCanceled());
    event->Fire();
    EXPECT_TRUE(handler->IsCanceled());
    EXPECT_TRUE(inet::CancelByTimeout(0)->IsCanceled());
    EXPECT_FALSE(inet::CancelByTimeout(60000)->IsCanceled());
    tamberlyne_io::abort_callback_impl player;
    auto by_handle = inet::CancelByHandle(player.get_abort_event().fd());
    EXPECT_FALSE(by_handle->IsCanceled());
    player.abort();
    EXPECT_TRUE(by_handle->IsCanceled());
}
