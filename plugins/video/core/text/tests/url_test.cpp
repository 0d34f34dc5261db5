/*
 * Exercises the URL record, the free functions for schemes, Windows paths and escaping, and the
 * query parameter list. Most tests parse a text and compare either single components or the text
 * written back. Several go round twice, parsing what was written, because a record or parameter
 * list must survive being stored as text and read again.
 */
#include <gtest/gtest.h>

#include "plugins/video/core/text/url.h"

using util::Url;

namespace {

// An empty base leaves b as a default record, which is not valid, so Parse then treats the text as
// having no base. The result may be invalid too; callers check that where it matters.
Url parse(const std::string& text, const std::string& base = "") {
    Url b;
    if (!base.empty()) b.Parse(base);
    Url u;
    u.Parse(text, b);
    return u;
}

} // namespace

TEST(Url, NormalisedRecord) {
    // Scheme and host are lowered, port 80 is dropped for http, and dot segments are resolved:
    // "b/.." cancels out, leaving "a" and "c". The final slash goes because empty segments are not
    // stored.
    const Url u = parse("HTTP://Example.COM:80/a/./b/../c/");
    ASSERT_TRUE(u.valid());
    EXPECT_EQ(u.scheme(), "http");
    EXPECT_EQ(u.host(), "example.com");
    EXPECT_EQ(u.port(), "");
    EXPECT_EQ(u.path(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(u.ToString(), "http://example.com/a/c");
}

// A port is dropped only when it is the default of its own scheme, so 80 stays on https. The slash
// after 8080 disappears because an empty path is written as nothing.
TEST(Url, DefaultPortsOnly) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"https://example.com:443", "https://example.com"},
                 {"https://example.com:80", "https://example.com:80"},
                 {"http://example.com:8080/", "http://example.com:8080"},
                 {"https://example.com", "https://example.com"}};
    for (const Case& c : cases) EXPECT_EQ(parse(c.in).ToString(), c.out) << c.in;
}

TEST(Url, UserInformation) {
    const Url two = parse("ftp://us:pa:ss@h.example.com/");
    EXPECT_EQ(two.user(), "us");
    // Only the first colon separates user and password; later ones belong to the password.
    EXPECT_EQ(two.password(), "pa:ss");
    const Url one = parse("ftp://user@h.example.com/");
    EXPECT_EQ(one.user(), "user");
    EXPECT_EQ(one.password(), "");
    EXPECT_EQ(one.Authority(), "user@h.example.com");
}

TEST(Url, RelativeToABase) {
    const std::string base = "https://news.example.com/a/b";
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"//cdn.example.net/x", "https://cdn.example.net/x"},
                 {"/c", "https://news.example.com/c"},
                 {"m.example.com/v", "https://m.example.com/v"},
                 {"watch?v=1", "https://news.example.com/watch?v=1"},
                 {"", "https://news.example.com"}};
    for (const Case& c : cases) {
        const Url u = parse(c.in, base);
        EXPECT_TRUE(u.valid()) << c.in;
        EXPECT_EQ(u.ToString(), c.out) << c.in;
    }
    EXPECT_EQ(parse("m.example.com/v", base).host(), "m.example.com");
}

TEST(Url, HostNamesWithoutSchemeOrBase) {
    EXPECT_EQ(parse("example.com/watch?v=1").ToString(), "http://example.com/watch?v=1");
    // A text with neither scheme nor base needs at least two labels and a last one shaped like a
    // top-level domain. "localhost" fails the first condition and "c0m", with its digit, the
    // second.
    EXPECT_FALSE(parse("localhost/x").valid());
    EXPECT_FALSE(parse("example.c0m/x").valid());
    EXPECT_TRUE(parse("example.xn--p1ai/x").valid());
    EXPECT_FALSE(parse("http://[bad").valid());
    // Parse would accept this text and supply http, but UrlScheme reports only a scheme that is
    // written in the text.
    EXPECT_EQ(util::UrlScheme("Example.com/x"), "");
    EXPECT_EQ(util::UrlScheme("HTTPS://example.org"), "https");
    EXPECT_EQ(util::UrlScheme("http://[bad"), "");
}

