/*
 * Drives the SOAP client against a loopback HTTP stub and checks both the bytes it sends and the
 * result or exception it makes of each scripted reply. A test builds a reply with envelopeWith and
 * replyEntry, gives it to a stub, points a serviceProxy at the stub's URL, and then reads the
 * recorded requests back to count attempts. The fixture clears the proxy variables before each of
 * these tests, as the requests must reach loopback directly. The later tests need no server: they
 * check envelopes written and read back, and the conversion of time and boolean texts.
 */
#include "plugins/upnp/upnplib/soap.h"

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/upnp/upnplib/description.h"
#include "soap_stub.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using KV::UPnP::serviceProxy;
using upnptest::everyPath;
using upnptest::replyEntry;

// Serves as the proxy's service type and also as the XML namespace under which the sent action
// element is looked up.
constexpr const char* avTransport = "urn:schemas-upnp-org:service:AVTransport:1";

// Client tests talk to loopback only.
class UpnpSoap : public ::testing::Test {
protected:
    // Both letter cases are cleared, since a proxy variable left in the environment could divert
    // the requests away from the stub.
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "HTTP_PROXY",
                                 "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY"})
            unsetenv(name);
        setenv("no_proxy", "127.0.0.0/8,localhost,::1", 1);
    }
    kvtest::tempFolder folder;
};

// The content goes in unescaped, so callers pass finished XML. The prefix s is bound here, which
// lets the fault cases write s:Fault without declaring it.
std::string envelopeWith(const std::string& bodyContent) {
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>" +
           bodyContent + "</s:Body></s:Envelope>";
}

std::string playResponse() {
    return envelopeWith("<u:PlayResponse xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\"/>");
}

TEST_F(UpnpSoap, PlayRequestCarriesTheEnvelopeAndTheActionHeader) {
    kvtest::httpStub stub(folder.path(), everyPath(replyEntry("200 OK", playResponse())));
    serviceProxy proxy(avTransport, stub.url("/ctl/AVT"));
    std::vector<std::string> logged;
    // The logger receives the reply body as it came, envelope included, while callAction returns
    // only the response element.
    proxy.replyLogger = [&logged](const std::string& reply) { logged.push_back(reply); };
    const KV::xmlElement reply = proxy.callAction("Play", {{"InstanceID", "0"}, {"Speed", "1"}});
    // PlayResponse has no output arguments, so the returned element is empty.
    EXPECT_TRUE(reply.content.empty());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], playResponse());

    const auto seen = stub.requests();
    // One call makes one request; the ASSERT also guards the indexing below.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].requestLine(), "POST /ctl/AVT HTTP/1.1");
    // The header name is sent in exactly this letter case.
    EXPECT_NE(seen[0].head.find("\r\nSoapaction: \"urn:schemas-upnp-org:service:AVTransport:1#Play\"\r\n"),
              std::string::npos)
        << seen[0].head;
    EXPECT_EQ(seen[0].header("Content-Type"), "text/xml; charset=\"utf-8\"");
    EXPECT_EQ(seen[0].header("Connection"), "close");
    EXPECT_EQ(seen[0].header("User-Agent"), "tamberlyne/2.x");

    const std::string& body = seen[0].body;
    // Comparing the start of the body pins the XML declaration and shows that nothing precedes it.
    const std::string start = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><s:Envelope";
    EXPECT_EQ(body.substr(0, start.size()), start) << body;
    EXPECT_NE(body.find("<u:Play xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
                        "<InstanceID>0</InstanceID><Speed>1</Speed></u:Play>"),
              std::string::npos)
        << body;
    // Read back as a document: the namespaces are declared where they are used.
    const KV::xmlElement sent = KV::UPnP::readSoapEnvelope(body);
    // The action is in the service's namespace, but its arguments are in none, because the
    // declaration binds the prefix u and not the default namespace. Hence the empty first argument
    // in the two lookups below.
    const KV::xmlElement play = sent.child(avTransport, "Play");
    EXPECT_EQ(play.child("", "InstanceID").text(), "0");
    EXPECT_EQ(play.child("", "Speed").text(), "1");
}

