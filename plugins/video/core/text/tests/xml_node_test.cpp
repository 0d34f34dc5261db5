/*
 * Loads small XML documents into a tree of nodes and queries it with path strings. Paths start at
 * the children of the node they are asked of, and the pointer comparisons check that the very node
 * in the tree is returned. The last test runs the parser on a second thread, since the failure it
 * looks for would show as a hang.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include "plugins/video/core/text/xml_node.h"
#include "plugins/video/tests/support/video_test_env.h"

using util::XmlNode;

namespace {

// A failed load is reported through EXPECT, so the node is still returned and the calling test
// carries on with it.
XmlNode load(const std::string& text) {
    XmlNode node;
    EXPECT_TRUE(node.LoadText(text)) << text;
    return node;
}

} // namespace

TEST(XmlNode, TreeOfNamesTextsAndAttributes) {
    XmlNode root = load("<feed xmlns:media='urn:m'><media:group id='7'><media:title>T<!-- c -->x<![CDATA[<y>]]>"
                        "</media:title></media:group><entry/></feed>");
    EXPECT_EQ(root.name, "feed");
    // The size is asserted because the lines below index into the vector.
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].name, "media:group");
    ASSERT_EQ(root.children[0].attributes.size(), 1u);
    EXPECT_EQ(root.children[0].attributes[0], std::make_pair(std::string("id"), std::string("7")));
    std::string title;
    EXPECT_TRUE(root.GetText("media:group/media:title", title));
    // The comment leaves no trace, and the CDATA content joins the text with its angle brackets as
    // plain characters.
    EXPECT_EQ(title, "Tx<y>");
}

TEST(XmlNode, TextAroundACommentJoins) {
    EXPECT_EQ(load("<r>a<!--x-->b</r>").text, "ab");
}

TEST(XmlNode, AttributeFromTheFirstElementThatHasIt) {
    XmlNode root = load("<v><version_beta minor='1'/><version_beta major='3'/></v>");
    int32_t major = 0;
    // The first version_beta has no "major", so the search must go on to its sibling instead of
    // failing there.
    EXPECT_TRUE(root.GetAttribute("version_beta?major", major));
    EXPECT_EQ(major, 3);
    double d = 0;
    int64_t i = 0;
    std::string s;
    EXPECT_TRUE(root.GetAttribute("version_beta?major", d));
    // Attribute names match in any case, and the type of the output argument selects the
    // conversion.
    EXPECT_TRUE(root.GetAttribute("version_beta?MAJOR", i));
    EXPECT_EQ(d, 3.0);
    EXPECT_EQ(i, 3);
    EXPECT_FALSE(root.GetAttribute("version_beta?patch", s));
    // Without a "?" the path names no attribute, so nothing is found.
    EXPECT_FALSE(root.GetAttribute("major", s));
}

TEST(XmlNode, PathSteps) {
    XmlNode r = load("<r><a><b>1</b></a><c id='x'>two</c><d k='v'/><name>Text</name></r>");
    const XmlNode* b = r.Find("a/b");
    // Were b null, the comparisons below would also hold for lookups that find nothing.
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(r.Find("a//b"), b);
    EXPECT_EQ(r.Find("a\\b"), b);
    EXPECT_EQ(r.Find("/a/b/"), b);
    // An empty path is the node itself.
    EXPECT_EQ(r.Find(""), &r);
    EXPECT_EQ(r.Find("A/B"), b);
    // With no element name before the "?", any child that has the attribute matches.
    EXPECT_EQ(r.Find("?id"), &r.children[1]);
    EXPECT_EQ(r.Find("d?k=V"), &r.children[2]);
    EXPECT_EQ(r.Find("d?k=w"), nullptr);
    // "?=" compares the element's text, regardless of case; without the "?" the same condition
    // finds nothing.
    EXPECT_EQ(r.Find("name?=text"), &r.children[3]);
    EXPECT_EQ(r.Find("name=text"), nullptr);
    EXPECT_EQ(r.Find("a?x?y"), nullptr);
    EXPECT_EQ(r.Find("a=b?c"), nullptr);
    EXPECT_EQ(r.Find("a/missing"), nullptr);

    // XML names hold no space, so that step is checked on a tree made by hand.
    XmlNode spaced;
    spaced.children.emplace_back();
    spaced.children.back().name = "my item";
    EXPECT_EQ(spaced.Find("my item"), &spaced.children.back());
}

TEST(XmlNode, MalformedDocumentsFail) {
    XmlNode node;
    EXPECT_FALSE(node.LoadText("<a><b></a>"));
    XmlNode empty;
    EXPECT_FALSE(empty.LoadText(""));
    XmlNode missing;
    EXPECT_FALSE(missing.LoadFile("/nonexistent/x.xml"));
}

TEST(XmlNode, LoadsFromAFile) {
    video_test::TestDir dir;
    // The temporary stream is destroyed at the end of this statement, which flushes the file
    // before it is loaded.
    std::ofstream(dir / "v.xml") << "<?xml version='1.0' encoding='UTF-8'?><v><n>\xC3\xA9</n></v>";
    XmlNode node;
    ASSERT_TRUE(node.LoadFile(dir / "v.xml"));
    std::string n;
    EXPECT_TRUE(node.GetText("n", n));
    EXPECT_EQ(n, "\xC3\xA9");
}

// A document naming a FIFO as its DTD and as an external entity: opening the
// FIFO for reading would block, so a load that returns has read neither.
TEST(XmlNode, ExternalEntitiesAndDtdsAreNeverRead) {
    video_test::TestDir dir;
    const std::string fifo = dir / "secret";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string doc = "<?xml version='1.0'?><!DOCTYPE r SYSTEM '" + fifo + "' [<!ENTITY e SYSTEM 'file://" +
                            fifo + "'>]><r>a&e;b</r>";
    // The document is copied into the lambda, and the load runs on its own thread so that this one
    // can give up waiting.
    auto result = std::async(std::launch::async, [doc] {
        XmlNode node;
        const bool ok = node.LoadText(doc);
        return std::make_pair(ok, node.text);
    });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Release the parser blocked in open, then fail.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing succeeds only while a reader holds or awaits the FIFO.
        // Closing it again gives that reader an end of file, so the wait below can finish.
        if (fd >= 0) ::close(fd);
        result.wait();
        FAIL() << "the parser opened the FIFO";
    }
    const auto [ok, text] = result.get();
    EXPECT_TRUE(ok);
    // The external entity expands to nothing, leaving the characters on either side of it.
    EXPECT_EQ(text, "ab");
}