TEST(Url, WindowsFileNames) {
    // Read strictly, "C:" would be a host with an empty port; the colon makes Parse read the text
    // again as a local path.
    const Url drive = parse("file://C:/Music/x.flac");
    EXPECT_EQ(drive.host(), "");
    EXPECT_EQ(drive.path(), (std::vector<std::string>{"C:", "Music", "x.flac"}));
    const Url reference = parse("file:///C:/Music/a%20b.flac");
    // Each of these forms holds backslashes and a space, which strict parsing refuses, so they all
    // go through the Windows path conversion and must end in the same record.
    for (const char* form : {"file://C:\\Music\\a b.flac", "file:///C:\\Music\\a b.flac", "C:\\Music\\a b.flac"}) {
        const Url u = parse(form);
        EXPECT_EQ(u.ToString(), reference.ToString()) << form;
        EXPECT_EQ(u.path(), reference.path()) << form;
    }
    EXPECT_EQ(reference.ToPlayerPath(), "file://C:\\Music\\a b.flac");
    const Url unc = parse("\\\\nas\\share\\x.mp3");
    EXPECT_EQ(unc.scheme(), "file");
    EXPECT_EQ(unc.host(), "nas");
    EXPECT_EQ(unc.path(), (std::vector<std::string>{"share", "x.mp3"}));
    // A network path written and read again stays one.
    const Url again = parse(unc.ToString());
    EXPECT_EQ(unc.ToString(), "file://nas/share/x.mp3");
    EXPECT_EQ(again.host(), "nas");
    EXPECT_EQ(again.path(), unc.path());
    EXPECT_EQ(again.ToPlayerPath(), "file://\\\\nas\\share\\x.mp3");
    const Url server = parse("\\\\server\\share\\a.mp4");
    EXPECT_EQ(parse(server.ToString()).ToString(), server.ToString());
    EXPECT_EQ(parse(parse(server.ToPlayerPath()).ToString()).ToPlayerPath(), "file://\\\\server\\share\\a.mp4");
    EXPECT_TRUE(util::IsWindowsPath("c:/x"));
    // Two characters are not enough: a slash or backslash must follow the drive's colon.
    EXPECT_FALSE(util::IsWindowsPath("C:"));
    EXPECT_FALSE(util::IsWindowsPath("/home/a"));
}

TEST(Url, HostSuffixAndSiteName) {
    const Url u = parse("http://a.b.example.com/");
    struct Case {
        int n;
        const char* suffix;
    } cases[] = {{1, "com"}, {2, "example.com"}, {9, "a.b.example.com"}, {-1, "b.example.com"}, {-4, ""}, {0, ""}};
    // Positive counts keep labels from the right and negative ones drop them from the left;
    // dropping all four leaves nothing.
    for (const Case& c : cases) EXPECT_EQ(u.HostSuffix(c.n), c.suffix) << c.n;
    EXPECT_EQ(parse("http://news.example.com/").SiteName(), "example");
    // "co" in second place is skipped in favour of the label before it, and kept only when there
    // is none, as in the next case.
    EXPECT_EQ(parse("http://news.example.co.uk/").SiteName(), "example");
    EXPECT_EQ(parse("http://co.uk/").SiteName(), "co");
    Url bare;
    // The host is set directly to get a single-label record without going through Parse.
    bare.SetHost("localhost");
    EXPECT_EQ(bare.SiteName(), "");
}

