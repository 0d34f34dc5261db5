// In-process locks on files by path: writers (tag writing, gain application)
// take a write lock, analysers a read lock, and playback an interruptible
// read that never blocks a writer but is told to let go when one arrives.
// Locks are advisory and keyed by the exact path text.
#pragma once

#include "sdk/service/abort_callback.h"
#include "sdk/service/service.h"

namespace tamberlyne_io {

// A granted read or write lock; releasing the last reference gives it back.
class file_lock : public service_base {
    TAM_SERVICE_INTERFACE(file_lock, service_base,
                          {0xB2F0B2F8, 0x1CCF, 0x438E, {0xB9, 0x75, 0x9F, 0x5B, 0x75, 0x5A, 0xA3, 0x2E}})
public:
    using ptr = service_ptr_t<file_lock>;
    // Position 3. A write lock: whether anybody waits for the path; a read
    // lock: whether a writer does. Any thread.
    virtual bool is_contended() = 0;
};

// Supplied by an interruptible reader.
class file_lock_interrupt : public service_base {
    TAM_SERVICE_INTERFACE(file_lock_interrupt, service_base,
                          {0x5D0B7E2A, 0x9C41, 0x4E83, {0xA6, 0x2F, 0x71, 0x0D, 0x8B, 0x35, 0xC4, 0x19}})
public:
    using ptr = service_ptr_t<file_lock_interrupt>;
    // Position 3. A writer wants the path: stop using the file and release
    // the handle. Runs on the writer's thread; an exception ends the
    // writer's acquire.
    virtual void interrupt(abort_callback& abort) = 0;
};

class file_lock_manager : public service_base {
    TAM_SERVICE_INTERFACE(file_lock_manager, service_base,
                          {0xA808FE53, 0x0D36, 0x42FB, {0xAC, 0x02, 0x6A, 0xC8, 0x9C, 0xCB, 0x24, 0xBE}})
public:
    using ptr = service_ptr_t<file_lock_manager>;
    enum : unsigned { lock_read = 0, lock_write = 1 };

    // Position 3. Waits until the lock is granted (writers first: a waiting
    // writer holds back later readers). Abort: exception_aborted. Not
    // re-entrant: a thread must not ask twice for one path. Any thread.
    virtual file_lock::ptr acquire(const char* path, unsigned type, abort_callback& abort) = 0;

    static ptr get() { return service_get_checked<file_lock_manager>(); }
};

class file_lock_manager_v2 : public file_lock_manager {
    TAM_SERVICE_INTERFACE(file_lock_manager_v2, file_lock_manager,
                          {0x30C07C6A, 0xDE51, 0x4094, {0x82, 0xE6, 0xF1, 0x57, 0xD1, 0xB2, 0x3A, 0xE8}})
public:
    // Position 4. An interruptible read: waits like a reader, then never
    // blocks a writer; interrupt is called when one arrives. Releasing the
    // returned handle ends it.
    virtual service_ptr acquire_read_v2(const char* path, const file_lock_interrupt::ptr& interrupt,
                                        abort_callback& abort) = 0;
};

} // namespace tamberlyne_io
