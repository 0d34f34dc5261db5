// The two ways of driving a renderer: AVTransport with ConnectionManager, and
// the OpenHome Playlist and Time services. Each stream runs its commands in
// order on one task thread, polls position and state on a thread of its own,
// and has the renderer stopped from a detached thread when it is destroyed.
#pragma once

#include "plugins/upnp/output/renderer_stream.h"

#include "foundation/kv/local_thread.h"
#include "foundation/kv/thread_pool.h"

#include <functional>
#include <memory>
#include <string>

namespace tlyn::UPnP {

// The service of that type in the device's description; KV::invalid_input
// when it has none.
const KV::UPnP::serviceInfo& requireService(const outputDeviceDesc& device, const char* type);

// Runs a final command on a detached thread of its own ("UPnP Transport
// Op", lowest priority); a failure is logged and dropped.
void runDetached(std::function<void()> op);

// What both controls share: the one-thread task pool, which runs the
// commands in order, and the poller thread.
class rendererStreamTasks : public rendererStream {
protected:
    // The subclass queues its prepare task first, from its constructor.
    explicit rendererStreamTasks(const rendererStreamArg_t& arg);
    // Drops the queue, aborts the running task and joins it, then stops and
    // joins the poller. Subclass destructors call it first.
    void stopThreads();
    void queue(std::function<void()> task) { renderTaskPool_->add(std::move(task)); }
    // Takes the local address of the proxy's first connection as the listen
    // address (port 0), unless one is known or it is not a usable IPv4 one.
    void captureListenAddress(KV::UPnP::serviceProxy& proxy);
    // The end of a prepare task: the listen address from the description
    // unless one is known, time 0, the poller started. Errors become the
    // pending error.
    void finishPrepare(std::function<void()> poll);
    // Queues the play task: publish, then the command; its errors become the
    // pending error, so the output sees a renderer that refuses the stream.
    void queuePlay(std::function<void()> play);

private:
    std::unique_ptr<KV::threadPool> renderTaskPool_;
    KV::localThread pollThread_;
};

class rendererStreamAV : public rendererStreamTasks {
public:
    explicit rendererStreamAV(const rendererStreamArg_t& arg);
    ~rendererStreamAV() override;

protected:
    void performPlay() override;
    void performPause() override;
    void performStop() override;
    std::string queryProtocolInfo() override;
    void setStreamURI(const std::string& url, const std::string& protocolInfo) override;

private:
    void prepareProc();
    void pollProc();
    void transportOp(const std::string& action, const KV::UPnP::arguments& args);
};

class renderStreamOpenHome : public rendererStreamTasks {
public:
    explicit renderStreamOpenHome(const rendererStreamArg_t& arg);
    ~renderStreamOpenHome() override;

protected:
    void performPlay() override;
    void performPause() override;
    void performStop() override;
    std::string queryProtocolInfo() override;
    void setStreamURI(const std::string& url, const std::string& protocolInfo) override;

private:
    void prepareProc();
    void pollProc();
    void playlistOp(const std::string& action, double timeout);
};

} // namespace tlyn::UPnP
