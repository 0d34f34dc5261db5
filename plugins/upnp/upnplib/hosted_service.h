// One service of a device this process hosts: its description text, its
// action handler with the checks of incoming arguments, its evented values
// and its GENA subscribers, and the writer of service descriptions. The
// device (hosted_device.h) routes control and event requests here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace KV {
class httpReqContext;
class threadPool;
} // namespace KV

namespace KV::UPnP {

// The model a service description is written from.
struct argumentDesc {
    std::string name;
    std::string relatedStateVariable; // may be empty
};
struct actionDesc {
    std::string name;
    std::vector<argumentDesc> in;
    std::vector<argumentDesc> out;
};
struct stateVariableDesc {
    bool sendEvents = false;
    std::string name;
    std::string dataType; // may be empty
    std::vector<std::string> allowedValues;
    std::optional<int64_t> minimum, maximum, step;
    // The longest text an argument of this variable may hold, in bytes; a
    // check only, not written into the description.
    std::optional<std::size_t> maxLength;
};
struct serviceDescription {
    std::vector<actionDesc> actions;
    std::vector<stateVariableDesc> stateVariables;
};

// The service description document of the model, without XML declaration.
std::string writeSCPD(const serviceDescription& description);

// Whether `value` is a valid text of the variable: its data type's form
// (unsigned and signed integers within their width, boolean, number),
// its allowed values when it lists any, its range and its length when it
// has them.
// Types this check does not know accept any text.
bool isValidArgument(const stateVariableDesc& variable, const std::string& value);

// What an action handler receives. The handler may answer through `request`
// itself (its responded flag then set).
struct actionRequest {
    httpReqContext& request;
    std::string action;
    std::string serviceType; // from the SOAPACTION header
    std::unordered_map<std::string, std::string> arguments;
};
// Out-arguments in the order they are answered.
using actionOutput = std::vector<std::pair<std::string, std::string>>;
// Fails by throwing a std::exception whose message becomes the fault text.
using actionHandler = std::function<void(actionOutput&, actionRequest&)>;

// Limits of eventing: callback URLs per subscription, subscriptions per
// service and per subscriber address, events queued per subscriber (the
// oldest change goes first; a first event still waiting stays), and the
// threads that deliver a service's events.
inline constexpr std::size_t callbackLimit = 4;
inline constexpr std::size_t subscriptionLimit = 32;
inline constexpr std::size_t subscriptionsPerAddress = 8;
inline constexpr std::size_t eventQueueLimit = 16;
inline constexpr std::size_t eventSenderThreads = 4;
// The longest grant of a subscription, in seconds (three days).
inline constexpr uint64_t subscriptionTimeoutLimit = 259200;
// How long one NOTIFY may take to connect and be answered.
inline constexpr double notifyTimeout = 10.0;
// The first event of a subscription waits this long (seconds) after the
// answer that tells the subscriber its SID: the two travel on different
// connections, and a subscriber that meets the event first cannot place it.
inline constexpr double initialEventHold = 0.5;

struct subscription {
    std::vector<std::string> callbacks;
    double expiry = 0;  // seconds from the service's creation
    uint32_t seq = 0;   // of the last event sent
    std::string remote; // the subscriber's address text
};

// One LastChange component with attributes; its key is the name followed by
// ";name=value" for every attribute.
struct lastChangeItem {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string value;
};

// TIMEOUT "Second-N" (N up to subscriptionTimeoutLimit, empty N 0) and the
// bracketed CALLBACK URLs; each failure throws netServerHTTP::bad_request.
uint64_t parseTimeout(const httpReqContext& request);
std::vector<std::string> parseCallbacks(const std::string& value);
// Whether a callback URL may be notified for a subscriber at `remoteHost`
// (dotted IPv4): "http://" and that host, with or without a port.
bool isAcceptedCallback(const std::string& url, const std::string& remoteHost);

// Thread-safe: every operation may be called from any thread.
class service {
public:
    struct arg_t {
        std::string serviceType;
        std::string serviceId; // empty: the description shows the type
        std::string description;
        bool eventing = false;
        actionHandler handler;
        // The model the description was written from; when set, in-arguments
        // are checked against their state variables before the handler runs.
        std::shared_ptr<const serviceDescription> model;
    };
    // Copies of the settings, and the clock subscriptions are timed by
    // (milliseconds; empty: the monotonic clock).
    explicit service(const arg_t& args, std::function<uint64_t()> clockMs = {});
    // Drops queued events and ends deliveries in progress.
    ~service();
    service(const service&) = delete;
    service& operator=(const service&) = delete;

