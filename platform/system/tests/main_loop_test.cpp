/*
 * Checks message_loop, window and the message functions with real threads, timers and pipes. A
 * test builds its loop before its windows, because a window cannot be made on a thread without
 * one. post_message only queues, and a window procedure sees the message once pump dispatches it;
 * send_message runs the procedure at once on the owner thread, or makes another thread wait until
 * the owner has run it. Where pump runs beside a worker, a posted WM_QUIT ends it so that the
 * worker can be joined.
 */
#include "platform/system/main_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/system/window.h"

using namespace platform;

namespace {

// A window that records what its procedure saw.
struct recording_window {
    // Declared before w so that it is destroyed after it: the procedure writes into this vector
    // for as long as the window exists.
    std::vector<message> seen;
    // The answer id + 1 differs from the 0 that send_message gives for a dead window. The lambda
    // holds this, so the object must keep its address while w lives.
    window w{[this](window& self, uint32_t id, uintptr_t wp, intptr_t lp) {
        seen.push_back(message{self.handle(), id, wp, lp});
        return static_cast<intptr_t>(id) + 1;
    }};
};

// Takes and dispatches messages until the quit message; returns its code.
int pump(message_loop& loop) {
    // get_message returns false on the quit message but still fills m, which is why the exit code
    // can be read from wparam after the loop.
    message m;
    while (loop.get_message(m))
        loop.dispatch_message(m);
    return static_cast<int>(m.wparam);
}

} // namespace

TEST(MessageLoop, PostedMessagesReachTheirWindowInOrder) {
    message_loop loop;
    recording_window a, b;
    post_message(a.w.handle(), WM_USER + 1, 10, 20);
    post_message(b.w.handle(), WM_USER + 2, 0, 0);
    post_message(a.w.handle(), WM_USER + 3, 0, -5);
    // The code travels as the wparam of the quit message, so pump returns this 7.
    loop.post_quit_message(7);
    EXPECT_EQ(pump(loop), 7);
    ASSERT_EQ(a.seen.size(), 2u);
    EXPECT_EQ(a.seen[0].id, WM_USER + 1);
    EXPECT_EQ(a.seen[0].wparam, 10u);
    EXPECT_EQ(a.seen[0].lparam, 20);
    EXPECT_EQ(a.seen[1].id, WM_USER + 3);
    EXPECT_EQ(a.seen[1].lparam, -5);
    ASSERT_EQ(b.seen.size(), 1u);
    EXPECT_EQ(b.seen[0].id, WM_USER + 2);
}

// post_quit_message sets a mark instead of joining the queue. Although it is called first here,
// the WM_USER posted after it comes out first, and the mark is cleared when it is taken.
TEST(MessageLoop, QuitIsTakenOnlyOnceTheQueueIsEmpty) {
    message_loop loop;
    recording_window a;
    loop.post_quit_message(3);
    post_message(a.w.handle(), WM_USER, 0, 0);
    message m;
    ASSERT_TRUE(loop.get_message(m));
    EXPECT_EQ(m.id, WM_USER);
    EXPECT_FALSE(loop.get_message(m));
    EXPECT_EQ(m.id, WM_QUIT);
    EXPECT_EQ(m.wparam, 3u);
    EXPECT_FALSE(loop.peek_message(m, true)) << "the quit message is taken once";
}

// Unlike the mark left by post_quit_message, a WM_QUIT sent through post_message is an ordinary
// queue entry. It ends get_message when its turn comes, and what stands behind it stays for the
// next call.
TEST(MessageLoop, PostedQuitMessageEndsGetMessageInQueueOrder) {
    message_loop loop;
    recording_window a;
    post_message(a.w.handle(), WM_QUIT, 4, 0);
    post_message(a.w.handle(), WM_USER, 0, 0);
    message m;
    EXPECT_FALSE(loop.get_message(m));
    EXPECT_EQ(m.wparam, 4u);
    ASSERT_TRUE(loop.get_message(m));
    EXPECT_EQ(m.id, WM_USER);
}

TEST(MessageLoop, PeekWithoutRemovalLeavesTheMessage) {
    message_loop loop;
    recording_window a;
    message m;
    EXPECT_FALSE(loop.peek_message(m, false));
    post_message(a.w.handle(), WM_USER, 1, 0);
    // The second argument says whether to remove the message. Looking with false must leave it for
    // the next call, and only the call with true empties the queue.
    ASSERT_TRUE(loop.peek_message(m, false));
    ASSERT_TRUE(loop.peek_message(m, true));
    EXPECT_EQ(m.wparam, 1u);
    EXPECT_FALSE(loop.peek_message(m, true));
}

