// The task thread and poller that both renderer controls run.
#include "plugins/upnp/output/renderer_controls.h"

#include "plugins/upnp/upnplib/description.h"

#include "plugins/upnp/output/upnp_settings.h"

#include "foundation/kv/exceptions.h"
#include "foundation/kv/worker_thread.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>

namespace tlyn::UPnP {

namespace {
constexpr int lowestPriority = -2;
}

const KV::UPnP::serviceInfo& requireService(const outputDeviceDesc& device, const char* type) {
    // A device without a description is treated like one that lacks the service.
    const KV::UPnP::serviceInfo* found = device.description ? device.description->findService(type) : nullptr;
    if (!found) throw KV::invalid_input(std::string("service not found: ") + type);
    return *found;
}

rendererStreamTasks::rendererStreamTasks(const rendererStreamArg_t& arg) : rendererStream(arg) {
    KV::threadPoolArgs args;
    // A single thread makes the commands run one at a time in the order queued; callers rely on
    // this instead of waiting for each other.
    args.maxThreads = 1;
    args.priority = lowestPriority;
    args.withAbort = true;
    args.name = "UPnP Renderer Task";
    renderTaskPool_ = std::make_unique<KV::threadPool>(args);
}

// The operation must own all it uses, since the stream that started it may no longer exist when it
// runs.
void runDetached(std::function<void()> op) {
    std::thread([op = std::move(op)] {
        KV::setThreadName("UPnP Transport Op");
        KV::setCurrentThreadPriority(lowestPriority);
        try {
            op();
        } catch (const std::exception& e) {
            log(std::string("Detached transport op failure: ") + e.what());
        }
    }).detach();
}

void rendererStreamTasks::captureListenAddress(KV::UPnP::serviceProxy& proxy) {
    // The hook captures this, so the proxy must not outlive the stream.
    proxy.request().connection.addOptionHook([this](int socket, int phase) {
        if (phase != 2 || hasListenAddress()) return;
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return;
        if (local.sin_family != AF_INET || local.sin_addr.s_addr == 0) return;
        // The port belongs to this outgoing connection and says nothing about where to listen.
        local.sin_port = 0;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&local);
        setListenAddress(std::vector<uint8_t>(bytes, bytes + sizeof local));
    });
}

void rendererStreamTasks::stopThreads() {
    // The pool goes first because its prepare task may start the poller; in the reverse order a
    // poller could start after the join.
    renderTaskPool_->shutdown(false);
    pollThread_.signalAbort();
    pollThread_.join();
}

void rendererStreamTasks::finishPrepare(std::function<void()> poll) {
    try {
        if (!hasListenAddress()) setListenAddress(resolveListenAddress(device().description->descriptionURL));
        // This has an effect only if playback has already been started; it then sets the clock
        // back, so the time spent preparing does not count as played.
        onTimeReport(0);
        pollThread_.start(std::move(poll), lowestPriority);
    } catch (const KV::user_abort&) {
    } catch (...) {
        setPendingError(std::current_exception());
    }
}

void rendererStreamTasks::queuePlay(std::function<void()> play) {
    renderTaskPool_->add([this, play = std::move(play)] {
        try {
            // Returns at once when the stream is already published, so a resume sends just Play.
            // If publishing throws, Play is not sent.
            publishStream();
            play();
        } catch (const KV::user_abort&) {
        } catch (...) {
            setPendingError(std::current_exception());
        }
    });
}

} // namespace tlyn::UPnP
