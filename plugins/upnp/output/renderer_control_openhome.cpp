// Driving an OpenHome renderer: its playlist is emptied, the stream inserted
// with its metadata and sought to, Play / Pause / Stop go to the Playlist
// service, the position comes from the Time service.
#include "plugins/upnp/output/renderer_controls.h"

#include "plugins/upnp/output/stream_server.h"
#include "plugins/upnp/output/upnp_settings.h"
#include "plugins/upnp/upnplib/description.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/text.h"
#include "foundation/kv/worker_thread.h"
#include "foundation/kv/xml.h"

#include <thread>

namespace tlyn::UPnP {

namespace {

const char* const playlistType = "urn:av-openhome-org:service:Playlist:*";
const char* const timeType = "urn:av-openhome-org:service:Time:*";

// Throws KV::invalid_input without a Playlist service. The 3 s limit holds where the caller sets
// none of its own, as in setStreamURI.
KV::UPnP::serviceProxy playlistClient(const outputDeviceDesc& device) {
    KV::UPnP::serviceProxy proxy(requireService(device, playlistType));
    proxy.setTimeout(3.0);
    return proxy;
}

// Whole seconds: digits only, empty is 0.
uint64_t wholeSeconds(const std::string& text) {
    // Builds the number digit by digit: "125" goes through 1 and 12 to 125.
    uint64_t value = 0;
    for (char c : text) {
        // A sign, a blank or a text like "1:05" is refused. In pollProc this counts as a failed
        // round, so the state read in that round is not stored either.
        if (c < '0' || c > '9') throw KV::invalid_input("invalid seconds: " + text);
        // The limit leaves room for ten times the value plus a 9, so the next line cannot wrap
        // around.
        if (value > (~uint64_t(0) - 9) / 10) throw KV::overflow();
        value = value * 10 + unsigned(c - '0');
    }
    return value;
}

} // namespace

// Queued first on the single task thread, so the playlist has been emptied before a later Play
// inserts the stream.
renderStreamOpenHome::renderStreamOpenHome(const rendererStreamArg_t& arg)
    : rendererStreamTasks(arg) {
    queue([this] { prepareProc(); });
}

renderStreamOpenHome::~renderStreamOpenHome() {
    // The threads use this object and its virtual methods, so they are joined before anything is
    // destroyed. The final command then works on its own copy of the device.
    stopThreads();
    runDetached([device = device()] {
        auto proxy = playlistClient(device);
        proxy.setTimeout(soapTimeoutFor("DeleteAll"));
        proxy.callAction("DeleteAll");
    });
}

// Empties the playlist and learns the local address from that connection. A refused DeleteAll is
// only logged and preparation goes on; an abort ends it without starting the poller.
void renderStreamOpenHome::prepareProc() {
    try {
        auto proxy = playlistClient(device());
        captureListenAddress(proxy);
        proxy.setTimeout(soapTimeoutFor("DeleteAll"));
        proxy.callAction("DeleteAll");
    } catch (const KV::user_abort&) {
        return;
    } catch (const std::exception& e) {
        log(std::string("DeleteAll at start failed: ") + e.what());
    }
    finishPrepare([this] { pollProc(); });
}

// Runs a Playlist command that takes no arguments. The error is rethrown after logging, which lets
// performStop skip unpublishing and queuePlay record the pending error.
void renderStreamOpenHome::playlistOp(const std::string& action, double timeout) {
    log("transport op: " + action);
    auto proxy = playlistClient(device());
    proxy.setTimeout(timeout);
    try {
        proxy.callAction(action);
    } catch (const std::exception& e) {
        log("transport op \"" + action + "\" fail: " + e.what());
        throw;
    }
}

// Publishing inserts the stream and seeks to it if that has not been done yet; the Play command
// follows in the same task.
void renderStreamOpenHome::performPlay() {
    queuePlay([this] { playlistOp("Play", soapTimeoutFor("Play")); });
}

void renderStreamOpenHome::performPause() {
    queue([this] { playlistOp("Pause", soapTimeoutFor("Pause")); });
}

void renderStreamOpenHome::performStop() {
    queue([this] {
        playlistOp("Stop", soapTimeoutFor("Stop"));
        // A refused Stop keeps the registration, so the next play only
        // sends Play.
        unpublish();
    });
}

// Value holds the same kind of protocol list that the AVTransport control reads from Sink, so
// matchProtocol handles both.
std::string renderStreamOpenHome::queryProtocolInfo() {
    auto proxy = playlistClient(device());
    proxy.setTimeout(soapTimeoutFor("ProtocolInfo"));
    return proxy.callAction("ProtocolInfo").childTextOrEmpty(std::nullopt, "Value");
}

void renderStreamOpenHome::setStreamURI(const std::string& url, const std::string& protocolInfo) {
    log("Stream address: " + url);
    // The metadata is built as text and parsed back, because the insert call takes the item as an
    // element.
    const KV::xmlElement document = KV::xmlParser::parseDocument(makeDIDL(url, protocolInfo));
    const KV::xmlElement item = document.child(std::nullopt, "DIDL-Lite").child(std::nullopt, "item");
    auto proxy = playlistClient(device());
    // The insert returns the id the renderer gave the new entry, and SeekId selects the entry by
    // that id rather than by its place in the list.
    const uint32_t id = KV::UPnP::openHomeInsert(proxy, item, url);
    proxy.callAction("SeekId", {{"Value", std::to_string(id)}});
}

void renderStreamOpenHome::pollProc() {
    KV::sleep(1.0);
    double wait = 1.0;
    for (;;) {
        try {
            // Both proxies are made inside the try block on each round, so a missing service is
            // logged and tried again instead of ending the thread.
            auto playlist = playlistClient(device());
            KV::UPnP::serviceProxy time(requireService(device(), timeType));
            playlist.setTimeout(soapTimeoutFor("GetPositionInfo"));
            time.setTimeout(soapTimeoutFor("GetPositionInfo"));
            // The state is read first but stored only after the time query has succeeded; if that
            // fails, the previous state stands.
            const std::string state = playlist.callAction("TransportState").childTextOrEmpty(std::nullopt, "Value");
            const double start = KV::monotonicSeconds();
            const auto reply = time.callAction("Time");
            // Slow replies are dropped because the position they carry is already old.
            if (KV::monotonicSeconds() - start < 0.2) {
                const std::string text = reply.childTextOrEmpty(std::nullopt, "Seconds");
                log("Returned time: " + text);
                onTimeReport(double(wholeSeconds(text)));
            }
            // The base class compares the state with "PLAYING", so a reported "Playing" has to be
            // turned into upper case first.
            std::string upper = state;
            for (char& c : upper)
                if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            setTransportState(upper);
            log("Transport state: " + state);
            // This tests the text as received, not the upper-case copy. Buffering is followed
            // closely, other states every 5 s.
            wait = state == "Buffering" ? 1.0 : 5.0;
        } catch (const KV::user_abort&) {
            return;
        } catch (const std::exception& e) {
            log(std::string("time query fail: ") + e.what());
        }
        try {
            KV::sleep(wait);
        } catch (const KV::user_abort&) {
            return;
        }
    }
}

} // namespace tlyn::UPnP
