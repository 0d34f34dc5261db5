// The table of panic handlers: a fixed array of atomic slots, so that the
// crash handler reads it without a lock that the crashed thread might hold.
#include "platform/shared/panic_handler.h"

#include <atomic>
#include <cstddef>

namespace {

// One slot per handler in use at once; the library indexes on a few threads.
constexpr std::size_t slot_count = 256;
std::atomic<PanicHandler*> g_slots[slot_count];

} // namespace

bool uAddPanicHandler(PanicHandler* handler) {
    if (handler == nullptr) return false;
    for (auto& slot : g_slots) {
        PanicHandler* expected = nullptr;
        if (slot.compare_exchange_strong(expected, handler)) return true;
    }
    return false;
}

void uRemovePanicHandler(PanicHandler* handler) {
    for (auto& slot : g_slots) {
        PanicHandler* expected = handler;
        if (slot.compare_exchange_strong(expected, nullptr)) return;
    }
}

void uRunPanicHandlers() noexcept {
    for (auto& slot : g_slots) {
        PanicHandler* handler = slot.load();
        if (handler == nullptr) continue;
        try {
            handler->OnPanic();
        } catch (...) {
            // A failing handler must not stop the others or the report.
        }
    }
}
