// The hosted device seen from outside: its routes and documents through curl
// and raw requests, and SOAP action dispatch into its services.
#include "foundation/kv/exceptions.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/upnp/upnplib/hosted_device.h"
#include "plugins/upnp/upnplib/soap.h"
#include "support/hosted_fixture.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace KV::UPnP;
using upnptest::avTransportType;
using upnptest::curl;
using upnptest::rawExchange;
using upnptest::threeServiceDevice;

struct runningDevice : threeServiceDevice {
    runningDevice() { startDevice(upnptest::ipv4Block("127.0.0.1", 0)); }
};

const std::string expectedDeviceXml =
    "<root "
    "xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><minor>1</minor><major>1</major></specVersion>"
    "<device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>"
    "<UDN>uuid:0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0</UDN><friendlyName>Tom &amp; Jerry</friendlyName>"
    "<manufacturer>Tamberlyne</manufacturer><serviceList>"
    "<service><serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType>"
    "<serviceId>urn:upnp-org:serviceId:AVTransport</serviceId><SCPDURL>/service/0/service.xml</SCPDURL>"
    "<controlURL>/service/0/control</controlURL><eventSubURL>/service/0/event</eventSubURL></service>"
    "<service><serviceType>urn:schemas-upnp-org:service:RenderingControl:1</serviceType>"
    "<serviceId>urn:upnp-org:serviceId:RenderingControl</serviceId><SCPDURL>/service/1/service.xml</SCPDURL>"
    "<controlURL>/service/1/control</controlURL><eventSubURL>/service/1/event</eventSubURL></service>"
    "<service><serviceType>urn:schemas-upnp-org:service:ConnectionManager:1</serviceType>"
    "<serviceId>urn:schemas-upnp-org:service:ConnectionManager:1</serviceId>"
    "<SCPDURL>/service/2/service.xml</SCPDURL><controlURL>/service/2/control</controlURL>"
    "<eventSubURL>/service/2/event</eventSubURL></service></serviceList></device></root>";

const std::string expectedScpd =
    "<scpd "
    "xmlns=\"urn:schemas-upnp-org:service-1-0\"><specVersion><major>1</major><minor>0</minor></specVersion>"
    "<actionList><action><name>Play</name><argumentList>"
    "<argument><name>InstanceID</name><direction>in</direction>"
    "<relatedStateVariable>A_ARG_TYPE_InstanceID</relatedStateVariable></argument>"
    "<argument><name>Speed</name><direction>in</direction>"
    "<relatedStateVariable>TransportPlaySpeed</relatedStateVariable></argument></argumentList></action>"
    "<action><name>Stop</name></action>"
    "<action><name>GetVolume</name><argumentList><argument><name>CurrentVolume</name><direction>out</"
    "direction>"
    "</argument></argumentList></action></actionList>"
    "<serviceStateTable>"
    "<stateVariable "
    "sendEvents=\"no\"><name>A_ARG_TYPE_InstanceID</name><dataType>ui4</dataType></stateVariable>"
    "<stateVariable sendEvents=\"no\"><name>TransportPlaySpeed</name><dataType>string</dataType>"
    "<allowedValueList><allowedValue>1</allowedValue></allowedValueList></stateVariable>"
    "<stateVariable sendEvents=\"no\"><name>Volume</name><dataType>ui2</dataType>"
    "<allowedValueRange><maximum>100</maximum></allowedValueRange></stateVariable>"
    "<stateVariable sendEvents=\"no\"><name>Offset</name><dataType>i4</dataType>"
    "<allowedValueRange><minimum>-5</minimum></allowedValueRange></stateVariable>"
    "<stateVariable sendEvents=\"yes\"><name>LastChange</name><dataType>string</dataType></stateVariable>"
    "</serviceStateTable></scpd>";

bool wellFormed(const std::string& text) {
    kvtest::tempFolder folder;
    kvtest::writeFile(folder / "doc.xml", text);
    return kvtest::runProgram({"xmllint", "--noout", folder / "doc.xml"}) == 0;
}

