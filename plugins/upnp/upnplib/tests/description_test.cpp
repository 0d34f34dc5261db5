#include "plugins/upnp/upnplib/description.h"

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "soap_stub.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using KV::UPnP::deviceInfo;
using upnptest::everyPath;
using upnptest::replyEntry;

// Reads in binary so that the bytes reach the parser unchanged. A file that cannot be opened gives
// an empty text and no error here; the test then fails later, where the text is used.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(TAM_SOURCE_DIR) + "/plugins/upnp/upnplib/tests/data/" + name,
                     std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and a
// server can read it right after.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: an empty text is found at every position and the loop would not
// end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A device element and its list as the reader makes them from a description
// at url.
std::vector<deviceInfo> listFromText(const std::string& text, const std::string& url) {
    // No fetch takes place, so url is just the base for relative addresses and need not lead
    // anywhere. Both lookups name the device namespace, which rootWith declares as the default.
    const KV::xmlElement device = KV::xmlParser::parseDocument(text)
                                      .child(KV::UPnP::deviceNamespace, "root")
                                      .child(KV::UPnP::deviceNamespace, "device");
    return KV::UPnP::listDevices(device, url);
}

std::string rootWith(const std::string& deviceContent) {
    return "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>" + deviceContent + "</device></root>";
}

// Base for the tests that talk to a server. The folder belongs to one test, and a stub declared in
// the test body is destroyed before it, so the files outlast the server that hands them out.
class UpnpDescription : public ::testing::Test {
protected:
    // Requests to the stubs must go straight to loopback, and a proxy set in the developer's
    // environment would divert them. Both spellings of each variable are cleared because either
    // may be honoured. Nothing restores the old values, so they hold for the rest of the process.
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "HTTP_PROXY",
                                 "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY"})
            unsetenv(name);
        setenv("no_proxy", "127.0.0.0/8,localhost,::1", 1);
    }
    // A stub serving `file` from the folder with the given content type.
    std::string fileRoute(const std::string& file, const std::string& type) {
        // Builds the route as literal text in single quotes, so neither argument may contain one;
        // the double quotes of a charset parameter do no harm. The '/' binds tighter than '+', so
        // the path is joined before the text around it.
        return "{'file': '" + folder / file + "', 'headers': ['Content-Type: " + type + "']}";
    }
    kvtest::tempFolder folder;
};

