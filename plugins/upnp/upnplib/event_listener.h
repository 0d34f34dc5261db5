// Following another device's evented service: one GENA subscription kept
// alive by a thread of its own (subscribe, renew before it lapses, resubscribe
// after any failure or a lost event, unsubscribe when stopped), and the HTTP
// server that takes the device's NOTIFY requests and hands their values to
// the owner.
#pragma once

#include "foundation/kv/abort.h"
#include "foundation/kv/local_thread.h"
#include "plugins/upnp/upnplib/http_server.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace KV::UPnP {

// Evented values of one NOTIFY, (variable name, value text) in document order.
using eventedProperties = std::vector<std::pair<std::string, std::string>>;

// The timing seams of the subscriber thread. Tests put in their own clock.
struct eventListenerHooks {
    // Waits up to `seconds` for the desync event; true when it was signalled
    // first. The default also watches the thread's abort object (user_abort).
    std::function<bool(waitable& desync, double seconds)> waitDesync;
    // The pause between a failed cycle and the next SUBSCRIBE; abortable.
    std::function<void(double seconds)> pause;
};

// The seconds a granted subscription is kept before it is renewed: the larger
// of timeout - 10 and timeout / 2. Below 4 seconds throws invalid_input.
uint32_t renewalWait(uint32_t timeout);
// The granted time of a SUBSCRIBE reply's TIMEOUT header: "Second-" (any
// case) and decimal digits (none: 0; more than 32 bits: overflow; any other
// byte: invalid_input). "Second-infinite" (any case) is taken as
// infiniteGrant, so that the subscription is renewed at a sane rate.
uint32_t parseGrantedTimeout(const std::string& value);
inline constexpr uint32_t infiniteGrant = 1800;
// The SEQ that follows seq: 0 is used once, so 4294967295 is followed by 1.
uint32_t nextEventSeq(uint32_t seq);

// One subscription. initEventListener and destruction belong to the owner's
// thread; the subscriber thread and the server's threads meet at the fields
// under lock_. Owners override onProperties and must call stopEventListener
// in their own destructor, so that no NOTIFY reaches a half-destroyed owner.
class eventListenerUnicast : public netServerHTTP {
public:
    // The publisher's NOTIFY bodies above this size are refused (400).
    static constexpr std::size_t notifyBodyLimit = 1 << 20;
    static constexpr uint32_t initialTimeout = 300;

    eventListenerUnicast();
    ~eventListenerUnicast() override;

    // (Re)starts the subscription of the service whose absolute event URL is
    // given: stops a running one first (it unsubscribes), then starts the
    // subscriber thread. A URL that does not parse, is not "http" or carries
    // a user name throws invalid_input.
    void initEventListener(const std::string& eventURL);
    // Stops the subscriber thread (which unsubscribes while it holds an SID,
    // for at most one second) and the server. Blocks; safe to call twice.
    void stopEventListener();

    // Called for each accepted NOTIFY that carries values, on a server
    // thread, possibly on several at once. Exceptions are dropped.
    virtual void onProperties(const eventedProperties& properties) { (void)properties; }
    void onHTTPRequest(httpReqContext& context) override;

    // Told the message of every failure of the subscriber's cycle (a refused
    // SUBSCRIBE, a lost event, a failed renewal) before it starts over; set
    // before initEventListener.
    std::function<void(const std::string&)> logger;
    // Set before initEventListener; empty members keep the real clock.
    eventListenerHooks hooks;

    // For inspection: the SID held (empty: none) and the granted seconds.
    std::string sid();
    uint32_t timeout();

private:
    void subscriberLoop();
    void subscribe();
    void renewLoop();
    void renew();
    void unsubscribe();
    void unsubscribeOuter();
    // The three lines every request starts with.
    std::string requestStart(const char* method) const;
    bool waitDesync(double seconds);
    void pause(double seconds);

    std::string host_;
    std::string port_;
    std::string path_;
    // Written by the subscriber thread (and by initEventListener while it
    // is stopped); read for inspection from any thread.
    std::atomic<uint32_t> timeout_{initialTimeout};
    localThread thread_;
    waitable desync_;
    // Guards expectedSeq_, sid_, subscribing_ and publisher_.
    std::mutex lock_;
    uint32_t expectedSeq_ = 0;
    std::string sid_;
    bool subscribing_ = false;
    // The address text of the publisher as connected to; NOTIFY from any
    // other host is refused.
    std::string publisher_;
};

} // namespace KV::UPnP
