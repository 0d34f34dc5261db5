/*
 * Hands out shared or exclusive holds as reference-counted tokens. begin counts a new holder under
 * the mutex or, when it must wait, sleeps outside the mutex on the current spell's event and tries
 * again. Destroying a token calls end, and the holder that brings its count to zero wakes the
 * waiters.
 */
#include "player/titleformat/search/read_write_lock.h"

#include "sdk/service/exceptions.h"

namespace tlyn {

// Answers no interface: it is only held and released.
class readWriteLock::token : public service_base {
public:
    using t_interface = service_base;
    token(readWriteLock& lock, bool write) : m_lock(lock), m_write(write) {}
    ~token() { m_lock.end(m_write); }

private:
    // A plain reference: the lock has to outlive its tokens, whose destructor calls back into it.
    readWriteLock& m_lock;
    bool m_write;
};

service_ptr readWriteLock::beginRead(tamberlyne_io::abort_callback& abort) {
    return begin(false, abort);
}

service_ptr readWriteLock::beginWrite(tamberlyne_io::abort_callback& abort) {
    return begin(true, abort);
}

service_ptr readWriteLock::begin(bool write, tamberlyne_io::abort_callback& abort) {
    tamberlyne_io::throw_exception_aborted(abort);
    // Waking up grants nothing: another thread may have taken the lock first, so the state is
    // checked again under the mutex.
    for (;;) {
        std::shared_ptr<platform::event> wait_on;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            const bool free = write ? (m_readers == 0 && m_writers == 0) : m_writers == 0;
            if (free) {
                if (!m_event) m_event = std::make_shared<platform::event>(true, false);
                ++(write ? m_writers : m_readers);
                return service_ptr(new service_impl_t<token>(*this, write));
            }
            wait_on = m_event;
        }
        // Throws exception_aborted when the token is set first.
        tamberlyne_io::abort_wait_for_event(abort, *wait_on, -1);
    }
}

void readWriteLock::end(bool write) {
    std::lock_guard<std::mutex> guard(m_lock);
    int64_t& count = write ? m_writers : m_readers;
    // Readers and a writer are never counted together, so one count reaching zero means the lock
    // is free.
    if (count-- == 1) {
        m_event->set();
        m_event.reset();
    }
}

std::shared_ptr<platform::event> readWriteLock::current_event() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_event;
}

bool readWriteLock::is_idle() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_readers == 0 && m_writers == 0;
}

} // namespace tlyn
