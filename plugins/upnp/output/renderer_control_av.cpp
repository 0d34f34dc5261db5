// Driving a renderer through AVTransport: reset, stream address with
// metadata, Play / Pause / Stop in order on the task thread, position and
// transport state on the poller, a final Stop on a detached thread.
#include "plugins/upnp/output/renderer_controls.h"

#include "plugins/upnp/output/stream_server.h"
#include "plugins/upnp/output/upnp_settings.h"
#include "plugins/upnp/upnplib/description.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/worker_thread.h"
#include "sdk/service/console.h"

#include <cstdio>
#include <thread>

namespace tlyn::UPnP {

namespace {

// A UPnP service type ends in a version number; the asterisk stands in that place.
const char* const avTransportType = "urn:schemas-upnp-org:service:AVTransport:*";
const char* const connectionManagerType = "urn:schemas-upnp-org:service:ConnectionManager:*";

// An AVTransport client that keeps the last reply for failure logs.
class transportClientEx {
public:
    // The constructor throws KV::invalid_input when the device has no AVTransport service, so
    // every user of this class meets that error before a request goes out.
    explicit transportClientEx(const outputDeviceDesc& device)
        : proxy(requireService(device, avTransportType)), lastReply(std::make_shared<std::string>()) {
        // The hook captures the shared string rather than this, so it stays valid wherever the
        // proxy is copied or moved.
        auto keep = lastReply;
        proxy.replyLogger = [keep](const std::string& text) { *keep = text; };
    }
    void dumpLastReply() const {
        if (lastReply->empty()) return;
        log("== LAST REPLY XML ==");
        log(*lastReply);
        log("== XML END ==");
    }

