/*
 * Pins down what KV::xmlParser accepts, how it decodes text and how xmlElement lookups behave. A
 * typical test parses a document, steps down with child() or findChild() and compares text, counts
 * or attributes. Tables of rows cover the many small syntax cases, with the failing document
 * printed as the message. The last tests leave the element tree aside and exercise skipProlog and
 * the handler-driven walk directly.
 */
#include "foundation/kv/xml.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/kv/abort.h"

namespace {

using KV::xmlElement;
using KV::xmlParser;

// std::nullopt as the namespace matches an element in whatever namespace it has, so the rows need
// no declarations.
std::string textOf(const std::string& document) {
    return xmlParser::parseDocument(document).child(std::nullopt, "a").text();
}

TEST(XmlText, DecodesEntitiesAndKeepsUnknownOnesLiterally) {
    // Entity names ignore case, and a reference without '#' such as "&65;" still gives "A". "&#0;"
    // yields nothing, while malformed numbers and 4294967296, one past 32 bits, stay literal.
    // CDATA sections and comments add no text, and blanks at both ends are trimmed.
    struct row {
        const char* document;
        const char* text;
    } const rows[] = {
        {"<a>x &amp; y &unknown; z&</a>", "x & y &unknown; z&"},
        {"<a>&#65;&#x42;&#X43;&#0;</a>", "ABC"},
        {"<a>&LT;&gt;&Apos;&quot;&nbsp;</a>", "<>'\"\xC2\xA0"},
        {"<a>&65;&#;&#x;&#12a;&#4294967296;</a>", "A&#;&#x;&#12a;&#4294967296;"},
        {"<a><![CDATA[<b>]]>t</a>", "t"},
        {"<a>t<!-- <b> -->u</a>", "tu"},
        {"<a>  caf\xC3\xA9 \n</a>", "caf\xC3\xA9"},
        {"<a>&#x20AC;&#128512;</a>", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"<a/>", ""},
    };
    for (const row& r : rows)
        EXPECT_EQ(textOf(r.document), r.text) << r.document;
}

TEST(XmlText, RefusesInvalidUtf8AndNestedElements) {
    EXPECT_THROW(textOf("<a>\xC3(</a>"), xmlParser::error);
    // The explicit length of 10 is needed: built from the bare literal, the string would end at
    // the NUL and the test would check an unclosed element instead.
    EXPECT_THROW(textOf(std::string("<a>x\0y</a>", 10)), xmlParser::error);
    EXPECT_THROW(textOf("<a>x<b/>y</a>"), xmlParser::error);
    // Calls the decoder directly with a sequence cut short after two bytes; its lead byte
    // announces three.
    EXPECT_THROW(KV::xmlDecodeText("\xED\xA0"), xmlParser::error);
}

TEST(XmlSyntax, WellFormedAndBrokenDocuments) {
    struct row {
        const char* document;
        bool valid;
    } const rows[] = {
        {"<A>t</a>", true}, // end tags compare ignoring ASCII case
        {"<a>t</a >", true},
        {"<a b=\"x>y\">t</a>", true},
        {"<a><b><c/></b><d x='1'>e</d></a>", true},
        {"<a><!DOCTYPE x>t</a>", true},
        {"<a>t</b>", false},
        {"<a b='1' b='2'/>", false},
        {"<a b=1/>", false},
        {"<a b/>", false},
        {"<a b='1/>", false},
        {"<a>t", false},
        {"<a><b>t</a>", false},
        {"<a><!-- open </a>", false},
        {"<a><![CDATA[ open </a>", false},
        {"<a><?pi x?></a>", false}, // no instructions after the prolog
        {"< a/>", false},
        {"<a/b/>", false},
        {"</a>", false},
    };
    for (const row& r : rows) {
        if (r.valid) {
            EXPECT_NO_THROW(xmlParser::parseDocument(r.document).countChildren(std::nullopt, "a"))
                << r.document;
        } else {
            try {
                // Parsing and reading stand in one expression, so an error from either step
                // satisfies the row. Reaching the next line means that neither refused the
                // document.
                xmlParser::parseDocument(r.document).countChildren(std::nullopt, "a");
                ADD_FAILURE() << "accepted: " << r.document;
            } catch (const xmlParser::error& e) {
                EXPECT_STREQ(e.what(), "XML error") << r.document;
            }
        }
    }
}

TEST(XmlSyntax, EndTagsCompareIgnoringAsciiCase) {
    EXPECT_EQ(xmlParser::parseDocument("<A>t</a>").child(std::nullopt, "A").text(), "t");
}

TEST(XmlSyntax, AnXmlErrorIsInvalidInput) {
    // EXPECT_THROW catches by the named type, so this passes only while xmlParser::error derives
    // from KV::invalid_input. Callers can then handle bad XML together with other bad input.
    EXPECT_THROW(xmlParser::parseDocument("<a>").countChildren(std::nullopt, "a"), KV::invalid_input);
}

TEST(XmlSyntax, DeepNestingFailsInsteadOfExhaustingTheStack) {
    // Far above xmlMaxDepth, and well formed, so depth is the only reason to refuse it.
    const std::size_t depth = 100000;
    std::string document;
    for (std::size_t i = 0; i < depth; ++i)
        document += "<a>";
    for (std::size_t i = 0; i < depth; ++i)
        document += "</a>";
    EXPECT_THROW(xmlParser::parseDocument(document).countChildren(std::nullopt, "a"), xmlParser::error);

    // Nesting within the limit reads, level by level.
    std::string nested;
    for (unsigned i = 0; i < KV::xmlMaxDepth; ++i)
        nested += "<a>";
    nested += "x";
    for (unsigned i = 0; i < KV::xmlMaxDepth; ++i)
        nested += "</a>";
    xmlElement element = xmlParser::parseDocument(nested);
    // Each pass replaces the element by its only child, so after xmlMaxDepth passes the innermost
    // one, holding "x", is left.
    for (unsigned i = 0; i < KV::xmlMaxDepth; ++i)
        element = element.child(std::nullopt, "a");
    EXPECT_EQ(element.text(), "x");
}

TEST(XmlNamespaces, ResolvesPrefixesAndDefaults) {
    const xmlElement doc = xmlParser::parseDocument(
        "<r xmlns='urn:d' xmlns:x='urn:q/'><x:a id='1'/><y:a/><b><x:c xmlns:x='urn:z'/></b></r>");
    const xmlElement root = doc.child("urn:d", "r");
    EXPECT_EQ(root.attributes.size(), 0u) << "declarations are not attributes";
    EXPECT_EQ(root.namespaces.at(""), "urn:d");

    xmlElement a;
    // The document declares 'urn:q/' and the lookup asks for "urn:q"; the count below asks with
    // the slash, and both must find the same element.
    ASSERT_TRUE(root.findChild("urn:q", "a", a)) << "trailing slashes are ignored";
    EXPECT_EQ(a.attributes.at("id"), "1");
    EXPECT_EQ(root.countChildren("urn:q/", "a"), 1u);
    EXPECT_EQ(root.countChildren("", "y:a"), 1u) << "an undeclared prefix stays in the local name";
    EXPECT_EQ(root.countChildren(std::nullopt, "a"), 1u);
    // Inside <b> the prefix x is bound again to urn:z, which hides the outer urn:q/ for that
    // element.
    EXPECT_EQ(root.child("urn:d", "b").countChildren("urn:z", "c"), 1u) << "an inner declaration wins";

    const xmlElement single = xmlParser::parseDocument("<x:a xmlns:x='urn:q'/>");
    xmlElement out;
    EXPECT_TRUE(single.findChild("urn:q", "a", out));
    EXPECT_FALSE(single.findChild("urn:other", "a", out));
    // Once a prefix is resolved it is no longer part of the name, so asking for "x:a" finds
    // nothing even with the namespace left open.
    EXPECT_FALSE(single.findChild(std::nullopt, "x:a", out));
}

TEST(XmlAccessors, FindChildAndChildren) {
    const xmlElement list =
        xmlParser::parseDocument("<l><i n='1'> one </i>text<i n='2'/><j/><i n='3'>3</i></l>")
            .child(std::nullopt, "l");
    // The loose text and <j/> between the matches are passed over, and the matches keep document
    // order.
    const auto items = list.children(std::nullopt, "i");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].attributes.at("n"), "1");
    EXPECT_EQ(items[0].content, "one");
    EXPECT_EQ(items[2].text(), "3");
    EXPECT_EQ(list.countChildren(std::nullopt, "i"), 3u);

    xmlElement out;
    // A marker value, to show that a lookup which throws leaves the caller's element alone.
    out.content = "untouched";
    EXPECT_THROW(list.findChild(std::nullopt, "i", out), xmlParser::error) << "two children of one name";
    EXPECT_EQ(out.content, "untouched");
    EXPECT_FALSE(list.findChild(std::nullopt, "k", out));
    EXPECT_THROW(list.child(std::nullopt, "k"), xmlParser::error);
    // A successful lookup overwrites the marker: <j/> has empty content.
    EXPECT_TRUE(list.findChild(std::nullopt, "j", out));
    EXPECT_EQ(out.content, "");
}