TEST(UpnpHostedDocuments, DeviceAndServiceDescriptionsAreExact) {
    runningDevice device;
    const auto reply = curl({device.url("/device.xml")});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "text/xml");
    EXPECT_EQ(reply.header("Server"), "ZCL/2.0 UPnP/1.1 DLNADOC/1.50");
    EXPECT_EQ(reply.body, expectedDeviceXml);
    EXPECT_TRUE(wellFormed(reply.body));

    const auto scpd = curl({device.url("/service/0/service.xml")});
    EXPECT_EQ(scpd.status, 200);
    EXPECT_EQ(scpd.body, expectedScpd);
    EXPECT_TRUE(wellFormed(scpd.body));
    // A service without description text has no document.
    EXPECT_EQ(curl({device.url("/service/2/service.xml")}).status, 404);
}

struct noServiceDevice : device {
    noServiceDevice() : device("uuid:none", "urn:schemas-upnp-org:device:Basic:1") {}
    std::size_t serviceCount() override { return 0; }
    service& getService(std::size_t) override { throw KV::invalid_input(); }
    void getDeviceProperties(std::vector<std::pair<std::string, std::string>>&) override {}
    void getSpecVersion(uint32_t& major, uint32_t& minor) override { major = 0, minor = 0; }
};

TEST(UpnpHostedDocuments, NoServicesAndNoSpecVersion) {
    noServiceDevice device;
    device.buildDescription({});
    EXPECT_EQ(device.document("/device.xml"),
              "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
              "<deviceType>urn:schemas-upnp-org:device:Basic:1</deviceType><UDN>uuid:none</UDN>"
              "<serviceList></serviceList></device></root>");
}

TEST(UpnpHostedRoutes, MethodsAndPaths) {
    runningDevice device;
    struct routeCase {
        std::vector<std::string> args;
        int status;
        std::string body;
    };
    const std::string envelope = writeSoapRequest("Stop", avTransportType, {{"InstanceID", "0"}});
    const std::string stopAction = std::string("SOAPACTION: \"") + avTransportType + "#Stop\"";
    const std::vector<routeCase> cases = {
        {{device.url("/Device.xml")}, 404, "No such file."},
        {{device.url("/device.xml?x=1")}, 404, "No such file."},
        {{"-X", "POST", "-H", stopAction, "--data-binary", envelope, device.url("/service//control")},
         200,
         ""},
        {{"-X", "POST", "--data-binary", "abc", device.url("/service/7/control")}, 404, "No such file."},
        {{"-X", "POST", "--data-binary", "abc", device.url("/service/0/event")}, 404, "No such file."},
        {{"-X", "POST", "-H", stopAction, "--data-binary", envelope, device.url("/service/0/control?x")},
         404,
         "No such file."},
        {{"-X", "POST", "--data-binary", "abc", device.url("/service/x/control")}, 404, "No such file."},
        {{"-X", "POST", "--data-binary", "abc", device.url("/service/99999999999999999999999/control")},
         404,
         "No such file."},
        {{"-X", "SUBSCRIBE", device.url("/service/0/control")}, 404, "No such file."},
        // ConnectionManager does not event.
        {{"-X", "SUBSCRIBE", "-H", "CALLBACK: <http://127.0.0.1:9/>", "-H", "TIMEOUT: Second-10",
          device.url("/service/2/event")},
         404,
         "No such file."},
        {{"-X", "PUT", device.url("/device.xml")}, 500, "Internal Server Error"},
        {{"-I", device.url("/device.xml")}, 500, ""},
    };
    for (const auto& c : cases) {
        const auto reply = curl(c.args);
        EXPECT_EQ(reply.status, c.status) << c.args.back() << "\n" << reply.head;
        if (c.status != 200) EXPECT_EQ(reply.body, c.body) << c.args.back();
    }
    // The empty index reached service 0.
    EXPECT_EQ(device.log.calls, std::vector<std::string>{std::string("Stop|") + avTransportType + "|0"});
}

