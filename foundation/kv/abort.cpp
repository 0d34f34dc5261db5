/*
 * The waits here go through one poll loop, wait_handles_abortable, which watches the thread's
 * abort object beside the caller's descriptors and turns a signalled abort into user_abort. The
 * abort object is a thread-local pointer that abortScope installs and restores, so code deep in a
 * call chain finds it without a parameter. sleep and the default backoff wait call the loop with
 * an empty list.
 */
#include "foundation/kv/abort.h"

#include "foundation/kv/exceptions.h"
#include "platform/system/event.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <thread>
#include <vector>

namespace KV {

// owned_ is declared before event_ and so is built first, which makes owned_.get() valid here.
waitable::waitable() : owned_(std::make_unique<platform::event>(true, false)), event_(owned_.get()) {}

waitable::waitable(platform::event& borrowed) : event_(&borrowed) {}

waitable::waitable(int fd) : fd_(fd) {}

waitable::~waitable() = default;

int waitable::fd() const {
    return event_ ? event_->fd() : fd_;
}

void waitable::set() {
    if (event_) event_->set();
}

void waitable::reset() {
    if (event_) event_->reset();
}

bool waitable::isSet() const {
    if (event_) return event_->is_set();
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

static thread_local waitable* threadAbort = nullptr;

waitable* currentAbort() {
    return threadAbort;
}

abortScope::abortScope(waitable& abort) : previous_(threadAbort) {
    // The check must precede the install: a throwing constructor gets no destructor call, so
    // nothing would put the previous pointer back.
    if (abort.isSet()) throw user_abort();
    threadAbort = &abort;
}

abortScope::~abortScope() {
    threadAbort = previous_;
}

void abortCheck() {
    if (threadAbort && threadAbort->isSet()) throw user_abort();
}

double monotonicSeconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace KV

namespace zcl {

int wait_handles_abortable(KV::waitable* const* objects, std::size_t count, double timeout) {
    KV::waitable* abort = KV::currentAbort();
    const uint32_t totalMs = KV::secondsToWaitMs(timeout);
    if (count == 0 && abort == nullptr) {
        if (totalMs != KV::infiniteWait) std::this_thread::sleep_for(std::chrono::milliseconds(totalMs));
        return -1;
    }
    std::vector<pollfd> fds;
    if (abort) fds.push_back({abort->fd(), POLLIN, 0});
    for (std::size_t i = 0; i < count; ++i)
        fds.push_back({objects[i]->fd(), POLLIN, 0});
    // With an abort object in slot 0, objects[0] sits in fds[1]; `first` undoes that shift.
    const std::size_t first = abort ? 1 : 0;
    const double start = KV::monotonicSeconds();
    for (;;) {
        int waitMs = -1;
        if (totalMs != KV::infiniteWait) {
            const double elapsedMs = (KV::monotonicSeconds() - start) * 1000.0;
            // Counted from the start on each round, so signals and failed tests do not lengthen
            // the wait: 500 ms with 200 ms gone leaves 300.
            waitMs = static_cast<int>(std::max(0.0, static_cast<double>(totalMs) - elapsedMs));
        }
        const int n = ::poll(fds.data(), fds.size(), waitMs);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        if (abort && (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) && abort->test()) throw KV::user_abort();
        for (std::size_t i = first; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLERR | POLLHUP))) continue;
            KV::waitable* object = objects[i - first];
            if (!object->test()) continue;
            // An auto-reset event is consumed by the wait that observes it.
            if (object->event() && !object->event()->manual_reset()) object->reset();
            return static_cast<int>(i - first);
        }
        // A descriptor can stay readable while its test answers false; without this exit the loop
        // would then spin past the time limit.
        if (waitMs == 0) return -1;
    }
}

} // namespace zcl

namespace KV {

void sleep(double seconds) {
    zcl::wait_handles_abortable(nullptr, 0, seconds);
}

void retryWithBackoff(double timeout, const std::function<void()>& operation,
                      const std::function<void()>& onFailure, const backoffHooks& hooks) {
    const double start = hooks.now();
    double delay = 0.5;
    for (;;) {
        try {
            operation();
            return;
        } catch (const network_error&) {
            if (onFailure) onFailure();
            // Checked before the wait, so the last wait may overrun the limit. With timeout 1 and
            // attempts that fail at once, failures fall at 0, 0.5 and 1.25 s, and the third is
            // rethrown with its own type.
            if (hooks.now() - start > timeout) throw;
        }
        hooks.sleep(delay);
        delay = std::min(delay * 1.5, 10.0);
    }
}

void retryWithBackoff(double timeout, const std::function<void()>& operation,
                      const std::function<void()>& onFailure) {
    backoffHooks hooks;
    hooks.now = monotonicSeconds;
    hooks.sleep = [](double seconds) { zcl::wait_handles_abortable(nullptr, 0, seconds); };
    retryWithBackoff(timeout, operation, onFailure, hooks);
}

} // namespace KV
