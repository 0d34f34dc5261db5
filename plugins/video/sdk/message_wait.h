// Two helpers of the plug-in's SDK layer: a bounded wait on a thread with a
// message loop that keeps dispatching its messages, and the release of a
// custom I/O context of the media decoding library with the free function of
// the library set in use.
#pragma once

#include <memory>

struct AVIOContext;
namespace platform {
class event;
}
namespace data::provider {
class Provider;
}

namespace deridod_sdk {

// Dispatches every message waiting in the calling thread's loop.
void PumpMessages();

inline constexpr int kWaitTimeout = 258;
// 0 or 1 for the event that is set, 258 after 5000 ms in total (messages
// arriving meanwhile are dispatched and do not restart the time). Runs on a
// thread with a message loop. Throws std::system_error when the wait fails.
int WaitWithMessages(platform::event& first, platform::event& second);

struct AvioContextHolder {
    AVIOContext* io = nullptr;
    std::shared_ptr<data::provider::Provider> provider;
};
// Frees the context's buffer and the context with the active library's
// free, then clears the holder. Not while the library still reads from it.
void AvioContextRelease(AvioContextHolder& holder);

} // namespace deridod_sdk