TEST_F(UpnpDescription, FetchedRendererGivesTheRootThenItsEmbeddedDevices) {
    writeFile(folder / "desc.xml", fixture("renderer.xml"));
    kvtest::httpStub stub(folder.path(), everyPath(fileRoute("desc.xml", "text/xml; charset=\"utf-8\"")));
    const std::string url = stub.url("/dev/desc.xml");
    const std::string base = stub.url("");
    // The same URL is passed twice: first as the address to read, then as the base against which
    // listDevices resolves what it finds.
    const auto devices = KV::UPnP::listDevices(KV::UPnP::fetchDescription(url), url);

    // An assertion that stops the test, because the lines below index all three entries.
    ASSERT_EQ(devices.size(), 3u);
    const deviceInfo& root = devices[0];
    EXPECT_EQ(root.descriptionURL, url);
    EXPECT_EQ(root.getField("friendlyName"), "Living & Room");
    EXPECT_EQ(root.getField("modelNumber"), "");
    // getField gives an empty text for a field that is not stored, so count is what proves that
    // nothing was stored. The same check on iconList shows that a nested list does not end up
    // among the plain text fields.
    EXPECT_EQ(root.fields.count("modelNumber"), 0u);
    EXPECT_EQ(root.fields.count("iconList"), 0u);
    EXPECT_EQ(devices[1].getField("friendlyName"), "First embedded");
    EXPECT_EQ(devices[2].getField("friendlyName"), "Second embedded");

    // The PNG's bonus outweighs the larger JPEG; its "/" path resolves
    // against the description, never the URLBase.
    EXPECT_EQ(root.getField("deviceIcon"), base + "/icons/small.png");
    EXPECT_EQ(root.getFieldURL("presentationURL"), base + "/dev/setup/index.html");
    EXPECT_EQ(root.getFieldURL("manufacturerURL"), base + "/maker");
    // An absolute address on another host is left as it is. Informational links may point
    // elsewhere, unlike the service URLs, which ServicesNamingAnotherServerAreNotOffered covers.
    EXPECT_EQ(root.getFieldURL("modelURL"), "http://model.example.test/box");

    ASSERT_EQ(root.services.size(), 2u);
    // The '*' stands for the version, so the search finds version 3 without naming it.
    const KV::UPnP::serviceInfo* avt = root.findService("urn:schemas-upnp-org:service:AVTransport:*");
    ASSERT_NE(avt, nullptr);
    EXPECT_EQ(avt->serviceType, "urn:schemas-upnp-org:service:AVTransport:3");
    EXPECT_EQ(avt->controlURL, base + "/ctl/AVT");
    EXPECT_EQ(avt->eventSubURL, base + "/evt/AVT");
    EXPECT_EQ(avt->SCPDURL, base + "/dev/avt.xml");
    const KV::UPnP::serviceInfo* rc = root.findService("*RenderingControl*");
    ASSERT_NE(rc, nullptr);
    // A service without an event URL is still offered, with an empty text in its place.
    EXPECT_EQ(rc->eventSubURL, "");
    // The pattern is compared with regard to case. The next check shows that a type cut off after
    // its last colon is no prefix search: without a '*' the whole text must match.
    EXPECT_EQ(root.findService("urn:schemas-upnp-org:service:avtransport:*"), nullptr);
    EXPECT_EQ(root.findService("urn:schemas-upnp-org:service:AVTransport:"), nullptr);
    EXPECT_EQ(devices[1].services.size(), 0u);
    ASSERT_EQ(devices[2].services.size(), 1u);
    EXPECT_EQ(devices[2].services[0].controlURL, base + "/ctl/CM");

    EXPECT_EQ(root.host(), "127.0.0.1");
    EXPECT_EQ(root.hostAndPort(), "127.0.0.1:" + std::to_string(stub.port()));
    const auto rows = KV::UPnP::describeDevice(root);
    // Comparing the whole vector fixes the order of the rows as well as their texts, and shows
    // that the address row carries the port.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Friendly name", "Living & Room"},
        {"IP address", "127.0.0.1:" + std::to_string(stub.port())},
        {"Presentation URL", base + "/dev/setup/index.html"},
        {"Manufacturer", "LINN PRODUCTS LTD"},
        {"Manufacturer URL", base + "/maker"},
        {"Model name", "Box"},
        {"Model URL", "http://model.example.test/box"},
    };
    EXPECT_EQ(rows, expected);

    // The maker's name in capitals still brings the two extra entries.
    std::vector<std::string> extra = {"left over"};
    // The list starts with an entry so that the result proves it is replaced, not added to. The
    // second call, with a device that gets no extras, has to leave it empty for the same reason.
    KV::UPnP::applyManufacturerQuirks(root, extra);
    EXPECT_EQ(extra, (std::vector<std::string>{"*:*:audio/mpeg:*", "*:*:audio/mp4:*"}));
    KV::UPnP::applyManufacturerQuirks(devices[1], extra);
    EXPECT_TRUE(extra.empty());
}

TEST_F(UpnpDescription, ReplyTypeAndDocumentShape) {
    writeFile(folder / "desc.xml", fixture("renderer.xml"));
    writeFile(folder / "other.xml",
              "<?xml version=\"1.0\"?><other xmlns=\"urn:schemas-upnp-org:device-1-0\"/>");
    writeFile(folder / "nodevice.xml", "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><x/></root>");
    // The text alone is 1 MiB. It has to stay above descriptionLimit, or the /big case below would
    // no longer test the refusal.
    writeFile(folder / "big.xml", rootWith("<friendlyName>" + std::string(1 << 20, 'a') + "</friendlyName>"));
    // /html and /app serve the same file, so the declared content type alone accounts for their
    // different results.
    const std::string routes = "{'/html': [" + fileRoute("desc.xml", "text/html") + "], '/app': [" +
                               fileRoute("desc.xml", "Application/XML ; charset=utf-8") + "], '/other': [" +
                               fileRoute("other.xml", "text/xml") + "], '/nodevice': [" +
                               fileRoute("nodevice.xml", "text/xml") + "], '/big': [" +
                               fileRoute("big.xml", "text/xml") + "]}";
    kvtest::httpStub stub(folder.path(), routes);
    // Not XML: an empty element, a device without description.
    const KV::xmlElement none = KV::UPnP::fetchDescription(stub.url("/html"));
    EXPECT_TRUE(none.content.empty());
    // The type is recognised in any case, with a blank before the ';' and with parameters after
    // it.
    EXPECT_EQ(
        KV::UPnP::fetchDescription(stub.url("/app")).childTextOrEmpty(KV::UPnP::deviceNamespace, "modelName"),
        "Box");
    // Well-formed XML with the wrong root, or with a root that holds no device, is an error,
    // whereas a reply of another type gave an empty element above.
    EXPECT_THROW(KV::UPnP::fetchDescription(stub.url("/other")), KV::xmlParser::error);
    EXPECT_THROW(KV::UPnP::fetchDescription(stub.url("/nodevice")), KV::xmlParser::error);
    // Written out instead of using EXPECT_THROW, which also accepts types derived from the one it
    // names. Catching the parser's error first makes sure that the size was refused, and not that
    // a cut-off text failed to parse.
    try {
        KV::UPnP::fetchDescription(stub.url("/big"));
        ADD_FAILURE() << "a description above the limit was read";
    } catch (const KV::xmlParser::error& e) {
        ADD_FAILURE() << "parsed: " << e.what();
    } catch (const KV::invalid_input&) {
    }
}

