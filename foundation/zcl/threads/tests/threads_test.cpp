/*
 * Checks threads, priorities, waits, the timer, the run-once guard and the scope guards against
 * the running kernel, reading back names, nice values and descriptors. Tests that lower a thread's
 * priority or drop its capability do so on a short-lived thread, because the change may be
 * impossible to undo. Workers hand results back through captured locals read after join, or
 * through atomics and promises where the reader cannot wait for join. The wait tests signal
 * through test_event, whose state lasts until it is reset.
 */
#include "foundation/zcl/debug_text.h"
#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/threads/precise_timer.h"
#include "foundation/zcl/threads/run_once.h"
#include "foundation/zcl/threads/scope_guards.h"
#include "foundation/zcl/threads/threads.h"
#include "foundation/zcl/threads/waits.h"
#include "platform/system/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cfenv>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <future>
#include <linux/capability.h>
#include <memory>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A manual-reset event made by the library, closed at the end of the test.
struct test_event {
    zcl::handle_holder fd{zcl::win32_event_create()};
    // Returns void because ASSERT_EQ needs that. A failed assertion leaves only this method, and
    // the calling test goes on.
    void set() {
        uint64_t one = 1;
        ASSERT_EQ(::write(fd.get(), &one, sizeof one), 8);
    }
    // Call it only after set(): the read takes the stored value away, and without one it cannot
    // deliver its 8 bytes.
    void reset() {
        uint64_t value;
        ASSERT_EQ(::read(fd.get(), &value, sizeof value), 8);
    }
};

std::string kernel_thread_name() {
    // Linux thread names take at most 16 bytes with the terminator, so 32 is ample.
    char name[32] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return name;
}

int nice_of(pid_t tid) {
    // -1 is also a legal nice value, so errno is cleared first to let a caller tell it from a
    // failure.
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
}

// Whether this process may lower a thread's nice value again once raised.
bool may_raise_priority() {
    bool allowed = false;
    // The trial runs on a thread of its own: if the nice value cannot be lowered again, the worse
    // priority ends with that thread.
    std::thread([&] {
        const int before = nice_of(::gettid());
        if (::setpriority(PRIO_PROCESS, ::gettid(), before + 1) != 0) return;
        allowed = ::setpriority(PRIO_PROCESS, ::gettid(), before) == 0;
    }).join();
    return allowed;
}

// The kernel keeps 15 bytes and a terminator, so the full name has to come from the library's own
// record, which current_thread_name reads.
TEST(ThreadName, LongNameIsCutForTheKernelButKeptWhole) {
    std::string kernel, logged;
    zcl::thread t;
    t.start([&](zcl::thread::arg_t) {
        zcl::set_thread_name("Tlyn Read-Ahead Thread");
        kernel = kernel_thread_name();
        logged = zcl::current_thread_name();
    });
    t.join();
    EXPECT_EQ(kernel, "Tlyn Read-Ahead"); // the first 15 bytes
    EXPECT_EQ(logged, "Tlyn Read-Ahead Thread");
}

TEST(ThreadName, ShortNameReachesTheKernelUnchanged) {
    std::string kernel;
    std::thread([&] {
        zcl::set_thread_name("timer thread");
        kernel = kernel_thread_name();
    }).join();
    EXPECT_EQ(kernel, "timer thread");
}

TEST(ThreadName, NeverNamedThreadHasEmptyFullName) {
    // Starts non-empty, so the test passes only if the thread really assigned an empty name.
    std::string logged = "x";
    std::thread([&] { logged = zcl::current_thread_name(); }).join();
    EXPECT_EQ(logged, "");
}