// The description says AVTransport:2, yet both the header and the body namespace must carry
// AVTransport:1.
TEST_F(UpnpSoap, ADescribedVersionTwoServiceIsAddressedAsVersionOne) {
    kvtest::httpStub stub(folder.path(), everyPath(replyEntry("200 OK", playResponse())));
    KV::UPnP::serviceInfo info{"", stub.url("/ctl"), "", "urn:schemas-upnp-org:service:AVTransport:2"};
    serviceProxy proxy(info);
    // These are the values a proxy has straight after construction from a serviceInfo, before a
    // test changes them.
    EXPECT_EQ(proxy.retries, 2u);
    // ASSERT stops the test here if there is no cookie object, since the next line dereferences
    // it.
    ASSERT_TRUE(proxy.request().cookies);
    EXPECT_TRUE(proxy.request().cookies->replacesAndExpires());
    EXPECT_EQ(proxy.request().connection.timeout(), 10.0);
    proxy.invoke("Play", {{"InstanceID", "0"}, {"Speed", "1"}});
    const auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Soapaction"), "\"urn:schemas-upnp-org:service:AVTransport:1#Play\"");
    EXPECT_NE(seen[0].body.find("xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\""), std::string::npos);
    // Each call starts its header lines afresh.
    proxy.invoke("Stop", {{"InstanceID", "0"}});
    const auto again = stub.requests();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].header("Soapaction"), "\"urn:schemas-upnp-org:service:AVTransport:1#Stop\"");
    // A header line left over from the first call would show up here as a second action.
    EXPECT_EQ(again[1].head.find("#Play"), std::string::npos);
}

// One scripted reply and the exact text that the resulting exception must carry.
struct faultCase {
    const char* name;
    std::string status;
    std::string body;
    std::string message;
};

