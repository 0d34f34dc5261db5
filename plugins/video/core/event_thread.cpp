// The event thread: one loop over epoll with an eventfd for new work and one
// timerfd set to the earliest deadline.
#include "plugins/video/core/event_thread.h"

#include <cerrno>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "foundation/zcl/threads/threads.h"
#include "plugins/video/core/log/log_core.h"
#include "sdk/service/initquit.h"

namespace event {

namespace {

using Clock = std::chrono::steady_clock;

class ThreadImpl;

class EventImpl final : public Event, public std::enable_shared_from_this<EventImpl> {
public:
    EventImpl(ThreadImpl& owner, Callback plain, FlaggedCallback flagged)
        : m_owner(owner), m_plain(std::move(plain)), m_flagged(std::move(flagged)) {}
    void Cancel() override;
    void Arm(Duration delay);
    void Run(bool cancelled) {
        if (m_flagged) m_flagged(cancelled);
        else if (m_plain) m_plain();
    }
    // For an event that will never run: its callback, and what the callback
    // keeps alive (a timer holding this very event), go now.
    void Drop() {
        m_plain = nullptr;
        m_flagged = nullptr;
    }

    // Owned by ThreadImpl's lock.
    bool pending = false;
    std::multimap<Clock::time_point, std::shared_ptr<EventImpl>>::iterator wait;

private:
    ThreadImpl& m_owner;
    Callback m_plain;
    FlaggedCallback m_flagged;
};

class ThreadImpl : public Thread {
public:
    ThreadImpl() {
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        for (int fd : {m_wake, m_timer}) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = fd;
            ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
        }
        m_thread.start([this](zcl::thread::arg_t) { Run(); });
    }
    ~ThreadImpl() {
        // Unload: nothing pending runs any more.
        {
            std::lock_guard lock(m_lock);
            m_stopping = true;
        }
        Wake();
        if (!OnOwnThread()) m_thread.join();
        DropAll();
        for (int fd : {m_wake, m_timer, m_epoll}) ::close(fd);
    }

    std::shared_ptr<Event> ScheduleFlagged(FlaggedCallback callback, Duration delay) override {
        auto e = std::make_shared<EventImpl>(*this, Callback(), std::move(callback));
        e->Arm(delay);
        return e;
    }
    std::shared_ptr<Event> Schedule(Callback callback, Duration delay) override {
        auto e = std::make_shared<EventImpl>(*this, std::move(callback), FlaggedCallback());
        e->Arm(delay);
        return e;
    }
    std::shared_ptr<Deferred> MakeDeferred(Callback callback, Duration delay) override;

    void Arm(const std::shared_ptr<EventImpl>& e, Duration delay) {
        {
            std::unique_lock lock(m_lock);
            if (m_stopping) {
                // A stopped thread runs nothing: the event is never armed.
                lock.unlock();
                e->Drop();
                return;
            }
            // A new expiry cuts a wait still pending short, as cancelling it.
            if (e->pending) CancelLocked(*e);
            const Clock::time_point when = Clock::now() + std::chrono::duration_cast<Clock::duration>(delay);
            e->wait = m_waiting.emplace(when, e);
            e->pending = true;
        }
        Wake();
    }
    void Cancel(EventImpl& e) {
        {
            std::lock_guard lock(m_lock);
            if (!e.pending) return;
            CancelLocked(e);
        }
        Wake();
    }
    void Quit() {
        if (!m_thread.is_started()) return;
        {
            std::lock_guard lock(m_lock);
            if (!m_quit_queued) {
                m_quit_queued = true;
                m_ready.push_back({nullptr, false});
            }
        }
        Wake();
        if (OnOwnThread()) throw std::runtime_error("boost thread: trying joining itself");
        m_thread.join();
    }

private:
    // A thread that has not yet taken its id is not the caller.
    bool OnOwnThread() {
        std::lock_guard lock(m_lock);
        return std::this_thread::get_id() == m_id;
    }
    // Releases every waiting and queued event without running it.
    void DropAll() {
        std::vector<std::shared_ptr<EventImpl>> dropped;
        {
            std::lock_guard lock(m_lock);
            for (auto& [when, e] : m_waiting) {
                e->pending = false;
                dropped.push_back(std::move(e));
            }
            m_waiting.clear();
            for (Ready& r : m_ready)
                if (r.event) dropped.push_back(std::move(r.event));
            m_ready.clear();
        }
        for (auto& e : dropped) e->Drop();
    }

    struct Ready {
        std::shared_ptr<EventImpl> event; // null: the stop
        bool cancelled;
    };