TEST(CutUtf8, NeverSplitsACharacter) {
    struct cut_case {
        std::string in;
        std::size_t max;
        std::string out;
    };
    // The limit counts bytes. Fourteen letters and a two-byte character make 16 bytes; a cut at 15
    // would fall inside the character, so it goes entirely and 14 bytes remain. Four four-byte
    // characters also make 16, and three of them, 12 bytes, are kept.
    const cut_case cases[] = {
        {"short", 15, "short"},
        {"exactly15bytes!", 15, "exactly15bytes!"},
        {"sixteen bytes!!!", 15, "sixteen bytes!!"},
        {"abcdefghijklmn\xC3\xA9", 15, "abcdefghijklmn"},        // é would straddle the cut
        {"abcdefghijklm\xC3\xA9z", 15, "abcdefghijklm\xC3\xA9"}, // é ends exactly at the cut
        {"abcdefghijkl\xE2\x82\xAC\xE2\x82\xAC", 15, "abcdefghijkl\xE2\x82\xAC"}, // €€
        {"\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB5", 15,
         "\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB5"},
        {"", 15, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(zcl::cut_utf8(c.in, c.max), c.out);
    }
}

TEST(ThreadPriority, ThreadRunsAtTheRequestedLowerPriority) {
    // Started at the lowest nice level (nice -n 19 ctest, as a loaded
    // machine's runs may be), the process has no level below its own: the
    // worker then runs, and reads, as normal.
    errno = 0;
    const int process_nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    if (errno == 0 && process_nice >= 19) GTEST_SKIP() << "the process already runs at nice 19";
    // The value is taken before join: join lifts a lower worker to the
    // joiner's priority, so a worker that had not run yet would see that.
    std::promise<int> seen;
    zcl::thread t;
    t.start([&](zcl::thread::arg_t) { seen.set_value(zcl::current_thread_priority()); },
            zcl::thread_priority_below_normal);
    EXPECT_EQ(seen.get_future().get(), zcl::thread_priority_below_normal);
    t.join();
}

// Capabilities belong to a thread on Linux: dropping CAP_SYS_NICE here makes
// this thread, and threads it starts, unprivileged even when the tests run as
// root, so a raise is refused as it would be for an ordinary user.
bool drop_nice_capability_of_this_thread() {
    // Version 3 of the interface spreads the capability bits over two 32-bit blocks, hence the
    // array of two below. The 0 in the header means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    // Capability 23 lies in block 23 / 32 = 0 at bit 23. The sets are read first so that the other
    // capabilities are written back as they were.
    data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

TEST(ThreadPriority, RefusedRaiseIsNotAnError) {
    bool ran = false, raise_refused = false;
    int seen = 99;
    std::thread([&] {
        // A failed assertion only leaves this lambda; ran then stays false and the checks after
        // the join fail as well.
        ASSERT_TRUE(drop_nice_capability_of_this_thread());
        raise_refused = !zcl::set_current_thread_priority(zcl::thread_priority_highest);
        zcl::thread t;
        // The worker asks for a priority it may not have. It must still run, at the priority of
        // the thread that started it.
        t.start(
            [&](zcl::thread::arg_t) {
                ran = true;
                seen = zcl::current_thread_priority();
            },
            zcl::thread_priority_time_critical);
        t.join();
    }).join();
    EXPECT_TRUE(raise_refused);
    EXPECT_TRUE(ran);
    EXPECT_EQ(seen, zcl::thread_priority_normal);
}

TEST(ThreadPriority, DefaultStartUsesTheCallersPriority) {
    int seen = 99;
    std::thread([&] {
        // Lowering needs no privilege but may be irreversible, so this happens on a separate
        // thread. The start below passes no priority, and the worker must then report the
        // starter's.
        ASSERT_TRUE(zcl::set_current_thread_priority(zcl::thread_priority_lowest));
        zcl::thread t;
        t.start([&](zcl::thread::arg_t) { seen = zcl::current_thread_priority(); });
        t.join();
    }).join();
    EXPECT_EQ(seen, zcl::thread_priority_lowest);
}

TEST(ThreadPriority, DetachedThreadRunsAtTheGivenPriority) {
    // Shared ownership: the detached thread may outlive this test body.
    auto seen = std::make_shared<std::promise<int>>();
    std::future<int> result = seen->get_future();
    // The lambda holds its own reference to the promise, which keeps it alive until the detached
    // thread has finished with it.
    zcl::thread_start_detached([seen] { seen->set_value(zcl::current_thread_priority()); },
                               zcl::thread_priority_idle);
    EXPECT_EQ(result.get(), zcl::thread_priority_idle);
}

TEST(ThreadJoin, LiftsALowerWorkerToTheJoinersPriority) {
    // Lifting the worker means lowering its nice value, which an ordinary user may not do; the
    // loop further down would then never end.
    if (!may_raise_priority()) GTEST_SKIP() << "this process may not raise a thread's priority";
    test_event release;
    std::atomic<pid_t> worker_tid{0};
    zcl::thread worker;
    worker.start(
        [&](zcl::thread::arg_t) {
            // The id is published before the worker blocks, so once it is non-zero the thread
            // exists and stays alive until release is set.
            worker_tid = ::gettid();
            zcl::wait_for_handle(release.fd.get(), -1);
        },
        zcl::thread_priority_lowest);
    while (worker_tid == 0)
        std::this_thread::yield();
    const int joiner_nice = nice_of(::gettid());
    // If both values were equal, the loop below would end at once and prove nothing. The check
    // also relies on the worker's priority being in force before its function begins.
    ASSERT_GT(nice_of(worker_tid), joiner_nice);

    // join blocks until the worker ends, so it needs its own thread while this one watches the
    // nice value.
    std::thread joiner([&] { worker.join(); });
    // The joiner lifts the worker before it waits; the worker stays blocked
    // until released, so its nice value can be read while it lives.
    while (nice_of(worker_tid) != joiner_nice)
        std::this_thread::yield();
    // Released only after the lift was seen: once the worker has ended, its nice value can no
    // longer be read.
    release.set();
    joiner.join();
    // After a join the object counts as not started, just like one that never ran.
    EXPECT_FALSE(worker.is_started());
}

TEST(ThreadJoin, NeverStartedReturnsAtOnce) {
    zcl::thread t;
    t.join();
    EXPECT_FALSE(t.is_started());
}

TEST(ThreadJoin, StartingAgainJoinsTheFirstRunBeforeTheSecondBegins) {
    std::atomic<bool> first_done{false};
    bool second_saw_first_done = false;
    zcl::thread t;
    t.start([&](zcl::thread::arg_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        first_done = true;
    });
    // The first run is still asleep here, so this start has to wait for it. Without that wait the
    // second run could read first_done as false.
    t.start([&](zcl::thread::arg_t) { second_saw_first_done = first_done; });
    t.join();
    EXPECT_TRUE(second_saw_first_done);
}

struct counting_thread : zcl::thread {
    int runs = 0;
    // The derived class must join here. By the time the base destructor runs, runs and this
    // thread_proc are already gone, and a worker still running would use them.
    ~counting_thread() override { join(); }
    void thread_proc() override {
        // Counted before the throw, so the total shows that each run got into the procedure.
        ++runs;
        throw std::runtime_error("a worker's failure stays in the worker");
    }
};

TEST(ThreadProc, ExceptionLeavingTheProcedureIsDropped) {
    counting_thread t;
    t.start(zcl::thread_priority_normal);
    t.join();
    t.start();
    t.join();
    // Reaching this line also shows that the exception was caught: one that leaves a plain
    // std::thread function ends the process.
    EXPECT_EQ(t.runs, 2);
}

TEST(ThreadProc, FunctionReceivesItsThread) {
    zcl::thread t;
    zcl::thread* seen = nullptr;
    // arg.self refers to the very object start was called on, not to a copy, so the addresses must
    // agree.
    t.start([&](zcl::thread::arg_t arg) { seen = &arg.self; });
    t.join();
    EXPECT_EQ(seen, &t);
}

TEST(ThreadProc, DestructorJoinsARunningThread) {
    // Declared outside the block so that it outlives the thread object, whose destructor has to
    // wait for the sleeping worker.
    std::atomic<bool> finished{false};
    {
        zcl::thread t;
        t.start([&](zcl::thread::arg_t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            finished = true;
        });
    }
    EXPECT_TRUE(finished);
}

TEST(HardwareConcurrencyLimit, ClampsToOneAndToTheMachine) {
    // The standard library may report 0 when it does not know the number of processors, hence the
    // lower limit of 1.
    const std::size_t hw = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_EQ(zcl::hardware_concurrency_limit(0), 1u);
    EXPECT_EQ(zcl::hardware_concurrency_limit(1), 1u);
    EXPECT_EQ(zcl::hardware_concurrency_limit(2), std::min<std::size_t>(2, hw));
    EXPECT_EQ(zcl::hardware_concurrency_limit(64), std::min<std::size_t>(64, hw));
    EXPECT_EQ(zcl::hardware_concurrency_limit(SIZE_MAX), hw);
}

TEST(TimeoutToMs, RoundsSecondsAndNeverTurnsAWaitIntoAPoll) {
    struct timeout_case {
        double seconds;
        int ms;
    };
    // Seconds become milliseconds rounded to nearest, so 0.0015 gives 2. A positive time never
    // drops to 0, which would poll: 0.0004 and 1e-12 both give 1. Negative values and NaN give -1,
    // an endless wait, but -0.0 is still 0. Times too large for an int stop at INT_MAX.
    const timeout_case cases[] = {
        {0.0004, 1}, {0.0005, 1}, {0.0015, 2}, {0.001, 1}, {0.25, 250}, {1.0, 1000},      {0.0, 0},
        {-0.0, 0},   {-1.0, -1},  {-1e-9, -1}, {NAN, -1},  {1e-12, 1},  {1e300, INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(platform::timeout_to_ms(c.seconds), c.ms);
    }
}

TEST(WaitForHandle, SignalledEventIsSeenEvenWhenPolling) {
    test_event ev;
    EXPECT_FALSE(zcl::wait_for_handle(ev.fd.get(), 0));
    ev.set();
    EXPECT_TRUE(zcl::wait_for_handle(ev.fd.get(), 0));
    EXPECT_TRUE(zcl::wait_for_handle(ev.fd.get(), 0)); // waiting does not reset it
    ev.reset();
    EXPECT_FALSE(zcl::wait_for_handle(ev.fd.get(), 0));
}

TEST(WaitForHandle, TinyPositiveTimeStillWaits) {
    test_event ev;
    zcl::precise_timer timer;
    timer.start();
    EXPECT_FALSE(zcl::wait_for_handle(ev.fd.get(), 0.0004));
    // The wait lasts at least a full millisecond, in line with the 0.0004 row of the timeout
    // table.
    EXPECT_GE(timer.query(), 0.001);
}

TEST(WaitForHandle, NegativeTimeWaitsUntilSignalled) {
    test_event ev;
    std::thread setter([&] {
        // The pause makes it likely that the wait has begun before the event is set. The other
        // order passes too, because the event stays set.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ev.set();
    });
    EXPECT_TRUE(zcl::wait_for_handle(ev.fd.get(), -1));
    setter.join();
}

TEST(WaitForHandle, ClosedDescriptorRaisesWithItsErrorNumber) {
    // Kept as a plain int because it is closed by hand; a holder would close the same number a
    // second time.
    const int fd = zcl::win32_event_create();
    ::close(fd);
    try {
        zcl::wait_for_handle(fd, 0);
        FAIL() << "no exception";
    } catch (const exception_win32& e) {
        EXPECT_EQ(e.code(), EBADF);
    }
}

TEST(WaitForHandle, HungUpPipeCountsAsSignalled) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    zcl::handle_holder read_end(fds[0]);
    EXPECT_FALSE(zcl::wait_for_handle(read_end.get(), 0));
    ::close(fds[1]);
    // No data was ever written, yet closing the last write end counts as signalled. A waiter must
    // therefore expect a read that returns 0 bytes.
    EXPECT_TRUE(zcl::wait_for_handle(read_end.get(), 0));
}

TEST(WaitForAny, ReportsTheSignalledIndexOrAllOnes) {
    test_event a, b, c;
    const int handles[] = {a.fd.get(), b.fd.get(), c.fd.get()};
    // Indices start at 0, so a timeout needs a value that cannot be an index.
    EXPECT_EQ(zcl::wait_for_any(handles, 3, 0.001), SIZE_MAX);
    c.set();
    EXPECT_EQ(zcl::wait_for_any(handles, 3, 0), 2u);
    b.set();
    EXPECT_EQ(zcl::wait_for_any(handles, 3, -1), 1u); // the lowest of several
}

TEST(WaitForEither, NumbersTheHandlesFromOne) {
    test_event a, b;
    // Here 0 means timeout, so the handles are numbered 1 and 2, unlike the indices of
    // wait_for_any. When both are set, the first wins.
    EXPECT_EQ(zcl::wait_for_either(a.fd.get(), b.fd.get(), 0), 0);
    b.set();
    EXPECT_EQ(zcl::wait_for_either(a.fd.get(), b.fd.get(), 0), 2);
    a.set();
    EXPECT_EQ(zcl::wait_for_either(a.fd.get(), b.fd.get(), 0), 1);
}

TEST(WaitForAnyDeathTest, FailedWaitIsAFatalCheck) {
    // The threadsafe style starts the test program afresh for each death check instead of
    // continuing in a forked copy, which matters because other tests start threads. The child runs
    // this test from its top and so makes and closes its own descriptor.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int closed = zcl::win32_event_create();
    ::close(closed);
    const int handles[] = {closed};
    // The empty pattern accepts whatever message is printed; only the death itself is checked.
    EXPECT_DEATH(zcl::wait_for_any(handles, 1, 0), "");
    EXPECT_DEATH(zcl::wait_for_either(closed, closed, 0), "");
}

TEST(DuplicateHandle, CopySharesTheEventsState) {
    test_event ev;
    zcl::handle_holder copy(zcl::duplicate_handle(ev.fd.get()));
    ASSERT_TRUE(copy.is_valid());
    // The number is new but the event behind it is the same, so setting the original also signals
    // the copy.
    EXPECT_NE(copy.get(), ev.fd.get());
    ev.set();
    EXPECT_TRUE(zcl::wait_for_handle(copy.get(), 0));
    // An invalid handle comes back as invalid instead of raising an error.
    EXPECT_EQ(zcl::duplicate_handle(zcl::invalid_handle), zcl::invalid_handle);
}

TEST(HandleHolder, ClosesOnlyWhatItOwns) {
    const int owned = zcl::win32_event_create();
    const int borrowed = zcl::win32_event_create();
    {
        zcl::handle_holder a(owned);
        // The second argument marks the handle as borrowed, so b leaves it open.
        zcl::handle_holder b(borrowed, true);
        // Moving empties a, so the descriptor is closed once, by moved.
        zcl::handle_holder moved(std::move(a));
        EXPECT_FALSE(a.is_valid());
    }
    // F_GETFD fails on a closed descriptor, so it shows whether a number is still open without
    // changing anything.
    EXPECT_EQ(::fcntl(owned, F_GETFD), -1);
    EXPECT_NE(::fcntl(borrowed, F_GETFD), -1);
    ::close(borrowed);
}

TEST(PreciseTimer, MeasuresElapsedSecondsFromStart) {
    zcl::precise_timer timer;
    timer.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double first = timer.query();
    EXPECT_GE(first, 0.010);
    EXPECT_GE(timer.query(), first);
    timer.start();
    // A second start() sets a new origin, so the reading falls back below the 10 ms or more
    // measured before.
    EXPECT_LT(timer.query(), first);
}

TEST(RunOnceSpin, ConcurrentCallersRunTheFunctionOnce) {
    // The flags are shared by all eight threads and must start at 0; a busy of 1 with done at 0
    // would leave every caller polling for ever.
    uint8_t done = 0, busy = 0;
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            zcl::run_once_spin(done, busy, [&] {
                // Keeps busy set long enough for the other threads to arrive and wait.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ++calls;
            });
            // Nobody returns before the work is done.
            EXPECT_EQ(calls.load(), 1);
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(done, 1);
}

TEST(RunOnceSpin, FailedAttemptLetsTheNextCallerTryAgain) {
    uint8_t done = 0, busy = 0;
    EXPECT_THROW(zcl::run_once_spin(done, busy, [] { throw std::runtime_error("not yet"); }),
                 std::runtime_error);
    EXPECT_EQ(busy, 0);
    EXPECT_EQ(done, 0);
    int calls = 0;
    zcl::run_once_spin(done, busy, [&] { ++calls; });
    // The earlier call has set done, so this one returns without running its function and calls
    // stays at 1.
    zcl::run_once_spin(done, busy, [&] { ++calls; });
    EXPECT_EQ(calls, 1);
}

TEST(RunOnceSpin, MissingFunctionThrowsAndReleasesTheGuard) {
    uint8_t done = 0, busy = 0;
    // Calling an empty std::function throws, and that goes through the same path as a failure
    // inside the function, so busy is released again.
    EXPECT_THROW(zcl::run_once_spin(done, busy, nullptr), std::bad_function_call);
    EXPECT_EQ(busy, 0);
}

struct recording_receiver : zcl::debug_text_receiver {
    std::vector<std::string> texts;
    // Stores a copy of the characters, so the test does not depend on how long the pointer stays
    // valid.
    void on_text(const char* text) override { texts.emplace_back(text); }
};

TEST(ReportNotMainThread, EveryReceiverGetsTheTextWithoutLineBreak) {
    recording_receiver first;
    std::vector<std::string> after_removal;
    {
        // Constructing a receiver is enough to make it receive; there is no separate registration.
        // The inner block ends its life before the second report.
        recording_receiver second;
        zcl::report_not_main_thread();
        EXPECT_EQ(second.texts,
                  std::vector<std::string>{"Error: this function can be called only from main thread."});
    }
    zcl::report_not_main_thread(); // the destroyed receiver is no longer in the chain
    // The outer receiver got both reports, the inner one only the first.
    EXPECT_EQ(first.texts.size(), 2u);
    EXPECT_EQ(first.texts[0], "Error: this function can be called only from main thread.");
}

TEST(ScopeGuards, RestoreWhileAnExceptionUnwinds) {
    int value = 1;
    int calls = 0;
    errno = EAGAIN;
    try {
        zcl::restore_on_exit<int> restore(value);
        // Built while errno is still EAGAIN, so that is the value it puts back over the EIO set
        // below. The guards are destroyed before the handler runs, call first and restore last.
        zcl::last_error_restore keep_errno;
        zcl::scope_call call([&] { ++calls; });
        value = 2;
        errno = EIO;
        throw std::runtime_error("unwind");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(value, 1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(calls, 1);
}

TEST(ScopeGuards, CancelledScopeCallDoesNothing) {
    int calls = 0;
    {
        zcl::scope_call call([&] { ++calls; });
        // Drops the stored function, so the destructor finds nothing to call.
        call.cancel();
    }
    EXPECT_EQ(calls, 0);
}

TEST(ScopeGuards, FloatingPointRoundingModeIsPutBack) {
    // The check at the end means something only if the test starts in this mode.
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    {
        zcl::fpu_control_restore restore;
        std::fesetround(FE_UPWARD);
    }
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST(ScopeGuards, LockGuardsReleaseTheLocksTheCallerTook) {
    std::mutex m;
    std::shared_mutex rw;
    {
        // The lock is taken before the guard exists, because the guard's constructor does not lock
        // and its destructor always unlocks.
        m.lock();
        zcl::critical_section_scope_exit release(m);
    }
    EXPECT_TRUE(m.try_lock());
    m.unlock();
    {
        rw.lock();
        zcl::srw_exclusive_scope_exit release(rw);
    }
    {
        rw.lock_shared();
        zcl::srw_shared_scope_exit release(rw);
    }
    // An exclusive try_lock succeeds only when neither an exclusive nor a shared hold remains, so
    // this one check covers both blocks above.
    EXPECT_TRUE(rw.try_lock());
    // The test gives the lock back itself, since a mutex must not be destroyed while it is held.
    rw.unlock();
}

} // namespace
