/*
 * Checks the rules of the path locks: readers share, a writer is alone, waiters go in order of
 * arrival, and an abort takes a waiter out of the queue. Locks that must be granted at once are
 * taken on the test's own thread; those expected to block go to a waiter, which acquires on a
 * second thread and reports through atomic flags. Since the queue order is what is tested, the
 * tests make sure one waiter is queued before they start the next.
 */
#include "player/filesystems/file_lock_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "sdk/service/exceptions.h"
#include "sdk/tests/support/fs_test_core.h"

using namespace tamberlyne_io;
using namespace std::chrono_literals;

namespace {

// Acquires on its own thread; the test watches when it got the lock.
class waiter {
public:
    // The thread starts inside the initialiser list and uses the other members at once. That works
    // because m_thread is declared last, so the lock and both flags are already built. The abort
    // object is held by reference and must outlive the waiter.
    waiter(const char* path, unsigned type, abort_callback& abort = g_abort_dummy)
        : m_thread([this, path, type, &abort] {
              try {
                  lock = file_lock_manager_get()->acquire(path, type, abort);
                  // Set after the lock is stored, so a test that sees granted may read lock from
                  // its own thread.
                  granted = true;
              } catch (const exception_aborted&) {
                  // Only an abort is expected; any other exception would leave the thread function
                  // and end the process.
                  aborted = true;
              }
          }) {}
    // The thread writes to the members, so it has to finish before they are destroyed.
    ~waiter() { join(); }
    void join() {
        if (m_thread.joinable()) m_thread.join();
    }
    // Gives a waiter that should stay blocked the time to get it wrong.
    bool still_waiting() {
        // A waiter that is rightly blocked passes however slow the machine is; the pause only
        // gives a wrong grant time to show.
        std::this_thread::sleep_for(30ms);
        return !granted && !aborted;
    }
    bool wait_granted() {
        // Polls for at least two seconds before giving up, but returns as soon as the lock is
        // granted.
        for (int i = 0; i < 2000 && !granted; ++i)
            std::this_thread::sleep_for(1ms);
        return granted;
    }

