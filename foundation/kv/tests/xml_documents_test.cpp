/*
 * Reads XML with KV::xmlParser and writes it with KV::xmlNode. parseDocument checks the
 * declaration, but broken tags come to light later, when child or children walks the content, so
 * several tests parse first and expect the error from the query. Elements are looked up by
 * namespace and local name, and text is decoded when it is asked for. The writer tests compare
 * exact strings, then have xmllint judge whole documents and read one back through the parser.
 */
#include "foundation/kv/exceptions.h"
#include "foundation/kv/xml.h"
#include "foundation/kv/xml_node.h"
#include "support/temp_folder.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

// POSIX leaves it to the program to declare this; it hands the test's own environment to xmllint.
extern char** environ;

namespace {

// content holds the raw markup between the tags; text() decodes it.
std::string textOf(const std::string& content) {
    KV::xmlElement element;
    element.content = content;
    return element.text();
}

TEST(XmlDocuments, TextOfContent) {
    // A comment vanishes and joins its neighbours, while a CDATA section yields nothing. &65; is
    // read as a character number even without the #, so it gives A like &#65;. Entity names match
    // in either case, and an unknown name or a bare & stays as written.
    struct {
        const char* content;
        const char* text;
    } cases[] = {
        {"x<!--c-->y", "xy"},   {"<![CDATA[<b>not text</b>]]>", ""}, {"&amp;&lt;&#65;&#x42;&65;", "&<ABA"},
        {"&NBSP;", "\xC2\xA0"}, {"&foo; & bare", "&foo; & bare"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textOf(c.content), c.text) << c.content;
}

TEST(XmlDocuments, DeclaredEncodings) {
    try {
        KV::xmlParser::parseDocument("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>");
        FAIL() << "ISO-8859-1 was taken";
    } catch (const KV::xmlParser::error& e) {
        const std::string message = e.what();
        // ": ISO-8859-1" is 12 characters long, so the message must end with the name of the
        // refused encoding.
        EXPECT_EQ(message.substr(message.size() - 12), ": ISO-8859-1") << message;
    }
    const auto document =
        KV::xmlParser::parseDocument("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\xC3\xBC</a>");
    EXPECT_EQ(document.child(std::nullopt, "a").text(), "\xC3\xBC"); // read as UTF-8 all the same
}

TEST(XmlDocuments, MalformedTagsAndEndTags) {
    for (const char* bad : {"<a x=\"1\" x=\"2\"></a>", "<a x=1></a>", "<a></b>", "<a><b></a>", "<a>"}) {
        // Parsing takes these texts; the error is raised by the query below.
        const auto document = KV::xmlParser::parseDocument(bad);
        EXPECT_THROW(document.children(std::nullopt, "a"), KV::xmlParser::error) << bad;
    }
    // An end tag matches its start tag regardless of case.
    const auto document = KV::xmlParser::parseDocument("<a>text</A>");
    EXPECT_EQ(document.child(std::nullopt, "a").text(), "text");
}

// Holds the awkward cases on purpose: a default namespace declared with a trailing slash, a prefix
// x that is not declared, two service elements side by side and a comment after the root.
const char* const description =
    "<?xml version=\"1.0\"?>\n"
    "<root xmlns=\"urn:schemas-upnp-org:device-1-0/\" xmlns:dlna=\"urn:schemas-dlna-org:device-1-0\">\n"
    "  <specVersion><major>1</major><minor>0</minor></specVersion>\n"
    "  <device>\n"
    "    <friendlyName>Kitchen &amp; Hall</friendlyName>\n"
    "    <dlna:X_DLNADOC>DMR-1.50</dlna:X_DLNADOC>\n"
    "    <x:unbound>kept</x:unbound>\n"
    "    <serviceList><service><serviceId>a</serviceId></service>\n"
    "      <service><serviceId>b</serviceId></service></serviceList>\n"
    "  </device>\n"
    "</root>\n"
    "<!-- trailing comment -->\n";

TEST(XmlDocuments, NamespacesAndQueries) {
    const auto document = KV::xmlParser::parseDocument(description);
    const std::string_view device = "urn:schemas-upnp-org:device-1-0"; // declared with a trailing slash
    const auto root = document.child(device, "root");
    const auto dev = root.child(device, "device");
    EXPECT_EQ(dev.childTextOrEmpty(device, "friendlyName"), "Kitchen & Hall");
    EXPECT_EQ(dev.childTextOrEmpty(std::string_view("urn:schemas-dlna-org:device-1-0"), "X_DLNADOC"),
              "DMR-1.50");
    EXPECT_EQ(dev.childTextOrEmpty(device, "modelName"), "");
    // An undeclared prefix stays part of the name, in no namespace.
    EXPECT_EQ(dev.childText("x:unbound"), "kept");
    // Without a namespace argument the query finds just elements that are in none, and
    // friendlyName has the default one.
    EXPECT_THROW(dev.childText("friendlyName"), KV::xmlParser::error); // it is in a namespace
    const auto services = dev.child(device, "serviceList").children(device, "service");
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[1].childTextOrEmpty(device, "serviceId"), "b");
    // child wants a single match, and there are two services here; children is the call for
    // repeats.
    EXPECT_THROW(dev.child(device, "serviceList").child(device, "service"), KV::xmlParser::error);
    const auto spec = root.child(device, "specVersion").fields(false);
    EXPECT_EQ(spec, (std::vector<std::pair<std::string, std::string>>{{"major", "1"}, {"minor", "0"}}));
    // false refuses an element that has a child with elements of its own, here serviceList. true
    // leaves such a child out.
    EXPECT_THROW(dev.fields(false), KV::xmlParser::error);
    const auto flat = dev.fields(true);
    ASSERT_EQ(flat.size(), 3u); // serviceList holds elements and is left out
    EXPECT_EQ(flat[1].first, "X_DLNADOC");
}

TEST(XmlDocuments, FieldsKeepTheirBlanksOnlyWhenAsked) {
    // The raw text of uri ends in &#13; and a newline. Cutting first removes the newline and stops
    // at the reference, which then decodes to \r and survives.
    const auto call = KV::xmlParser::parseDocument("<a><id> 0</id><uri>\n http://h/a&#13;\n</uri><e></e></a>")
                          .child(std::nullopt, "a");
    using fields = std::vector<std::pair<std::string, std::string>>;
    // The cut is made before entities are decoded.
    EXPECT_EQ(call.fields(false), (fields{{"id", "0"}, {"uri", "http://h/a\r"}, {"e", ""}}));
    EXPECT_EQ(call.fields(false, true), (fields{{"id", " 0"}, {"uri", "\n http://h/a\r\n"}, {"e", ""}}));
}

TEST(XmlDocuments, DoctypeEntitiesStayLiteralText) {
    const auto document = KV::xmlParser::parseDocument(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>\n<r>&xxe;</r>");
    // The declared entity is not applied, so the reference is treated like an unknown name and no
    // file content appears.
    EXPECT_EQ(document.child(std::nullopt, "r").text(), "&xxe;");
}

TEST(XmlDocuments, DeepNestingIsAnErrorNotACrash) {
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<e>";
    for (int i = 0; i < 100000; ++i)
        deep += "</e>";
    const auto document = KV::xmlParser::parseDocument(deep);
    // The depth has to be limited: walking 100000 levels by recursion could exhaust the stack.
    EXPECT_THROW(document.children(std::nullopt, "e"), KV::xmlParser::error);
}

TEST(XmlWriter, CompactElements) {
    KV::xmlNode a;
    a.name = "a";
    a.text = "x<y&z";
    EXPECT_EQ(a.toString(), "<a>x&lt;y&amp;z</a>");
    a.text.clear();
    EXPECT_EQ(a.toString(), "<a></a>");
    a.text = "one\r\n   two";
    a.addChild().name = "b";
    // Child elements are written before the text, even though the text was set first. The carriage
    // return becomes &#13; because a reader would otherwise normalise it away; the newline stays
    // as it is.
    EXPECT_EQ(a.toString(), "<a><b></b>one&#13;\n   two</a>");
    KV::xmlNode quoted;
    quoted.name = "q";
    quoted.setAttribute("v", "say \"hi\" & 'bye'");
    EXPECT_EQ(quoted.toString(), "<q v=\"say &quot;hi&quot; &amp; &apos;bye&apos;\"></q>");
    EXPECT_EQ(KV::xmlEscape("<>"), "&lt;&gt;");
    KV::xmlNode unnamed;
    // A node without name or children cannot be written. The holder in the next test has no name
    // either, but its child is written in its place.
    EXPECT_THROW(unnamed.toString(), KV::invalid_input);
}

TEST(XmlWriter, Declarations) {
    KV::xmlNode root;
    root.name = "r";
    EXPECT_EQ(root.toDocument(), "<?xml version=\"1.0\"?><r></r>");
    // The order given is not the order written: XML demands version, encoding, standalone, and the
    // version is supplied when the caller leaves it out.
    EXPECT_EQ(root.toDocument({{"standalone", "yes"}, {"encoding", "UTF-8"}}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><r></r>");
    KV::xmlNode holder;
    holder.addChild().name = "inner";
    EXPECT_EQ(holder.toDocument(), "<?xml version=\"1.0\"?><inner></inner>");
}

// xmllint's verdict on a document: true when it is well formed.
bool wellFormed(const std::string& document) {
    kvtest::tempFolder folder;
    const std::string path = folder.path() + "/doc.xml";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmllint opens it.
    std::ofstream(path, std::ios::binary) << document;
    std::vector<std::string> args{"xmllint", "--noout", "--nonet", path};
    // The pointers lead into args, which must stay unchanged until the spawn; the list has to end
    // with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "xmllint", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit status has a meaning only after a normal exit, so a crash of xmllint counts as not
    // well formed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(XmlWriter, WrittenDocumentsAreWellFormed) {
    // Without this check a missing xmllint would look like a badly written document, as wellFormed
    // returns false when the spawn fails.
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
    KV::xmlNode envelope;
    envelope.name = "s:Envelope";
    envelope.addNamespace("s", "http://schemas.xmlsoap.org/soap/envelope/");
    envelope.setAttribute("s:encodingStyle", "http://schemas.xmlsoap.org/soap/encoding/");
    KV::xmlNode& body = envelope.addChild();
    body.name = "s:Body";
    KV::xmlNode& action = body.addChild();
    action.name = "u:SetAVTransportURI";
    action.addNamespace("u", "urn:schemas-upnp-org:service:AVTransport:1");
    // This reference is read again at the end, after action has gained two more children, so
    // addChild must not move the earlier ones.
    KV::xmlNode& uri = action.addChild();
    uri.name = "CurrentURI";
    uri.text = "http://127.0.0.1:8080/stream?a=1&b=<2>\"'";
    KV::xmlNode& meta = action.addChild();
    meta.name = "CurrentURIMetaData";
    // Markup carried as text: it must come out escaped, or it would turn into elements of the
    // envelope.
    meta.text = "<DIDL-Lite xmlns=\"urn:x\"><item id=\"1\">\r\n  line</item></DIDL-Lite>";
    action.addChild().name = "Empty";
    const std::string documents[] = {
        envelope.toDocument(),
        envelope.toDocument({{"encoding", "UTF-8"}, {"standalone", "yes"}}),
    };
    for (const auto& d : documents)
        EXPECT_TRUE(wellFormed(d)) << d;
    // And the reader gets the texts back as they were meant.
    const auto read = KV::xmlParser::parseDocument(documents[1]);
    // The prefixes s and u play no part in the lookup; the namespace addresses do.
    const auto got = read.child("http://schemas.xmlsoap.org/soap/envelope/", "Envelope")
                         .child("http://schemas.xmlsoap.org/soap/envelope/", "Body")
                         .child("urn:schemas-upnp-org:service:AVTransport:1", "SetAVTransportURI");
    EXPECT_EQ(got.childText("CurrentURI"), uri.text);
}

} // namespace
