/*
 * Lets one caller run a function to success while the others poll the done flag.
 */
#include "foundation/zcl/threads/run_once.h"

#include "foundation/zcl/threads/scope_guards.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace zcl {

void run_once_spin(uint8_t& done, uint8_t& busy, std::function<void()> fn) {
    scope_call destroy_fn([&fn] { fn = nullptr; });
    std::atomic_ref<uint8_t> done_flag(done), busy_flag(busy);
    while (!done_flag.load()) {
        if (busy_flag.exchange(1) == 0) {
            try {
                fn();
            } catch (...) {
                busy_flag.store(0);
                throw;
            }
            // busy stays 1 after success, so a caller that read done just before this store still
            // cannot run fn again.
            done_flag.store(1);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace zcl
