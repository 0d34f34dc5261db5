// Calling actions of UPnP services on other devices by SOAP, and the SOAP
// envelopes and value texts that the hosting side shares: request, reply and
// fault envelopes, fault recognition, and UPnP's time and boolean forms.
#pragma once

#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/http_request.h"
#include "foundation/kv/xml.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace KV::UPnP {

// A fault answered by a device; the text is its error description or fault
// string.
class error : public std::runtime_error {
public:
    error() : std::runtime_error("UPnP Error") {}
    explicit error(const std::string& message) : std::runtime_error(message) {}
};

// An action's arguments in order: (name, value).
using arguments = std::vector<std::pair<std::string, std::string>>;

// The SOAP envelope namespace.
inline constexpr const char* soapEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
// The namespace of UPnP's error detail in a fault.
inline constexpr const char* upnpControlNamespace = "urn:schemas-upnp-org:control-1-0";
// Replies above this size are refused.
inline constexpr std::size_t soapReplyLimit = 1 << 20;

struct serviceInfo;

// One service of another device. Calls are made one at a time; each opens
// and closes a connection of its own.
class serviceProxy {
public:
    // A proxy of the service type at controlURL (absolute): no retries,
    // connection time-out 3 seconds. Error statuses do not throw, and every
    // call uses a new connection.
    serviceProxy(std::string serviceType, std::string controlURL);
    // A proxy of a described service: 2 retries, the service type in its
    // version 1 form, connection time-out 10 seconds.
    explicit serviceProxy(const serviceInfo& service);

    // Additional attempts after a network failure.
    uint32_t retries = 0;
    std::string serviceType;
    // Called with the text of every reply when set.
    std::function<void(const std::string&)> replyLogger;
    // The wait between attempts; abortable, it throws KV::user_abort.
    std::function<void(double seconds)> retryWait;
    std::string controlURL;

    KV::httpRequest& request() { return *request_; }
    void setTimeout(double seconds);

    // Calls the action with retries and returns the reply's Body. Throws
    // error for a fault, KV::denied for 403, KV::file_not_found for 404,
    // KV::xmlParser::error or KV::invalid_input for malformed replies, and
    // the last network error once the retries are spent.
    xmlElement invoke(const std::string& action, const arguments& args = {});
    // invoke, then the Body's one child named action + "Response" in any
    // namespace; none or two throw KV::xmlParser::error.
    xmlElement callAction(const std::string& action, const arguments& args = {});

private:
    std::string attempt(const std::string& action, const std::string& envelope);

    std::unique_ptr<KV::httpRequest> request_;
};

// The request envelope of an action (the hosting side passes the action name
// with "Response" for its replies).
std::string writeSoapRequest(const std::string& action, const std::string& serviceType,
                             const arguments& args);
// A fault envelope carrying only a faultstring.
std::string writeSoapFault(const std::string& message);
// A fault envelope with faultcode "s:Client", faultstring "UPnPError" and the
// UPnP error code and description in its detail, as checkSoapFault reads it.
std::string writeUpnpErrorFault(unsigned code, const std::string& description);
// The Body of a SOAP document; anything else throws KV::xmlParser::error.
xmlElement readSoapEnvelope(const std::string& text);
// Returns when the Body holds no Fault, throws error otherwise.
void checkSoapFault(const xmlElement& body);

// "H:MM:SS" with an optional fraction ".F" or ".F/D": seconds. Any other
// form throws KV::invalid_input, a number beyond 32 bits KV::overflow.
double parseTime(const std::string& text);
// "-H:MM:SS.mmm", hours modulo 24, rounded to whole milliseconds.
std::string formatSeconds(double seconds);
// "1", "yes", "true", "yup", "ja" / "0", "no", "false", "nope", "nein" in
// any ASCII case; anything else throws KV::invalid_input.
bool parseBool(const std::string& text);

} // namespace KV::UPnP
