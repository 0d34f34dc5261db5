// The message-pumping wait and the I/O context release.
#include "plugins/video/sdk/message_wait.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "platform/system/event.h"
#include "platform/system/main_loop.h"
#include "platform/system/message_queue.h"
#include "plugins/video/inet/providers/data_provider.h"
#include "plugins/video/inet/media/ff_binding.h"

namespace deridod_sdk {

namespace {
constexpr int kLimitMs = 5000;
}

void PumpMessages() {
    platform::message_loop* loop = platform::message_loop::current();
    if (!loop) return;
    platform::message msg{};
    // Passing true takes the message off the queue, which is what ends this loop.
    while (loop->peek_message(msg, true))
        loop->dispatch_message(msg);
}

int WaitWithMessages(platform::event& first, platform::event& second) {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    platform::message_loop* loop = platform::message_loop::current();
    for (;;) {
        // Measured from the one start in every round: after 1200 ms spent on messages the next
        // poll gets at most 3800.
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
        if (spent >= kLimitMs) return kWaitTimeout;
        // poll ignores a negative descriptor, so the third slot stays idle on a thread without a
        // loop.
        pollfd fds[3] = {{first.fd(), POLLIN, 0}, {second.fd(), POLLIN, 0}, {-1, POLLIN, 0}};
        if (loop) fds[2].fd = loop->queue()->wake().fd();
        platform::message waiting{};
        // Looks without removing. A message already queued makes the poll return at once, so the
        // events are still sampled before it is dispatched.
        const bool pending = loop && loop->peek_message(waiting, false);
        const int rc = ::poll(fds, 3, pending ? 0 : int(kLimitMs - spent));
        if (rc < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::system_category(), "WaitWithMessages");
        }
        // Events come before messages, and the first wins when both are set.
        if (fds[0].revents & POLLIN) return 0;
        if (fds[1].revents & POLLIN) return 1;
        if (rc == 0 && !pending) return kWaitTimeout;
        PumpMessages();
    }
}

void AvioContextRelease(AvioContextHolder& holder) {
    if (holder.io) {
        // The buffer goes first because its pointer is read from the context, and from there
        // because the library may have replaced the buffer it was given.
        ff::avutil().av_free(holder.io->buffer);
        ff::avutil().av_free(holder.io);
    }
    holder.io = nullptr;
    holder.provider.reset();
}

} // namespace deridod_sdk