    void CancelLocked(EventImpl& e) {
        std::shared_ptr<EventImpl> keep = e.wait->second;
        m_waiting.erase(e.wait);
        e.pending = false;
        m_ready.push_back({std::move(keep), true});
    }
    void Wake() {
        const uint64_t one = 1;
        ssize_t rc;
        do {
            rc = ::write(m_wake, &one, sizeof(one));
        } while (rc < 0 && errno == EINTR);
    }
    // Moves what is due to the ready queue and sets the timer to the next
    // deadline. Under m_lock.
    void CollectDueLocked() {
        const Clock::time_point now = Clock::now();
        while (!m_waiting.empty() && m_waiting.begin()->first <= now) {
            auto it = m_waiting.begin();
            it->second->pending = false;
            m_ready.push_back({std::move(it->second), false});
            m_waiting.erase(it);
        }
        itimerspec when{};
        if (!m_waiting.empty()) {
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(m_waiting.begin()->first - now).count();
            if (ns <= 0) ns = 1;
            when.it_value.tv_sec = ns / 1000000000;
            when.it_value.tv_nsec = ns % 1000000000;
        }
        ::timerfd_settime(m_timer, 0, &when, nullptr);
    }
    void Run() {
        {
            std::lock_guard lock(m_lock);
            m_id = std::this_thread::get_id();
        }
        zcl::set_thread_name("zu_events");
        for (;;) {
            Ready next{nullptr, false};
            bool have = false;
            {
                std::lock_guard lock(m_lock);
                if (m_stopping) return;
                CollectDueLocked();
                if (!m_ready.empty()) {
                    next = std::move(m_ready.front());
                    m_ready.pop_front();
                    have = true;
                }
            }
            if (have) {
                if (!next.event) {
                    // The stop: what waits now never runs.
                    {
                        std::lock_guard lock(m_lock);
                        m_stopping = true;
                    }
                    DropAll();
                    return;
                }
                try {
                    next.event->Run(next.cancelled);
                } catch (const std::exception& e) {
                    // One failing callback must not end the thread for every
                    // other caller.
                    util::log::Logger(util::log::Severity::warning) << "event callback failed: " << e.what();
                } catch (...) {
                    util::log::Logger(util::log::Severity::warning) << "event callback failed";
                }
                continue;
            }
            epoll_event events[2];
            const int n = ::epoll_wait(m_epoll, events, 2, -1);
            for (int i = 0; i < n; ++i) {
                uint64_t drained;
                while (::read(events[i].data.fd, &drained, sizeof(drained)) > 0) {
                }
            }
        }
    }

    std::mutex m_lock; // guards m_waiting, m_ready, m_stopping, m_quit_queued, m_id and each event's pending/wait
    std::multimap<Clock::time_point, std::shared_ptr<EventImpl>> m_waiting;
    std::deque<Ready> m_ready;
    bool m_stopping = false;
    bool m_quit_queued = false;
    int m_wake = -1, m_timer = -1, m_epoll = -1;
    std::thread::id m_id;
    zcl::thread m_thread;
};

void EventImpl::Cancel() {
    m_owner.Cancel(*this);
}

void EventImpl::Arm(Duration delay) {
    m_owner.Arm(shared_from_this(), delay);
}

class DeferredImpl final : public Deferred {
public:
    DeferredImpl(std::shared_ptr<EventImpl> e, Duration delay) : m_event(std::move(e)), m_delay(delay) {}
    ~DeferredImpl() override { Trigger(); }
    void Trigger() override {
        std::shared_ptr<EventImpl> e;
        {
            std::lock_guard lock(m_lock);
            if (m_triggered || !m_event) return;
            m_triggered = true;
            e = m_event;
        }
        e->Arm(m_delay);
    }
    void Cancel() override {
        std::lock_guard lock(m_lock);
        m_event.reset();
    }

private:
    std::mutex m_lock; // guards m_event and m_triggered
    std::shared_ptr<EventImpl> m_event;
    const Duration m_delay;
    bool m_triggered = false;
};

std::shared_ptr<Deferred> ThreadImpl::MakeDeferred(Callback callback, Duration delay) {
    return std::make_shared<DeferredImpl>(std::make_shared<EventImpl>(*this, std::move(callback), FlaggedCallback()),
                                          delay);
}

ThreadImpl& impl() {
    static service_impl_single_t<ThreadImpl> thread;
    return thread;
}

// Built with the module, so the thread runs before any service is used.
service_factory_single_ref_t<Thread> g_thread_factory(impl());

class ThreadQuit : public initquit {
public:
    void on_quit() override { Quit(); }
};
service_factory_single_t<ThreadQuit> g_thread_quit;

class EventProxyDirect : public EventProxy {
public:
    void Call(Callback callback) override { callback(); }
};
service_factory_single_t<EventProxyDirect> g_event_proxy;

} // namespace

Thread& TheThread() {
    return impl();
}

void Quit() {
    impl().Quit();
}

Timer::Timer(Duration interval, Callback callback) : m_interval(interval), m_plain(std::move(callback)) {}

Timer::Timer(Duration interval, FlaggedCallback callback) : m_interval(interval), m_flagged(std::move(callback)) {}

void Timer::Arm() {
    std::shared_ptr<Timer> self = shared_from_this();
    auto e = TheThread().ScheduleFlagged([self](bool cancelled) { self->Step(cancelled); }, m_interval);
    std::lock_guard lock(m_lock);
    m_current = std::move(e);
}

std::shared_ptr<Event> Timer::Current() const {
    std::lock_guard lock(m_lock);
    return m_current;
}

void Timer::Step(bool cancelled) {
    {
        std::lock_guard lock(m_lock);
        if (!m_current) return;
    }
    if (m_flagged) m_flagged(cancelled);
    else if (!cancelled) m_plain();
    Arm();
}

} // namespace event
