// The autoplaylist worker thread.
#include "player/titleformat/autoplaylist/autoplaylist_worker.h"

#include "foundation/kv/thread_pool.h"
#include "player/titleformat/autoplaylist/autoplaylist_instance_impl.h"
#include "sdk/threads/async_task_manager.h"

namespace autoplaylist {

namespace {

// Windows scale: -2 is the lowest level above idle.
constexpr int worker_priority = -2;

KV::threadPool& pool() {
    // Constructed on the first call, so no thread exists until a job needs one.
    static KV::threadPool instance(KV::threadPoolArgs{1, worker_priority, true, worker_thread_name});
    return instance;
}

} // namespace

void run_on_worker(std::function<void()> job) {
    KV::threadPool& workers = pool();
    if (workers.isOwnThread()) {
        // The pool has a single thread, so a job that queued another and waited for it would never
        // finish.
        job();
        return;
    }
    service_ptr token;
    service_ptr_t<async_task_manager> tasks;
    if (std_api_try_get(tasks)) token = tasks->acquire();
    workers.add([job = std::move(job), token]() mutable {
        job();
        // Destroys the job's captures before the token goes, so whatever they hold is released
        // while exit still waits.
        job = nullptr;
        token.release();
    });
}

} // namespace autoplaylist
