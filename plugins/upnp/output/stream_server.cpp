// The stream servers: a registry by listen address, and per server the GUID
// maps and the request handler that opens a pipe reader per request and
// answers in the container the path names.
#include "plugins/upnp/output/stream_server.h"

#include "plugins/upnp/output/flac_stream.h"
#include "plugins/upnp/output/renderer_stream.h"
#include "plugins/upnp/output/upnp_settings.h"
#include "plugins/upnp/upnplib/http_server.h"
#include "plugins/upnp/upnplib/local_addresses.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/local_thread.h"
#include "foundation/kv/net/net_stream.h"
#include "foundation/kv/text.h"
#include "foundation/kv/worker_thread.h"
#include "foundation/zcl/format.h"
#include "foundation/zcl/guid.h"

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace tlyn::UPnP {

namespace {

// The largest range start accepted, 1 MiB inclusive. Skipped bytes are really read and thrown
// away, so this bounds the work done before the first byte is sent.
constexpr uint64_t rangeSkipLimit = 0x100000;

// Plain byte order. It means nothing as a sequence; the map keys only need it to be consistent.
bool guidLess(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
struct guidOrder {
    bool operator()(const GUID& a, const GUID& b) const { return guidLess(a, b); }
};

// Collects the WAV header in memory so that it can be put in front of the pipe's data as a prefix.
class stringOut : public KV::streamOut {
public:
    void write(const void* buffer, std::size_t n) override {
        text.append(static_cast<const char*>(buffer), n);
    }
    std::string text;
};

// A body source that must never be read (HEAD answers).
class refusingSource : public KV::streamIn {
public:
    std::size_t read(void*, std::size_t) override { throw KV::denied(); }
    std::size_t readSome(void*, std::size_t) override { throw KV::denied(); }
    std::size_t readAvailable(void*, std::size_t) override { throw KV::denied(); }
};

// Drops the first `skip` bytes of a stream; an end before that is an error.
class skippingSource : public KV::streamIn {
public:
    // Holds inner by reference, so inner must outlive this object. Nothing is dropped until the
    // first read.
    skippingSource(KV::streamIn& inner, uint64_t skip) : inner_(inner), skip_(skip) {}
    std::size_t read(void* buffer, std::size_t n) override {
        dropPrefix();
        return inner_.read(buffer, n);
    }
    std::size_t readSome(void* buffer, std::size_t n) override {
        dropPrefix();
        return inner_.readSome(buffer, n);
    }
    std::size_t readAvailable(void* buffer, std::size_t n) override {
        dropPrefix();
        return inner_.readAvailable(buffer, n);
    }
    void waitForData() override { inner_.waitForData(); }
    bool isDataReady() override { return inner_.isDataReady(); }

private:
    void dropPrefix() {
        if (skip_ == 0) return;
        const uint64_t n = skip_;
        // Cleared before the drop, so the prefix is tried once. If skipExact throws, a later read
        // does not skip again.
        skip_ = 0;
        inner_.skipExact(n);
    }
    KV::streamIn& inner_;
    uint64_t skip_;
};

// Shared by the request threads of all servers, hence atomic. The first only grows and numbers the
// log lines; the second goes up and down with the requests in progress.
std::atomic<int32_t> g_requests{0};
std::atomic<int32_t> g_concurrency{0};

class netServerUPnPStream;

// The lock guards the server map and also the GUID maps and listening flag inside each server.
// Once shuttingDown is set it stays set, and registerStream throws.
struct registry {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<netServerUPnPStream>> servers;
    bool shuttingDown = false;
};

registry& theRegistry() {
    static registry* r = new registry; // outlives every server thread
    return *r;
}

// One server per listen address. A request passes from onHTTPRequest, which logs it, through
// serveWatched, which gives it a worker and a watchdog, to serve, which finds the stream and sends
// the answer.
class netServerUPnPStream : public KV::netServerHTTP {
public:
    netServerUPnPStream() : KV::netServerHTTP(8) {
        setName("UPnP Stream");
        setPoolName("UPnP Stream");
    }
    // Stopping has to happen here: by the time the base destructor runs, the GUID maps and the
    // onHTTPRequest override are already gone.
    ~netServerUPnPStream() override { listenStop(false); }

    // Registry lock held.
    std::map<GUID, rendererStream*, guidOrder> byGuid;
    // The inverse of byGuid, used to find a stream's GUID from its pointer. Both maps must change
    // together under the lock. Neither owns the stream, so it has to be unregistered before it is
    // destroyed.
    std::map<rendererStream*, GUID> byStream;
    bool listening = false;

    void onHTTPRequest(KV::httpReqContext& context) override {
        const int32_t number = ++g_requests;
        log("HTTP request #" + std::to_string(number) + ": " + context.request.version + " " +
            context.request.method + " " + context.request.uri);
        log("HTTP concurrency: " + std::to_string(++g_concurrency));
        // A destructor does the closing log and the decrement, so the concurrency count also comes
        // down when serveWatched throws.
        struct guard {
            int32_t number;
            ~guard() {
                log("HTTP request #" + std::to_string(number) + " finished");
                log("HTTP concurrency: " + std::to_string(--g_concurrency));
            }
        } scope{number};
        if (loggingEnabled()) {
            sockaddr_storage peer{};
            socklen_t size = sizeof peer;
            if (::getpeername(context.stream.native().socket, reinterpret_cast<sockaddr*>(&peer), &size) == 0) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(&peer);
                // The address is only a log detail, so failing to format it must not end the
                // request.
                try {
                    log("Source: " + KV::addressToString(std::vector<uint8_t>(bytes, bytes + size)));
                } catch (const std::exception&) {
                }
            }
        }
        for (const auto& [name, value] : context.request.headers) log(name + ": " + value);
        serveWatched(context);
    }

private:
    // Serves the request on a worker thread while a watchdog watches the
    // connection: a renderer that hangs up ends the request at once, so its
    // pipe reader no longer holds back the discards of played audio.
    void serveWatched(KV::httpReqContext& context) {
        const int fd = context.stream.native().socket;
        // Set by whichever thread finishes first. It and error are declared before the threads
        // because both lambdas use these locals by reference.
        KV::waitable ended;
        std::exception_ptr error;
        struct setOnExit {
            KV::waitable& event;
            ~setOnExit() { event.set(); }
        };
        KV::localThread worker("UPnP Stream Worker");
        KV::localThread watchdog("UPnP Stream Watchdog");
        const int priority = KV::currentThreadPriority();
        worker.start(
            [&] {
                // Signals on every way out of the lambda. The catch below lies within its scope,
                // so error is stored before the event is set.
                setOnExit done{ended};
                try {
                    serve(context);
                } catch (...) {
                    error = std::current_exception();
                }
            },
            priority);
        watchdog.start(
            [&] {
                setOnExit done{ended};
                watchConnection(fd);
            },
            priority);
        // Waits without a timeout for either thread, or for an abort of the calling thread. An
        // exception is kept rather than let through, because both threads must be joined before
        // this frame goes away.
        std::exception_ptr waitError;
        try {
            KV::waitable* events[] = {&ended};
            zcl::wait_handles_abortable(events, 1, -1);
        } catch (...) {
            waitError = std::current_exception();
        }
        // The watchdog notices its abort between polls, so this join can take about 100 ms. The
        // worker is then aborted too: that cuts short a request whose peer has hung up and matters
        // little to one that has already finished.
        watchdog.signalAbort();
        watchdog.join();
        worker.signalAbort();
        worker.join();
        // Read only after the worker is joined, so error needs no lock. The worker's own failure
        // takes precedence over an interrupted wait.
        if (error) std::rethrow_exception(error);
        if (waitError) std::rethrow_exception(waitError);
    }

    // Returns when the peer hangs up or the socket fails; user_abort when
    // the thread is stopped.
    static void watchConnection(int fd) {
        for (;;) {
            KV::abortCheck();
            // POLLRDHUP also reports a peer that has closed only its sending side. The other three
            // conditions are reported without being asked for. The 100 ms limit lets abortCheck
            // run regularly, and a poll that fails is tried again.
            pollfd p{fd, POLLRDHUP, 0};
            const int n = ::poll(&p, 1, 100);
            if (n > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) return;
        }
    }

    void serve(KV::httpReqContext& context) {
        const auto& request = context.request;
        if (request.method != "GET" && request.method != "HEAD") throw bad_request();
        std::vector<std::string> pieces;
        std::size_t start = 0;
        // Splits at each slash, keeping empty pieces: "/GUID/stream.wav" gives "", "GUID" and
        // "stream.wav". Exactly three are required, so a path without a container, or with a
        // further slash, is a bad request.
        for (;;) {
            const std::size_t slash = request.uri.find('/', start);
            pieces.push_back(request.uri.substr(start, slash - start));
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        if (pieces.size() != 3) throw bad_request();
        const GUID guid = zcl::text_to_guid(pieces[1].c_str());
        const std::string container = "/" + pieces[2];

        KV::UPnP::deviceQuirks quirks;
        KV::UPnP::pcmFormat format;
        std::unique_ptr<KV::multiReadPipeReader> reader;
        enum { LPCM, WAV, FLAC, OggFLAC } kind;
        {
            // The stream pointer is used only inside this block. unregisterStream takes the same
            // lock, so the stream cannot leave the maps while its quirks and format are copied and
            // the reader is opened.
            std::lock_guard<std::mutex> hold(theRegistry().lock);
            const auto found = byGuid.find(guid);
            if (found == byGuid.end()) throw KV::file_not_found();
            rendererStream* stream = found->second;
            quirks = stream->quirks();
            format = stream->format();
            // The raw path depends on the stream's own format: a 24-bit stream answers to
            // /stream.l24, while /stream.l16 gives file_not_found. Both FLAC paths are refused for
            // float PCM.
            if (container == KV::UPnP::lpcmStreamPath(format))
                kind = LPCM;
            else if (container == "/stream.wav")
                kind = WAV;
            else if (container == "/stream.flac" && !format.isFloat)
                kind = FLAC;
            else if (container == "/stream.flac.ogg" && !format.isFloat)
                kind = OggFLAC;
            else
                throw KV::file_not_found();
            // Starts the reader at the byte now playing, so a renderer that connects again goes on
            // from there. A negative position means there is none, and the reader takes the oldest
            // data the pipe still holds.
            const int64_t at = stream->playingBytePosition();
            reader = std::make_unique<KV::multiReadPipeReader>(
                stream->pipe(), at < 0 ? KV::multiReadPipeImpl::oldest : uint64_t(at));
        }
        log(std::string("Stream container: ") +
            (kind == LPCM ? "LPCM" : kind == WAV ? "WAV" : kind == FLAC ? "FLAC" : "OggFLAC"));

        KV::httpHeaderMap headers;
        headers["Connection"] = "close";
        headers["TransferMode.dlna.org"] = "Streaming";
        uint64_t skip = 0, length = 0;
        if (context.parseRange(skip, length) && skip > rangeSkipLimit) throw bad_request();
        if (KV::UPnP::getQuirkBool(quirks, "send-accept-ranges", true)) headers["Accept-Ranges"] = "none";
        const bool head = request.method == "HEAD";
        refusingSource none;

        if (kind == FLAC || kind == OggFLAC) {
            headers["Content-Type"] = kind == FLAC ? "audio/flac" : "audio/ogg";
            // The encoded size cannot be known beforehand, so no length is given. HEAD returns
            // before an encoder is made.
            if (head) return context.sendResponseStream("200 OK", headers, none, KV::httpReqContext::noLength);
            KV::UPnP::flacStreamReader flac(format, *reader, kind == OggFLAC);
            skippingSource body(flac, skip);
            return context.sendResponseStream("200 OK", headers, body, KV::httpReqContext::noLength);
        }
        if (kind == WAV) {
            const bool zeroLength = KV::UPnP::getQuirkBool(quirks, "zero-length-WAV", false);
            log("Serving WAV");
            headers["Content-Type"] = "audio/wav";
            const char* status = skip != 0 ? "206 Partial Content" : "200 OK";
            // The same total that the header's sizes describe: 0xFFFFFFF6 + 8 = 0xFFFFFFFE. With
            // zero-length-WAV the header's sizes are 0 and no length is declared either.
            const uint64_t size = zeroLength ? KV::httpReqContext::noLength : 0xFFFFFFFEull;
            if (head) return context.sendResponseStream(status, headers, none, size);
            stringOut header;
            KV::UPnP::wavStreamHeader(header, format, zeroLength);
            // The header counts as part of the file for a range. With the 46-byte header, a start
            // of 46 drops just the header, and a start of 100 drops it and 54 bytes of PCM. The
            // header string must live until the response has been sent.
            KV::streamInPrefixed whole(header.text.data(), header.text.size(), *reader);
            skippingSource body(whole, skip);
            // A stream that ends before the declared length ends the
            // connection, which is how the renderer learns of the end.
            return context.sendResponseStream(status, headers, body, size);
        }
        log("Serving LPCM");
        headers["Content-Type"] = KV::UPnP::lpcmMimeType(format);
        if (request.headers.count("GetContentFeatures.dlna.org"))
            headers["ContentFeatures.dlna.org"] = "DLNA.ORG_PN=LPCM;DLNA.ORG_FLAGS=01000000000000000000000000000000";
        uint64_t size = KV::httpReqContext::noLength;
        // For a renderer that needs a length: the largest 32-bit number of whole frames. 16-bit
        // stereo has 4-byte frames, and 4294967295 % 4 = 3, which gives 4294967292. Chunked
        // transfer is considered only when no length is declared.
        if (!KV::UPnP::getQuirkBool(quirks, "supports-infinite-length", true))
            size = 0xFFFFFFFFull - 0xFFFFFFFFull % format.frameSize();
        else if (KV::UPnP::getQuirkBool(quirks, "supports-chunked", false))
            context.forceChunked = true;
        if (head) return context.sendResponseStream("200 OK", headers, none, size);
        // Raw LPCM goes out big-endian, while the pipe holds little-endian samples. The swapper
        // reads from reader, so both stay alive until the response returns.
        auto swapped = KV::UPnP::byteSwapReader(format.bitsPerSample / 8, *reader);
        context.sendResponseStream("200 OK", headers, *swapped, size);
    }
};

} // namespace

// Makes or restarts the server for the address as needed and gives the stream a fresh GUID.
// Registering again at the same address replaces the entry, so the earlier URL no longer finds the
// stream. Throws once shutdown has begun.
streamRegistration registerStream(rendererStream* stream, const std::vector<uint8_t>& listenAddress) {
    auto& r = theRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    if (r.shuttingDown) throw std::runtime_error("Shutting down!");
    auto& server = r.servers[KV::addressToString(listenAddress)];
    if (!server) server = std::make_unique<netServerUPnPStream>();
    if (!server->listening) {
        // If this throws, listening stays false, and the next registration at the address tries
        // again with the same server object.
        server->listenStartup(listenAddress);
        server->listening = true;
    }
    const auto old = server->byStream.find(stream);
    if (old != server->byStream.end()) {
        server->byGuid.erase(old->second);
        server->byStream.erase(old);
    }
    const GUID guid = zcl::text_to_guid(KV::newGuidText().c_str());
    server->byGuid[guid] = stream;
    server->byStream[stream] = guid;
    const std::string text = zcl::guid_to_text(guid).c_str();
    return {server->baseURL() + "/" + text, "/" + text};
}

// Removes the stream from every server that has it; an unknown stream is ignored. A server left
// without streams stops listening but stays in the registry, ready for registerStream to start it
// again.
void unregisterStream(rendererStream* stream) {
    auto& r = theRegistry();
    std::unique_lock<std::mutex> hold(r.lock);
    for (auto& [key, server] : r.servers) {
        const auto found = server->byStream.find(stream);
        if (found == server->byStream.end()) continue;
        server->byGuid.erase(found->second);
        server->byStream.erase(found);
        if (server->byStream.empty() && server->listening) {
            server->listening = false;
            netServerUPnPStream* s = server.get();
            // Requests still running take this lock in serve, so a stop that waits for them while
            // holding it would deadlock.
            hold.unlock();
            s->listenStop(false);
            hold.lock();
        }
    }
}

void shutdownStreamServers() {
    auto& r = theRegistry();
    std::map<std::string, std::unique_ptr<netServerUPnPStream>> servers;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        r.shuttingDown = true;
        // The servers are moved out under the lock but destroyed after it is released, because
        // their destructors stop listening while handlers may still want the lock. The flag set
        // beside the swap keeps new servers from being added afterwards.
        servers.swap(r.servers);
    }
    servers.clear();
}

} // namespace tlyn::UPnP
