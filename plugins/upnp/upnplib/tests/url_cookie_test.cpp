// URLs and cookies of the general library as the UPnP client relies on them.
#include "foundation/kv/net/cookie_jar.h"
#include "foundation/kv/net/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(UpnpUrls, PortsAndResolvedReferences) {
    struct portCase {
        const char* url;
        const char* port;
    };
    // A port in the URL wins, https and http fall back to 443 and 80, and a scheme without a known
    // default still parses but has an empty port.
    for (const portCase& c : std::vector<portCase>{
             {"http://h:8080/x", "8080"}, {"https://h/x", "443"}, {"http://h", "80"}, {"gopher://h/x", ""}}) {
        SCOPED_TRACE(c.url);
        KV::urlParts parts;
        ASSERT_TRUE(KV::parseUrl(c.url, {}, parts));
        EXPECT_EQ(parts.port, c.port);
    }
    struct resolveCase {
        const char* base;
        const char* reference;
        const char* result;
    };
    // A lone query keeps desc.xml and replaces only the old query, a plain name replaces the last
    // segment, and ".." also drops "b". A base without a path gains the slash.
    for (const resolveCase& c : std::vector<resolveCase>{
             {"http://h:1/a/b/desc.xml?v=1", "?q", "http://h:1/a/b/desc.xml?q"},
             {"http://h:1/a/b/desc.xml", "/x", "http://h:1/x"},
             {"http://h:1/a/b/desc.xml", "ctl", "http://h:1/a/b/ctl"},
             {"http://h:1/a/b/desc.xml", "../ctl", "http://h:1/a/ctl"},
             {"http://h:1", "ctl", "http://h:1/ctl"},
         }) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
        EXPECT_EQ(KV::resolveUrl(c.base, c.reference), c.result);
    }
}

TEST(UpnpCookies, DomainAndPathMatching) {
    // Both kinds of jar must match alike.
    for (const bool managed : {false, true}) {
        SCOPED_TRACE(managed ? "replacing jar" : "plain jar");
        KV::cookieJar jar(managed);
        // The leading dot covers hosts below example.test, but the bare domain is expected not to
        // match.
        jar.store("www.example.test", "/", "wide=1; Domain=.example.test");
        jar.store("example.test", "/", "docs=2; Path=/docs");
        EXPECT_EQ(jar.lookup("a.example.test", "/", false).count("wide"), 1u);
        EXPECT_EQ(jar.lookup("example.test", "/", false).count("wide"), 0u);
        EXPECT_EQ(jar.lookup("example.test", "/docs", false).count("docs"), 1u);
        EXPECT_EQ(jar.lookup("example.test", "/docs/a", false).count("docs"), 1u);
        // "/docsx" begins with the same letters, but a path matches only at a segment boundary.
        EXPECT_EQ(jar.lookup("example.test", "/docsx", false).count("docs"), 0u);
    }
}

} // namespace
