// Cancellation tokens over eventfd and timerfd descriptors.
#include "plugins/video/core/abort.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <thread>
#include <unistd.h>

#include "sdk/service/abort_callback.h"
#include "sdk/service/exceptions.h"

namespace util::abort {

namespace {

// Polls the descriptors for up to ms (negative: forever); true when the time
// ran out with none readable. A failed poll, a bad descriptor or none at all
// count as fired.
bool wait_timed_out(const std::vector<int>& fds, int32_t ms) {
    if (fds.empty()) return false;
    std::vector<pollfd> set;
    for (int fd : fds) set.push_back({fd, POLLIN, 0});
    // Fixed once, before the loop, so that a wait cut short by a signal goes on with what is left
    // of the time instead of starting over. A negative ms gets a deadline too, but it is not used.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    for (;;) {
        int wait = -1;
        if (ms >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // With 250 ms asked and 100 gone, poll gets 150. Time already past becomes 0 and not a
            // negative number, which poll would take as no limit.
            wait = left.count() < 0 ? 0 : static_cast<int>(left.count());
        }
        const int rc = ::poll(set.data(), set.size(), wait);
        if (rc == 0) return true;
        if (rc < 0 && errno == EINTR) continue;
        return false;
    }
}

bool fired(int fd) {
    return fd < 0 || !wait_timed_out({fd}, 0);
}

// The owned flag says who closes the descriptor: true hands it to this object, false leaves it
// with the caller, who must keep it open for as long as the token is used. A negative descriptor
// makes a token that is aborted from the start and whose Sleep returns false at once.
class ByHandle : public Abort {
public:
    ByHandle(int fd, bool owned) : m_fd(fd), m_owned(owned) {}
    ~ByHandle() override {
        if (m_owned && m_fd >= 0) ::close(m_fd);
    }
    bool IsAborted() const override { return fired(m_fd); }
    bool Sleep(int32_t ms) const override { return m_fd >= 0 && wait_timed_out({m_fd}, ms); }
    int GetHandle() const override { return m_fd; }

private:
    const int m_fd;
    const bool m_owned;
};

class MultiToken final : public Abort {
public:
    explicit MultiToken(std::vector<int> fds) : m_fds(std::move(fds)) {}
    bool IsAborted() const override { return !wait_timed_out(m_fds, 0); }
    bool Sleep(int32_t ms) const override { return wait_timed_out(m_fds, ms); }
    int GetHandle() const override { return -1; }

private:
    const std::vector<int> m_fds;
};

class Never final : public Abort {
public:
    bool IsAborted() const override { return false; }
    // Nothing can interrupt this sleep, so it returns true for having slept the whole time; zero
    // or less returns at once.
    bool Sleep(int32_t ms) const override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return true;
    }
    int GetHandle() const override { return -1; }
};

class Always final : public Abort {
public:
    bool IsAborted() const override { return true; }
    bool Sleep(int32_t) const override { return false; }
    int GetHandle() const override { return -1; }
};

} // namespace

void Abort::Check() const {
    if (IsAborted()) throw tamberlyne_io::exception_aborted();
}

AbortPtr External(int fd) {
    return std::make_shared<ByHandle>(fd, false);
}

AbortPtr Timeout(int32_t ms) {
    const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (fd >= 0) {
        itimerspec when{};
        // A zero due time would disarm the timer: the shortest one stands
        // for "fired already".
        const int64_t ns = ms <= 0 ? 1 : int64_t(ms) * 1000000;
        // 1500 ms becomes 1,500,000,000 ns, set as 1 s and 500,000,000 ns. The product is taken in
        // 64 bits, since 32 would overflow from 2148 ms on.
        when.it_value.tv_sec = ns / 1000000000;
        when.it_value.tv_nsec = ns % 1000000000;
        if (::timerfd_settime(fd, 0, &when, nullptr) != 0) {
            ::close(fd);
            return std::make_shared<ByHandle>(-1, false);
        }
    }
    // The token polls the timer without reading it, so once expired it stays readable and the
    // token stays aborted.
    return std::make_shared<ByHandle>(fd, true);
}

Event::Event() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Event::~Event() {
    if (m_fd >= 0) ::close(m_fd);
}

bool Event::IsAborted() const {
    return fired(m_fd);
}

bool Event::Sleep(int32_t ms) const {
    return m_fd >= 0 && wait_timed_out({m_fd}, ms);
}

void Event::Fire() const {
    if (m_fd < 0) return;
    const uint64_t one = 1;
    // The counter is never read, so the descriptor stays readable: a
    // manual-reset event.
    ssize_t rc;
    do {
        // A counter at its maximum makes the non-blocking write fail with EAGAIN, which ends the
        // loop; the descriptor is readable by then, so the event is fired anyway.
        rc = ::write(m_fd, &one, sizeof(one));
    } while (rc < 0 && errno == EINTR);
}

std::shared_ptr<Event> MakeEvent() {
    return std::make_shared<Event>();
}

AbortPtr Multi(const std::vector<AbortPtr>& tokens) {
    std::vector<int> fds;
    for (const AbortPtr& t : tokens)
        if (t && t->GetHandle() >= 0) fds.push_back(t->GetHandle());
    return std::make_shared<MultiToken>(std::move(fds));
}

AbortPtr never() {
    static Never token;
    // The token is a static object, so the deleter does nothing; the default one would delete
    // memory that was not allocated with new.
    return AbortPtr(&token, [](const Abort*) {});
}

AbortPtr always() {
    static Always token;
    return AbortPtr(&token, [](const Abort*) {});
}

bool Tlyn::IsAborted() const {
    return m_abort.is_aborting();
}

bool Tlyn::Sleep(int32_t ms) const {
    try {
        // The SDK call takes seconds: 250 ms becomes 0.25. It throws when the abort is set, and
        // that is turned into the false that the other tokens return.
        tamberlyne_io::abort_sleep(m_abort, ms * 0.001);
        return true;
    } catch (const tamberlyne_io::exception_aborted&) {
        return false;
    }
}

int Tlyn::GetHandle() const {
    return m_abort.get_abort_event().fd();
}

} // namespace util::abort

namespace inet {

namespace {

class ByToken final : public CanceledHandler {
public:
    explicit ByToken(const util::abort::Abort& token) : m_token(token) {}
    bool IsCanceled() const override { return m_token.IsAborted(); }

private:
    // Held by reference, so the token must outlive this handler. ByAbortPtr below shares ownership
    // instead, which suits the tokens that CancelByHandle and CancelByTimeout make on the spot.
    const util::abort::Abort& m_token;
};

class ByAbortPtr final : public CanceledHandler {
public:
    explicit ByAbortPtr(util::abort::AbortPtr token) : m_token(std::move(token)) {}
    bool IsCanceled() const override { return m_token->IsAborted(); }

private:
    util::abort::AbortPtr m_token;
};

} // namespace

std::shared_ptr<CanceledHandler> CancelByHandle(int fd) {
    return std::make_shared<ByAbortPtr>(util::abort::External(fd));
}

std::shared_ptr<CanceledHandler> CancelByTimeout(int32_t ms) {
    return std::make_shared<ByAbortPtr>(util::abort::Timeout(ms));
}

std::shared_ptr<CanceledHandler> CreateCancelByAbort(const util::abort::Abort& token) {
    return std::make_shared<ByToken>(token);
}

} // namespace inet
