/*
 * Runs deferred work in three forms: background tasks on a one-worker pool, repeating main-thread
 * timers, and callbacks on wall-clock boundaries. A task carries a token taken when it is queued,
 * and flush waits for an empty task placed behind the others. Timers live in a map from id to
 * callback; dropping the last copy of a handle removes the entry, directly on the owner thread or
 * through a posted message elsewhere. By default the wall clock runs on one such timer, started on
 * registration and dropped when the last callback goes.
 */
#include "player/core/services/serializer.h"

#include "foundation/kv/thread_pool.h"
#include "foundation/zcl/exceptions.h"
#include "platform/system/main_loop.h"
#include "platform/system/window.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/async_task_manager.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace tlyn {

serializer::serializer(const char* name, tokenSource tokens) : tokens_(std::move(tokens)) {
    if (!tokens_)
        tokens_ = [] {
            // After the services are gone (a store flushed at exit) nothing
            // may be queued any more.
            service_ptr_t<async_task_manager> manager;
            if (!std_api_try_get(manager)) throw exception_service_not_found();
            return manager->acquire();
        };
    KV::threadPoolArgs args;
    args.maxThreads = 1; // one worker keeps the tasks in order
    args.priority = -1;
    args.name = name;
    pool_ = std::make_unique<KV::threadPool>(args);
}

serializer::~serializer() = default;

bool serializer::addTask(std::function<void()> function) {
    return queue(std::move(function), nullptr);
}

bool serializer::queue(std::function<void()> function, std::function<void()> afterRelease) {
    try {
        service_ptr token = tokens_();
        std::vector<KV::threadPool::job> jobs;
        jobs.push_back([function = std::move(function), afterRelease = std::move(afterRelease),
                        token = std::move(token)]() mutable {
            try {
                function();
            } catch (...) {
                // Tasks report their own failures; the queue must go on.
            }
            // Destroying the function here frees what it captured while the token is still held.
            // afterRelease comes last, so whoever it signals finds both gone.
            function = nullptr;
            token.release();
            if (afterRelease) afterRelease();
        });
        return pool_->_add(std::move(jobs), false);
    } catch (...) {
        // No token (shut-down has begun) or no memory: the task is not queued.
        return false;
    }
}

bool serializer::flush() {
    if (pool_->isOwnThread()) return false; // the marker would queue behind the caller
    struct marker {
        std::mutex lock;
        std::condition_variable done;
        bool reached = false; // guarded by lock
    };
    // Shared ownership keeps the mutex and condition variable alive until the worker has left the
    // signalling function, even if flush has already returned.
    auto state = std::make_shared<marker>();
    // The signal comes after the marker has let go of its own token: once
    // flush returns, no task it waited for still holds shut-down.
    const bool queued = queue([] {},
                              [state] {
                                  std::lock_guard<std::mutex> guard(state->lock);
                                  state->reached = true;
                                  state->done.notify_one();
                              });
    if (!queued) return false;
    std::unique_lock<std::mutex> guard(state->lock);
    // The flag covers a signal that came before this wait, as well as spurious wake-ups.
    state->done.wait(guard, [&] { return state->reached; });
    return true;
}

serializer& sharedSerializer() {
    static serializer instance("shared serializer");
    return instance;
}

// ---- Main-thread timers ----

namespace {
// Posted to the timer window to release a handle that was let go elsewhere.
constexpr uint32_t WM_TIMER_RELEASE = platform::WM_USER + 0x141;
} // namespace

class main_thread_timer_service::timer_handle {
public:
    main_thread_timer_service* service;
    uintptr_t id;
};

// For example, 0.5 gives 500 ms, while 0.0004 rounds to 0 and becomes 1, as negative values do.
long main_thread_timer_service::periodMs(double seconds) {
    const long ms = std::lround(seconds * 1000.0);
    return ms <= 0 ? 1 : ms;
}

main_thread_timer_service::main_thread_timer_service() = default;

main_thread_timer_service::~main_thread_timer_service() {
    // The loop found here is the calling thread's, so the timers are killed through it only when
    // that thread is the owner.
    if (window_ && std::this_thread::get_id() == owner_) {
        if (auto* loop = platform::message_loop::current()) loop->kill_timers(window_->handle());
    }
    registry_.clear();
}

