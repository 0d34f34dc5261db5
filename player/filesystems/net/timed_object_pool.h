// A keyed pool of idle network objects (logged-in connections, kept-alive
// HTTP connections) for reuse. Objects idle for more than 10 seconds are
// destroyed by a purge that runs every 2 seconds on the shared timer thread
// while the pool holds anything. Each network file system owns one
// process-wide pool and keys it by server root and account, so an object is
// only ever reused for the same scheme, user, password, host and port.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/kv/abort.h"
#include "foundation/kv/timer_thread.h"

namespace KV {

// The pool's hook for objects it gives up (purged, dropped at shut-down or
// refused after it): nothing beyond destroying them.
struct _discardDummy {
    template <typename T> void operator()(T&) const noexcept {}
};

// Any thread may put and take; an object belongs to the pool or to exactly
// one caller. The lock is held only while the map is touched: objects are
// destroyed outside it.
template <typename T, typename Discard = _discardDummy> class timedObjectPool {
public:
    static constexpr double idleTimeout = 10.0;
    static constexpr double purgePeriod = 2.0;

    // The clock (milliseconds) and timer service the pool uses; tests put in
    // their own. Empty: CLOCK_MONOTONIC and the process-wide timer thread.
    struct hooks {
        std::function<uint64_t()> tickMs;
        timerService* timers = nullptr;
    };

    timedObjectPool() : timedObjectPool(hooks{}) {}
    explicit timedObjectPool(hooks h) : state_(std::make_shared<state>()) {
        state_->tickMs =
            h.tickMs ? std::move(h.tickMs) : [] { return uint64_t(monotonicSeconds() * 1000.0); };
        state_->timers = h.timers;
    }
    ~timedObjectPool() { shutdown(); }
    timedObjectPool(const timedObjectPool&) = delete;
    timedObjectPool& operator=(const timedObjectPool&) = delete;

    // Keeps the object under the key, or destroys it at once after
    // shutdown().
    void put(const std::string& key, std::unique_ptr<T> object) {
        if (!object) return;
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            if (!state_->shutDown) {
                if (!state_->timer) state_->timer = registerPurge();
                double now = 0;
                if (state_->entries.empty())
                    state_->baseTick = state_->tickMs();
                else
                    now = state_->seconds();
                state_->entries[key].push_back({now, std::move(object)});
                return;
            }
        }
        Discard()(*object);
    }

    // The oldest idle object of the key, now the caller's; null when none.
    std::unique_ptr<T> take(const std::string& key) {
        std::shared_ptr<onLeaving> timer; // dropped outside the lock
        std::lock_guard<std::mutex> guard(state_->lock);
        auto found = state_->entries.find(key);
        if (found == state_->entries.end()) return nullptr;
        std::unique_ptr<T> object = std::move(found->second.front().object);
        found->second.pop_front();
        if (found->second.empty()) state_->entries.erase(found);
        if (state_->entries.empty()) timer = std::move(state_->timer);
        return object;
    }

    // Destroys every object idle for more than idleTimeout. The timer's job;
    // nothing after shutdown().
    void purge() { purgeState(*state_); }

    // Program quit: destroys every object; later puts destroy theirs at once
    // and takes find nothing.
    void shutdown() {
        std::vector<std::unique_ptr<T>> doomed;
        std::shared_ptr<onLeaving> timer;
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            state_->shutDown = true;
            timer = std::move(state_->timer);
            for (auto& [key, list] : state_->entries)
                for (auto& entry : list)
                    doomed.push_back(std::move(entry.object));
            state_->entries.clear();
        }
        discardAll(doomed);
    }

    // Whether the purge timer is registered now.
    bool hasPurgeTimer() const {
        std::lock_guard<std::mutex> guard(state_->lock);
        return state_->timer != nullptr;
    }
    // Objects held now.
    std::size_t size() const {
        std::lock_guard<std::mutex> guard(state_->lock);
        std::size_t n = 0;
        for (const auto& [key, list] : state_->entries)
            n += list.size();
        return n;
    }

private:
    struct entry {
        double idleSince; // seconds since baseTick
        std::unique_ptr<T> object;
    };
    // Shared with the timer's job, which may still run once after the pool
    // dropped its timer.
    struct state {
        std::function<uint64_t()> tickMs;
        timerService* timers = nullptr;
        mutable std::mutex lock; // guards everything below
        uint64_t baseTick = 0;
        std::shared_ptr<onLeaving> timer;
        std::unordered_map<std::string, std::list<entry>> entries;
        bool shutDown = false;

        double seconds() const { return static_cast<double>(tickMs() - baseTick) * 0.001; }
    };

    static void discardAll(std::vector<std::unique_ptr<T>>& doomed) {
        for (auto& object : doomed)
            Discard()(*object);
        doomed.clear();
    }

    static void purgeState(state& s) {
        std::vector<std::unique_ptr<T>> doomed;
        std::shared_ptr<onLeaving> timer;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            if (s.shutDown) return;
            const double now = s.seconds();
            for (auto it = s.entries.begin(); it != s.entries.end();) {
                auto& list = it->second;
                for (auto e = list.begin(); e != list.end();) {
                    if (now - e->idleSince > idleTimeout) {
                        doomed.push_back(std::move(e->object));
                        e = list.erase(e);
                    } else {
                        ++e;
                    }
                }
                it = list.empty() ? s.entries.erase(it) : std::next(it);
            }
            if (s.entries.empty()) timer = std::move(s.timer);
        }
        discardAll(doomed);
    }

    // Called under the lock.
    std::shared_ptr<onLeaving> registerPurge() {
        std::weak_ptr<state> weak = state_;
        auto job = [weak] {
            if (auto s = weak.lock()) purgeState(*s);
        };
        return state_->timers ? state_->timers->registerTimer(purgePeriod, job)
                              : registerTimer(purgePeriod, job);
    }

    std::shared_ptr<state> state_;
};

} // namespace KV