TEST(XmlAccessors, ChildrenStopWhenTheAbortFlagIsSet) {
    const xmlElement list = xmlParser::parseDocument("<l><i/><i/></l>").child(std::nullopt, "l");
    KV::waitable abort;
    EXPECT_EQ(list.children(std::nullopt, "i", &abort).size(), 2u);
    abort.set();
    EXPECT_THROW(list.children(std::nullopt, "i", &abort), KV::user_abort);
    const xmlElement text = xmlParser::parseDocument("<l>only text</l>").child(std::nullopt, "l");
    // There is no child to visit here, so the flag has to be checked even when the loop over
    // elements finds nothing.
    EXPECT_THROW(text.children(std::nullopt, "i", &abort), KV::user_abort);
}

TEST(XmlProlog, SkipsMarkDeclarationAndInstructions) {
    // The rows cover a byte order mark, blanks before the declaration, several instructions in a
    // row and a malformed instruction. Blanks after the prolog are skipped too, so the rest starts
    // at the root tag.
    struct row {
        const char* document;
        const char* rest;
    } const rows[] = {
        {"\xEF\xBB\xBF \r\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>", "<a/>"},
        {"<?xml version='1.0' encoding='utf-16'?><a/>", "<a/>"},
        {"<?xml version='1.0'?><?xml-stylesheet href='s.xsl'?>  <a/>", "<a/>"},
        {"<?broken = ?><a/>", "<a/>"},
        {"<a/>", "<a/>"},
    };
    for (const row& r : rows)
        EXPECT_EQ(xmlParser::skipProlog(r.document), r.rest) << r.document;

    // A try block instead of EXPECT_THROW, because the message must also name the refused
    // encoding.
    try {
        xmlParser::skipProlog("<?xml version='1.0' encoding='iso-8859-1'?><a/>");
        ADD_FAILURE() << "iso-8859-1 accepted";
    } catch (const xmlParser::error& e) {
        EXPECT_STREQ(e.what(), "Unsupported XML encoding: iso-8859-1");
    }
    EXPECT_THROW(xmlParser::skipProlog("<?xml version='1.0'"), xmlParser::error);
    EXPECT_EQ(xmlParser::parseDocument("\xEF\xBB\xBF <?xml version='1.0'?><a>t</a>")
                  .child(std::nullopt, "a")
                  .text(),
              "t");
}

// A handler of HTML-like markup: "br" has no end tag, "script" holds raw text.
struct htmlHandler final : KV::xmlHandler {
    // One log for both callbacks: elements appear in brackets and text appears bare, so a single
    // comparison checks content and order.
    std::string seen;
    void onElement(const KV::xmlNamespaces&, std::string_view, std::string_view name,
                   const KV::xmlAttributes&, std::string_view content) override {
        seen += "[" + std::string(name) + ":" + std::string(content) + "]";
    }
    void onText(std::string_view text) override { seen += text; }
    bool isVoidElement(std::string_view name) override { return name == "br"; }
    bool isRawTextElement(std::string_view name) override { return name == "script"; }
};

TEST(XmlWalk, ReportsOneLevelWithVoidAndRawTextElements) {
    htmlHandler handler;
    // Only the top level is reported: the <br> inside <p> arrives as part of its raw content, yet
    // must not be taken as an unclosed element. In the script, "a<b" and "</x>" are plain
    // characters, and only </script> ends it.
    xmlParser::walk("a<br>b<p>x<br>y</p><script>if (a<b) </x></script>c", {}, handler);
    EXPECT_EQ(handler.seen, "a[br:]b[p:x<br>y][script:if (a<b) </x>]c");
}

} // namespace
