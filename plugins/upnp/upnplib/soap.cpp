/*
 * Builds SOAP envelopes, posts them to a service's control URL and reads the replies, and converts
 * UPnP's time and boolean texts. callAction goes through invoke, which writes the envelope once,
 * hands it to attempt for each try, and passes the reply through readSoapEnvelope and
 * checkSoapFault before it returns the Body. One request object serves all tries of a proxy, so
 * calls on the same proxy must not overlap. The fault writers share the envelope helper with the
 * requests.
 */
#include "plugins/upnp/upnplib/soap.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/stream.h"
#include "foundation/kv/xml_node.h"
#include "plugins/upnp/upnplib/description.h"
#include "plugins/upnp/upnplib/http_client.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace KV::UPnP {

namespace {

constexpr const char* soapEncodingStyle = "http://schemas.xmlsoap.org/soap/encoding/";

// Callers pass the holder node whose child is the envelope, not the envelope itself.
std::string envelopeDocument(const KV::xmlNode& envelope) {
    return envelope.toDocument({{"version", "1.0"}, {"encoding", "UTF-8"}, {"standalone", "yes"}});
}

// The returned reference points into holder, which must outlive it. The prefix "s" declared here
// is the one that callers use in "s:Body" and "s:Fault".
KV::xmlNode& newEnvelope(KV::xmlNode& holder) {
    KV::xmlNode& envelope = holder.addChild();
    envelope.name = "s:Envelope";
    envelope.addNamespace("s", soapEnvelopeNamespace);
    envelope.setAttribute("s:encodingStyle", soapEncodingStyle);
    return envelope;
}

char lowerASCII(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerASCII(a[i]) != lowerASCII(b[i])) return false;
    return true;
}

// One run of decimal digits from `pos`, at least one; beyond 32 bits throws
// KV::overflow.
uint32_t readNumber(const std::string& text, std::size_t& pos, std::size_t* digits = nullptr) {
    const std::size_t start = pos;
    uint64_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + unsigned(text[pos] - '0');
        // Tested after each digit: the value before it fits 32 bits, so ten times that plus 9
        // cannot wrap 64 bits, however long the run is.
        if (value > std::numeric_limits<uint32_t>::max()) throw KV::overflow();
        ++pos;
    }
    if (pos == start) throw KV::invalid_input("invalid time: " + text);
    // Leading zeros count, which a decimal fraction needs: "050" gives the value 50 and 3 digits,
    // thus 0.050.
    if (digits) *digits = pos - start;
    return uint32_t(value);
}

void expect(const std::string& text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) throw KV::invalid_input("invalid time: " + text);
    ++pos;
}

} // namespace

serviceProxy::serviceProxy(std::string serviceType, std::string controlURL)
    : serviceType(std::move(serviceType)), retryWait([](double seconds) { KV::sleep(seconds); }),
      controlURL(std::move(controlURL)), request_(std::make_unique<KV::httpRequest>()) {
    useClientOptions(*request_);
    // SOAP faults come with HTTP status 500. Accepting every status lets their text reach
    // checkSoapFault; attempt sorts out 403 and 404 itself.
    request_->acceptAnyStatus = true;
    request_->keepAlive = false;
    setTimeout(3.0);
}

serviceProxy::serviceProxy(const serviceInfo& service)
    : serviceProxy(typeVersion1(service.serviceType), service.controlURL) {
    // The constructor delegated to has set no retries and 3 seconds; both are replaced here.
    retries = 2;
    setTimeout(10.0);
}

void serviceProxy::setTimeout(double seconds) {
    request_->connection.setTimeout(seconds);
}

std::string serviceProxy::attempt(const std::string& action, const std::string& envelope) {
    KV::httpRequest& request = *request_;
    // The request object is reused, so without this each further call or retry would add one more
    // Soapaction header. Service type T and action Play give "T#Play", with the double quotes as
    // part of the value.
    request.extraHeaders.clear();
    request.addHeader("Soapaction: \"" + serviceType + "#" + action + "\"");
    request.setXMLBody(envelope.data(), envelope.size());
    request.run(controlURL, "POST");
    if (request.statusCode == 403) throw KV::denied();
    if (request.statusCode == 404) throw KV::file_not_found();
    // One byte more than the limit tells a reply that is too large from one
    // that just fits.
    std::string reply = KV::readText(request, soapReplyLimit + 1);
    request.close();
    if (reply.size() > soapReplyLimit) throw KV::invalid_input("Invalid server response");
    if (reply.empty()) throw KV::invalid_input("Invalid server response");
    return reply;
}

xmlElement serviceProxy::invoke(const std::string& action, const arguments& args) {
    const std::string envelope = writeSoapRequest(action, serviceType, args);
    for (uint32_t retried = 0;; ++retried) {
        try {
            const std::string reply = attempt(action, envelope);
            // Called before parsing, so the logger also sees fault replies and malformed ones.
            if (replyLogger) replyLogger(reply);
            xmlElement body = readSoapEnvelope(reply);
            checkSoapFault(body);
            return body;
        } catch (const KV::network_error&) {
            // Only network errors are tried again; a fault, a refusal or a malformed reply leaves
            // at once, since the device has answered. With retries = 2 the counter runs 0, 1, 2,
            // and the third failure is rethrown.
            if (retried >= retries) throw;
        }
        // Drops what is left of the failed connection before the wait, so that the next try starts
        // on a new one.
        request_->close();
        retryWait(1.0);
    }
}

xmlElement serviceProxy::callAction(const std::string& action, const arguments& args) {
    const xmlElement body = invoke(action, args);
    return body.child(std::nullopt, action + "Response");
}