TEST(UpnpHostedRoutes, ABodyToNoRouteIsReadSoTheNextRequestFollows) {
    runningDevice device;
    for (const char* path : {"/service/7/control", "/service/0/..%2f0/control"}) {
        const std::string twoRequests = std::string("POST ") + path +
                                        " HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\n"
                                        "GET /x HTTP"
                                        "GET /device.xml HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        const auto reply = rawExchange(device.port(), twoRequests);
        EXPECT_EQ(reply.status, 404) << path;
        const std::size_t second = reply.body.find("HTTP/1.1 200 OK\r\n");
        ASSERT_NE(second, std::string::npos) << path << "\n" << reply.body;
        EXPECT_EQ(reply.body.substr(0, second), "No such file.") << path;
        EXPECT_NE(reply.body.find("<deviceType>"), std::string::npos) << path;
    }
}

TEST(UpnpHostedRoutes, UnsafePathsNeverReachAHandler) {
    runningDevice device;
    const std::string envelope = writeSoapRequest("Stop", avTransportType, {{"InstanceID", "0"}});
    const std::vector<std::string> paths = {
        "/service/0/../0/control", "/service/0/%2e%2e/0/control",
        "/service/0/control%2e",   "/service/%30/control",
        "/service/0\\control",     "/service/0/control%00",
        "/device%2exml",           "/../device.xml",
    };
    for (const std::string& path : paths) {
        const std::string request = "POST " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
                                    "SOAPACTION: \"" + avTransportType +
                                    "#Stop\"\r\nContent-Length: " + std::to_string(envelope.size()) +
                                    "\r\n\r\n" + envelope;
        const auto reply = rawExchange(device.port(), request);
        EXPECT_EQ(reply.status, 404) << path << "\n" << reply.head;
        EXPECT_EQ(reply.body, "No such file.") << path;
    }
    // A NUL byte in the request line itself.
    const std::string nul = std::string("GET /device.xml") + '\0' + "x HTTP/1.1\r\nConnection: close\r\n\r\n";
    const auto reply = rawExchange(device.port(), nul);
    EXPECT_NE(reply.status, 200);
    EXPECT_EQ(device.log.size(), 0u);
}

TEST(UpnpHostedRoutes, ASecondDeviceOnTheSamePortFailsAsPortInUse) {
    runningDevice first;
    threeServiceDevice second;
    try {
        second.startDevice(upnptest::ipv4Block("127.0.0.1", first.port()));
        FAIL() << "the second device started";
    } catch (const KV::network_error& e) {
        EXPECT_STREQ(e.what(), "port in use");
    }
    EXPECT_EQ(curl({first.url("/device.xml")}).status, 200);
}

std::string soapCall(const std::string& action, const std::string& inner,
                     const std::string& ns = avTransportType) {
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
           "<u:" +
           action + " xmlns:u=\"" + ns + "\">" + inner + "</u:" + action + "></s:Body></s:Envelope>";
}

