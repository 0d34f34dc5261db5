/*
 * Checks, byte for byte, the XML text that a KV::xmlNode tree writes. The cases build small trees
 * with named() and addChild(), turn them into strings with written() and compare the result. One
 * case also feeds the written text back through KV::xmlParser, to show that a value survives the
 * round trip.
 */
#include "foundation/kv/exceptions.h"
#include "foundation/kv/xml.h"
#include "foundation/kv/xml_node.h"

#include <gtest/gtest.h>

namespace {

std::string written(const KV::xmlNode& node) {
    std::string out;
    node.writeElement(out);
    return out;
}

KV::xmlNode named(const char* name, const char* text = "") {
    KV::xmlNode node;
    node.name = name;
    node.text = text;
    return node;
}

TEST(KvXmlNode, WritesElementsAsTheCasesShow) {
    // A CR is written as a reference because XML parsers fold a raw CR LF into one LF on reading,
    // which would lose it. Line feeds, blanks and control bytes stand as they are.
    const struct {
        const char* what;
        KV::xmlNode node;
        const char* expected;
    } cases[] = {
        {"the five special characters", named("a", "\"&'<>"), "<a>&quot;&amp;&apos;&lt;&gt;</a>"},
        {"empty text", named("a"), "<a></a>"},
        {"line breaks and indentation kept, CR as a reference", named("a", "l1\r\n  l2"), "<a>l1&#13;\n  l2</a>"},
        {"a lone line feed and leading blanks kept", named("a", "  x\ny"), "<a>  x\ny</a>"},
        {"other bytes pass", named("a", "\xC3\xA9\x01"), "<a>\xC3\xA9\x01</a>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written(c.node), c.expected) << c.what;
}

TEST(KvXmlNode, AValueWithLineBreaksAndIndentationReadsBackAsItWasWritten) {
    KV::xmlNode root = named("s");
    const std::string value = "<DIDL-Lite>\r\n  <item id=\"1\">\r\n\t<dc:title>a\nb</dc:title>\r\n</DIDL-Lite>\r\n";
    root.addChild() = named("CurrentURIMetaData");
    root.children.back().text = value;
    const KV::xmlElement document = KV::xmlParser::parseDocument(written(root));
    const auto fields = document.child({}, "s").fields(false, true);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].second, value);
}

TEST(KvXmlNode, ChildrenComeBeforeTheTextAndRawBeforeBoth) {
    KV::xmlNode root = named("r", "tail");
    root.addChild() = named("x", "1");
    root.addChild().name = "y";
    root.raw = "<!--r-->";
    EXPECT_EQ(written(root), "<r><!--r--><x>1</x><y></y>tail</r>");
    // writeContent must give the same inner text in the same order, without the element's own
    // tags.
    std::string content;
    root.writeContent(content);
    EXPECT_EQ(content, "<!--r--><x>1</x><y></y>tail");
}

TEST(KvXmlNode, ChildReferencesStayValidAsMoreAreAdded) {
    KV::xmlNode root = named("r");
    // Held across 1000 further additions: a container that moves its elements when it grows would
    // leave this reference dangling.
    KV::xmlNode& first = root.addChild();
    for (int i = 0; i < 1000; ++i)
        root.addChild().name = "n";
    first.name = "first";
    // rfind with position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(written(root).rfind("<r><first></first><n></n>", 0), 0u);
}

TEST(KvXmlNode, AttributesAreEscapedAndLoseLeadingBlanksOfTheirName) {
    KV::xmlNode node = named("a");
    node.attributes["  k"] = "<\"v\">";
    EXPECT_EQ(written(node), "<a k=\"&lt;&quot;v&quot;&gt;\"></a>");
}

TEST(KvXmlNode, UnnamedNodeIsInvalidInput) {
    KV::xmlNode root = named("r");
    // The root has a name, so the exception must come from writing the child, through the parent's
    // call.
    root.addChild().text = "no name";
    std::string out;
    EXPECT_THROW(root.writeElement(out), KV::invalid_input);
    EXPECT_THROW(KV::xmlNode().writeElement(out), KV::invalid_input);
}

} // namespace
