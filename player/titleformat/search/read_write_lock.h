// A lock that many readers or one writer hold, with waits the caller can
// cancel. Holding is a token: the lock is held until the token's last
// reference goes, so a job can keep holding it after its starter returned.
//
// Writers are not preferred: while readers keep arriving a writer waits. The
// lock is not re-entrant; a thread holding a token must not ask for write
// access.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/system/event.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/service.h"

namespace tlyn {

class readWriteLock {
public:
    readWriteLock() = default;
    readWriteLock(const readWriteLock&) = delete;
    readWriteLock& operator=(const readWriteLock&) = delete;

    // A read token. Waits while a writer holds the lock; throws
    // exception_aborted when abort is set before or during the wait (nothing
    // held then). Any thread; blocks.
    service_ptr beginRead(tamberlyne_io::abort_callback& abort);
    // A write token: waits while anyone holds the lock. As beginRead.
    service_ptr beginWrite(tamberlyne_io::abort_callback& abort);

    // The event of the current holding spell, set when the spell ends; null
    // while nobody holds the lock. An owner about to be destroyed waits on it
    // until is_idle.
    std::shared_ptr<platform::event> current_event();
    bool is_idle();

private:
    class token;
    service_ptr begin(bool write, tamberlyne_io::abort_callback& abort);
    void end(bool write);

    // Guards the counts and the event pointer.
    std::mutex m_lock;
    int64_t m_readers = 0;
    int64_t m_writers = 0;
    // Made by the first holder, set and dropped by the last; waiters keep
    // their own reference, so a new spell's event never strands them.
    std::shared_ptr<platform::event> m_event;
};

} // namespace tlyn
