#include "foundation/kv/net/cookie_jar.h"

#include <gtest/gtest.h>

namespace {

TEST(KvCookieJar, HeaderAttributesReplaceTheRequestDefaults) {
    KV::cookieJar jar;
    jar.store("Example.org", "/", "sid=1; Path=/music; Secure");
    const auto all = jar.all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name, "sid");
    EXPECT_EQ(all[0].value, "1");
    EXPECT_EQ(all[0].attributes.at("domain"), "Example.org");
    EXPECT_EQ(all[0].attributes.at("Path"), "/music");
    EXPECT_TRUE(all[0].attributes.count("secure"));
}

TEST(KvCookieJar, LookupMatchesDomainPathAndSecurity) {
    KV::cookieJar jar;
    jar.store("Example.org", "/", "sid=1; Path=/music; Secure");
    jar.store("music.example.org", "/", "wide=2; Domain=.example.org");
    jar.store("example.org", "/", "folder=3; Path=/a/");
    struct lookupCase {
        const char* host;
        const char* path;
        bool secure;
        const char* name;
        bool found;
    };
    const lookupCase cases[] = {
        {"example.org", "/music", true, "sid", true},    {"example.org", "/music/a.mp3", true, "sid", true},
        {"EXAMPLE.org", "/music", true, "sid", true},    {"example.org", "/musicx", true, "sid", false},
        {"example.org", "/music", false, "sid", false},  {"example.org", "/", true, "sid", false},
        {"music.example.org", "/", false, "wide", true}, {"a.music.example.org", "/x", false, "wide", true},
        {"example.org", "/", false, "wide", false},      {"badexample.org", "/", false, "wide", false},
        {"example.org", "/a/b", false, "folder", true},  {"example.org", "/a", false, "folder", false},
        {"example.org", "/ab", false, "folder", false},
    };
    for (const auto& c : cases) {
        const auto found = jar.lookup(c.host, c.path, c.secure);
        EXPECT_EQ(found.count(c.name) == 1, c.found) << c.host << c.path << " " << c.secure << " " << c.name;
    }
}

TEST(KvCookieJar, CookiesAreKeptAndTheNewestOfANameWins) {
    KV::cookieJar jar;
    jar.store("example.org", "/", "a=1");
    jar.store("example.org", "/", "a=1");
    jar.store("example.org", "/", "A=2");
    EXPECT_EQ(jar.all().size(), 3u);
    const auto found = jar.lookup("example.org", "/", false);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.begin()->second, "2");
    // Expiry attributes are kept as text and change nothing.
    jar.store("example.org", "/", "old=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=0");
    EXPECT_EQ(jar.lookup("example.org", "/", false).at("old"), "1");
}

TEST(KvCookieJar, HeaderPiecesAreCutButNotTrimmedAroundEquals) {
    struct storeCase {
        const char* header;
        std::size_t count;
        const char* name;
        const char* value;
    };
    const storeCase cases[] = {
        {"flag", 1, "flag", ""},          {" ; ; ", 0, "", ""}, {"", 0, "", ""}, {"k = v", 1, "k ", " v"},
        {"a=b=c; Path=/", 1, "a", "b=c"},
    };
    for (const auto& c : cases) {
        KV::cookieJar jar;
        jar.store("example.org", "/", c.header);
        const auto all = jar.all();
        ASSERT_EQ(all.size(), c.count) << c.header;
        if (!c.count) continue;
        EXPECT_EQ(all[0].name, c.name) << c.header;
        EXPECT_EQ(all[0].value, c.value) << c.header;
    }
}

TEST(KvCookieJar, ADomainTheHostIsNotInStoresNothing) {
    struct domainCase {
        const char* host;
        const char* header;
        bool stored;
    };
    const domainCase cases[] = {
        {"example.org", "x=1; Domain=other.org", false},
        {"example.org", "x=1; Domain=.other.org", false},
        {"badexample.org", "x=1; Domain=example.org", false},
        {"example.org", "x=1; Domain=org.", false},
        {"example.org", "x=1; Domain=", false},
        {"example.org", "x=1; Domain=EXAMPLE.ORG", true},
        {"music.example.org", "x=1; Domain=example.org", true},
        {"music.example.org", "x=1; Domain=.example.org", true},
    };
    for (const auto& c : cases) {
        KV::cookieJar jar;
        jar.store(c.host, "/", c.header);
        EXPECT_EQ(jar.all().size(), c.stored ? 1u : 0u) << c.host << " " << c.header;
    }
    KV::cookieJar jar;
    jar.store("example.org", "/", "x=1; Domain=other.org");
    EXPECT_TRUE(jar.lookup("other.org", "/", true).empty());
}

} // namespace