TEST(UpnpHostedDispatch, Table) {
    runningDevice device;
    const std::string avt = avTransportType;
    const std::string play = soapCall("Play", "<InstanceID>0</InstanceID><Speed>1</Speed>");
    std::string deep;
    for (int i = 0; i < 400; ++i)
        deep += "<a>";
    struct dispatchCase {
        const char* name;
        std::string soapAction;
        std::string body;
        int status;
        std::string contains;
        bool handlerCalled;
    };
    const std::vector<dispatchCase> cases = {
        {"unquoted", avt + "#Play", play, 500, "", false},
        {"blanks and quotes", "  \t\"" + avt + "#Play\"  ", play, 200,
         "<u:PlayResponse xmlns:u=\"" + avt + "\"></u:PlayResponse>", true},
        {"no hash", "\"" + avt + "\"", play, 500, "", false},
        {"empty", "\"\"", play, 500, "", false},
        {"other namespace", "\"urn:schemas-upnp-org:service:Other:1#Play\"", play, 500, "", false},
        {"reply in the caller's namespace", "\"urn:schemas-upnp-org:service:AVTransport:2#Play\"",
         soapCall("Play", "<InstanceID>0</InstanceID>", "urn:schemas-upnp-org:service:AVTransport:2"), 200,
         "<u:PlayResponse xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:2\"></u:PlayResponse>", true},
        {"outputs in order", "\"" + avt + "#GetVolume\"", soapCall("GetVolume", ""), 200,
         "<CurrentVolume>42</CurrentVolume></u:GetVolumeResponse>", true},
        {"handler throws", "\"" + avt + "#Boom\"", soapCall("Boom", ""), 500,
         "<faultstring>boom</faultstring>", true},
        {"not XML", "\"" + avt + "#Play\"", "this is not xml <", 500, "", false},
        {"nested too deep", "\"" + avt + "#Play\"", soapCall("Play", deep), 500, "", false},
        {"argument with children", "\"" + avt + "#Play\"",
         soapCall("Play", "<InstanceID><x>0</x></InstanceID>"), 500, "", false},
        {"ui4 argument not a number", "\"" + avt + "#Play\"",
         soapCall("Play", "<InstanceID>abc</InstanceID><Speed>1</Speed>"), 500,
         "<errorCode>402</errorCode><errorDescription>Invalid Args</errorDescription>", false},
        {"ui4 argument out of range", "\"" + avt + "#Play\"",
         soapCall("Play", "<InstanceID>4294967296</InstanceID>"), 500, "<errorCode>402</errorCode>", false},
        {"value not allowed", "\"" + avt + "#Play\"",
         soapCall("Play", "<InstanceID>0</InstanceID><Speed>2</Speed>"), 500, "<errorCode>402</errorCode>",
         false},
    };
    for (const auto& c : cases) {
        const std::size_t before = device.log.size();
        kvtest::tempFolder folder;
        kvtest::writeFile(folder / "body", c.body);
        const auto reply =
            curl({"-X", "POST", "-H", "SOAPACTION: " + c.soapAction, "-H", "Content-Type: text/xml",
                  "--data-binary", "@" + (folder / "body"), device.url("/service/0/control")});
        EXPECT_EQ(reply.status, c.status) << c.name << "\n" << reply.head << reply.body;
        if (!c.contains.empty()) {
            EXPECT_NE(reply.body.find(c.contains), std::string::npos) << c.name << "\n" << reply.body;
            EXPECT_EQ(reply.header("Content-Type"), "text/xml") << c.name;
        }
        EXPECT_EQ(device.log.size() > before, c.handlerCalled) << c.name;
    }
    EXPECT_EQ(device.log.calls.front(), "Play|" + avt + "|0");
}

TEST(UpnpHostedDispatch, FaultsReadBackAsTheirMessages) {
    runningDevice device;
    serviceProxy proxy(avTransportType, device.url("/service/0/control"));
    try {
        proxy.callAction("Boom");
        FAIL();
    } catch (const KV::UPnP::error& e) {
        EXPECT_STREQ(e.what(), "boom");
    }
    try {
        proxy.callAction("Play", {{"InstanceID", "abc"}});
        FAIL();
    } catch (const KV::UPnP::error& e) {
        EXPECT_STREQ(e.what(), "Invalid Args");
    }
    EXPECT_EQ(proxy.callAction("GetVolume").childText("CurrentVolume"), "42");
}

TEST(UpnpHostedDispatch, ArgumentChecksByType) {
    struct typeCase {
        const char* type;
        const char* value;
        bool valid;
    };
    const std::vector<typeCase> cases = {
        {"ui4", "0", true},          {"ui4", "4294967295", true}, {"ui4", "-1", false},
        {"ui4", "", false},          {"ui2", "65536", false},     {"i4", "-2147483648", true},
        {"i4", "2147483648", false}, {"i2", "+7", true},          {"boolean", "1", true},
        {"boolean", "maybe", false}, {"boolean", "True", true},   {"string", "anything", true},
        {"uri", "x y", true},
    };
    for (const auto& c : cases) {
        stateVariableDesc variable;
        variable.dataType = c.type;
        EXPECT_EQ(isValidArgument(variable, c.value), c.valid) << c.type << " " << c.value;
    }
    stateVariableDesc volume;
    volume.dataType = "ui2";
    volume.minimum = 0;
    volume.maximum = 100;
    EXPECT_TRUE(isValidArgument(volume, "100"));
    EXPECT_FALSE(isValidArgument(volume, "101"));
}

} // namespace
