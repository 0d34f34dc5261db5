/*
 * Pins down how URL text is split into parts, refused, written back and resolved against a base,
 * and how HTTP tokens, headers and status lines are read. Two kinds of refusal are kept apart:
 * parseUrl returns false for text that is no usable URL, but throws when the host holds a line
 * break or NUL. parseUrlOrThrow throws in both cases. Round-trip tests tie parsing to composition,
 * so a change to the encoding on one side has to be matched on the other.
 */
#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/url.h"

#include <gtest/gtest.h>

namespace {

// The scheme is lowercased and credentials are percent-decoded, so "u%40x" becomes "u@x". The last
// @ ends the credentials and the first colon in them ends the user: "a:b@c@host" gives user "a",
// password "b@c". A missing port becomes the scheme's default, or stays empty for a scheme without
// one, as with gopher. A missing path becomes "/". IPv6 hosts keep their brackets, so their colons
// are not taken for a port.
TEST(KvUrl, ParsesEveryPart) {
    struct {
        const char* text;
        // Needed only by text that names no scheme, such as "h/x".
        const char* defaultScheme;
        KV::urlParts expected;
    } cases[] = {
        {"http://u%40x:p@h:8080/a?b", "", {"http", "u@x", "p", "h", "8080", "/a?b"}},
        {"https://h", "", {"https", "", "", "h", "443", "/"}},
        {"h/x", "http", {"http", "", "", "h", "80", "/x"}},
        {"FTP://a:b@c@host/dir/", "", {"ftp", "a", "b@c", "host", "21", "/dir/"}},
        {"ftps://h", "", {"ftps", "", "", "h", "990", "/"}},
        {"ftpes://h:2121/x", "", {"ftpes", "", "", "h", "2121", "/x"}},
        {"gopher://h/x", "", {"gopher", "", "", "h", "", "/x"}},
        {"http://[::1]/x", "", {"http", "", "", "[::1]", "80", "/x"}},
        {"http://[::1]:8080/x", "", {"http", "", "", "[::1]", "8080", "/x"}},
        {"http://user@h/", "", {"http", "user", "", "h", "80", "/"}},
    };
    for (const auto& c : cases) {
        KV::urlParts parts;
        // Stops the whole test at a row that fails to parse, since its parts would mean nothing.
        ASSERT_TRUE(KV::parseUrl(c.text, c.defaultScheme, parts)) << c.text;
        EXPECT_EQ(parts.scheme, c.expected.scheme) << c.text;
        EXPECT_EQ(parts.user, c.expected.user) << c.text;
        EXPECT_EQ(parts.password, c.expected.password) << c.text;
        EXPECT_EQ(parts.host, c.expected.host) << c.text;
        EXPECT_EQ(parts.port, c.expected.port) << c.text;
        EXPECT_EQ(parts.path, c.expected.path) << c.text;
    }
}

// "h/x" fails because neither the text nor the default gives a scheme. The other refused texts of
// parseUrl have an empty host, and a user name in front does not make up for it.
TEST(KvUrl, RefusesWhatIsNoUrl) {
    KV::urlParts parts;
    EXPECT_FALSE(KV::parseUrl("h/x", "", parts));
    EXPECT_FALSE(KV::parseUrl("http:///x", "", parts));
    EXPECT_FALSE(KV::parseUrl("http://user@/x", "", parts));
    EXPECT_THROW(KV::parseUrlOrThrow("www.example.invalid/x"), KV::invalid_url);
    EXPECT_THROW(KV::parseUrlOrThrow("http://:80/"), KV::invalid_url);
}

// A default scheme is passed, so the rows starting with "://" are refused for their empty scheme
// and not for want of a default. In the others, a host has a colon outside brackets, or brackets
// that do not enclose exactly the whole host; written back, such a host could not be told from its
// port.
TEST(KvUrl, RefusesAuthoritiesThatCannotBeWrittenBack) {
    for (const char* text : {"://a:1/x", "://h", "http://a:b:80/x", "http://::1/x", "http://[::1/x",
                             "http://[::1]x/", "http://a]b/"}) {
        KV::urlParts parts;
        EXPECT_FALSE(KV::parseUrl(text, "http", parts)) << text;
    }
}

// An empty port is read as the default and then left out on writing. The password "p%3A" is
// decoded to "p:" and encoded again, which gives back the same text.
TEST(KvUrl, WhatWasReadIsWrittenBack) {
    const struct {
        const char* text;
        const char* port;
        const char* written;
    } cases[] = {
        // An empty port is the scheme's own.
        {"http://host:/x", "80", "http://host/x"},
        {"https://host:/x", "443", "https://host/x"},
        {"gopher://host:/x", "", "gopher://host/x"},
        // A password without a user keeps its place.
        {"http://:pw@host/x", "80", "http://:pw@host/x"},
        {"http://u:p%3A@[::1]:81/x", "81", "http://u:p%3A@[::1]:81/x"},
    };
    for (const auto& c : cases) {
        KV::urlParts parts;
        ASSERT_TRUE(KV::parseUrl(c.text, "", parts)) << c.text;
        EXPECT_EQ(parts.port, c.port) << c.text;
        EXPECT_EQ(parts.toString(), c.written) << c.text;
        // Parses the written text once more, to show that it also carries the same parts and not
        // merely the expected spelling.
        KV::urlParts again;
        ASSERT_TRUE(KV::parseUrl(parts.toString(), "", again)) << c.text;
        EXPECT_EQ(again.user, parts.user) << c.text;
        EXPECT_EQ(again.password, parts.password) << c.text;
        EXPECT_EQ(again.host, parts.host) << c.text;
        EXPECT_EQ(again.port, parts.port) << c.text;
        EXPECT_EQ(again.path, parts.path) << c.text;
    }
}

TEST(KvUrl, HostWithLineBreaksOrNulIsRefused) {
    using namespace std::string_literals;
    for (const std::string& text :
         {"http://h\r\nX-Injected: 1/x"s, "http://h\n/x"s, "http://h\r/x"s, "http://h\0.evil/x"s}) {
        KV::urlParts parts;
        EXPECT_THROW(KV::parseUrl(text, "http", parts), KV::invalid_url);
        EXPECT_THROW(KV::parseUrlOrThrow(text), KV::invalid_url);
        std::string host, port, path, userInfo;
        bool https;
        EXPECT_THROW(KV::splitHttpUrl(text, host, port, path, userInfo, https), KV::invalid_url);
    }
}

// A port is written only if it differs from the scheme's default: 80 vanishes for http, 8080
// stays. Reserved characters in credentials are encoded, so the colon in "p:w" cannot be taken for
// a separator. siteRoot keeps credentials and port and cuts only the path.
TEST(KvUrl, ComposesWithoutDefaultPortsAndWithEncodedCredentials) {
    EXPECT_EQ((KV::urlParts{"http", "", "", "h", "80", "/"}).toString(), "http://h/");
    EXPECT_EQ((KV::urlParts{"http", "", "", "h", "8080", "/x"}).toString(), "http://h:8080/x");
    EXPECT_EQ((KV::urlParts{"https", "u@x", "p:w", "h", "443", "/a?b"}).toString(),
              "https://u%40x:p%3Aw@h/a?b");
    EXPECT_EQ((KV::urlParts{"https", "u@x", "p", "h", "443", "/a"}).withoutCredentials(), "https://h/a");
    EXPECT_EQ((KV::urlParts{"ftp", "u", "", "h", "2121", "/a/b"}).siteRoot(), "ftp://u@h:2121/");
    EXPECT_EQ((KV::urlParts{"gopher", "", "", "h", "", "/"}).hostAndPort(), "h");
    // The split is at the first question mark, which stays with the query; later ones are ordinary
    // characters.
    std::string path, query;
    (KV::urlParts{"http", "", "", "h", "80", "/a?b?c"}).splitQuery(path, query);
    EXPECT_EQ(path, "/a");
    EXPECT_EQ(query, "?b?c");
    // A URL survives parsing its own composition.
    const KV::urlParts original{"http", "a b", "p@ss", "h", "81", "/x"};
    // The space in the user and the @ in the password have to be encoded on the way out and
    // decoded on the way in.
    KV::urlParts back;
    ASSERT_TRUE(KV::parseUrl(original.toString(), "", back));
    EXPECT_EQ(back.user, original.user);
    EXPECT_EQ(back.password, original.password);
}

// Scheme names match in either case. Zero means that no default port is known.
TEST(KvUrl, DefaultPorts) {
    EXPECT_EQ(KV::defaultPort("http"), 80u);
    EXPECT_EQ(KV::defaultPort("HTTPS"), 443u);
    EXPECT_EQ(KV::defaultPort("ftp"), 21u);
    EXPECT_EQ(KV::defaultPort("ftpes"), 21u);
    EXPECT_EQ(KV::defaultPort("ftps"), 990u);
    EXPECT_EQ(KV::defaultPort("smb"), 0u);
}

TEST(KvUrl, SplitsHttpUrls) {
    std::string host, port, path, userInfo;
    bool https = false;
    ASSERT_TRUE(KV::splitHttpUrl("HTTPS://u:p@h/x", host, port, path, userInfo, https));
    EXPECT_TRUE(https);
    EXPECT_EQ(host, "h");
    EXPECT_EQ(port, "443");
    EXPECT_EQ(path, "/x");
    EXPECT_EQ(userInfo, "u:p");
    // Reuses the variables of the first call, so a value left over from it, such as https being
    // true, would show.
    ASSERT_TRUE(KV::splitHttpUrl("http://h:81", host, port, path, userInfo, https));
    EXPECT_FALSE(https);
    EXPECT_EQ(port, "81");
    EXPECT_EQ(path, "/");
    // A well-formed URL is still refused here when its scheme is neither http nor https.
    EXPECT_FALSE(KV::splitHttpUrl("ftp://h/", host, port, path, userInfo, https));
    EXPECT_FALSE(KV::splitHttpUrl("http:///x", host, port, path, userInfo, https));
}

// A percent sign is left alone, so text that is already encoded, such as "%41", is not encoded
// twice.
TEST(KvUrl, EscapesEverythingThatCouldSplitARequestLine) {
    EXPECT_EQ(KV::escapeUrlText("/a b\r\nHost: x"), "/a%20b%0d%0aHost:%20x");
    EXPECT_EQ(KV::escapeUrlText("/caf\xc3\xa9?q=1&r=%41"), "/caf%c3%a9?q=1&r=%41");
    // Tries each byte value: 0x21 to 0x7E pass unchanged, the rest become three characters, as a
    // space becomes "%20".
    for (int byte = 0; byte < 256; ++byte) {
        const std::string escaped = KV::escapeUrlText(std::string(1, static_cast<char>(byte)));
        if (byte < 0x21 || byte >= 0x7F)
            EXPECT_EQ(escaped.size(), 3u) << byte;
        else
            EXPECT_EQ(escaped, std::string(1, static_cast<char>(byte))) << byte;
        // Where char is signed, bytes from 0x80 up are negative, so the lower bound catches them
        // too.
        for (char c : escaped)
            EXPECT_TRUE(c > 0x20 && c < 0x7F) << byte;
    }
}

// The base loses its query and all after its last slash before the reference is added. For
// "/a/b/c?q" and "../d" that leaves "/a/b/", one step up gives "/a/", and the result is "/a/d".
// Steps above the root stay at the root. A reference that is only a query keeps the last segment,
// so "?x" gives "/a/b/c?x".
TEST(KvUrl, ResolvesRelativeReferences) {
    struct {
        const char* base;
        const char* reference;
        const char* result;
    } cases[] = {
        {"http://h/a/b/c?q", "d", "http://h/a/b/d"},
        {"http://h/a/b/c?q", "../d", "http://h/a/d"},
        {"http://h/a/b/c?q", "?x", "http://h/a/b/c?x"},
        {"http://h/a/b/c?q", "/d", "http://h/d"},
        {"http://h/a/b/c", "./d", "http://h/a/b/d"},
        {"http://h/a/b/c", "../../d", "http://h/d"},
        {"http://h/a/b/c", "../../../../d", "http://h/d"},
        {"http://h/a/b/", "../d", "http://h/a/d"},
        {"http://h/a/b/", "d?e", "http://h/a/b/d?e"},
        {"http://h", "d", "http://h/d"},
        {"http://h", "/d", "http://h/d"},
        {"http://h:81/x", "y", "http://h:81/y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KV::resolveUrl(c.base, c.reference), c.result) << c.base << " + " << c.reference;
    // The base must itself be absolute.
    EXPECT_THROW(KV::resolveUrl("/a/b", "c"), KV::invalid_input);
}

TEST(KvHttpSyntax, TokensHeadersAndStatusLines) {
    std::string token;
    // Leading blanks are skipped and a blank or comma ends the token, except inside quotes, where
    // both belong to it. Text made only of separators has no token.
    ASSERT_TRUE(KV::firstToken("  Digest realm=\"a b, c\", nonce=x", token));
    EXPECT_EQ(token, "Digest");
    EXPECT_FALSE(KV::firstToken(" , ", token));
    EXPECT_EQ(KV::headerTokens("Digest realm=\"a b, c\",nonce=x"),
              (std::vector<std::string>{"Digest", "realm=\"a b, c\"", "nonce=x"}));

    const std::string block =
        "HTTP/1.1 200 OK\r\nContent-Type:  text/plain\r\nX-Long-Name: 1\r\ncontent-type: late";
    std::string value;
    // Names match in either case and the first match wins, so "late" is not returned. Blanks
    // before the value are dropped.
    ASSERT_TRUE(KV::headerLookup(block, "content-type", value));
    EXPECT_EQ(value, "text/plain");
    // The whole name has to match; being the start of "X-Long-Name" is not enough.
    EXPECT_FALSE(KV::headerLookup(block, "X-Long", value));
    EXPECT_FALSE(KV::headerLookup(block, "Location", value));

    struct {
        const char* line;
        bool ok;
        unsigned code;
        const char* reason;
    } lines[] = {
        {"HTTP/1.1 404 Not Found", true, 404, "Not Found"},
        {"HTTP/1.0  200   OK", true, 200, "OK"},
        {"HTTP/1.1 204", true, 204, "Unspecified HTTP Response"},
        {"HTTP/1.1 2000 Big", false, 0, ""},
        {"HTTP/1.1 20 Short", false, 0, ""},
        {"HTTP/1.1", false, 0, ""},
        {"garbage", false, 0, ""},
    };
    // The code must have exactly three digits, so 2000 and 20 are refused. Extra blanks are
    // skipped, and a missing reason gets a fixed text.
    for (const auto& l : lines) {
        unsigned code = 0;
        std::string reason;
        EXPECT_EQ(KV::parseStatusLine(l.line, code, reason), l.ok) << l.line;
        // For refused lines the code and reason in the table are only fillers.
        if (!l.ok) continue;
        EXPECT_EQ(code, l.code) << l.line;
        EXPECT_EQ(reason, l.reason) << l.line;
    }
}

} // namespace