    const std::string& serviceType() const { return type_; }
    const std::string& serviceId() const { return id_; }
    const std::string& description() const { return description_; }
    bool eventing() const { return eventing_; }

    // The last sent value of an evented variable, else of a LastChange
    // component key, else "".
    std::string getValue(const std::string& name);
    // Records the values and sends them to every subscriber, each in the
    // order of its SEQ; nothing for an empty map.
    void setValues(const std::map<std::string, std::string>& changes);

    // Request handlers on HTTP server threads (routed by the device).
    void onControl(httpReqContext& request);
    void onSubscribe(httpReqContext& request);
    void onUnsubscribe(httpReqContext& request);

    // Live subscriptions (after a purge), for inspection.
    std::size_t subscriptionCount();
    // Events dropped because a subscriber's queue was full.
    uint64_t droppedEvents();

private:
    friend void buildLastChange(service&, const std::map<std::string, std::string>&);
    friend void buildLastChangeWithAttributes(service&, const std::vector<lastChangeItem>&);
    struct senderQueue;

    double now() const;
    void purgeExpired();
    // Records the changes and queues them for every subscriber; `held` holds
    // lock_ and is released before senders start.
    void publish(std::unique_lock<std::mutex>& held, const std::map<std::string, std::string>& changes);
    void checkArguments(const std::string& action, const std::unordered_map<std::string, std::string>& args);
    // Queues one event for the subscription, in SEQ order: called with lock_
    // held, at the moment its SEQ is given. True when the queue needs a
    // sender, which the caller starts once lock_ is released.
    bool queueEvent(const std::string& sid, const std::shared_ptr<const std::string>& body,
                    const std::vector<std::string>& callbacks, uint32_t seq, bool held);
    void startSender(const std::string& sid);
    // Forgets the events waiting for a subscription that ended; senderLock_
    // held.
    void dropQueue(const std::string& sid);
    void serveQueue(const std::string& sid);

    const std::string type_;
    const std::string id_;
    const std::string description_;
    const bool eventing_;
    const actionHandler handler_;
    const std::shared_ptr<const serviceDescription> model_;
    const std::function<uint64_t()> clock_;

    // Guards subscriptions_, values_, lastChange_.
    std::mutex lock_;
    uint64_t created_ = 0;
    std::unordered_map<std::string, subscription> subscriptions_;
    std::map<std::string, std::string> values_;
    std::unordered_map<std::string, std::string> lastChange_;

    // Guards queues_ and dropped_: the events waiting for each SID.
    std::mutex senderLock_;
    std::unordered_map<std::string, std::shared_ptr<senderQueue>> queues_;
    uint64_t dropped_ = 0;
    std::unique_ptr<threadPool> senders_;
};

// Sends the changed plain components inside LastChange; unchanged ones are
// left out, and nothing is sent when none changed.
void buildLastChange(service& target, const std::map<std::string, std::string>& changes);
void buildLastChangeWithAttributes(service& target, const std::vector<lastChangeItem>& items);

// One NOTIFY of a property-set body to one callback URL. Throws what the HTTP
// client throws, and httpRequest::error for an error status. Blocks.
void sendNotify(const std::string& url, const std::string& sid, const std::string& body, uint32_t seq);
// The property set of the values, with the XML declaration.
std::string writePropertySet(const std::map<std::string, std::string>& values);

} // namespace KV::UPnP
