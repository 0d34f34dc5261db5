// Work that must happen later or in order: ordered background queues, repeating
// main-thread timers and callbacks on wall-clock boundaries.
#pragma once

#include "sdk/service/service.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace KV {
class threadPool;
}
namespace platform {
class window;
}

namespace tlyn {

// An ordered background queue: tasks run one after another, in the order
// added, on the serializer's own worker thread, and each queued task holds the
// program's shut-down (a background-task token) until it has run. Any thread
// may add and flush.
class serializer {
public:
    // Returns a background-task token; throws when none may be taken.
    using tokenSource = std::function<service_ptr()>;

    // name: the worker thread's name. tokens: where the tokens come from; by
    // default the single async_task_manager service (a fatal check when there
    // is not exactly one).
    explicit serializer(const char* name, tokenSource tokens = {});
    // Stops the worker; tasks still queued are dropped.
    ~serializer();
    serializer(const serializer&) = delete;
    serializer& operator=(const serializer&) = delete;

    // Queues the function. False when it could not be queued (no token, the
    // queue stopped); the function is dropped then. A task's exception never
    // leaves the worker.
    bool addTask(std::function<void()> function);
    // Returns once every task added before it has run and let go of its
    // token; false when nothing could be queued (and nothing was waited for),
    // and when called from one of this serializer's own tasks, which could
    // never see the marker run. May block.
    bool flush();

private:
    // Queues function; afterRelease runs once the task's token is let go.
    bool queue(std::function<void()> function, std::function<void()> afterRelease);

    tokenSource tokens_;
    std::unique_ptr<KV::threadPool> pool_;
};

// The program's general serializer, "shared serializer".
serializer& sharedSerializer();

// Repeating timers on the main thread. Owned by the main thread: add_timer
// and the callbacks run there; handles may be released on any thread, but
// before the service itself goes.
class main_thread_timer_service {
public:
    class timer_handle;
    // The timer repeats while some copy lives. Released on another thread,
    // the timer stops once the main thread has handled the release.
    using handle = std::shared_ptr<timer_handle>;

    main_thread_timer_service();
    ~main_thread_timer_service();
    main_thread_timer_service(const main_thread_timer_service&) = delete;
    main_thread_timer_service& operator=(const main_thread_timer_service&) = delete;

    // Calls callback every lround(seconds * 1000) ms (1 ms when that is 0) from
    // the main thread's message loop. The calling thread must run a
    // platform::message_loop; the first call makes that thread the owner.
    handle add_timer(double seconds, std::function<void()> callback);
    // The period a timer of so many seconds gets, in milliseconds.
    static long periodMs(double seconds);
    // Number of live timers. Main thread.
    std::size_t count() const { return registry_.size(); }

    static main_thread_timer_service& get();

private:
    void remove(uintptr_t id);

    std::unique_ptr<platform::window> window_; // receives WM_TIMER and deferred releases
    std::thread::id owner_;
    uintptr_t nextId_ = 1;
    // Timer id to its callback. Main thread only.
    std::map<uintptr_t, std::shared_ptr<std::function<void()>>> registry_;
    // Expires with the service: a handle let go after it (a static holder
    // at exit) leaves it alone.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// Told each time the wall clock crosses a multiple of its period.
class wall_clock_callback {
public:
    // time: the aligned time, a Windows file time (100 ns units since 1601,
    // UTC). Main thread.
    virtual void on_tick(uint64_t time) = 0;

protected:
    ~wall_clock_callback() = default;
};

// Callbacks on wall-clock boundaries, checked every 0.5 s on the main thread.
class wall_clock_service {
public:
    // The system time as a file time, and a way to start the 0.5-second tick;
    // both replaceable for tests.
    using clock = std::function<uint64_t()>;
    using tickStarter = std::function<std::shared_ptr<void>(std::function<void()> tick)>;

    explicit wall_clock_service(clock now = {}, tickStarter startTick = {});

    // Main thread only (fatal check). A period below 10,000,000 (one second)
    // throws zcl::exception_invalid_params. Registering again resets the
    // period. Calls on_tick at once with the current aligned time, then at
    // every later boundary.
    void register_callback(wall_clock_callback* callback, uint64_t period);
    // Main thread only. The last unregistration stops the tick.
    void unregister_callback(wall_clock_callback* callback);
    // One tick: calls every callback whose next boundary has passed. Main thread.
    void tick();
    bool ticking() const { return static_cast<bool>(tickHandle_); }

    static wall_clock_service& get();

private:
    struct node {
        uint64_t period;
        uint64_t last;
    };
    clock now_;
    tickStarter startTick_;
    // Keyed by the callback's address, walked in key order. Main thread only.
    std::map<wall_clock_callback*, node> registry_;
    std::shared_ptr<void> tickHandle_;
};

// The system time as a Windows file time.
uint64_t systemFileTime();

} // namespace tlyn