// A server that declares a 1 GiB description and sends it as fast as it is
// taken, printing what it could send once the reader hung up.
constexpr const char* endlessDescription = R"PY(
import socket, sys
server = socket.socket()
server.bind(('127.0.0.1', 0))
server.listen(1)
print(server.getsockname()[1], flush=True)
conn, _ = server.accept()
request = b''
while b'\r\n\r\n' not in request:
    request += conn.recv(4096)
conn.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 1073741824\r\n\r\n'
             b'<root xmlns="urn:schemas-upnp-org:device-1-0"><device><friendlyName>')
piece = b'a' * 65536
sent = 0
try:
    while sent < 1073741824:
        conn.sendall(piece)
        sent += len(piece)
except OSError:
    pass
print('SENT', sent, flush=True)
)PY";

// A declared length far above the limit must not make the reader take the whole body. The server's
// own count of what it got rid of shows when the reader hung up.
TEST_F(UpnpDescription, AnEndlessDescriptionIsRefusedAfterTheLimit) {
    writeFile(folder / "endless.py", endlessDescription);
    kvtest::childProcess server({"python3", folder / "endless.py"}, folder / "endless.out");
    // The script prints its port after listen(), so a complete first line means both that the
    // number is whole and that a connection will be accepted.
    ASSERT_TRUE(server.waitForOutput("\n")) << server.output();
    const std::string url = "http://127.0.0.1:" + server.output().substr(0, server.output().find('\n')) + "/d.xml";
    EXPECT_THROW(KV::UPnP::fetchDescription(url), KV::invalid_input);
    // The reader stopped near the limit: what the server got out is that and
    // what the loopback socket buffers hold, far from the declared size.
    ASSERT_TRUE(server.waitForOutput("SENT ")) << server.output();
    const std::string out = server.output();
    // 5 is the length of "SENT "; stoull stops at the line end behind the digits.
    const uint64_t sent = std::stoull(out.substr(out.find("SENT ") + 5));
    // The script counts a piece once all of its 65536 bytes are sent, so the piece cut short by
    // the hang-up is missing from the sum. The lower bound allows for that one piece.
    EXPECT_GE(sent, uint64_t(KV::UPnP::descriptionLimit) - 65536) << sent;
    // 64 MiB is a sixteenth of the declared 1 GiB: ample room for socket buffers, yet far too
    // little for a reader that takes everything.
    EXPECT_LT(sent, uint64_t(64) << 20) << sent;
}

TEST_F(UpnpDescription, ServicesNamingAnotherServerAreNotOffered) {
    // The stub has to start before the description is written, because its port goes into the
    // text. The route merely names the file, which must exist by the time of the fetch.
    kvtest::httpStub stub(folder.path(), everyPath(fileRoute("desc.xml", "text/xml")));
    writeFile(folder / "desc.xml", replaceAll(fixture("foreign.xml"), "{port}", std::to_string(stub.port())));
    const std::string url = stub.url("/desc.xml");
    const auto devices = KV::UPnP::listDevices(KV::UPnP::fetchDescription(url), url);
    // A service that points elsewhere is dropped quietly and its device stays listed. A service
    // that lacks a required field, by contrast, fails the whole list, as the next test shows.
    ASSERT_EQ(devices.size(), 1u);
    // The control URL on 127.0.0.3 and the event URL on another port go; the
    // absolute URLs back to the describing server stay.
    ASSERT_EQ(devices[0].services.size(), 1u);
    EXPECT_EQ(devices[0].services[0].serviceType, "urn:schemas-upnp-org:service:RenderingControl:1");
    EXPECT_EQ(devices[0].findService("*AVTransport*"), nullptr);
}

