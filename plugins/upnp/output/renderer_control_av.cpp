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

constexpr int lowestPriority = -2;
const char* const avTransportType = "urn:schemas-upnp-org:service:AVTransport:*";
const char* const connectionManagerType = "urn:schemas-upnp-org:service:ConnectionManager:*";

std::string sixDigits(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f", value);
    return buffer;
}

const KV::UPnP::serviceInfo& findService(const outputDeviceDesc& device, const char* type) {
    const KV::UPnP::serviceInfo* found = device.description ? device.description->findService(type) : nullptr;
    if (!found) throw KV::invalid_input(std::string("service not found: ") + type);
    return *found;
}

// An AVTransport client that keeps the last reply for failure logs.
class transportClientEx {
public:
    explicit transportClientEx(const outputDeviceDesc& device)
        : proxy(findService(device, avTransportType)), lastReply(std::make_shared<std::string>()) {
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

void detachedStop(outputDeviceDesc device) {
    std::thread([device = std::move(device)] {
        KV::setThreadName("UPnP Transport Op");
        KV::setCurrentThreadPriority(lowestPriority);
        try {
            transportClientEx client(device);
            client.proxy.setTimeout(soapTimeoutFor("Stop"));
            try {
                client.proxy.callAction("Stop", instanceArgs);
            } catch (const std::exception& e) {
                log(std::string("Detached transport op failure: ") + e.what());
                client.dumpLastReply();
            }
        } catch (const std::exception& e) {
            log(std::string("Detached transport op failure: ") + e.what());
        }
    }).detach();
}

} // namespace

rendererStreamAV::rendererStreamAV(const rendererStreamArg_t& arg)
    : rendererStream(arg), pollThread_({}, KV::localThread::optionOwnAbort | KV::localThread::optionSignalOnDestruction) {
    KV::threadPoolArgs args;
    args.maxThreads = 1;
    args.priority = lowestPriority;
    args.withAbort = true;
    args.name = "UPnP Renderer Task";
    renderTaskPool_ = std::make_unique<KV::threadPool>(args);
    renderTaskPool_->add([this] { prepareProc(); });
}

rendererStreamAV::~rendererStreamAV() {
    renderTaskPool_->shutdown(false);
    pollThread_.signalAbort();
    pollThread_.join();
    detachedStop(device());
}

void rendererStreamAV::prepareProc() {
    try {
        transportClientEx client(device());
        client.proxy.setTimeout(soapTimeoutFor("Stop"));
        try {
            client.proxy.callAction("Stop", instanceArgs);
        } catch (const KV::user_abort&) {
            return;
        } catch (const std::exception& e) {
            log(std::string("Stop at start failed: ") + e.what());
        }
    } catch (const KV::user_abort&) {
        return;
    } catch (...) {
        // A description without AVTransport fails again at publish time.
    }
    try {
        if (!hasListenAddress()) setListenAddress(resolveListenAddress(device().description->descriptionURL));
        onTimeReport(0);
        pollThread_.start([this] { pollProc(); }, lowestPriority);
    } catch (const KV::user_abort&) {
    } catch (...) {
        setPendingError(std::current_exception());
    }
}

void rendererStreamAV::transportOp(const std::string& action, const KV::UPnP::arguments& args) {
    const double start = KV::monotonicSeconds();
    log("transport op: " + action);
    transportClientEx client(device());
    client.proxy.setTimeout(soapTimeoutFor(action));
    try {
        client.proxy.callAction(action, args);
        log("transport op OK, took " + sixDigits(KV::monotonicSeconds() - start));
    } catch (const std::exception& e) {
        log("transport op \"" + action + "\" fail: " + e.what() + " after " +
            sixDigits(KV::monotonicSeconds() - start));
        client.dumpLastReply();
        throw;
    }
}

void rendererStreamAV::performPlay() {
    renderTaskPool_->add([this] {
        try {
            publishStream();
            transportOp("Play", {{"InstanceID", "0"}, {"Speed", "1"}});
        } catch (const KV::user_abort&) {
        } catch (...) {
            setPendingError(std::current_exception());
        }
    });
}

void rendererStreamAV::performPause() {
    renderTaskPool_->add([this] { transportOp("Pause", instanceArgs); });
}

void rendererStreamAV::performStop() {
    renderTaskPool_->add([this] { transportOp("Stop", instanceArgs); });
    renderTaskPool_->add([this] { unpublish(); });
}

std::string rendererStreamAV::queryProtocolInfo() {
    KV::UPnP::serviceProxy proxy(findService(device(), connectionManagerType));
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
        throw;
    } catch (const std::exception& e) {
        log(std::string("SetAVTransportURI failure: ") + e.what());
        client.dumpLastReply();
        throw;
    }
}

void rendererStreamAV::pollProc() {
    KV::sleep(1.0);
    const bool reportsTime = KV::UPnP::getQuirkBool(quirks(), "reports-time", true);
    transportClientEx client(device());
    client.proxy.setTimeout(soapTimeoutFor("GetPositionInfo"));
    double wait = 1.0;
    for (;;) {
        try {
            if (reportsTime) {
                const double start = KV::monotonicSeconds();
                const auto reply = client.proxy.callAction("GetPositionInfo", instanceArgs);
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
                std::lock_guard<std::recursive_mutex> hold(lock_);
                if (state != transportState()) {
                    setTransportState(state);
                    changed = true;
                }
            }
            if (changed) console_broadcast(("[UPnP] Transport state: " + state).c_str());
            wait = state == "TRANSITIONING" ? 1.0 : 5.0;
        } catch (const KV::user_abort&) {
            return;
        } catch (const std::exception& e) {
            log(std::string("time query fail: ") + e.what());
            client.dumpLastReply();
        }
        try {
            KV::sleep(wait);
        } catch (const KV::user_abort&) {
            return;
        }
    }
}

} // namespace tlyn::UPnP