    file_lock::ptr lock;
    std::atomic<bool> granted{false}, aborted{false};

private:
    std::thread m_thread;
};

// Waits until a writer queues behind the held lock: the order in which the
// waiters' threads reach the manager is the order under test, so a later
// waiter starts only once the earlier one is queued.
bool writer_queued_behind(const file_lock::ptr& held) {
    // For a held read lock only a waiting writer counts as contention, so this cannot be used to
    // wait for a queued reader. The deadline turns a writer that never queues into a failed test
    // instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!held->is_contended()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class FileLocks : public ::testing::Test {
protected:
    void SetUp() override { fs_test::install(); }
    file_lock::ptr acquire(const char* path, unsigned type) {
        return file_lock_manager_get()->acquire(path, type, g_abort_dummy);
    }
};

TEST_F(FileLocks, ReadersShareAndAWriterWaitsForAll) {
    auto r1 = acquire("file:///a", file_lock_manager::lock_read);
    auto r2 = acquire("file:///a", file_lock_manager::lock_read);
    EXPECT_FALSE(r1->is_contended());
    waiter writer("file:///a", file_lock_manager::lock_write);
    ASSERT_TRUE(writer_queued_behind(r1));
    EXPECT_TRUE(writer.still_waiting());
    // A reader arriving after the writer queues behind it.
    waiter late_reader("file:///a", file_lock_manager::lock_read);
    EXPECT_TRUE(late_reader.still_waiting());
    r1.release();
    // One of the two readers still holds the lock, and the writer needs both gone.
    EXPECT_TRUE(writer.still_waiting());
    r2.release();
    ASSERT_TRUE(writer.wait_granted());
    // A write lock is contended by a waiting reader too, unlike a read lock.
    EXPECT_TRUE(writer.lock->is_contended());
    EXPECT_TRUE(late_reader.still_waiting());
    writer.lock.release();
    EXPECT_TRUE(late_reader.wait_granted());
}

// The second reader is granted beside the first and never waits, so the held read lock reports no
// contention.
TEST_F(FileLocks, ReadLockIsContendedOnlyByWaitingWriters) {
    auto w = acquire("file:///c", file_lock_manager::lock_write);
    waiter reader("file:///c", file_lock_manager::lock_read);
    EXPECT_TRUE(reader.still_waiting());
    w.release();
    ASSERT_TRUE(reader.wait_granted());
    waiter other_reader("file:///c", file_lock_manager::lock_read);
    ASSERT_TRUE(other_reader.wait_granted());
    EXPECT_FALSE(reader.lock->is_contended());
}

TEST_F(FileLocks, AbortingAWaitingWriterFreesTheReadersBehindIt) {
    auto r = acquire("file:///b", file_lock_manager::lock_read);
    abort_callback_impl abort;
    waiter writer("file:///b", file_lock_manager::lock_write, abort);
    ASSERT_TRUE(writer_queued_behind(r));
    EXPECT_TRUE(writer.still_waiting());
    waiter reader("file:///b", file_lock_manager::lock_read);
    EXPECT_TRUE(reader.still_waiting());
    abort.abort();
    // After the join the flag is final and can be read without polling.
    writer.join();
    EXPECT_TRUE(writer.aborted);
    EXPECT_TRUE(reader.wait_granted());
    // With the writer gone from the queue, the first reader's lock is no longer contended.
    EXPECT_FALSE(r->is_contended());
}

TEST_F(FileLocks, WritersGoInArrivalOrderAndSpellingsAreApart) {
    auto first = acquire("file:///d", file_lock_manager::lock_write);
    // Paths are compared letter by letter. Were the two spellings one lock, this call would block
    // on the test's own thread.
    auto other_spelling = acquire("FILE:///d", file_lock_manager::lock_write);
    waiter second("file:///d", file_lock_manager::lock_write);
    ASSERT_TRUE(writer_queued_behind(first));
    EXPECT_TRUE(second.still_waiting());
    waiter third("file:///d", file_lock_manager::lock_write);
    EXPECT_TRUE(third.still_waiting());
    first.release();
    ASSERT_TRUE(second.wait_granted());
    EXPECT_TRUE(third.still_waiting());
    second.lock.release();
    EXPECT_TRUE(third.wait_granted());
}

// Keeps a reference to the test's log, which must outlive it. It only notes the call and releases
// nothing.
class recording_interrupt : public file_lock_interrupt {
public:
    recording_interrupt(std::vector<char>& log, char name) : m_log(log), m_name(name) {}
    void interrupt(abort_callback&) override { m_log.push_back(m_name); }

private:
    std::vector<char>& m_log;
    char m_name;
};

TEST_F(FileLocks, InterruptibleReadersNeverBlockAWriterAndHearFromItOldestFirst) {
    std::vector<char> log;
    file_lock_interrupt::ptr a = new service_impl_t<recording_interrupt>(log, 'A');
    file_lock_interrupt::ptr b = new service_impl_t<recording_interrupt>(log, 'B');
    service_ptr_t<file_lock_manager_v2> manager;
    ASSERT_TRUE(file_lock_manager_get()->service_query_t(manager));
    service_ptr ha = manager->acquire_read_v2("file:///e", a, g_abort_dummy);
    service_ptr hb = manager->acquire_read_v2("file:///e", b, g_abort_dummy);
    // Granted on the test's own thread while ha and hb are still held: the writer notifies both
    // readers, A before B as they were acquired, and does not wait for their handles.
    auto w = acquire("file:///e", file_lock_manager::lock_write);
    EXPECT_EQ(log, (std::vector<char>{'A', 'B'}));
    ha.release();
    hb.release();
    w.release();
    auto again = acquire("file:///e", file_lock_manager::lock_write);
    // Released readers are forgotten, so the second writer interrupts nobody and the log stays at
    // two.
    EXPECT_EQ(log.size(), 2u);
}

// A lock that is free is granted without waiting; an abort already asked for
// still wins over it, and leaves nothing held.
TEST_F(FileLocks, AnAbortedAcquireOfAFreeLockThrowsAndHoldsNothing) {
    abort_callback_impl abort;
    abort.abort();
    for (unsigned type : {file_lock_manager::lock_read, file_lock_manager::lock_write})
        EXPECT_THROW(file_lock_manager_get()->acquire("file:///f", type, abort), exception_aborted);
    // Asks for a write lock because a leftover of either kind would block it.
    waiter writer("file:///f", file_lock_manager::lock_write);
    EXPECT_TRUE(writer.wait_granted());
}

} // namespace