std::string writeSoapRequest(const std::string& action, const std::string& serviceType,
                             const arguments& args) {
    KV::xmlNode holder;
    KV::xmlNode& body = newEnvelope(holder).addChild();
    body.name = "s:Body";
    KV::xmlNode& call = body.addChild();
    call.name = "u:" + action;
    call.addNamespace("u", serviceType);
    // Arguments become elements without a prefix, in the order given; only the call element
    // carries the "u" prefix.
    for (const auto& [name, value] : args) {
        KV::xmlNode& argument = call.addChild();
        argument.name = name;
        argument.text = value;
    }
    return envelopeDocument(holder);
}

namespace {

// The Fault element inside a new envelope's Body.
KV::xmlNode& newFault(KV::xmlNode& holder) {
    KV::xmlNode& body = newEnvelope(holder).addChild();
    body.name = "s:Body";
    KV::xmlNode& fault = body.addChild();
    fault.name = "s:Fault";
    return fault;
}

void addTextChild(KV::xmlNode& parent, const char* name, const std::string& text) {
    KV::xmlNode& child = parent.addChild();
    child.name = name;
    child.text = text;
}

} // namespace

std::string writeSoapFault(const std::string& message) {
    KV::xmlNode holder;
    addTextChild(newFault(holder), "faultstring", message);
    return envelopeDocument(holder);
}

std::string writeUpnpErrorFault(unsigned code, const std::string& description) {
    KV::xmlNode holder;
    KV::xmlNode& fault = newFault(holder);
    addTextChild(fault, "faultcode", "s:Client");
    addTextChild(fault, "faultstring", "UPnPError");
    KV::xmlNode& detail = fault.addChild();
    detail.name = "detail";
    KV::xmlNode& error = detail.addChild();
    error.name = "UPnPError";
    // An empty prefix makes this the default namespace, so errorCode and errorDescription below
    // fall into it, where checkSoapFault looks for them. The fault's direct children stay without
    // a namespace.
    error.addNamespace("", upnpControlNamespace);
    addTextChild(error, "errorCode", std::to_string(code));
    addTextChild(error, "errorDescription", description);
    return envelopeDocument(holder);
}

xmlElement readSoapEnvelope(const std::string& text) {
    const xmlElement document = xmlParser::parseDocument(text);
    const xmlElement envelope = document.child(soapEnvelopeNamespace, "Envelope");
    return envelope.child(soapEnvelopeNamespace, "Body");
}

void checkSoapFault(const xmlElement& body) {
    xmlElement fault;
    if (!body.findChild(soapEnvelopeNamespace, "Fault", fault)) return;
    std::string message;
    xmlElement detail, upnpError, description;
    // The description counts only when the whole path detail, UPnPError, errorDescription is
    // there; otherwise the fault string is taken. A description that is present but empty does not
    // fall back to it and ends in the default text.
    if (fault.findChild("", "detail", detail) &&
        detail.findChild(upnpControlNamespace, "UPnPError", upnpError) &&
        upnpError.findChild(upnpControlNamespace, "errorDescription", description)) {
        message = description.text();
    } else {
        message = fault.childTextOrEmpty("", "faultstring");
    }
    if (message.empty()) throw error();
    throw error(message);
}

double parseTime(const std::string& text) {
    std::size_t pos = 0;
    const uint32_t hours = readNumber(text, pos);
    expect(text, pos, ':');
    const uint32_t minutes = readNumber(text, pos);
    expect(text, pos, ':');
    const uint32_t seconds = readNumber(text, pos);
    if (minutes >= 60 || seconds >= 60) throw KV::invalid_input("invalid time: " + text);
    // Hours have no upper limit besides 32 bits: "100:00:00" gives 360000 seconds.
    double value = double(hours) * 3600 + double(minutes) * 60 + seconds;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::size_t digits = 0;
        const uint32_t fraction = readNumber(text, pos, &digits);
        if (pos < text.size() && text[pos] == '/') {
            ++pos;
            const uint32_t divisor = readNumber(text, pos);
            // The divisor must not be zero, and the fraction must stay below one second: ".1/4"
            // adds 0.25, ".4/4" throws.
            if (divisor == 0 || fraction >= divisor) throw KV::invalid_input("invalid time: " + text);
            value += double(fraction) / divisor;
        } else {
            // The digit count sets the scale: "1:02:03.250" gives 3723 + 250 / 10^3 = 3723.25.
            value += double(fraction) / std::pow(10.0, double(digits));
        }
    }
    // The whole text must be used up, so even a trailing blank throws.
    if (pos != text.size()) throw KV::invalid_input("invalid time: " + text);
    return value;
}

std::string formatSeconds(double seconds) {
    std::string out;
    if (seconds < 0) {
        out = "-";
        seconds = -seconds;
    }
    // Rounding before the split lets a carry reach the larger units: 59.9996 becomes 60000 ms and
    // prints as "0:01:00.000", not with 60 in the seconds place.
    const auto total = static_cast<uint64_t>(std::llround(seconds * 1000));
    const uint64_t millis = total % 1000;
    const uint64_t whole = total / 1000;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%u:%02u:%02u.%03u", unsigned(whole / 3600 % 24),
                  unsigned(whole / 60 % 60), unsigned(whole % 60), unsigned(millis));
    return out + buffer;
}

// The whole text is compared without trimming, so "true " with a blank throws.
bool parseBool(const std::string& text) {
    for (const char* yes : {"1", "yes", "true", "yup", "ja"})
        if (equalNoCase(text, yes)) return true;
    for (const char* no : {"0", "no", "false", "nope", "nein"})
        if (equalNoCase(text, no)) return false;
    throw KV::invalid_input("invalid boolean: " + text);
}

} // namespace KV::UPnP
