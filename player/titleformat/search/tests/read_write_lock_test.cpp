// The reader-writer lock: shared reading, a writer waiting for every reader,
// cancelled waits, and a new event per holding spell that never strands a
// waiter of the old one.
#include "player/titleformat/search/read_write_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "sdk/service/exceptions.h"

namespace {

using tamberlyne_io::g_abort_dummy;

// Waits until the lock's current spell is the one given and set, i.e. the
// holder let go; a bounded wait so that a broken lock fails the test.
bool wait_until(const std::function<bool()>& condition) {
    for (int i = 0; i < 20000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

TEST(ReadWriteLock, ReadersShareAndAWriterWaitsForBoth) {
    tlyn::readWriteLock lock;
    service_ptr first = lock.beginRead(g_abort_dummy);
    service_ptr second = lock.beginRead(g_abort_dummy);
    std::atomic<bool> writing{false};
    std::thread writer([&] {
        service_ptr token = lock.beginWrite(g_abort_dummy);
        writing = true;
    });
    first.release();
    // One reader still holds the lock: the writer's wait must go on. Its
    // wait ends only through the spell's event, which is not set yet.
    std::shared_ptr<platform::event> spell = lock.current_event();
    ASSERT_TRUE(spell);
    EXPECT_FALSE(spell->is_set());
    EXPECT_FALSE(writing);
    second.release();
    writer.join();
    EXPECT_TRUE(writing);
    EXPECT_TRUE(spell->is_set());
    EXPECT_TRUE(lock.is_idle());
}

TEST(ReadWriteLock, ReaderBehindAWriterGivesUpWhenAborted) {
    tlyn::readWriteLock lock;
    service_ptr writer = lock.beginWrite(g_abort_dummy);
    tamberlyne_io::abort_callback_impl abort;
    std::promise<bool> aborted;
    std::thread reader([&] {
        try {
            lock.beginRead(abort);
            aborted.set_value(false);
        } catch (const tamberlyne_io::exception_aborted&) {
            aborted.set_value(true);
        }
    });
    abort.abort();
    EXPECT_TRUE(aborted.get_future().get());
    reader.join();
    // The counts are unchanged: the writer alone held the lock.
    writer.release();
    EXPECT_TRUE(lock.is_idle());
    tamberlyne_io::abort_callback_impl set;
    set.abort();
    EXPECT_THROW(lock.beginRead(set), tamberlyne_io::exception_aborted);
    EXPECT_TRUE(lock.is_idle());
}

TEST(ReadWriteLock, EachSpellHasItsOwnEventAndOldWaitersStillWake) {
    tlyn::readWriteLock lock;
    EXPECT_FALSE(lock.current_event());
    service_ptr writer = lock.beginWrite(g_abort_dummy);
    const std::shared_ptr<platform::event> old_spell = lock.current_event();
    ASSERT_TRUE(old_spell);
    // The reader waits on the first spell's event (it holds its own
    // reference to it).
    std::atomic<bool> reading{false};
    std::thread reader([&] {
        service_ptr token = lock.beginRead(g_abort_dummy);
        reading = true;
    });
    ASSERT_TRUE(wait_until([&] { return old_spell.use_count() >= 3; }));
    // Release and take the lock again at once: a new spell with a new event.
    // (The reader may slip in between; then the new spell starts after it.)
    writer.release();
    writer = lock.beginWrite(g_abort_dummy);
    const std::shared_ptr<platform::event> new_spell = lock.current_event();
    EXPECT_NE(new_spell, old_spell);
    EXPECT_TRUE(old_spell->is_set());
    EXPECT_FALSE(new_spell->is_set());
    if (!reading) {
        // Woken by the old event, the reader found the lock taken again and
        // now waits on the new spell's event.
        EXPECT_TRUE(wait_until([&] { return new_spell.use_count() >= 3; }));
        EXPECT_FALSE(reading);
    }
    writer.release();
    reader.join();
    EXPECT_TRUE(reading);
}

} // namespace
