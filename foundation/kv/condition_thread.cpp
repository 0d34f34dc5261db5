#include "foundation/kv/condition_thread.h"

#include "foundation/kv/exceptions.h"
#include "foundation/kv/worker_thread.h"
#include "foundation/zcl/debug_text.h"

#include <fcntl.h>
#include <list>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace KV {

namespace {

// Owns a duplicate of the watched descriptor, so a registration outlives the
// caller's object.
struct conditionRecord {
    explicit conditionRecord(int fd) : descriptor(fd), watched(fd) {}
    ~conditionRecord() { ::close(descriptor); }
    std::function<void()> callback;
    int descriptor;
    waitable watched;
    bool active = true; // guarded by the service lock
    bool callUnderLock = false;
};

void runCallback(conditionRecord& record) {
    try {
        record.callback();
    } catch (const std::exception& e) {
        zcl::send_debug_text((std::string("condition thread: callback failed: ") + e.what()).c_str());
    } catch (...) {
        zcl::send_debug_text("condition thread: callback failed with an unknown exception");
    }
}

} // namespace

struct conditionService::state {
    // Guards everything below but the thread, which only registrations (under
    // the lock) and shutdown touch.
    std::mutex lock;
    waitable wakeUp;
    std::list<std::shared_ptr<conditionRecord>> records;
    bool running = false;
    bool shuttingDown = false;
    workerThread thread{"condition thread", workerThread::flagOwnAbort};

    void loop();
};

void conditionService::state::loop() {
    bool wasEmpty = false;
    for (;;) {
        std::vector<std::shared_ptr<conditionRecord>> watched;
        {
            std::lock_guard<std::mutex> guard(lock);
            wakeUp.reset();
            const bool empty = records.empty();
            if ((empty && wasEmpty) || shuttingDown) {
                running = false;
                return;
            }
            wasEmpty = empty;
            for (const auto& record : records)
                if (record->active) watched.push_back(record);
        }
        std::vector<waitable*> objects;
        for (const auto& record : watched)
            objects.push_back(&record->watched);
        objects.push_back(&wakeUp);
        // The thread's own abort object, watched by the wait too, is how
        // shutdown ends a wait without time limit (user_abort).
        const int fired =
            zcl::wait_handles_abortable(objects.data(), objects.size(), watched.empty() ? 0.1 : -1);
        if (fired < 0 || static_cast<std::size_t>(fired) >= watched.size()) continue;
        conditionRecord& record = *watched[static_cast<std::size_t>(fired)];
        std::unique_lock<std::mutex> guard(lock);
        if (!record.active) continue;
        record.active = false; // each registration fires once
        if (!record.callUnderLock) guard.unlock();
        runCallback(record);
    }
}

conditionService::conditionService() : state_(std::make_shared<state>()) {}

conditionService::~conditionService() {
    shutdown();
}

std::shared_ptr<onLeaving> conditionService::callOnCondition(const waitable& object,
                                                             std::function<void()> callback,
                                                             bool callUnderLock) {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (state_->shuttingDown) return nullptr;
    const int fd = ::fcntl(object.fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw bug_check();
    auto record = std::make_shared<conditionRecord>(fd);
    record->callback = std::move(callback);
    record->callUnderLock = callUnderLock;
    auto node = state_->records.insert(state_->records.end(), record);
    if (state_->running) {
        state_->wakeUp.set();
    } else {
        state_->running = true;
        state_->thread.waitTillDone(); // an earlier thread has already left its loop
        state_->thread.start(
            [s = state_.get()] {
                try {
                    s->loop();
                } catch (const user_abort&) {
                    std::lock_guard<std::mutex> g(s->lock);
                    s->running = false;
                } catch (const std::exception& e) {
                    // The next registration must start a fresh thread.
                    std::lock_guard<std::mutex> g(s->lock);
                    s->running = false;
                    zcl::send_debug_text((std::string("condition thread: ") + e.what()).c_str());
                }
            },
            currentThreadPriority());
    }
    std::weak_ptr<state> weak = state_;
    return std::make_shared<onLeaving>([weak, record, node] {
        auto s = weak.lock();
        if (!s) return;
        std::lock_guard<std::mutex> g(s->lock);
        record->active = false;
        s->records.erase(node);
        if (s->records.empty()) s->wakeUp.set();
    });
}

void conditionService::shutdown() {
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->shuttingDown = true;
        state_->wakeUp.set();
        if (state_->thread.abort()) state_->thread.abort()->set();
    }
    state_->thread.waitTillDone();
    // A thread stopped before its loop began could not clear the flag itself.
    // The records stay listed: their handles still erase them.
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->running = false;
    for (auto& record : state_->records)
        record->active = false;
}

bool conditionService::isRunning() {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->running;
}

conditionService& globalConditionService() {
    static conditionService service;
    return service;
}

std::shared_ptr<onLeaving> callOnCondition(const waitable& object, std::function<void()> callback,
                                           bool callUnderLock) {
    return globalConditionService().callOnCondition(object, std::move(callback), callUnderLock);
}

bool runWithTimeout(double seconds, const std::function<void()>& function) {
    waitable* outer = currentAbort();
    waitable limit;
    std::shared_ptr<onLeaving> timer, condition;
    abortScope scope(limit); // the outer object comes back when the scope ends
    try {
        timer = registerTimer(
            seconds, [&limit] { limit.set(); }, true);
        if (outer)
            condition = callOnCondition(
                *outer, [&limit] { limit.set(); }, true);
        function();
    } catch (const user_abort&) {
        // Both callbacks run under their service's lock, so once the handles
        // are gone neither can touch `limit` any more.
        timer.reset();
        condition.reset();
        if (outer && outer->isSet()) throw;
        if (!limit.isSet()) throw; // an abort of some other object inside
        return false;
    }
    timer.reset();
    condition.reset();
    return true;
}

} // namespace KV