TEST(QueryParams, ParseAndCompose) {
    const auto q = util::QueryParams::Parse("a=1&b=2&a=3");
    // A repeated key keeps its first position and takes the last value, so three items make two
    // parameters.
    ASSERT_EQ(std::distance(q.begin(), q.end()), 2);
    EXPECT_EQ(q.begin()->key, "a");
    EXPECT_EQ(q.Get("a"), "3");
    EXPECT_EQ(q.Get("b"), "2");
    // A plus is a space, "%2B" is a real plus, and "%zz" is no escape and stays.
    EXPECT_EQ(util::QueryParams::Parse("x=a+b%2Bc%zz").Get("x"), "a b+c%zz");
    const auto bare = util::QueryParams::Parse("&&k&");
    ASSERT_EQ(std::distance(bare.begin(), bare.end()), 1);
    EXPECT_TRUE(bare.begin()->bare);
    EXPECT_EQ(bare.Get("k"), "");
    EXPECT_TRUE(bare.Contains("k"));
    EXPECT_FALSE(bare.Contains("missing"));
    const auto empty = util::QueryParams::Parse("k=");
    ASSERT_TRUE(empty.TryGet("k"));
    // The first member of the pair is the bare flag: "k=" has an empty value but is not bare,
    // unlike "k".
    EXPECT_FALSE(empty.TryGet("k")->first);
    EXPECT_EQ(util::QueryParams::Parse("q=a b&flag").ToString(), "q=a+b&flag");
    util::QueryParams spaced;
    spaced.SetString("a key", "v w");
    spaced.SetInt("n", -5);
    // A space in a key is written as it is, while one in a value becomes a plus.
    EXPECT_EQ(spaced.ToString(), "a key=v+w&n=-5");
    spaced.Remove("a key");
    EXPECT_EQ(spaced.ToString(), "n=-5");
    EXPECT_TRUE(util::QueryParams::Parse(nullptr).Empty());
}

TEST(QueryParams, EscapesAreDecodedOnceAcrossAWriteAndARead) {
    // "%4" stays as written, "%41" is "A": the key is "%4A", never "J".
    for (const char* text : {"%4%41", "%4%41=v", "k=%4%41", "a%26b=1&c%3Dd&e%2Bf", "x%23=1"}) {
        const auto once = util::QueryParams::Parse(text);
        const auto twice = util::QueryParams::Parse(once.ToString());
        EXPECT_EQ(twice.ToString(), once.ToString()) << text;
        // Comparing the counts as well shows an escaped "&" in a key, as in "a%26b=1", not
        // splitting one parameter into two.
        EXPECT_EQ(std::distance(twice.begin(), twice.end()), std::distance(once.begin(), once.end())) << text;
    }
    // TryGet is used because the key is bare, and Get would return an empty string for a missing
    // key as well.
    EXPECT_TRUE(util::QueryParams::Parse(util::QueryParams::Parse("%4%41").ToString()).TryGet("%4A"));
    EXPECT_EQ(util::QueryParams::Parse(util::QueryParams::Parse("k=%4%41").ToString()).Get("k"), "%4A");
    // Plain keys are written as they are stored.
    EXPECT_EQ(util::QueryParams::Parse("a[]=1&b.c=2").ToString(), "a[]=1&b.c=2");
}

TEST(QueryParams, AppendToAUrl) {
    Url u = parse("http://h.example.com/p?a=1");
    u.AppendQuery("b=2", false);
    // Without reparsing the text is simply joined on; with it, as below, "a=1&b=2&a=5" is merged
    // into "a=5&b=2".
    EXPECT_EQ(u.query(), "a=1&b=2");
    Url r = parse("http://h.example.com/p?a=1&b=2");
    r.AppendQuery("a=5", true);
    EXPECT_EQ(r.query(), "a=5&b=2");
    r.AppendQuery("", true);
    EXPECT_EQ(r.query(), "a=5&b=2");
}

TEST(UrlEncoding, EncodeAndDecode) {
    EXPECT_EQ(util::UrlEncode("a b/\xC3\xA9~"), "a+b%2F%C3%A9~");
    EXPECT_EQ(util::UrlEncode(""), "");
    // Hex digits are read in either case though written in upper case, and a lone "%" at the end
    // is kept.
    EXPECT_EQ(util::UrlDecode("a+b%2f%C3%A9%"), "a b/\xC3\xA9%");
}