TEST(MessageLoop, NestedLoopRunsInsideADispatchedMessage) {
    message_loop loop;
    std::vector<int> order;
    window inner_target([&](window&, uint32_t id, uintptr_t wp, intptr_t) {
        if (id == WM_USER) order.push_back(static_cast<int>(wp));
        return 0;
    });
    window outer([&](window&, uint32_t id, uintptr_t, intptr_t) {
        if (id != WM_USER + 1) return 0;
        post_message(inner_target.handle(), WM_USER, 2, 0);
        post_quit_message(9);
        order.push_back(1);
        // pump is entered again on the same loop while the outer pump is still inside
        // dispatch_message. It draws on the same queue, so it also takes messages meant for other
        // windows.
        EXPECT_EQ(pump(loop), 9);
        order.push_back(3);
        // There is one quit mark per thread, and the nested loop took it.
        post_quit_message(0);
        return 0;
    });
    // The queue starts as outer's message, then 4. Dispatching the first records 1 and appends 2,
    // the nested pump delivers 4 and 2 and stops on code 9, then 3 is recorded. The outer pump
    // finds an empty queue and ends on the second quit mark.
    post_message(outer.handle(), WM_USER + 1, 0, 0);
    post_message(inner_target.handle(), WM_USER, 4, 0);
    pump(loop);
    // The nested loop took the message posted before it started as well.
    EXPECT_EQ(order, (std::vector<int>{1, 4, 2, 3}));
}

TEST(MessageLoop, DestroyedWindowGetsDestroyAndNoMoreMessages) {
    message_loop loop;
    recording_window a;
    const window_handle h = a.w.handle();
    post_message(h, WM_USER, 0, 0);
    // destroy calls the procedure directly, so WM_DESTROY is recorded before anything is pumped,
    // while the earlier WM_USER still waits in the queue.
    a.w.destroy();
    ASSERT_EQ(a.seen.size(), 1u);
    EXPECT_EQ(a.seen[0].id, WM_DESTROY);
    EXPECT_FALSE(is_window(h));
    EXPECT_EQ(post_message(h, WM_USER, 0, 0), post_result::invalid_window);
    // Starts as true so that the false checked below can only come from send_message writing it.
    bool handled = true;
    EXPECT_EQ(send_message(h, WM_USER, 0, 0, &handled), 0);
    EXPECT_FALSE(handled);
    // The message posted before destruction is dropped by dispatch.
    loop.post_quit_message(0);
    pump(loop);
    EXPECT_EQ(a.seen.size(), 1u);
    a.w.destroy();
    EXPECT_EQ(a.seen.size(), 1u) << "destroying twice sends WM_DESTROY once";
}

TEST(MessageLoop, FullQueueRefusesPosts) {
    // The argument is the queue's capacity: three posts fit, the fourth is refused, and taking one
    // message out makes room for exactly the next.
    message_loop loop(3);
    recording_window a;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(post_message(a.w.handle(), WM_USER, 0, 0), post_result::ok);
    EXPECT_EQ(post_message(a.w.handle(), WM_USER, 0, 0), post_result::queue_full);
    message m;
    ASSERT_TRUE(loop.peek_message(m, true));
    EXPECT_EQ(post_message(a.w.handle(), WM_USER, 0, 0), post_result::ok);
}

TEST(MessageLoop, SecondLoopOnOneThreadIsRefused) {
    message_loop loop;
    // The failed constructor must also leave the thread's registration alone, so current() still
    // has to give the first loop.
    EXPECT_THROW(message_loop second, std::logic_error);
    EXPECT_EQ(message_loop::current(), &loop);
}

// Needs a thread with no loop alive. That holds because the loops of the other tests are locals
// that end with their test.
TEST(MessageLoop, WindowWithoutLoopIsRefused) {
    EXPECT_EQ(message_loop::current(), nullptr);
    EXPECT_THROW(window([](window&, uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; }),
                 std::logic_error);
}