main_thread_timer_service::handle main_thread_timer_service::add_timer(double seconds,
                                                                       std::function<void()> callback) {
    if (!window_) {
        owner_ = std::this_thread::get_id();
        window_ = std::make_unique<platform::window>(
            [this](platform::window& self, uint32_t id, uintptr_t wparam, intptr_t lparam) -> intptr_t {
                if (id == platform::WM_TIMER) {
                    auto found = registry_.find(wparam);
                    if (found == registry_.end()) return 0; // released meanwhile
                    // The callback may drop its own timer's handle, which erases this map entry;
                    // the extra reference keeps the function alive until the call returns.
                    std::shared_ptr<std::function<void()>> keep = found->second;
                    (*keep)();
                    return 0;
                }
                if (id == WM_TIMER_RELEASE) {
                    remove(wparam);
                    return 0;
                }
                return platform::def_window_proc(self, id, wparam, lparam);
            });
    }
    // Ids count up and are not reused after a removal, so a leftover WM_TIMER message finds no
    // entry instead of another timer's callback.
    const uintptr_t id = nextId_++;
    registry_[id] = std::make_shared<std::function<void()>>(std::move(callback));
    platform::message_loop::current()->set_timer(window_->handle(), id,
                                                 static_cast<double>(periodMs(seconds)) / 1000.0);
    const platform::window_handle target = window_->handle();
    const std::thread::id owner = owner_;
    const std::weak_ptr<char> alive = alive_;
    // The deleter keeps its own copies of the window handle and owner id, and checks the weak
    // reference before it uses the service pointer.
    return handle(new timer_handle{this, id}, [target, owner, alive](timer_handle* h) {
        const uintptr_t id = h->id;
        main_thread_timer_service* service = h->service;
        delete h;
        if (alive.expired()) return;
        if (std::this_thread::get_id() == owner)
            service->remove(id);
        else
            platform::post_message(target, WM_TIMER_RELEASE, id, 0);
    });
}

void main_thread_timer_service::remove(uintptr_t id) {
    if (registry_.erase(id) == 0) return;
    if (auto* loop = platform::message_loop::current()) loop->kill_timer(window_->handle(), id);
}

main_thread_timer_service& main_thread_timer_service::get() {
    static main_thread_timer_service instance;
    return instance;
}

// ---- Wall clock ----

uint64_t systemFileTime() {
    constexpr uint64_t unixEpochIn100ns = 116444736000000000ull; // 1601-01-01 to 1970-01-01
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // At the Unix epoch this gives 116444736000000000; one second later the nanosecond count
    // divided by 100 adds 10,000,000.
    return unixEpochIn100ns +
           static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100);
}

wall_clock_service::wall_clock_service(clock now, tickStarter startTick)
    : now_(now ? std::move(now) : systemFileTime), startTick_(std::move(startTick)) {
    if (!startTick_) {
        startTick_ = [](std::function<void()> tick) -> std::shared_ptr<void> {
            // The conversion to a void pointer keeps the timer's deleter, so resetting tickHandle_
            // stops the timer.
            return main_thread_timer_service::get().add_timer(0.5, std::move(tick));
        };
    }
}

void wall_clock_service::register_callback(wall_clock_callback* callback, uint64_t period) {
    core_api::ensure_main_thread();
    if (period < 10000000) throw zcl::exception_invalid_params();
    node& entry = registry_[callback];
    entry.period = period;
    entry.last = 0;
    const uint64_t now = now_();
    // With a period of 10,000,000 and a time of 25,000,000, aligned is 20,000,000. Since last was
    // just set to 0, the test below passes once the time holds one full period.
    const uint64_t aligned = now - now % period;
    if (aligned >= entry.last + period) {
        // Stored before the call, because on_tick may unregister the callback and destroy the node
        // that entry refers to. The registry may therefore be empty afterwards, and then no tick
        // is started.
        entry.last = aligned;
        callback->on_tick(aligned);
    }
    if (!tickHandle_ && !registry_.empty()) tickHandle_ = startTick_([this] { tick(); });
}

void wall_clock_service::unregister_callback(wall_clock_callback* callback) {
    core_api::ensure_main_thread();
    registry_.erase(callback);
    if (registry_.empty()) tickHandle_.reset();
}

void wall_clock_service::tick() {
    const uint64_t now = now_();
    // Callbacks may unregister themselves or others: the walk finds its next
    // node by key after each call instead of keeping an iterator.
    auto it = registry_.begin();
    while (it != registry_.end()) {
        wall_clock_callback* key = it->first;
        // Missed boundaries collapse into one call: with a period of 10,000,000, last at
        // 20,000,000 and now at 57,000,000, on_tick gets 50,000,000 once.
        const uint64_t aligned = now - now % it->second.period;
        if (aligned >= it->second.last + it->second.period) {
            it->second.last = aligned;
            key->on_tick(aligned);
        }
        it = registry_.upper_bound(key);
    }
}

wall_clock_service& wall_clock_service::get() {
    static wall_clock_service instance;
    return instance;
}

} // namespace tlyn