// The type and the control URL are required, each tested by leaving it out; the SCPD and event
// URLs may be missing and then read as empty texts.
TEST(UpnpDescriptionList, ServiceFieldsThatAreMissing) {
    const std::string url = "http://127.0.0.1:8080/d/desc.xml";
    EXPECT_THROW(listFromText(rootWith("<serviceList><service><serviceType>t:1</serviceType>"
                                       "<SCPDURL>/s.xml</SCPDURL></service></serviceList>"),
                              url),
                 KV::xmlParser::error);
    EXPECT_THROW(
        listFromText(rootWith("<serviceList><service><controlURL>/c</controlURL></service></serviceList>"),
                     url),
        KV::xmlParser::error);
    // A broken embedded device fails the whole list too.
    EXPECT_THROW(
        listFromText(rootWith("<deviceList><device><serviceList><service><serviceType>t:1</serviceType>"
                              "</service></serviceList></device></deviceList>"),
                     url),
        KV::xmlParser::error);
    const auto devices =
        listFromText(rootWith("<serviceList><service><serviceType>t:1</serviceType><controlURL>c</controlURL>"
                              "</service></serviceList>"),
                     url);
    ASSERT_EQ(devices[0].services.size(), 1u);
    // The relative "c" replaces the last segment of /d/desc.xml and so becomes /d/c.
    EXPECT_EQ(devices[0].services[0].controlURL, "http://127.0.0.1:8080/d/c");
    EXPECT_EQ(devices[0].services[0].SCPDURL, "");
    EXPECT_EQ(devices[0].services[0].eventSubURL, "");
}