    KV::UPnP::serviceProxy proxy;
    std::shared_ptr<std::string> lastReply;
};

const KV::UPnP::arguments instanceArgs{{"InstanceID", "0"}};

// The device is taken by value and moved into the thread, because the stream that owned it is
// being destroyed and may be gone before the Stop is sent.
void detachedStop(outputDeviceDesc device) {
    runDetached([device = std::move(device)] {
        transportClientEx client(device);
        client.proxy.setTimeout(soapTimeoutFor("Stop"));
        try {
            client.proxy.callAction("Stop", instanceArgs);
        } catch (const std::exception&) {
            // The reply is logged here and the exception passed on; runDetached then logs its
            // message and drops it.
            client.dumpLastReply();
            throw;
        }
    });
}

} // namespace

// The prepare task is queued before any command can be, and the pool has one thread, so the
// opening Stop is over before the first Play runs.
rendererStreamAV::rendererStreamAV(const rendererStreamArg_t& arg)
    : rendererStreamTasks(arg) {
    queue([this] { prepareProc(); });
}

rendererStreamAV::~rendererStreamAV() {
    // Queued tasks and the poller use this object, and publishing calls its virtual methods, so
    // both threads must have ended before the derived part is torn down.
    stopThreads();
    detachedStop(device());
}

// Stops whatever the renderer was playing, learns the local address from that connection, then
// hands over to finishPrepare, which starts the poller.
void rendererStreamAV::prepareProc() {
    try {
        transportClientEx client(device());
        // The hook has to be in place before the first call, since it reads the address from the
        // socket that call opens.
        captureListenAddress(client.proxy);
        client.proxy.setTimeout(soapTimeoutFor("Stop"));
        try {
            client.proxy.callAction("Stop", instanceArgs);
        } catch (const KV::user_abort&) {
            // An abort means the stream is being destroyed, so finishPrepare is skipped and no
            // poller is started.
            return;
        } catch (const std::exception& e) {
            log(std::string("Stop at start failed: ") + e.what());
        }
    } catch (const KV::user_abort&) {
        return;
    } catch (...) {
        // A description without AVTransport fails again at publish time.
    }
    finishPrepare([this] { pollProc(); });
}

// Each command gets a fresh client. The failure is logged with its duration and the last reply,
// then rethrown, so that queuePlay can turn a failed Play into the pending error.
void rendererStreamAV::transportOp(const std::string& action, const KV::UPnP::arguments& args) {
    const double start = KV::monotonicSeconds();
    log("transport op: " + action);
    transportClientEx client(device());
    client.proxy.setTimeout(soapTimeoutFor(action));
    try {
        client.proxy.callAction(action, args);
        log("transport op OK, took " + decimalSix(KV::monotonicSeconds() - start));
    } catch (const std::exception& e) {
        log("transport op \"" + action + "\" fail: " + e.what() + " after " +
            decimalSix(KV::monotonicSeconds() - start));
        client.dumpLastReply();
        throw;
    }
}

// queuePlay publishes first, so the renderer has its stream address by the time Play arrives.
// Speed "1" is normal speed.
void rendererStreamAV::performPlay() {
    queuePlay([this] { transportOp("Play", {{"InstanceID", "0"}, {"Speed", "1"}}); });
}

void rendererStreamAV::performPause() {
    queue([this] { transportOp("Pause", instanceArgs); });
}

// The stream stays registered until the Stop has been tried. Unpublishing makes the next play
// register again and send SetAVTransportURI before Play.
void rendererStreamAV::performStop() {
    queue([this] { transportOp("Stop", instanceArgs); });
    queue([this] { unpublish(); });
}

// Sink is the comma-separated list of formats the renderer can receive, which matchProtocol
// searches.
std::string rendererStreamAV::queryProtocolInfo() {
    KV::UPnP::serviceProxy proxy(requireService(device(), connectionManagerType));
    proxy.setTimeout(soapTimeoutFor("GetProtocolInfo"));
    return proxy.callAction("GetProtocolInfo").childTextOrEmpty(std::nullopt, "Sink");
}

void rendererStreamAV::setStreamURI(const std::string& url, const std::string& protocolInfo) {
    log("Stream address: " + url);
    transportClientEx client(device());
    try {
        client.proxy.callAction("SetAVTransportURI", {{"InstanceID", "0"},
                                                      {"CurrentURI", url},
                                                      {"CurrentURIMetaData", makeDIDL(url, protocolInfo)}});
    } catch (const KV::user_abort&) {
        // An abort is passed on without a failure log, as it comes from shutting down and not from
        // the renderer.
        throw;
    } catch (const std::exception& e) {
        log(std::string("SetAVTransportURI failure: ") + e.what());
        client.dumpLastReply();
        throw;
    }
}

void rendererStreamAV::pollProc() {
    KV::sleep(1.0);
    // The quirk is read once, so a changed value counts from the next stream.
    const bool reportsTime = KV::UPnP::getQuirkBool(quirks(), "reports-time", true);
    transportClientEx client(device());
    client.proxy.setTimeout(soapTimeoutFor("GetPositionInfo"));
    double wait = 1.0;
    for (;;) {
        try {
            if (reportsTime) {
                const double start = KV::monotonicSeconds();
                const auto reply = client.proxy.callAction("GetPositionInfo", instanceArgs);
                // A reply that took 0.2 s or longer describes a position of uncertain age and is
                // dropped. One that took 0.05 s sets the clock; after one of 0.3 s the clock
                // simply runs on.
                if (KV::monotonicSeconds() - start < 0.2) {
                    const std::string text = reply.childTextOrEmpty(std::nullopt, "RelTime");
                    log("Returned time: " + text);
                    onTimeReport(KV::UPnP::parseTime(text));
                }
            } else {
                advanceWithoutReport();
            }
            const auto reply = client.proxy.callAction("GetTransportInfo", instanceArgs);
            const std::string state = reply.childTextOrEmpty(std::nullopt, "CurrentTransportState");
            bool changed = false;
            {
                // Comparison and update happen under one hold of the lock; the mutex is recursive,
                // so the two accessors can take it again. The console message is sent after it is
                // released.
                std::lock_guard<std::recursive_mutex> hold(lock_);
                if (state != transportState()) {
                    setTransportState(state);
                    changed = true;
                }
            }
            if (changed) console_broadcast(("[UPnP] Transport state: " + state).c_str());
            // A renderer that is changing state is asked again after 1 s, a settled one after 5 s.
            wait = state == "TRANSITIONING" ? 1.0 : 5.0;
        } catch (const KV::user_abort&) {
            return;
        } catch (const std::exception& e) {
            // A failed query does not end polling: the last known state and wait time are kept for
            // the next round.
            log(std::string("time query fail: ") + e.what());
            client.dumpLastReply();
        }
        // The wait lies outside the first try block, so it also follows a failed round and a dead
        // renderer is not queried in a tight loop.
        try {
            KV::sleep(wait);
        } catch (const KV::user_abort&) {
            return;
        }
    }
}

} // namespace tlyn::UPnP
