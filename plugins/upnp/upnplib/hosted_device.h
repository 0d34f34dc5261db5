// A UPnP device this process hosts: its own HTTP server with the fixed routes
// ("/device.xml", "/service/N/service.xml", "/service/N/control",
// "/service/N/event"), the device description written at every start, and the
// SSDP announcer that multicasts alive and byebye bursts and answers
// searches. A concrete device derives from it and owns its services.
#pragma once

#include "plugins/upnp/upnplib/discovery.h"
#include "plugins/upnp/upnplib/hosted_service.h"
#include "plugins/upnp/upnplib/http_server.h"
#include "plugins/upnp/upnplib/ssdp_message.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace KV {
class localThread;
}

namespace KV::UPnP {

// Whether a search from `sender` gets answers: loopback senders always,
// others only from inside one of `networks`. Answers go to the sender's
// address, so a search with a forged source must not make this device send
// bursts at hosts beyond its own networks.
bool isAnsweredSearchSender(const std::vector<uint8_t>& sender, const std::vector<localNetwork>& networks);
// Searches answered per sender within one second; the rest are dropped.
inline constexpr unsigned searchesPerSecond = 5;

// "Sun, 06 Nov 1994 08:49:37 GMT".
std::string formatHttpDate(std::time_t time);

// Started and stopped by one owner thread; the request handlers run on the
// HTTP server's workers, the announcer on a thread of its own, the search
// answers on the shared multicast receiver's thread.
class device : public netServerHTTP {
public:
    enum class ssdpKind { alive, byebye, answer };

    // What the announcer does with time and the network; tests put in their
    // own. Each is optional.
    struct announcerHooks {
        // An abortable wait; default KV::sleep.
        std::function<void(double seconds)> wait;
        // Sends one burst's messages from one local address; default a UDP
        // socket of that address to the SSDP group. True when all were sent.
        std::function<bool(const std::vector<uint8_t>& local, const std::vector<std::string>& messages)> send;
        // The addresses a device on 0.0.0.0 announces from; default
        // listSsdpAddresses.
        std::function<std::vector<std::vector<uint8_t>>()> addresses;
        // Seconds for the search rate limit; default the monotonic clock.
        std::function<double()> clock;
        // The networks the search sender rule reads; default listLocalNetworks.
        std::function<std::vector<localNetwork>()> networks;
        // The multicast receiver's register; default addMulticastListener
        // and removeMulticastListener.
        std::function<uint64_t(multicastListener)> addListener;
        std::function<void(uint64_t)> removeListener;
    };

    device(std::string udn, std::string deviceType);
    // Derived classes call stopDevice in their destructors, before their
    // services go.
    ~device() override;

    // (Re)starts: a running announcer is stopped first (its byebye goes
    // out), the documents are rebuilt, the server listens on the IPv4 block
    // and the announcer starts. Throws network_error; a port another server
    // holds gives network_error("port in use").
    void startDevice(const std::vector<uint8_t>& bindAddress);
    // Stops the announcer (one byebye burst) and the HTTP server.
    void stopDevice();

    void onListenAddress(const std::vector<uint8_t>& address) override { buildDescription(address); }
    void onHTTPRequest(httpReqContext& context) override;
    void onUnsafeRequest(httpReqContext& context) override;

    virtual std::size_t serviceCount() = 0;
    virtual service& getService(std::size_t index) = 0;
    virtual void getDeviceProperties(std::vector<std::pair<std::string, std::string>>& out) = 0;
    virtual void serveDocument(httpReqContext& context);
    virtual void getSpecVersion(uint32_t& major, uint32_t& minor) {
        major = 1;
        minor = 1;
    }
    virtual bool eventingEnabled() { return true; }

    // Writes "/device.xml" and the services' descriptions into the documents.
    void buildDescription(const std::vector<uint8_t>& address);
    // The document stored under a path, if any (for inspection).
    std::optional<std::string> document(const std::string& path) const;

    // The service index of "/service/N/<part>", when `part` follows an index
    // below serviceCount.
    std::optional<std::size_t> parseServicePath(const std::string& path, const char* part);

    // The texts of the SSDP messages and one burst.
    std::string formatSsdpMessage(ssdpKind kind, const std::vector<uint8_t>& local, const std::string& nt,
                                  const std::string& usn);
    std::vector<std::pair<std::string, std::string>> ssdpPairs();
    bool announce(ssdpKind kind);
    // Answers one M-SEARCH datagram to the sender from `socket`.
    void answerSearch(int socket, const char* bytes, std::size_t length, const std::vector<uint8_t>& sender,
                      const std::vector<uint8_t>& local);
    const std::string& serverTokenText() const { return token_; }

    // Set before startDevice.
    announcerHooks hooks;

protected:
    const std::string udn_;
    const std::string deviceType_;

private:
    void discoveryProc();
    // `arrivedAt`: the local address the search came to; empty when unknown.
    void onSearch(int socket, const char* bytes, std::size_t length, const std::vector<uint8_t>& sender,
                  const std::vector<uint8_t>& arrivedAt);
    bool withinSearchRate(const std::vector<uint8_t>& sender);
    void stopAnnouncer();

    std::unordered_map<std::string, std::string> documents_;
    std::unique_ptr<localThread> announcer_;
    std::vector<std::pair<std::string, std::string>> announcements_;
    std::string token_;
    std::vector<uint8_t> bound_;

    // Guards recentSearches_: answered searches per sender address text, with
    // the start of their one-second window.
    std::mutex searchLock_;
    std::unordered_map<std::string, std::pair<double, unsigned>> recentSearches_;
};

} // namespace KV::UPnP
