// The two ways of driving a renderer: AVTransport with ConnectionManager, and
// the OpenHome Playlist and Time services. Each stream runs its commands in
// order on one task thread, polls position and state on a thread of its own,
// and has the renderer stopped from a detached thread when it is destroyed.
#pragma once

#include "plugins/upnp/output/renderer_stream.h"

#include "foundation/kv/local_thread.h"
#include "foundation/kv/thread_pool.h"

#include <memory>
#include <string>

namespace tlyn::UPnP {

class rendererStreamAV : public rendererStream {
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

    std::unique_ptr<KV::threadPool> renderTaskPool_;
    KV::localThread pollThread_;
};

class renderStreamOpenHome : public rendererStream {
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

    std::unique_ptr<KV::threadPool> renderTaskPool_;
    KV::localThread pollThread_;
};

} // namespace tlyn::UPnP