// The cases fix the order in which the text is chosen: errorDescription first, then a non-empty
// faultstring, then the fixed "UPnP Error". The first case holds both texts, and "Transition not
// available" wins over "UPnPError".
TEST_F(UpnpSoap, FaultsBecomeErrorsWithTheDevicesText) {
    const std::string detail =
        "<detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>701</errorCode>"
        "<errorDescription>Transition not available</errorDescription></UPnPError></detail>";
    const std::vector<faultCase> cases = {
        {"description", "500 Internal Server Error",
         envelopeWith("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring>" +
                      detail + "</s:Fault>"),
         "Transition not available"},
        {"faultstring only", "500 Internal Server Error",
         envelopeWith(
             "<s:Fault><faultcode>s:Client</faultcode><faultstring>Bad &amp; worse</faultstring></s:Fault>"),
         "Bad & worse"},
        {"neither", "500 Internal Server Error",
         envelopeWith("<s:Fault><faultcode>s:Client</faultcode></s:Fault>"), "UPnP Error"},
        {"empty faultstring", "500 Internal Server Error",
         envelopeWith("<s:Fault><faultstring></faultstring></s:Fault>"), "UPnP Error"},
        {"fault with status 200", "200 OK", envelopeWith("<s:Fault><faultstring>odd</faultstring></s:Fault>"),
         "odd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new stub for each case starts the request count at zero, which the check for exactly
        // one request relies on.
        kvtest::httpStub stub(folder.path(), everyPath(replyEntry(c.status, c.body)));
        serviceProxy proxy(avTransport, stub.url("/ctl"));
        // Leaves room for two more attempts, so a count of one shows that the fault itself ended
        // the call.
        proxy.retries = 2;
        try {
            proxy.invoke("Play", {{"InstanceID", "0"}});
            // Reached only when invoke returns normally; without it a missing exception would pass
            // unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const KV::UPnP::error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // Faults are answers, not network failures: no retry.
        EXPECT_EQ(stub.requests().size(), 1u);
    }
}

TEST_F(UpnpSoap, StatusAndMalformedRepliesGiveTheirErrors) {
    // Runs one reply through a new stub and proxy. The check is a generic parameter so that each
    // case can pass its own lambda, and afterwards exactly one request must have arrived although
    // two retries were allowed.
    const auto expectThrows = [this](const std::string& entry, const char* what, auto check) {
        SCOPED_TRACE(what);
        kvtest::httpStub stub(folder.path(), everyPath(entry));
        serviceProxy proxy(avTransport, stub.url("/ctl"));
        proxy.retries = 2;
        check(proxy);
        EXPECT_EQ(stub.requests().size(), 1u);
    };
    // The body is a valid PlayResponse, so the exception can only come from the status.
    expectThrows(replyEntry("403 Forbidden", playResponse()), "403",
                 [](serviceProxy& p) { EXPECT_THROW(p.invoke("Play"), KV::denied); });
    expectThrows(replyEntry("404 Not Found", playResponse()), "404",
                 [](serviceProxy& p) { EXPECT_THROW(p.invoke("Play"), KV::file_not_found); });
    // An empty body is reported by its own message, which is compared in full because the
    // exception type alone would not tell it from other bad input.
    expectThrows(replyEntry("200 OK", ""), "empty", [](serviceProxy& p) {
        try {
            p.invoke("Play");
            ADD_FAILURE() << "no error";
        } catch (const KV::invalid_input& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid server response");
        }
    });
    expectThrows(replyEntry("200 OK", "<html>no</html>"), "not an envelope",
                 [](serviceProxy& p) { EXPECT_THROW(p.invoke("Play"), KV::xmlParser::error); });
    // Well-formed XML with the right root, but without the Body element that every reply needs.
    expectThrows(replyEntry("200 OK", "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"/>"),
                 "no body", [](serviceProxy& p) { EXPECT_THROW(p.invoke("Play"), KV::xmlParser::error); });
    // callAction looks for the action name followed by Response, so a PauseResponse does not
    // answer Play.
    expectThrows(replyEntry("200 OK", envelopeWith("<u:PauseResponse xmlns:u=\"x\"/>")), "other response",
                 [](serviceProxy& p) { EXPECT_THROW(p.callAction("Play"), KV::xmlParser::error); });
    // The two elements differ only in namespace. As the namespace is ignored in the search, both
    // match, and an ambiguous reply is an error.
    expectThrows(replyEntry("200 OK", envelopeWith("<u:PlayResponse xmlns:u=\"x\"/><PlayResponse/>")),
                 "two responses",
                 [](serviceProxy& p) { EXPECT_THROW(p.callAction("Play"), KV::xmlParser::error); });
    // A response in another namespace than the service's is still the response.
    expectThrows(
        replyEntry("200 OK", envelopeWith("<v:PlayResponse xmlns:v=\"urn:other\"><A>1</A></v:PlayResponse>")),
        "any namespace", [](serviceProxy& p) { EXPECT_EQ(p.callAction("Play").child("", "A").text(), "1"); });
}

TEST_F(UpnpSoap, OversizedOrDeeplyNestedRepliesAreRefused) {
    // 5000 levels take 5000 * 3 + 5000 * 4 = 35000 bytes, far below the size limit tested next, so
    // the refusal is due to the depth.
    std::string nested;
    for (int i = 0; i < 5000; ++i)
        nested += "<a>";
    for (int i = 0; i < 5000; ++i)
        nested += "</a>";
    const std::string deep = envelopeWith(nested);
    {
        kvtest::httpStub stub(folder.path(), everyPath(replyEntry("200 OK", deep)));
        serviceProxy proxy(avTransport, stub.url("/ctl"));
        EXPECT_THROW(proxy.invoke("Play"), KV::invalid_input);
    }
    {
        // Just above the limit: refused; exactly at it: read (and then not XML).
        const std::string over =
            "{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 1048577\\r\\n\\r\\n' + b'x' * 1048577}";
        kvtest::httpStub stub(folder.path(), everyPath(over));
        serviceProxy proxy(avTransport, stub.url("/ctl"));
        // The parse error has the first handler so that it is reported as such even if its type is
        // a kind of invalid_input. It would mean that the body had been accepted and handed to the
        // parser.
        try {
            proxy.invoke("Play");
            ADD_FAILURE() << "no error";
        } catch (const KV::xmlParser::error& e) {
            ADD_FAILURE() << "parsed: " << e.what();
        } catch (const KV::invalid_input& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid server response");
        }
    }
    {
        // Fills the reply up to exactly 1048576 bytes. White space after the root element is legal
        // XML, so the reply still parses.
        const std::string padding(1048576 - playResponse().size(), ' ');
        kvtest::httpStub stub(folder.path(), everyPath(replyEntry("200 OK", playResponse() + padding)));
        serviceProxy proxy(avTransport, stub.url("/ctl"));
        EXPECT_NO_THROW(proxy.callAction("Play"));
    }
}

// A port on loopback where nothing listens.
unsigned closedPort() {
    // Binding with port 0 lets the kernel pick a free port, getsockname reads which one it was,
    // and closing the socket leaves it without a listener. A connection to it is then refused at
    // once instead of timing out.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

TEST_F(UpnpSoap, AnUnreachableDeviceIsTriedAgainASecondApart) {
    serviceProxy proxy(avTransport, "http://127.0.0.1:" + std::to_string(closedPort()) + "/ctl");
    proxy.retries = 2;
    std::vector<double> waits;
    // Replaces the real wait, so the test takes no time and can see the requested lengths.
    proxy.retryWait = [&waits](double seconds) { waits.push_back(seconds); };
    EXPECT_THROW(proxy.invoke("Play"), KV::network_error);
    // Two retries mean three attempts with a wait between each pair, hence two entries of one
    // second.
    EXPECT_EQ(waits, (std::vector<double>{1.0, 1.0}));

    waits.clear();
    // With no retries the first failure is final, and no wait may be asked for.
    proxy.retries = 0;
    EXPECT_THROW(proxy.invoke("Play"), KV::network_error);
    EXPECT_TRUE(waits.empty());
}

TEST_F(UpnpSoap, ARetryAfterAFailedAttemptReachesTheDevice) {
    // The first connection is dropped without an answer, the second answers.
    const std::string routes = "{'*': [{'raw': b''}, " + replyEntry("200 OK", playResponse()) + "]}";
    // The stub hands out the two entries in turn, one for each connection.
    kvtest::httpStub stub(folder.path(), routes);
    serviceProxy proxy(avTransport, stub.url("/ctl"));
    proxy.retries = 2;
    unsigned waited = 0;
    proxy.retryWait = [&waited](double) { ++waited; };
    EXPECT_NO_THROW(proxy.callAction("Play"));
    // One failure costs one wait; the second allowed retry stays unused.
    EXPECT_EQ(waited, 1u);
    EXPECT_EQ(stub.requests().size(), 2u);
}

// The writer and the reader are checked against each other. The angle brackets in the message must
// be escaped on writing and come back unchanged on reading.
TEST(UpnpSoapEnvelope, FaultEnvelopeReadsBackAsItsFault) {
    const std::string fault = KV::UPnP::writeSoapFault("No <such> action");
    // 55 is the length of the XML declaration.
    EXPECT_EQ(fault.substr(0, 55), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
    EXPECT_EQ(fault.find("detail"), std::string::npos);
    const KV::xmlElement body = KV::UPnP::readSoapEnvelope(fault);
    try {
        KV::UPnP::checkSoapFault(body);
        ADD_FAILURE() << "no fault";
    } catch (const KV::UPnP::error& e) {
        EXPECT_EQ(std::string(e.what()), "No <such> action");
    }
    // The hosting side's reply form: an empty argument keeps its end tag.
    const std::string reply = KV::UPnP::writeSoapRequest(
        "GetVolumeResponse", "urn:x:service:RenderingControl:1", {{"CurrentVolume", ""}});
    EXPECT_NE(reply.find("<CurrentVolume></CurrentVolume>"), std::string::npos) << reply;
    EXPECT_NO_THROW(KV::UPnP::checkSoapFault(KV::UPnP::readSoapEnvelope(reply)));
}

TEST(UpnpSoapValues, TimeTexts) {
    struct good {
        const char* text;
        double seconds;
    };
    // A fraction is either decimal digits or a quotient: 1:02:03.1/4 is 3600 + 120 + 3 + 0.25 =
    // 3723.25. Leading zeros in the digits count, so .05 is five hundredths. Hours may exceed two
    // digits.
    for (const good& c : std::vector<good>{{"0:00:05.5", 5.5},
                                           {"1:02:03.1/4", 3723.25},
                                           {"10:00:00", 36000},
                                           {"0:00:00", 0},
                                           {"100:59:59.125", 363599.125},
                                           {"0:00:01.05", 1.05}}) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(KV::UPnP::parseTime(c.text), c.seconds);
    }
    // Minutes and seconds must stay below 60, and a quotient must be below one with a divisor
    // other than zero. Signs, surrounding text, missing parts and a point without digits are
    // refused too.
    for (const char* text :
         {"0:60:00", "0:00:60", "0:00:05.4/4", "0:00:05.1/0", "00:05", "", "-0:00:05", "+0:00:05", "0:00:05.",
          "0:00:05.1/", "0:00:05x", "NOT_IMPLEMENTED", " 0:00:05", "0::05"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(KV::UPnP::parseTime(text), KV::invalid_input);
    }
    // 4294967296 is 2^32, one more than 32 unsigned bits hold. Well-formed text with too large a
    // number gives overflow instead of invalid_input.
    EXPECT_THROW(KV::UPnP::parseTime("4294967296:00:00"), KV::overflow);
    EXPECT_THROW(KV::UPnP::parseTime("0:00:00.4294967296"), KV::overflow);

    // 3725.5 is one hour (3600), two minutes (120) and 5.5 seconds.
    EXPECT_EQ(KV::UPnP::formatSeconds(3725.5), "1:02:05.500");
    EXPECT_EQ(KV::UPnP::formatSeconds(-5.0004), "-0:00:05.000");
    // Rounding to milliseconds comes before the split into fields: 59.9996 becomes 60.000 and
    // carries into the minutes, so "0:00:60.000" never appears.
    EXPECT_EQ(KV::UPnP::formatSeconds(59.9996), "0:01:00.000");
    // Hours wrap after a day: 25 hours and one second print as 1:00:01.000.
    EXPECT_EQ(KV::UPnP::formatSeconds(25 * 3600 + 1), "1:00:01.000");
}

TEST(UpnpSoapValues, BooleanTexts) {
    // Letter case does not matter, and German words are understood beside the English ones.
    for (const char* text : {"1", "yes", "TRUE", "Yup", "JA", "ja"})
        EXPECT_TRUE(KV::UPnP::parseBool(text)) << text;
    for (const char* text : {"0", "No", "false", "NOPE", "NEIN", "nein"})
        EXPECT_FALSE(KV::UPnP::parseBool(text)) << text;
    // Neither abbreviations nor trailing spaces are accepted, and an empty text is an error, not
    // false.
    for (const char* text : {"", "2", "on", "y", "true "})
        EXPECT_THROW(KV::UPnP::parseBool(text), KV::invalid_input) << text;
}

} // namespace