TEST(MessageLoop, PostFromWorkerWakesABlockedLoop) {
    message_loop loop;
    recording_window a;
    const window_handle h = a.w.handle();
    // The worker gets a copy of the handle, not the window. Its WM_QUIT is queued behind the
    // hundred messages, so pump cannot return before all of them are dispatched, and posts from
    // one thread keep their order.
    std::thread worker([h] {
        for (int i = 0; i < 100; ++i)
            post_message(h, WM_USER, static_cast<uintptr_t>(i), 0);
        post_message(h, WM_QUIT, 0, 0);
    });
    pump(loop);
    worker.join();
    ASSERT_EQ(a.seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(a.seen[i].wparam, static_cast<uintptr_t>(i));
}

TEST(SendMessage, OnTheOwnerThreadCallsTheProcedureAtOnce) {
    message_loop loop;
    recording_window a;
    bool handled = false;
    // The procedure has run by the time send_message returns, with no pump involved; the result is
    // the recorder's id + 1.
    EXPECT_EQ(send_message(a.w.handle(), WM_USER, 0, 0, &handled), WM_USER + 1);
    EXPECT_TRUE(handled);
    EXPECT_EQ(a.seen.size(), 1u);
    message m;
    EXPECT_FALSE(loop.peek_message(m, false)) << "no message traffic";
}

TEST(SendMessage, FromWorkerRunsOnTheOwnerThreadAndReturnsTheResult) {
    message_loop loop;
    std::thread::id ran_on;
    window w([&](window&, uint32_t id, uintptr_t wp, intptr_t) -> intptr_t {
        ran_on = std::this_thread::get_id();
        return id == WM_USER ? static_cast<intptr_t>(wp * 2) : 0;
    });
    intptr_t result = 0;
    bool handled = false;
    std::thread worker([&] {
        // Blocks until the owner thread, inside pump, has run the procedure: 21 * 2 gives 42.
        // WM_QUIT is posted only afterwards, so pump cannot end before the send is answered.
        result = send_message(w.handle(), WM_USER, 21, 0, &handled);
        post_message(w.handle(), WM_QUIT, 0, 0);
    });
    pump(loop);
    worker.join();
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(handled);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(SendMessage, ExceptionOfTheProcedureReachesTheSender) {
    message_loop loop;
    window w([](window&, uint32_t id, uintptr_t, intptr_t) -> intptr_t {
        // Thrown on the owner thread but rethrown in the worker's send_message. It must not escape
        // from pump, which goes on until the worker's WM_QUIT.
        if (id == WM_USER) throw std::runtime_error("from the owner");
        return 0;
    });
    std::string caught;
    std::thread worker([&] {
        try {
            send_message(w.handle(), WM_USER, 0, 0);
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        post_message(w.handle(), WM_QUIT, 0, 0);
    });
    pump(loop);
    worker.join();
    EXPECT_EQ(caught, "from the owner");
}

TEST(SendMessage, EndOfTheLoopReleasesAWaitingSender) {
    std::atomic<bool> sent{false};
    // handled and result start with values the test does not expect, so the checks at the end
    // prove that send_message set both on release.
    bool handled = true;
    intptr_t result = -1;
    // Lives outside the block because it is joined only after the window and then the loop have
    // been destroyed.
    std::thread worker;
    {
        message_loop loop;
        window w([](window&, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 5; });
        // The handle is copied into the lambda, since the window may be gone by the time the
        // worker uses it.
        worker = std::thread([&, h = w.handle()] {
            sent = true;
            result = send_message(h, WM_USER, 0, 0, &handled);
        });
        while (!sent)
            std::this_thread::yield();
        // The send may or may not be queued yet; either way the sender returns.
    }
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(handled);
}

TEST(SendMessage, TwoLoopsSendingToEachOtherDoNotDeadlock) {
    message_loop loop;
    std::atomic<bool> worker_ready{false};
    window_handle worker_window;
    window mine([&](window&, uint32_t id, uintptr_t, intptr_t) -> intptr_t {
        // Handled while this thread itself waits in send_message below.
        return id == WM_USER ? 11 : 0;
    });
    intptr_t worker_got = 0;
    std::thread worker([&] {
        message_loop theirs;
        window w([&](window&, uint32_t id, uintptr_t, intptr_t) -> intptr_t {
            // Runs while the main thread is blocked in its own send to this window. The reply can
            // come only if that waiting thread serves incoming sends.
            if (id == WM_USER) worker_got = send_message(mine.handle(), WM_USER, 0, 0);
            return id == WM_USER ? 22 : 0;
        });
        // Written before the atomic flag is set, so a thread that sees worker_ready as true also
        // sees the finished handle.
        worker_window = w.handle();
        worker_ready = true;
        pump(theirs);
    });
    while (!worker_ready)
        std::this_thread::yield();
    // This thread never pumps. Its send reaches the worker, whose procedure sends back to mine and
    // gets 11 from inside this wait, and only then answers 22.
    EXPECT_EQ(send_message(worker_window, WM_USER, 0, 0), 22);
    EXPECT_EQ(worker_got, 11);
    post_message(worker_window, WM_QUIT, 0, 0);
    worker.join();
}

TEST(MessageLoopTimer, DeliversTimerMessagesAndMergesMissedTicks) {
    message_loop loop;
    recording_window a;
    // In seconds: 0.005 is 5 ms, so the sleep of 100000 microseconds below spans twenty periods.
    const double period = 0.005;
    loop.set_timer(a.w.handle(), 77, period);
    message m;
    ASSERT_TRUE(loop.get_message(m));
    EXPECT_EQ(m.id, WM_TIMER);
    EXPECT_EQ(m.wparam, 77u);
    ::usleep(100000); // about twenty ticks pass without anyone looking
    // They arrive as one message. A loaded machine may let a fresh tick fall
    // due while the queue is drained, so each period the drain took allows
    // one more; twenty separate messages would still be far above that.
    const auto drain_start = std::chrono::steady_clock::now();
    int timers = 0;
    while (loop.peek_message(m, true))
        timers += m.id == WM_TIMER;
    const double drained = std::chrono::duration<double>(std::chrono::steady_clock::now() - drain_start).count();
    EXPECT_GE(timers, 1);
    // For example, a drain that took 0.012 s covers two whole periods, so up to 1 + 2 = 3 messages
    // pass.
    EXPECT_LE(timers, 1 + static_cast<int>(drained / period));
    loop.kill_timer(a.w.handle(), 77);
    ::usleep(5000);
    EXPECT_FALSE(loop.peek_message(m, true));
}

TEST(MessageLoopTimer, DestroyingTheWindowKillsItsTimers) {
    message_loop loop;
    recording_window a;
    loop.set_timer(a.w.handle(), 1, 0.001);
    // The timer has a period of 1 ms, so the 5 ms sleep would bring several ticks if it were still
    // running. WM_DESTROY goes straight to the procedure and leaves nothing in the queue either.
    a.w.destroy();
    ::usleep(5000);
    message m;
    EXPECT_FALSE(loop.peek_message(m, true));
}

TEST(MessageLoopDescriptor, ReadyDescriptorRunsItsHandlerInsideTheWait) {
    message_loop loop;
    recording_window a;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int calls = 0;
    // The handler is not a message itself: get_message runs it while waiting and returns only
    // because it posts one. Reading the byte also empties the pipe, so the descriptor is no longer
    // ready.
    loop.watch_descriptor(fds[0], 0x001 /* EPOLLIN */, [&](uint32_t) {
        char c;
        EXPECT_EQ(::read(fds[0], &c, 1), 1);
        ++calls;
        post_message(a.w.handle(), WM_USER, static_cast<uintptr_t>(c), 0);
    });
    std::thread writer([&] { EXPECT_EQ(::write(fds[1], "x", 1), 1); });
    message m;
    ASSERT_TRUE(loop.get_message(m));
    EXPECT_EQ(m.wparam, static_cast<uintptr_t>('x'));
    EXPECT_EQ(calls, 1);
    writer.join();
    loop.unwatch_descriptor(fds[0]);
    // Makes the pipe readable again after the watch has ended; calls must stay at 1.
    EXPECT_EQ(::write(fds[1], "y", 1), 1);
    EXPECT_FALSE(loop.peek_message(m, true));
    EXPECT_EQ(calls, 1);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(DialogMessage, OfferedForTheDialogAndItsChildrenOnly) {
    message_loop loop;
    std::vector<uint32_t> offered;
    window dialog([](window&, uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; });
    dialog.set_dialog_handler([&](const message& m) {
        offered.push_back(m.id);
        // The return value becomes the answer of is_dialog_message, so a message can be offered
        // and still be declined.
        return m.id == WM_KEYDOWN;
    });
    window child([](window&, uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; }, "", "", dialog.handle());
    window other([](window&, uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; });
    // The child's key is offered and taken, the dialog's own WM_USER is offered and declined, and
    // the key of the unrelated window is never offered. That leaves two ids in the list, not
    // three.
    EXPECT_TRUE(is_dialog_message(dialog.handle(), message{child.handle(), WM_KEYDOWN, 0, 0}));
    EXPECT_FALSE(is_dialog_message(dialog.handle(), message{dialog.handle(), WM_USER, 0, 0}));
    EXPECT_FALSE(is_dialog_message(dialog.handle(), message{other.handle(), WM_KEYDOWN, 0, 0}));
    EXPECT_EQ(offered, (std::vector<uint32_t>{WM_KEYDOWN, WM_USER}));
}
