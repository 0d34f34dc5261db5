/*
 * Feeds fixed strings to the entity decoder, the UTF-8 repair function and the HTML-to-text
 * converter, and compares the results byte by byte. Most expectations sit in tables whose failure
 * message prints the input. One test instead takes its expected output from Python, so it needs
 * python3 on the path and a temporary directory. The converter tests build on the decoder ones,
 * because markup and links are read from text that may itself be escaped.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "plugins/video/core/text/html.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/tests/support/video_test_env.h"

// Named references are case-sensitive and need their semicolon, while numeric ones do without it.
// An ampersand that comes out of one reference can begin another, but not in every pairing:
// "&amp;lt;" ends as "<" while "&amp;quot;" stops at "&quot;". Unknown names and references
// without digits stay as written.
TEST(DecodeHtmlEntities, NamedAndNumericReferences) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&AMP;", "&AMP;"},
        {"&amp", "&amp"},
        {"&#39;", "'"},
        {"&#x27;", "'"},
        {"&#X27", "'"},
        {"&#39", "'"},
        {"&amp;lt;", "<"},
        {"&amp;quot;", "&quot;"},
        {"&lt;amp;", "<amp;"},
        {"&amp;amp;amp;gt;", ">"},
        {"&alpha; &hellip;", "&alpha; &hellip;"},
        {"&#x26;#39;", "'"},
        {"&#38;#x27;", "&#x27;"},
        {"&#x;&#;", "&#x;&#;"},
        {"caf&eacute; &euro;5 &nbsp;", "caf\xC3\xA9 \xE2\x82\xAC" "5 \xC2\xA0"},
        {"&#x1F600;", "\xEF\x98\x80"}, // the low 16 bits, one unit
        {"&#55357;&#56832;", "\xF0\x9F\x98\x80"}, // a surrogate pair made of two references
        {"&#55357;x", ""}, // a high surrogate takes the unit after it along
        {"plain", "plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(util::DecodeHtmlEntities(std::string(c.in)), c.out) << c.in;
}

TEST(DecodeHtmlEntities, InvalidUtf8IsSkipped) {
    // The literal is split after \xFF because a hex escape takes every hex digit that follows, and
    // "b" is one.
    EXPECT_EQ(util::DecodeHtmlEntities(std::string("a\xFF" "b\xC3")), "ab");
    EXPECT_EQ(util::DecodeHtmlEntities(std::string("\xC0\xAF" "x")), "x");
}

// Unlike the decoder, which drops bad bytes, this function puts one U+FFFD in place of each, so
// the three bytes of an encoded surrogate give three of them.
TEST(ValidUtf8, EveryByteThatStartsNoSequenceBecomesTheReplacementCharacter) {
    const struct {
        // The fields are std::string rather than const char* so that the case with an embedded NUL
        // keeps its full three bytes.
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xF0\x9F\x8E\xB5"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC3", "\xEF\xBF\xBD"},                                         // cut at the end
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                     // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(util::ValidUtf8(c.in), c.out) << c.in;
}

TEST(DecodeHtmlEntities, NamedTableAgreesWithPython) {
    const char* names[] = {
        "quot", "amp", "lt", "gt", "nbsp", "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect", "uml",
        "copy", "ordf", "laquo", "not", "shy", "reg", "macr", "deg", "plusmn", "sup2", "sup3", "acute", "micro",
        "para", "middot", "cedil", "sup1", "ordm", "raquo", "frac14", "frac12", "frac34", "iquest", "Agrave",
        "Aacute", "Acirc", "Atilde", "Auml", "Aring", "AElig", "Ccedil", "Egrave", "Eacute", "Ecirc", "Euml",
        "Igrave", "Iacute", "Icirc", "Iuml", "ETH", "Ntilde", "Ograve", "Oacute", "Ocirc", "Otilde", "Ouml",
        "times", "Oslash", "Ugrave", "Uacute", "Ucirc", "Uuml", "Yacute", "THORN", "szlig", "agrave", "aacute",
        "acirc", "atilde", "auml", "aring", "aelig", "ccedil", "egrave", "eacute", "ecirc", "euml", "igrave",
        "iacute", "icirc", "iuml", "eth", "ntilde", "ograve", "oacute", "ocirc", "otilde", "ouml", "divide",
        "oslash", "ugrave", "uacute", "ucirc", "uuml", "yacute", "thorn", "yuml", "OElig", "oelig", "Scaron",
        "scaron", "Yuml", "circ", "tilde", "ensp", "emsp", "thinsp", "zwnj", "zwj", "lrm", "rlm", "ndash", "mdash",
        "lsquo", "rsquo", "sbquo", "ldquo", "rdquo", "bdquo", "dagger", "Dagger", "permil", "lsaquo", "rsaquo",
        "euro", "apos"};
    // A missing comma would silently join two neighbouring literals into one name; the count
    // catches that.
    ASSERT_EQ(sizeof(names) / sizeof(names[0]), 129u);
    video_test::TestDir dir;
    std::string ours;
    {
        // The stream lives in an inner block so that it is closed, and the file complete, before
        // Python opens it.
        std::ofstream in(dir / "names.txt");
        for (const char* n : names) {
            in << "&" << n << ";\n";
            // Results are gathered in the order the names are written, each with a newline, so
            // both outputs can be compared as whole strings.
            ours += util::DecodeHtmlEntities("&" + std::string(n) + ";") + "\n";
        }
    }
    const std::string command = "python3 -c \"import html, sys; sys.stdout.write(''.join(html.unescape(l) for l in "
                                "open(sys.argv[1], encoding='utf-8')))\" " +
                                dir / "names.txt" + " > " + dir / "python.txt";
    // A non-zero status means there is no output worth comparing, so the test stops here.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream python(dir / "python.txt", std::ios::binary);
    // The extra parentheses around the first argument keep this from being read as a function
    // declaration.
    const std::string theirs((std::istreambuf_iterator<char>(python)), std::istreambuf_iterator<char>());
    EXPECT_EQ(ours, theirs);
}

TEST(HtmlToText, SingleAndMultiLine) {
    const util::Url none;
    EXPECT_EQ(util::HtmlToText("<b>Hello</b>   <i>world</i>", true, none), "Hello world");
    // In multi-line mode breaks come out as CRLF, and the run of newlines after the second break
    // shrinks to one blank line.
    EXPECT_EQ(util::HtmlToText("Line 1<br>Line 2<BR/>\n\n\n\nEnd", false, none), "Line 1\r\nLine 2\r\n\r\nEnd");
    // Escaped tags are stripped as well, so decoding has to happen before tags are removed.
    EXPECT_EQ(util::HtmlToText("&lt;b&gt;bold&lt;/b&gt;", true, none), "bold");
    // One call of the decoder would leave "&quot;" here, so the converter resolves one level more
    // than DecodeHtmlEntities does.
    EXPECT_EQ(util::HtmlToText("&amp;quot;x&amp;quot;", true, none), "\"x\"");
    EXPECT_EQ(util::HtmlToText("plain text", true, none), "plain text");
    // The tab turns into a space, the control byte disappears and the outer spaces are trimmed.
    EXPECT_EQ(util::HtmlToText("  a\tb\x01  ", true, none), "a b");
}

TEST(HtmlToText, LinksBecomeTheirTargets) {
    const util::Url none;
    for (bool single : {true, false})
        EXPECT_EQ(util::HtmlToText("See <a href=\"https://other.example.org/x?y=1\">the page</a>.", single, none),
                  "See https://other.example.org/x?y=1.");
    util::Url base;
    base.Parse("https://www.video-site.test/watch?v=1");
    // A relative target takes scheme and host from the base; the base's own path and query are not
    // carried over.
    EXPECT_EQ(util::HtmlToText("<a href=\"/channel/c1\">c</a>", true, base), "https://www.video-site.test/channel/c1");
    // A redirect of the main site gives up its target (and the attribute).
    EXPECT_EQ(util::HtmlToText("<a class=x href=\"/redirect?q=https%3A%2F%2Fout.example.org%2F&v=2\">label</a>", true,
                               base),
              "label");
}