TEST(UpnpDescriptionList, IconChoice) {
    // Sizes are passed as text so that malformed ones can be written too. An empty mime leaves the
    // element out altogether, which is a different case from an empty element.
    const auto icon = [](const std::string& mime, const std::string& w, const std::string& h,
                         const std::string& u) {
        std::string text = "<icon>";
        if (!mime.empty()) text += "<mimetype>" + mime + "</mimetype>";
        return text + "<width>" + w + "</width><height>" + h + "</height><url>" + u + "</url></icon>";
    };
    struct iconCase {
        const char* name;
        std::string icons;
        std::string chosen; // empty: no icon
    };
    // A 1 by 1 PNG has to win over a 2000 by 400 JPEG, so a change to the scoring must keep the
    // PNG bonus above sizes of that order. A path with a leading '/' is resolved, while a bare
    // name and an absolute URL are kept as written. A size that is no plain number, or too large a
    // one, leaves the device without any icon, even when a good icon came before it.
    const std::vector<iconCase> cases = {
        {"png beats a larger jpeg",
         icon("image/jpeg", "120", "120", "/big.jpg") + icon("image/png", "48", "48", "/s.png"),
         "http://127.0.0.1:8080/s.png"},
        {"equal pngs: the first",
         icon("image/png", "48", "48", "/a.png") + icon("image/png", "48", "48", "/b.png"),
         "http://127.0.0.1:8080/a.png"},
        {"bare name stays", icon("image/png", "48", "48", "i.png"), "i.png"},
        {"absolute stays", icon("image/png", "48", "48", "http://other.test/i.png"),
         "http://other.test/i.png"},
        {"png with parameters",
         icon("image/jpeg", "2000", "400", "/j.jpg") + icon("IMAGE/PNG;x=1", "1", "1", "/p.png"),
         "http://127.0.0.1:8080/p.png"},
        {"no mimetype: no bonus", icon("", "32", "32", "/n") + icon("image/jpeg", "33", "33", "/j"),
         "http://127.0.0.1:8080/j"},
        {"malformed size spoils the choice",
         icon("image/png", "48", "48", "/a.png") + icon("image/png", "4x", "8", "/b"), ""},
        {"signed size", icon("image/png", "-4", "8", "/b"), ""},
        {"huge size", icon("image/png", "99999999999999999999", "8", "/b"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto devices =
            listFromText(rootWith("<iconList>" + c.icons + "</iconList>"), "http://127.0.0.1:8080/d.xml");
        // getField gives an empty text when no icon was stored, so cases with an empty `chosen`
        // need no branch of their own.
        EXPECT_EQ(devices[0].getField("deviceIcon"), c.chosen);
    }
    // These two go through count to show that the field is truly absent, not stored as an empty
    // text: once for a list without icons, once for an icon without a url.
    EXPECT_EQ(listFromText(rootWith("<iconList></iconList>"), "http://h/d.xml")[0].fields.count("deviceIcon"),
              0u);
    EXPECT_EQ(listFromText(rootWith("<iconList><icon><width>1</width><height>1</height></icon></iconList>"),
                           "http://h/d.xml")[0]
                  .fields.count("deviceIcon"),
              0u);
}

TEST(UpnpDescriptionServices, StateVariablesOfAServiceDescription) {
    const std::string scpd = fixture("scpd.xml");
    // The result is the matching state variable's element itself, so its children and attributes
    // can be read directly.
    const KV::xmlElement volume = KV::UPnP::readSCPD(scpd, "Volume");
    EXPECT_EQ(volume.child(KV::UPnP::serviceNamespace, "dataType").text(), "ui2");
    EXPECT_EQ(KV::UPnP::readSCPD(scpd, "LastChange").attributes.at("sendEvents"), "yes");
    try {
        // The name differs from "Volume" in case alone, and names are compared exactly. A variable
        // that is not there is a wrong request and not a broken document, hence invalid_input with
        // its own message; the parser's error is caught first to keep the two apart.
        KV::UPnP::readSCPD(scpd, "volume");
        ADD_FAILURE() << "found";
    } catch (const KV::xmlParser::error&) {
        ADD_FAILURE() << "wrong error";
    } catch (const KV::invalid_input& e) {
        EXPECT_EQ(std::string(e.what()), "Variable not found");
    }
    // Here the document itself is at fault: first it has no state table, then a variable without a
    // name. Both give the parser's error.
    EXPECT_THROW(KV::UPnP::readSCPD("<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\"/>", "Volume"),
                 KV::xmlParser::error);
    EXPECT_THROW(KV::UPnP::readSCPD(
                     "<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\"><serviceStateTable>"
                     "<stateVariable><dataType>i4</dataType></stateVariable></serviceStateTable></scpd>",
                     "Volume"),
                 KV::xmlParser::error);
}

// Whatever follows the last colon gives way to "1", even when nothing does, as in "a:". A text
// without a colon has no version to replace and throws.
TEST(UpnpDescriptionServices, TypeVersionOne) {
    EXPECT_EQ(KV::UPnP::typeVersion1("urn:schemas-upnp-org:service:AVTransport:2"),
              "urn:schemas-upnp-org:service:AVTransport:1");
    EXPECT_EQ(KV::UPnP::typeVersion1("a:"), "a:1");
    EXPECT_THROW(KV::UPnP::typeVersion1("AVTransport"), KV::invalid_input);
}

TEST(UpnpProtocolList, Matching) {
    KV::UPnP::protocolList list;
    // With nothing but wildcards in the list, a strict query fails because no entry names the
    // type, and a loose one passes. audio/x-flac is refused even by the loose query.
    list.parse("http-get:*:*:*");
    EXPECT_FALSE(list.matches("http-get:*:audio/x-flac:*", false));
    EXPECT_FALSE(list.matches("http-get:*:audio/flac:*", true));
    EXPECT_TRUE(list.matches("http-get:*:audio/flac:*", false));
    // The protocol is compared without regard to case, and the wildcards accept whatever stands in
    // the second and fourth pieces.
    EXPECT_TRUE(list.matches("HTTP-GET:whatever:audio/flac:DLNA.ORG_PN=x", false));
    EXPECT_FALSE(list.matches("rtsp-rtp-udp:*:audio/flac:*", false));
    // A text of three pieces is no complete protocol entry and matches nothing, not even a list of
    // wildcards.
    EXPECT_FALSE(list.matches("http-get:*:audio/flac", false));

    // Parsing again replaces the earlier entry, and commas separate the new ones. The ';'
    // parameters stay inside the type piece, so the L16 entry still has four pieces.
    list.parse("http-get:*:audio/mpeg:*,http-get:*:audio/L16;rate=44100;channels=2:*, http-get:*:*/*:*");
    ASSERT_EQ(list.entries.size(), 3u);
    EXPECT_EQ(list.entries[2][0], " http-get"); // pieces are not trimmed
    struct probe {
        const char* text;
        bool strict;
        bool matches;
    };
    for (const probe& p : std::vector<probe>{
             {"http-get:*:AUDIO/MPEG:*", true, true},
             {"http-get:*:audio/mp4:*", true, false},
             {"http-get:*:audio/L16;rate=44100;channels=2:*", true, true},
             {"http-get:*:audio/L16;rate=48000;channels=2:*", true, false},
             {"http-get:*:audio/L16;channels=2:*", true, false},
         }) {
        SCOPED_TRACE(p.text);
        EXPECT_EQ(list.matches(p.text, p.strict), p.matches);
    }
}

TEST_F(UpnpDescription, OpenHomePlaylistInsertAndDeleteAll) {
    const std::string insertReply =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
        "<u:InsertResponse "
        "xmlns:u=\"urn:av-openhome-org:service:Playlist:1\"><NewId>42</NewId></u:InsertResponse>"
        "</s:Body></s:Envelope>";
    const std::string badReply = replaceAll(insertReply, "42", "4x");
    // One route answers every path with the replies in order: the first Insert gets the id 42, the
    // second the malformed "4x".
    const std::string routes =
        "{'*': [" + replyEntry("200 OK", insertReply) + ", " + replyEntry("200 OK", badReply) + "]}";
    kvtest::httpStub stub(folder.path(), routes);
    KV::UPnP::serviceProxy proxy("urn:av-openhome-org:service:Playlist:1", stub.url("/pl"));

    const std::string didl = "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                             "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                             "<item id=\"7\"><dc:title>A &amp; B</dc:title></item></DIDL-Lite>";
    // The item is taken out of its parent, which is where its namespaces are declared. The request
    // must therefore declare them again, and the checks on the sent metadata below depend on that.
    const KV::xmlElement item =
        KV::xmlParser::parseDocument(didl).child(std::nullopt, "DIDL-Lite").child(std::nullopt, "item");
    EXPECT_EQ(KV::UPnP::openHomeInsert(proxy, item, "http://127.0.0.1/s.flac"), 42u);
    // The same call once more, now answered with "4x": an id that is not a number throws and is
    // not cut down to 4.
    EXPECT_THROW(KV::UPnP::openHomeInsert(proxy, item, "http://127.0.0.1/s.flac"), KV::invalid_input);

    const auto seen = stub.requests();
    ASSERT_GE(seen.size(), 1u);
    // seen[0] is the first Insert. Reading it back through the envelope reader checks the request
    // as a receiver would see it, without depending on prefixes or layout.
    const KV::xmlElement insert =
        KV::UPnP::readSoapEnvelope(seen[0].body).child("urn:av-openhome-org:service:Playlist:1", "Insert");
    EXPECT_EQ(insert.childText("AfterId"), "0");
    EXPECT_EQ(insert.childText("Uri"), "http://127.0.0.1/s.flac");
    // The metadata is a document of its own that keeps the item's namespaces.
    const KV::xmlElement sentItem = KV::xmlParser::parseDocument(insert.childText("Metadata"))
                                        .child("urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/", "DIDL-Lite")
                                        .child("urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/", "item");
    EXPECT_EQ(sentItem.attributes.at("id"), "7");
    // The title is escaped twice on the way, once inside the metadata document and once more when
    // that document becomes the text of an argument. Two parses must bring back the plain "&"; one
    // escape too few or too many would show here.
    EXPECT_EQ(sentItem.child("http://purl.org/dc/elements/1.1/", "title").text(), "A & B");

    KV::UPnP::openHomeDeleteAll(proxy);
    // The requests are asked for again because `seen` was taken before this call; the last one is
    // DeleteAll. The quotes are part of the header's value.
    const auto all = stub.requests();
    EXPECT_EQ(all.back().header("Soapaction"), "\"urn:av-openhome-org:service:Playlist:1#DeleteAll\"");
}

} // namespace
