// Hosted services: the description writer, SOAP action dispatch with the
// argument checks, GENA subscriptions and the bounded delivery of events,
// and LastChange.
#include "plugins/upnp/upnplib/hosted_service.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/http_request.h"
#include "foundation/kv/text.h"
#include "foundation/kv/thread_pool.h"
#include "foundation/kv/xml.h"
#include "foundation/kv/xml_node.h"
#include "foundation/zcl/debug_text.h"
#include "plugins/upnp/upnplib/http_client.h"
#include "plugins/upnp/upnplib/http_server.h"
#include "plugins/upnp/upnplib/local_addresses.h"
#include "plugins/upnp/upnplib/soap.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <limits>
#include <sys/socket.h>

namespace KV::UPnP {

namespace {

constexpr int priorityLowest = -2;
constexpr const char* eventNamespace = "urn:schemas-upnp-org:event-1-0";
constexpr const char* lastChangeNamespace = "urn:schemas-upnp-org:metadata-1-0/RCS/";

// The steady clock does not follow changes of the system time, so setting the clock neither ends
// nor prolongs subscriptions.
uint64_t steadyMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void addText(xmlNode& parent, const char* name, const std::string& text) {
    xmlNode& child = parent.addChild();
    child.name = name;
    child.text = text;
}

// The pointer leads into the request's own header map and is valid only while that map is
// unchanged; a missing header gives null.
const std::string* findHeader(const httpReqContext& request, const char* name) {
    const auto found = request.request.headers.find(name);
    return found == request.request.headers.end() ? nullptr : &found->second;
}

// "uuid:" and a new random GUID in upper case, 8-4-4-4-12.
std::string newSid() {
    std::string hex;
    try {
        hex = newGuidText();
    } catch (const std::exception&) {
        // Callers see this one fixed text whatever went wrong while the GUID was made.
        throw std::runtime_error("CoCreateGuid failure");
    }
    std::string out = "uuid:";
    for (std::size_t i = 0; i < hex.size(); ++i) {
        // The positions count digits of the undashed text: "0123456789abcdef0123456789abcdef"
        // becomes "uuid:01234567-89AB-CDEF-0123-456789ABCDEF".
        if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
        const char c = hex[i];
        out += (c >= 'a' && c <= 'f') ? char(c - 'a' + 'A') : c;
    }
    return out;
}

// A signed or unsigned decimal integer within [low, high].
bool isIntegerIn(const std::string& value, bool allowSign, long double low, long double high) {
    std::size_t i = 0;
    bool negative = false;
    // Steps past the sign while noting which one it was. Where signs are not allowed, '-' or '+'
    // stays in place and fails the digit test below.
    if (allowSign && i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    // Refuses an empty value and a lone sign. Twenty digits are enough for the largest ui8,
    // 18446744073709551615; leading zeros count towards them.
    if (i == value.size() || value.size() - i > 20) return false;
    // Twenty digits cannot overflow a long double, so one range check at the end is enough. "-129"
    // as an i1 becomes -129, is below -128 and is refused.
    long double n = 0;
    for (; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9') return false;
        n = n * 10 + (value[i] - '0');
    }
    if (negative) n = -n;
    return n >= low && n <= high;
}

bool typeAccepts(const std::string& type, const std::string& value) {
    if (type == "ui1") return isIntegerIn(value, false, 0, 255);
    if (type == "ui2") return isIntegerIn(value, false, 0, 65535);
    if (type == "ui4") return isIntegerIn(value, false, 0, 4294967295.0L);
    if (type == "ui8") return isIntegerIn(value, false, 0, 18446744073709551615.0L);
    if (type == "i1") return isIntegerIn(value, true, -128, 127);
    if (type == "i2") return isIntegerIn(value, true, -32768, 32767);
    if (type == "i4" || type == "int") return isIntegerIn(value, true, -2147483648.0L, 2147483647.0L);
    if (type == "i8") return isIntegerIn(value, true, -9223372036854775808.0L, 9223372036854775807.0L);
    if (type == "boolean") {
        try {
            (void)parseBool(value);
            return true;
        } catch (const invalid_input&) {
            return false;
        }
    }
    if (type == "r4" || type == "r8" || type == "number" || type == "float") {
        try {
            (void)parseDouble(value);
            // An empty text is no number here, whatever parseDouble makes of it.
            return !value.empty();
        } catch (const std::exception&) {
            return false;
        }
    }
    // Strings and type names not listed above have no format to check, so they accept any text,
    // the empty one included.
    return true;
}

// Has to name the same number types as typeAccepts: isValidArgument runs parseDouble on values of
// these types and relies on the format having been checked already.
bool isNumericType(const std::string& type) {
    return type == "ui1" || type == "ui2" || type == "ui4" || type == "ui8" || type == "i1" || type == "i2" ||
           type == "i4" || type == "int" || type == "i8" || type == "r4" || type == "r8" ||
           type == "number" || type == "float";
}

// Makes `event` a LastChange event of instance 0; that instance's node, to
// which the changed values are added.
xmlNode& startLastChange(xmlNode& event) {
    // The returned reference points into `event`, which must therefore outlive its use.
    event.name = "Event";
    event.addNamespace("", lastChangeNamespace);
    xmlNode& instance = event.addChild();
    instance.name = "InstanceID";
    instance.setAttribute("val", "0");
    return instance;
}

// The whole state that LastChange has carried, as one event: a new
// subscriber's first event, which must hold every value, where the last
// LastChange text holds only what changed last. Table keys are a variable's
// name, then ";attribute=value" for each attribute.
std::string fullLastChange(const std::unordered_map<std::string, std::string>& table) {
    xmlNode event;
    xmlNode& instance = startLastChange(event);
    // Sorting the unordered table puts a variable's components next to each other and makes the
    // text the same for the same state.
    const std::map<std::string, std::string> ordered(table.begin(), table.end());
    for (const auto& [key, value] : ordered) {
        xmlNode& node = instance.addChild();
        // For the key "Volume;channel=Master" the first ';' is at 6, so the node is named "Volume"
        // and the loop sets channel="Master". A key without ';' is a name as a whole, and the loop
        // is skipped.
        std::size_t at = key.find(';');
        node.name = key.substr(0, at);
        while (at != std::string::npos) {
            const std::size_t next = key.find(';', at + 1);
            const std::string attribute = key.substr(at + 1, next == std::string::npos ? next : next - at - 1);
            const std::size_t equals = attribute.find('=');
            node.setAttribute(attribute.substr(0, equals),
                              equals == std::string::npos ? std::string() : attribute.substr(equals + 1));
            at = next;
        }
        node.setAttribute("val", value);
    }
    return event.toString();
}

} // namespace

// ---- descriptions -------------------------------------------------------------

std::string writeSCPD(const serviceDescription& description) {
    xmlNode scpd;
    scpd.name = "scpd";
    scpd.addNamespace("", "urn:schemas-upnp-org:service-1-0");
    xmlNode& version = scpd.addChild();
    version.name = "specVersion";
    addText(version, "major", "1");
    addText(version, "minor", "0");
    // Empty lists are left out altogether, here and for the state variables, instead of being
    // written as empty elements.
    if (!description.actions.empty()) {
        xmlNode& list = scpd.addChild();
        list.name = "actionList";
        for (const actionDesc& action : description.actions) {
            xmlNode& node = list.addChild();
            node.name = "action";
            addText(node, "name", action.name);
            // The name is already written at this point; an action without arguments ends there
            // and gets no argumentList.
            if (action.in.empty() && action.out.empty()) continue;
            xmlNode& arguments = node.addChild();
            arguments.name = "argumentList";
            // Used for both directions, so that inputs and outputs are written alike; all inputs
            // come before the outputs, each group in the order of the description.
            const auto add = [&arguments](const argumentDesc& argument, const char* direction) {
                xmlNode& a = arguments.addChild();
                a.name = "argument";
                addText(a, "name", argument.name);
                addText(a, "direction", direction);
                if (!argument.relatedStateVariable.empty())
                    addText(a, "relatedStateVariable", argument.relatedStateVariable);
            };
            for (const argumentDesc& argument : action.in)
                add(argument, "in");
            for (const argumentDesc& argument : action.out)
                add(argument, "out");
        }
    }
    if (!description.stateVariables.empty()) {
        xmlNode& table = scpd.addChild();
        table.name = "serviceStateTable";
        for (const stateVariableDesc& variable : description.stateVariables) {
            xmlNode& node = table.addChild();
            node.name = "stateVariable";
            node.setAttribute("sendEvents", variable.sendEvents ? "yes" : "no");
            addText(node, "name", variable.name);
            if (!variable.dataType.empty()) addText(node, "dataType", variable.dataType);
            if (!variable.allowedValues.empty()) {
                xmlNode& list = node.addChild();
                list.name = "allowedValueList";
                for (const std::string& value : variable.allowedValues)
                    addText(list, "allowedValue", value);
            }
            // One bound is enough for the range element, and only the bounds that are set appear
            // in it.
            if (variable.minimum || variable.maximum || variable.step) {
                xmlNode& range = node.addChild();
                range.name = "allowedValueRange";
                if (variable.minimum) addText(range, "minimum", std::to_string(*variable.minimum));
                if (variable.maximum) addText(range, "maximum", std::to_string(*variable.maximum));
                if (variable.step) addText(range, "step", std::to_string(*variable.step));
            }
        }
    }
    return scpd.toString();
}

bool isValidArgument(const stateVariableDesc& variable, const std::string& value) {
    // The length is counted in bytes, so a UTF-8 text with characters beyond ASCII reaches the
    // limit with fewer characters.
    if (variable.maxLength && value.size() > *variable.maxLength) return false;
    // Must come before the range test below, which parses the value as a number without handling a
    // malformed one.
    if (!typeAccepts(variable.dataType, value)) return false;
    // An empty list means that the variable allows any value. Otherwise the text must match an
    // entry exactly, upper and lower case included.
    if (!variable.allowedValues.empty()) {
        bool listed = false;
        for (const std::string& allowed : variable.allowedValues)
            listed |= allowed == value;
        if (!listed) return false;
    }
    // The range applies to number types only and includes both ends: with a maximum of 100, a ui2
    // of "100" passes and "101" passes the type check but fails here. A missing bound is not
    // tested.
    if ((variable.minimum || variable.maximum) && isNumericType(variable.dataType)) {
        const long double n = parseDouble(value);
        if (variable.minimum && n < static_cast<long double>(*variable.minimum)) return false;
        if (variable.maximum && n > static_cast<long double>(*variable.maximum)) return false;
    }
    return true;
}

// ---- GENA headers -------------------------------------------------------------

uint64_t parseTimeout(const httpReqContext& request) {
    const std::string* value = findHeader(request, "TIMEOUT");
    // A missing header is refused like a malformed one; there is no default duration.
    // "Second-1800" gives 1800, while "Second-infinite" fails at its first letter.
    if (!value || value->compare(0, 7, "Second-") != 0) throw netServerHTTP::bad_request();
    uint64_t seconds = 0;
    for (std::size_t i = 7; i < value->size(); ++i) {
        const char c = (*value)[i];
        if (c < '0' || c > '9') throw netServerHTTP::bad_request();
        const uint64_t digit = uint64_t(c - '0');
        // Catches numbers beyond 64 bits before they wrap round to a short duration.
        if (seconds > (std::numeric_limits<uint64_t>::max() - digit) / 10) throw netServerHTTP::bad_request();
        seconds = seconds * 10 + digit;
    }
    // A longer wish is cut, not refused. onSubscribe writes the returned number into its answer,
    // so the subscriber learns the duration it really got.
    return std::min(seconds, subscriptionTimeoutLimit);
}

// Takes what stands between each '<' and the next '>' and skips the text around them: "<A> <B>"
// gives A and B in that order. The URLs are not examined here; isAcceptedCallback does that.
std::vector<std::string> parseCallbacks(const std::string& value) {
    std::vector<std::string> urls;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t open = value.find('<', pos);
        if (open == std::string::npos) break;
        const std::size_t close = value.find('>', open + 1);
        // One unclosed bracket refuses the whole header, including URLs already found.
        if (close == std::string::npos) throw netServerHTTP::bad_request();
        urls.push_back(value.substr(open + 1, close - open - 1));
        pos = close + 1;
    }
    if (urls.empty()) throw netServerHTTP::bad_request();
    return urls;
}

bool isAcceptedCallback(const std::string& url, const std::string& remoteHost) {
    static const char scheme[] = "http://";
    // The length is tested first because the loop below reads the first seven characters. An
    // unknown peer host accepts nothing.
    if (remoteHost.empty() || url.size() < sizeof scheme - 1) return false;
    for (std::size_t i = 0; i < sizeof scheme - 1; ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    // Spaces and line breaks could split the request line that carries the URL. With an '@' the
    // text before it would be user information, and the real host would be a different one from
    // the one compared below.
    for (unsigned char c : url)
        if (c <= 0x20 || c >= 0x7f || c == '\\' || c == '@') return false;
    const std::size_t hostStart = sizeof scheme - 1;
    std::size_t hostEnd = url.find_first_of(":/?#", hostStart);
    if (hostEnd == std::string::npos) hostEnd = url.size();
    // Compared as text without any name lookup: a host name that resolves to the subscriber's
    // address does not match the address itself.
    if (url.compare(hostStart, hostEnd - hostStart, remoteHost) != 0 ||
        hostEnd - hostStart != remoteHost.size())
        return false;
    if (hostEnd < url.size() && url[hostEnd] == ':') {
        std::size_t portEnd = url.find_first_of("/?#", hostEnd + 1);
        if (portEnd == std::string::npos) portEnd = url.size();
        // A colon must be followed by one to five digits, up to the path, query, fragment or end
        // of the URL.
        if (portEnd == hostEnd + 1 || portEnd - hostEnd - 1 > 5) return false;
        for (std::size_t i = hostEnd + 1; i < portEnd; ++i)
            if (url[i] < '0' || url[i] > '9') return false;
        return true;
    }
    // Without a port, the host must be followed by the path or by nothing.
    return hostEnd == url.size() || url[hostEnd] == '/';
}

// ---- the service ----------------------------------------------------------------

// The events waiting for one subscription, delivered in order by one sender
// at a time. A new subscription's queue is held until its answer is written,
// and its first event waits initialEventHold after that.
struct service::senderQueue {
    // One event for one subscriber. The body is shared between all queues that carry the same
    // change; the callbacks are a copy, so delivery needs no access to the subscription.
    struct item {
        std::shared_ptr<const std::string> body;
        std::vector<std::string> callbacks;
        uint32_t seq;
    };
    std::deque<item> items;
    // Set under senderLock_ by the code that then starts the sender, which keeps it to one sender
    // per queue. It is not reset: serveQueue erases the whole queue when it runs empty.
    bool active = false;     // a sender works on this queue
    bool held = false;       // the subscription's answer is not written yet
    double notBefore = 0;    // monotonic seconds before which nothing goes
    uint64_t dropped = 0;    // events this queue lost
};

service::service(const arg_t& args, std::function<uint64_t()> clockMs)
    : type_(args.serviceType), id_(args.serviceId), description_(args.description), eventing_(args.eventing),
      handler_(args.handler), model_(args.model), clock_(clockMs ? std::move(clockMs) : steadyMs) {
    threadPoolArgs pool;
    pool.maxThreads = eventSenderThreads;
    pool.priority = priorityLowest;
    pool.withAbort = true;
    pool.name = "UPnP Event Dispatch Thread";
    senders_ = std::make_unique<threadPool>(pool);
    // The zero point for now(). It is read through clock_, so a clock passed in by the caller
    // governs expiry as well.
    created_ = clock_();
}

service::~service() {
    // Queued and running jobs hold a plain pointer to this service, so the pool is shut down
    // before the queues and locks they use are destroyed.
    senders_->shutdown(false);
}

// Seconds since construction, the scale of every subscription's expiry. A queue's notBefore is on
// the scale of monotonicSeconds instead; the two must not be compared.
double service::now() const {
    return static_cast<double>(clock_() - created_) * 0.001;
}

// Plain values are searched before the LastChange components, whose keys may carry attributes, as
// in "Volume;channel=Master". An unknown name gives an empty text, just like a value that is
// empty.
std::string service::getValue(const std::string& name) {
    std::lock_guard guard(lock_);
    if (const auto found = values_.find(name); found != values_.end()) return found->second;
    if (const auto found = lastChange_.find(name); found != lastChange_.end()) return found->second;
    return {};
}

// The caller holds lock_ but not senderLock_, which is taken here. Wherever both are needed, lock_
// comes first; the opposite order could deadlock. No timer ends subscriptions: they go when one of
// the callers runs this.
void service::purgeExpired() {
    const double t = now();
    // The ids are collected first so that senderLock_ is taken once, and not at all when nothing
    // has expired.
    std::vector<std::string> gone;
    for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
        if (it->second.expiry < t) {
            gone.push_back(it->first);
            it = subscriptions_.erase(it);
        } else {
            ++it;
        }
    }
    if (gone.empty()) return;
    std::lock_guard guard(senderLock_);
    for (const std::string& sid : gone)
        dropQueue(sid);
}

// The caller holds senderLock_. An unknown id is ignored. An event that a sender has already taken
// out of the queue is still delivered; only the waiting ones are lost.
void service::dropQueue(const std::string& sid) {
    const auto found = queues_.find(sid);
    if (found == queues_.end()) return;
    // A sender at work removes the emptied queue itself.
    if (found->second->active)
        found->second->items.clear();
    else
        queues_.erase(found);
}

std::size_t service::subscriptionCount() {
    std::lock_guard guard(lock_);
    purgeExpired();
    return subscriptions_.size();
}

// The total over all subscriptions, which also keeps the losses of queues that are gone; the count
// in a queue disappears with it.
uint64_t service::droppedEvents() {
    std::lock_guard guard(senderLock_);
    return dropped_;
}

// Sends every value it is given, changed or not. Only the LastChange functions compare with the
// earlier value first.
void service::setValues(const std::map<std::string, std::string>& changes) {
    if (changes.empty()) return;
    std::unique_lock held(lock_);
    publish(held, changes);
}

// Expects lock_ to be held through `held` and gives it up before returning, so a caller must not
// touch guarded state afterwards.
void service::publish(std::unique_lock<std::mutex>& held, const std::map<std::string, std::string>& changes) {
    // Expired subscribers leave first, so that no event is queued for them.
    purgeExpired();
    // Stored even when nobody is subscribed, since a later subscriber's first event is made from
    // this table.
    for (const auto& [name, value] : changes)
        values_[name] = value;
    // Each event is queued as its SEQ is given, so that no other thread can
    // queue a later SEQ ahead of it; one body serves every subscriber.
    std::vector<std::string> start;
    if (!subscriptions_.empty()) {
        const auto body = std::make_shared<const std::string>(writePropertySet(changes));
        for (auto& [sid, sub] : subscriptions_) {
            // SEQ 0 marks the first event, and queueEvent relies on that, so after 4294967295 the
            // count goes on with 1.
            sub.seq = sub.seq == std::numeric_limits<uint32_t>::max() ? 1 : sub.seq + 1;
            if (queueEvent(sid, body, sub.callbacks, sub.seq, false)) start.push_back(sid);
        }
    }
    // Senders start without lock_, so handing jobs to the pool does not hold up other callers of
    // the service.
    held.unlock();
    for (const std::string& sid : start)
        startSender(sid);
}

// True tells the caller to call startSender once its locks are released. As `active` is set in the
// same step, only one caller gets that answer for a queue. `held` matters only when the queue is
// created here.
bool service::queueEvent(const std::string& sid, const std::shared_ptr<const std::string>& body,
                         const std::vector<std::string>& callbacks, uint32_t seq, bool held) {
    std::lock_guard guard(senderLock_);
    // Creates the entry on a subscription's first event and again whenever a sender has emptied
    // and erased the former queue.
    auto& queue = queues_[sid];
    if (!queue) {
        queue = std::make_shared<senderQueue>();
        queue->held = held;
    }
    queue->items.push_back({body, callbacks, seq});
    if (queue->items.size() > eventQueueLimit) {
        // The oldest change goes; a first event still waiting stays, as it
        // is the only one that holds the whole state.
        const bool keepFirst = queue->items.front().seq == 0;
        // With SEQ 0, 1 and 2 waiting, 1 is dropped; with 3, 4 and 5 waiting, 3 is. The subscriber
        // can notice the loss by the gap in the numbers.
        const auto lostAt = queue->items.begin() + (keepFirst ? 1 : 0);
        const uint32_t lost = lostAt->seq;
        queue->items.erase(lostAt);
        ++dropped_;
        // One line for the first loss and at every power of ten, so that a
        // subscriber that never answers does not flood the log.
        const uint64_t count = ++queue->dropped;
        // The loop finds the largest power of ten not above the count. A count of 100 gives 100
        // and writes a line; 101 to 999 also give 100 and stay silent.
        uint64_t step = 1;
        while (step * 10 <= count)
            step *= 10;
        if (count == step)
            zcl::send_debug_text(("UPnP event: subscriber " + sid + " is behind; event " +
                                  std::to_string(lost) + " dropped (" + std::to_string(count) + " so far)")
                                     .c_str());
    }
    // An active queue already has its sender, and a held one is started by onSubscribe once the
    // answer is out.
    if (queue->active || queue->held) return false;
    queue->active = true;
    return true;
}

void service::startSender(const std::string& sid) {
    // The id is copied into the job because the caller's string may be gone by the time a pool
    // thread runs it.
    senders_->add([this, sid] { serveQueue(sid); });
}

// Delivers one queue until it is empty. The queue is looked up again in each round because
// senderLock_ is released in between and an unsubscribe may have emptied it meanwhile.
void service::serveQueue(const std::string& sid) {
    for (;;) {
        senderQueue::item item;
        double wait = 0;
        {
            std::lock_guard guard(senderLock_);
            const auto found = queues_.find(sid);
            if (found == queues_.end()) return;
            if (found->second->items.empty()) {
                // Erased under the same lock that queueEvent takes: an event arriving just
                // afterwards finds no queue, makes a new one and gets a new sender, so it is not
                // left behind.
                queues_.erase(found);
                return;
            }
            // Only a new subscription's queue has a time to wait for. In the others notBefore is
            // 0, and the wait is over at once.
            wait = found->second->notBefore - monotonicSeconds();
            if (wait <= 0) {
                // Taken out under the lock but sent without it, so a slow subscriber blocks
                // neither new events nor the other queues.
                item = std::move(found->second->items.front());
                found->second->items.pop_front();
            }
        }
        if (wait > 0) {
            KV::sleep(wait);
            continue;
        }
        // Every URL gets the event; a failed delivery is not retried, and the
        // subscription stays until it expires.
        for (const std::string& url : item.callbacks) {
            try {
                sendNotify(url, sid, *item.body, item.seq);
            } catch (const user_abort&) {
                // Kept apart from the failures below: an abort ends this sender, where a failed
                // delivery is logged and the next URL is tried.
                throw;
            } catch (const std::exception& e) {
                zcl::send_debug_text(("UPnP event to " + url + " failed: " + e.what()).c_str());
            }
        }
    }
}

void service::onSubscribe(httpReqContext& request) {
    // Read before anything else, so new subscriptions and renewals alike are refused without a
    // usable TIMEOUT.
    const uint64_t timeout = parseTimeout(request);
    const std::string* renewal = findHeader(request, "SID");
    std::string sid;
    // A SID header makes this a renewal: only the expiry moves, counted from now. Callbacks and
    // SEQ stay, and no new first event is sent.
    if (renewal) {
        sid = *renewal;
        std::lock_guard guard(lock_);
        const auto found = subscriptions_.find(sid);
        if (found == subscriptions_.end()) throw netServerHTTP::bad_request();
        found->second.expiry = now() + static_cast<double>(timeout);
    } else {
        const std::string* callbackHeader = findHeader(request, "CALLBACK");
        if (!callbackHeader) throw netServerHTTP::bad_request();
        std::vector<std::string> callbacks = parseCallbacks(*callbackHeader);
        // Events go only back to the subscriber itself, never to a third
        // host it names.
        const std::string remote = requestPeerHost(request);
        // One callback that is not accepted refuses the whole request, even if the others would
        // do.
        bool accepted = callbacks.size() <= callbackLimit;
        for (const std::string& url : callbacks)
            accepted &= isAcceptedCallback(url, remote);
        if (!accepted) {
            request.sendError("412 Precondition Failed", "Invalid callback.");
            return;
        }
        sid = newSid();
        std::lock_guard guard(lock_);
        // Subscriptions that have run out must not take up places in the two counts below.
        purgeExpired();
        // Besides the limit for the whole service there is one for each remote host, so that a
        // single host cannot use up all places.
        std::size_t fromRemote = 0;
        for (const auto& entry : subscriptions_)
            fromRemote += entry.second.remote == remote;
        if (subscriptions_.size() >= subscriptionLimit || fromRemote >= subscriptionsPerAddress) {
            request.sendError("503 Service Unavailable", "Too many subscriptions.");
            return;
        }
        // The entry and its first event are made under one hold of lock_. A change published by
        // another thread therefore comes either before, and is part of the first event, or after,
        // and follows it as SEQ 1.
        subscription& sub = subscriptions_[sid];
        sub.callbacks = callbacks;
        sub.expiry = now() + static_cast<double>(timeout);
        sub.seq = 0;
        sub.remote = remote;
        // The first event holds every value and is queued ahead of any
        // change made from here on; its queue waits for the answer.
        std::map<std::string, std::string> everything = values_;
        // values_ may hold the last LastChange text, which lists only the latest changes; it is
        // replaced by the full state for this event.
        if (!lastChange_.empty()) everything["LastChange"] = fullLastChange(lastChange_);
        // The result can be ignored: a queue created as held does not ask for a sender.
        queueEvent(sid, std::make_shared<const std::string>(writePropertySet(everything)), callbacks, 0, true);
    }
    httpHeaderMap headers;
    headers["SID"] = sid;
    headers["TIMEOUT"] = "Second-" + std::to_string(timeout);
    // The answer goes out before the queue is released, since the subscriber learns the SID from
    // it and could not place an event that came earlier.
    if (!renewal) {
        try {
            request.sendResponse("200 OK", headers, nullptr, 0);
        } catch (...) {
            // A subscriber that never got its SID cannot use the subscription.
            std::lock_guard guard(lock_);
            subscriptions_.erase(sid);
            std::lock_guard senders(senderLock_);
            dropQueue(sid);
            throw;
        }
        bool start = false;
        {
            std::lock_guard senders(senderLock_);
            // The queue may be gone by now, for instance when the subscription expired while the
            // answer was being written; then there is nothing to release.
            if (const auto found = queues_.find(sid); found != queues_.end() && found->second->held) {
                senderQueue& queue = *found->second;
                queue.held = false;
                queue.notBefore = monotonicSeconds() + initialEventHold;
                // Sets `active` here as queueEvent would, under the same lock, so that a change
                // published at this moment does not start a second sender.
                start = !queue.active && !queue.items.empty();
                queue.active |= start;
            }
        }
        if (start) startSender(sid);
    } else {
        request.sendResponse("200 OK", headers, nullptr, 0);
    }
    std::lock_guard guard(lock_);
    purgeExpired();
}

// An unknown SID is answered with 200 as well; only a missing header is an error.
void service::onUnsubscribe(httpReqContext& request) {
    const std::string* sid = findHeader(request, "SID");
    if (!sid) throw netServerHTTP::bad_request();
    {
        std::lock_guard guard(lock_);
        if (subscriptions_.erase(*sid) != 0) {
            // Taken while lock_ is held, in the same order as in purgeExpired, so the subscription
            // and its waiting events go together.
            std::lock_guard senders(senderLock_);
            dropQueue(*sid);
        }
        purgeExpired();
    }
    // Sent after lock_ is released, so a slow client does not hold up the service.
    request.sendResponse("200 OK", {}, nullptr, 0);
}

// ---- action dispatch ------------------------------------------------------------

namespace {

std::string unquoteSoapAction(const std::string& value) {
    // Drops spaces and control characters at both ends but insists on the quotes: a header without
    // them is refused.
    std::size_t start = 0, end = value.size();
    while (start < end && static_cast<unsigned char>(value[start]) < 33)
        ++start;
    while (end > start && static_cast<unsigned char>(value[end - 1]) < 33)
        --end;
    // The length test keeps a single '"' from counting as both the opening and the closing quote.
    if (end - start < 2 || value[start] != '"' || value[end - 1] != '"') throw invalid_input();
    return value.substr(start + 1, end - start - 2);
}

void answerXml(httpReqContext& request, const char* status, const std::string& envelope) {
    httpHeaderMap headers;
    headers["content-type"] = "text/xml";
    request.sendResponse(status, headers, envelope.data(), envelope.size());
}

} // namespace

// Checks only what the model describes. Without a model, for an action it does not list, or for an
// argument that is missing or has no related variable, nothing is refused here.
void service::checkArguments(const std::string& action,
                             const std::unordered_map<std::string, std::string>& args) {
    if (!model_) return;
    for (const actionDesc& described : model_->actions) {
        if (described.name != action) continue;
        for (const argumentDesc& argument : described.in) {
            const auto given = args.find(argument.name);
            if (given == args.end() || argument.relatedStateVariable.empty()) continue;
            for (const stateVariableDesc& variable : model_->stateVariables)
                if (variable.name == argument.relatedStateVariable &&
                    !isValidArgument(variable, given->second))
                    throw invalid_input("Invalid Args");
        }
        // The first action of that name decides; later ones of the same name are not looked at.
        return;
    }
}

void service::onControl(httpReqContext& request) {
    const std::string* header = findHeader(request, "SOAPACTION");
    if (!header) throw invalid_input();
    const std::string soapAction = unquoteSoapAction(*header);
    // Splits at the first '#': "T:1#Play" gives the service type "T:1" and the action "Play".
    const std::size_t hash = soapAction.find('#');
    if (soapAction.empty() || hash == std::string::npos) throw invalid_input();
    const std::string serviceType = soapAction.substr(0, hash);
    const std::string action = soapAction.substr(hash + 1);

    const std::vector<uint8_t> bytes = request.readBody();
    const xmlElement body = readSoapEnvelope(std::string(bytes.begin(), bytes.end()));
    xmlElement call;
    // Header and body must name the same call: the element is looked up by the type and action
    // taken from SOAPACTION.
    if (!body.findChild(serviceType, action, call)) throw xmlParser::error();
    // If an argument name occurs twice, the first value stays, because emplace does not replace an
    // existing entry.
    actionRequest context{request, action, serviceType, {}};
    // Arguments keep their exact text: an InstanceID " 0" is not "0".
    for (auto& [name, value] : call.fields(false, true))
        context.arguments.emplace(std::move(name), std::move(value));

    // Values a handler cannot take never reach it.
    try {
        checkArguments(action, context.arguments);
    } catch (const invalid_input&) {
        answerXml(request, "500 Internal Server Error", writeUpnpErrorFault(402, "Invalid Args"));
        return;
    }

    actionOutput output;
    // An optional, so that an exception with an empty text still counts as a failure.
    std::optional<std::string> failure;
    try {
        // A service without a handler takes the same way as a failing one and answers with a SOAP
        // fault.
        if (!handler_) throw std::bad_function_call();
        handler_(output, context);
    } catch (const user_abort&) {
        throw;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // A handler may have answered through the request by itself. Then nothing more is written, not
    // even a fault for an exception it threw afterwards.
    if (request.responded) return;
    // On success the output is wrapped in an element named after the action: "Play" is answered
    // with "PlayResponse".
    if (failure)
        answerXml(request, "500 Internal Server Error", writeSoapFault(*failure));
    else
        answerXml(request, "200 OK", writeSoapRequest(action + "Response", serviceType, output));
}

// ---- events ---------------------------------------------------------------------

std::string writePropertySet(const std::map<std::string, std::string>& values) {
    // Each variable gets an e:property of its own, sorted by name. An empty map gives a set
    // without properties, which is what the first subscriber of a service without values receives.
    xmlNode set;
    set.name = "e:propertyset";
    set.addNamespace("e", eventNamespace);
    for (const auto& [name, value] : values) {
        xmlNode& property = set.addChild();
        property.name = "e:property";
        xmlNode& variable = property.addChild();
        variable.name = name;
        variable.text = value;
    }
    return set.toDocument();
}

// Blocks until the subscriber has answered or the attempt has failed; failures leave as
// exceptions, which serveQueue logs.
void sendNotify(const std::string& url, const std::string& sid, const std::string& body, uint32_t seq) {
    httpRequest request;
    useClientOptions(request);
    // Limits how long an unresponsive subscriber can occupy one of the few sender threads.
    request.connection.setTimeout(notifyTimeout);
    request.extraHeaders =
        "NT: upnp:event\r\nNTS: upnp:propchange\r\nSID: " + sid + "\r\nSEQ: " + std::to_string(seq) + "\r\n";
    request.setXMLBody(body.data(), body.size());
    request.run(url, "NOTIFY");
}

namespace {

// The table is compared and changed, and the event queued, under one hold of
// the service's lock: two threads changing one component leave subscribers
// with the value the table keeps.
template <typename Items, typename Key, typename Write, typename Publish>
void sendLastChange(std::mutex& lock, std::unordered_map<std::string, std::string>& table, const Items& items,
                    Key key, Write write, Publish publish) {
    // `key` turns an item into its table key and value, and `write` fills the XML node for it.
    // With Volume=30 in the table, the changes Volume=30 and Mute=1 give an event that holds only
    // Mute.
    xmlNode event;
    xmlNode& instance = startLastChange(event);
    std::unique_lock held(lock);
    for (const auto& item : items) {
        const auto [name, value] = key(item);
        auto found = table.find(name);
        // An unchanged component is left out; a new one counts as changed even if its value is
        // empty.
        if (found != table.end() && found->second == value) continue;
        table[name] = value;
        write(instance.addChild(), item);
    }
    // Nothing changed, so no event goes out; the lock is released on return.
    if (instance.children.empty()) return;
    // publish releases the lock itself, so the table must not be used after this call.
    publish(held, {{"LastChange", event.toString()}});
}

} // namespace

// For variables without attributes: the name alone is the table key, so getValue finds the value
// under it.
void buildLastChange(service& target, const std::map<std::string, std::string>& changes) {
    sendLastChange(
        target.lock_, target.lastChange_, changes,
        [](const auto& change) { return std::pair<std::string, std::string>(change.first, change.second); },
        [](xmlNode& node, const auto& change) {
            node.name = change.first;
            node.setAttribute("val", change.second);
        },
        [&target](std::unique_lock<std::mutex>& held, const std::map<std::string, std::string>& lastChange) {
            target.publish(held, lastChange);
        });
}

void buildLastChangeWithAttributes(service& target, const std::vector<lastChangeItem>& items) {
    sendLastChange(
        target.lock_, target.lastChange_, items,
        [](const lastChangeItem& item) {
            // Must keep the form that fullLastChange takes apart. The attributes are part of the
            // key, so the volumes of two channels are stored and compared separately.
            std::string key = item.name;
            for (const auto& [name, value] : item.attributes)
                key += ";" + name + "=" + value;
            return std::pair<std::string, std::string>(key, item.value);
        },
        [](xmlNode& node, const lastChangeItem& item) {
            node.name = item.name;
            for (const auto& [name, value] : item.attributes)
                node.setAttribute(name, value);
            node.setAttribute("val", item.value);
        },
        [&target](std::unique_lock<std::mutex>& held, const std::map<std::string, std::string>& lastChange) {
            target.publish(held, lastChange);
        });
}

} // namespace KV::UPnP
