#include "sdk/service/abort_callback.h"

#include <system_error>
#include <time.h>

#include "foundation/zcl/exceptions.h"
#include "sdk/service/exceptions.h"

namespace tamberlyne_io {

namespace {

platform::event make_token_event() {
    try {
        return platform::event(true, false);
    } catch (const std::system_error& e) {
        throw zcl::exception_win32(e.code().value());
    }
}

// Shared by every dummy token of the program; nothing ever sets it.
platform::event& infinite_wait_event() {
    static platform::event never_set(true, false);
    return never_set;
}

// One wait on the token's event and, when given, the target event. The token
// comes first so that a simultaneous cancellation wins.
int wait_token_and(abort_callback& abort, platform::event* target, double seconds) {
    platform::event* events[2] = {&abort.get_abort_event(), target};
    try {
        return platform::wait_multiple(events, target ? 2 : 1, seconds);
    } catch (const std::system_error& e) {
        // poll() fails only on programming errors (a closed descriptor, say).
        tlyn_bug_check(e.what());
    }
}

} // namespace

abort_callback_dummy g_abort_dummy;

abort_callback_impl::abort_callback_impl() : event_(make_token_event()) {}

void abort_callback_impl::abort() {
    aborting_.store(true, std::memory_order_release);
    event_.set();
}

platform::event& abort_callback_dummy::get_abort_event() const {
    return infinite_wait_event();
}

void throw_exception_aborted(abort_callback& abort) {
    if (abort.is_aborting()) throw exception_aborted();
}

void abort_sleep(abort_callback& abort, double seconds) {
    if (wait_token_and(abort, nullptr, seconds) == 0) throw exception_aborted();
}

bool abort_wait_for_event(abort_callback& abort, platform::event& event, double seconds) {
    switch (wait_token_and(abort, &event, seconds)) {
    case 0:
        throw exception_aborted();
    case 1:
        return true;
    default:
        return false;
    }
}

const lock_retry_clock& default_lock_retry_clock() {
    static const lock_retry_clock clock{[] {
                                            timespec now;
                                            clock_gettime(CLOCK_MONOTONIC, &now);
                                            return static_cast<uint64_t>(now.tv_sec) * 1000u +
                                                   static_cast<uint64_t>(now.tv_nsec) / 1000000u;
                                        },
                                        [](double seconds) { abort_sleep(g_abort_dummy, seconds); }};
    return clock;
}

void retry_while_locked(const std::function<void()>& operation) {
    retry_while_locked(operation, default_lock_retry_clock());
}

void retry_while_locked(const std::function<void()>& operation, const lock_retry_clock& clock) {
    const uint64_t start = clock.now_ms();
    // The budget is checked after a failure, so the last try may start up to
    // one sleep after the second has passed.
    auto out_of_time = [&] { return static_cast<double>(clock.now_ms() - start) * 0.001 > 1.0; };
    for (;;) {
        try {
            operation();
            return;
        } catch (const exception_io_sharing_violation&) {
            if (out_of_time()) throw;
        } catch (const exception_io_denied&) {
            if (out_of_time()) throw;
        } catch (const exception_io_directory_not_empty&) {
            if (out_of_time()) throw;
        }
        clock.sleep(0.05);
    }
}

} // namespace tamberlyne_io
