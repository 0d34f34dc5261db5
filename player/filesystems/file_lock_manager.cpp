#include "player/filesystems/file_lock_manager.h"

#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/system/event.h"
#include "sdk/service/service_values.h"

namespace tamberlyne_io {
namespace {

service_factory_single_t<file_lock_manager_impl, file_lock_manager> g_file_lock_manager_factory;

struct lock_request {
    file_lock_interrupt::ptr interrupt;
    uint64_t registration = 0;
    std::string path;
    bool is_write = false;
    // Made only for a request that has to wait, under the table lock before
    // it is released: most requests are granted at once.
    std::optional<platform::event> event;
    file_lock::ptr granted;
    bool queued = false;
};

struct held_counts {
    uint32_t writers = 0;
    uint32_t readers = 0;
};

// The tables, all keyed by the path text byte for byte.
struct lock_tables {
    std::mutex mutex; // guards everything below
    std::map<std::string, held_counts> granted_locks;
    std::map<std::string, std::deque<lock_request*>> write_waiters;
    std::map<std::string, std::deque<lock_request*>> read_waiters;
    std::map<std::string, std::map<uint64_t, file_lock_interrupt::ptr>> interruptible_readers;
    uint64_t next_registration = 0;

    void grant_step(const std::string& path);
    void grant(lock_request* request);
    void unqueue(lock_request* request);
};

lock_tables& tables() {
    // Lives as long as the process: locks may be released by objects that
    // outlive every other static.
    static lock_tables* instance = new lock_tables();
    return *instance;
}

class file_lock_impl : public file_lock {
public:
    file_lock_impl(bool is_write, std::string path) : m_is_write(is_write), m_path(std::move(path)) {}
    ~file_lock_impl() {
        lock_tables& t = tables();
        std::lock_guard guard(t.mutex);
        auto it = t.granted_locks.find(m_path);
        if (it != t.granted_locks.end()) {
            (m_is_write ? it->second.writers : it->second.readers) -= 1;
            if (it->second.writers == 0 && it->second.readers == 0) t.granted_locks.erase(it);
        }
        t.grant_step(m_path);
    }
    bool is_contended() override {
        lock_tables& t = tables();
        std::lock_guard guard(t.mutex);
        const bool writer_waits = t.write_waiters.count(m_path) != 0;
        if (!m_is_write) return writer_waits;
        return writer_waits || t.read_waiters.count(m_path) != 0;
    }

private:
    bool m_is_write;
    std::string m_path;
};

void lock_tables::grant(lock_request* request) {
    if (request->interrupt.is_valid()) {
        request->registration = next_registration++;
        interruptible_readers[request->path][request->registration] = request->interrupt;
    } else {
        request->granted = new service_impl_t<file_lock_impl>(request->is_write, request->path);
        held_counts& counts = granted_locks[request->path];
        (request->is_write ? counts.writers : counts.readers) += 1;
    }
    request->queued = false;
    if (request->event) request->event->set();
}

void lock_tables::grant_step(const std::string& path) {
    held_counts held;
    if (auto it = granted_locks.find(path); it != granted_locks.end()) held = it->second;
    auto writers = write_waiters.find(path);
    if (writers != write_waiters.end()) {
        if (held.writers == 0 && held.readers == 0) {
            lock_request* first = writers->second.front();
            writers->second.pop_front();
            if (writers->second.empty()) write_waiters.erase(writers);
            grant(first);
        }
        // A waiting writer holds back every later reader.
        return;
    }
    auto readers = read_waiters.find(path);
    if (readers != read_waiters.end() && held.writers == 0) {
        std::deque<lock_request*> all;
        all.swap(readers->second);
        read_waiters.erase(readers);
        for (lock_request* request : all)
            grant(request);
    }
}

void lock_tables::unqueue(lock_request* request) {
    auto& table = request->is_write ? write_waiters : read_waiters;
    auto it = table.find(request->path);
    if (it != table.end()) {
        std::erase(it->second, request);
        if (it->second.empty()) table.erase(it);
    }
    request->queued = false;
}

// Waits for the request to be granted; on any failure takes it out of its
// queue and gives back what it may have been granted meanwhile.
void wait_for_grant(lock_request& request, abort_callback& abort) {
    lock_tables& t = tables();
    bool at_once = false;
    {
        std::lock_guard guard(t.mutex);
        (request.is_write ? t.write_waiters : t.read_waiters)[request.path].push_back(&request);
        request.queued = true;
        t.grant_step(request.path);
        // Granted here, by this thread: there is nothing to wait for.
        at_once = !request.queued;
        if (!at_once) request.event.emplace(true, false);
    }
    try {
        if (at_once)
            throw_exception_aborted(abort);
        else
            abort_wait_for_event(abort, *request.event, -1);
    } catch (...) {
        {
            std::lock_guard guard(t.mutex);
            if (request.queued) {
                t.unqueue(&request);
                t.grant_step(request.path);
            } else if (request.interrupt.is_valid()) {
                auto it = t.interruptible_readers.find(request.path);
                if (it != t.interruptible_readers.end()) {
                    it->second.erase(request.registration);
                    if (it->second.empty()) t.interruptible_readers.erase(it);
                }
            }
        }
        request.granted.release(); // passes a lock granted in the meantime on
        throw;
    }
    if (at_once) return;
    // The granting thread signals the event while holding the table lock;
    // taking the lock once here waits until it has finished with the request
    // (its event and fields) before the request goes out of scope.
    std::lock_guard settle(t.mutex);
}

// Calls every interruptible reader of the path once, oldest first, on the
// writer's thread and outside the table lock.
void interrupt_readers(const std::string& path, abort_callback& abort) {
    lock_tables& t = tables();
    bool have_previous = false;
    uint64_t previous = 0;
    for (;;) {
        file_lock_interrupt::ptr next;
        {
            std::lock_guard guard(t.mutex);
            auto it = t.interruptible_readers.find(path);
            if (it == t.interruptible_readers.end()) return;
            if (have_previous) it->second.erase(previous);
            if (it->second.empty()) {
                t.interruptible_readers.erase(it);
                return;
            }
            previous = it->second.begin()->first;
            have_previous = true;
            next = it->second.begin()->second;
        }
        next->interrupt(abort);
    }
}

} // namespace

file_lock::ptr file_lock_manager_impl::acquire(const char* path, unsigned type, abort_callback& abort) {
    lock_request request;
    request.path = path;
    request.is_write = type == lock_write;
    wait_for_grant(request, abort);
    file_lock::ptr granted = std::move(request.granted);
    if (request.is_write) interrupt_readers(request.path, abort);
    return granted;
}

service_ptr file_lock_manager_impl::acquire_read_v2(const char* path,
                                                    const file_lock_interrupt::ptr& interrupt,
                                                    abort_callback& abort) {
    lock_request request;
    request.path = path;
    request.interrupt = interrupt;
    wait_for_grant(request, abort);
    std::string key = request.path;
    const uint64_t registration = request.registration;
    return tlyn::newCallbackObject([key, registration] {
        lock_tables& t = tables();
        std::lock_guard guard(t.mutex);
        auto it = t.interruptible_readers.find(key);
        if (it == t.interruptible_readers.end()) return;
        it->second.erase(registration);
        if (it->second.empty()) t.interruptible_readers.erase(it);
    });
}

file_lock_manager::ptr file_lock_manager_get() {
    return &g_file_lock_manager_factory.get_static_instance();
}

} // namespace tamberlyne_io
