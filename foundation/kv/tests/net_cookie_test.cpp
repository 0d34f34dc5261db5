/*
 * Stores Set-Cookie texts in a jar and checks which cookies a later request gets back for its
 * host, path and security. The default jar keeps each accepted cookie and ignores expiry, and
 * lookup picks the newest of a name. A jar built with true replaces, expires and limits its
 * cookies, and managedJar gives it a clock that moves when the test changes now. Both kinds refuse
 * a cookie whose Domain doesn't cover the host that sent it.
 */
#include "foundation/kv/net/cookie_jar.h"
#include "foundation/kv/text.h"

#include <gtest/gtest.h>

namespace {

TEST(KvCookieJar, HeaderAttributesReplaceTheRequestDefaults) {
    KV::cookieJar jar;
    jar.store("Example.org", "/", "sid=1; Path=/music; Secure");
    const auto all = jar.all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name, "sid");
    EXPECT_EQ(all[0].value, "1");
    // The host fills in the domain with its spelling unchanged. Attribute names are found in any
    // case: Secure was stored, and secure finds it.
    EXPECT_EQ(all[0].attributes.at("domain"), "Example.org");
    EXPECT_EQ(all[0].attributes.at("Path"), "/music");
    EXPECT_TRUE(all[0].attributes.count("secure"));
}

TEST(KvCookieJar, LookupMatchesDomainPathAndSecurity) {
    KV::cookieJar jar;
    jar.store("Example.org", "/", "sid=1; Path=/music; Secure");
    // The leading dot makes this a cookie for hosts below example.org. The table expects it at
    // music.example.org and a.music.example.org, but not at example.org itself or at
    // badexample.org.
    jar.store("music.example.org", "/", "wide=2; Domain=.example.org");
    jar.store("example.org", "/", "folder=3; Path=/a/");
    struct lookupCase {
        const char* host;
        const char* path;
        bool secure;
        const char* name;
        bool found;
    };
    // A path matches itself and what lies below it at a slash: /music covers /music/a.mp3 but not
    // /musicx. With a slash at its end, /a/ covers /a/b but not /a.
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
    // Read through begin because the test leaves open whether the name is returned as a or A.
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
    // The first equals sign parts name from value, so a=b=c gives a and b=c. A piece without one
    // is a name with an empty value, and a header of blanks and semicolons stores nothing.
    const storeCase cases[] = {
        {"flag", 1, "flag", ""},          {" ; ; ", 0, "", ""}, {"", 0, "", ""}, {"k = v", 1, "k ", " v"},
        {"a=b=c; Path=/", 1, "a", "b=c"},
    };
    for (const auto& c : cases) {
        KV::cookieJar jar;
        jar.store("example.org", "/", c.header);
        const auto all = jar.all();
        // ASSERT_EQ leaves the test on a mismatch, so all[0] is not read from a list shorter than
        // expected.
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
    // The domain must equal the host or be a parent of it at a dot, in any case and with or
    // without a leading dot. An empty Domain is refused and does not fall back to the host.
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

namespace {

// File times count in steps of 100 nanoseconds, so one second is 10,000,000 of them.
constexpr uint64_t secondInFileTime = 10000000;

// A jar that replaces and expires cookies, on a clock the test moves.
struct managedJar {
    KV::cookieJar jar{true};
    // 2026-01-01 00:00:00 UTC as a file time.
    uint64_t now = KV::fieldsToFileTime(2026, 1, 1, 0, 0, 0);
    managedJar() {
        // The clock reads now through this at each call, so raising now is enough to move time. A
        // copy of the struct would still read the now of the original, so don't copy or move it.
        jar.clock = [this] { return now; };
    }
    std::string valueOf(const std::string& name, const std::string& host = "example.org",
                        const std::string& path = "/") const {
        const auto found = jar.lookup(host, path, false);
        const auto it = found.find(name);
        // The marker keeps a missing cookie apart from one stored with an empty value. The lookup
        // is made as not secure, so a Secure cookie would also come back as missing.
        return it == found.end() ? "(none)" : it->second;
    }
};

} // namespace

TEST(KvCookieJarManaged, ACookieReplacesTheOneOfTheSameNameDomainAndPath) {
    managedJar m;
    m.jar.store("example.org", "/", "x=1; Domain=other.org");
    EXPECT_TRUE(m.jar.all().empty());
    m.jar.store("example.org", "/", "a=1");
    m.jar.store("example.org", "/", "A=2");
    ASSERT_EQ(m.jar.all().size(), 1u);
    EXPECT_EQ(m.valueOf("a"), "2");
    // Another path or domain is another cookie.
    m.jar.store("example.org", "/", "a=3; Path=/docs");
    m.jar.store("www.example.org", "/", "a=4; Domain=.example.org");
    // The three are A=2 for /, a=3 for /docs and a=4 for .example.org, which counts as a different
    // domain from example.org here. The next store replaces a=3, so the number stays the same.
    EXPECT_EQ(m.jar.all().size(), 3u);
    m.jar.store("example.org", "/", "a=5; Path=/docs");
    EXPECT_EQ(m.jar.all().size(), 3u);
    // Both A=2 and a=5 match this path. The expected one is newer and also has the longer path.
    EXPECT_EQ(m.valueOf("a", "example.org", "/docs/x"), "5");
}

TEST(KvCookieJarManaged, MaxAgeAndExpiresEndACookie) {
    managedJar m;
    m.jar.store("example.org", "/", "a=1");
    // An age of zero removes the cookie that is already there, and the new one isn't kept either.
    m.jar.store("example.org", "/", "a=1; Max-Age=0");
    EXPECT_EQ(m.valueOf("a"), "(none)");
    EXPECT_TRUE(m.jar.all().empty());

    m.jar.store("example.org", "/", "b=1; Max-Age=60");
    m.jar.store("example.org", "/", "c=1; Expires=Thu, 01 Jan 2026 00:01:00 GMT");
    m.jar.store("example.org", "/", "d=1; Expires=Wed, 31 Dec 2025 23:59:59 GMT");
    // Neither attribute can be read, so the cookie has no end and outlasts both clock steps below.
    m.jar.store("example.org", "/", "e=1; Expires=someday; Max-Age=junk");
    // Max-Age wins over Expires.
    m.jar.store("example.org", "/", "f=1; Max-Age=3600; Expires=Wed, 31 Dec 2025 23:00:00 GMT");
    m.jar.store("example.org", "/", "g=1; Max-Age=-5");
    // A number too large for the integer types must count as a far future, not wrap round to a
    // past time.
    m.jar.store("example.org", "/", "h=1; Max-Age=99999999999999999999999");
    EXPECT_EQ(m.valueOf("b"), "1");
    EXPECT_EQ(m.valueOf("c"), "1");
    EXPECT_EQ(m.valueOf("d"), "(none)");
    EXPECT_EQ(m.valueOf("e"), "1");
    EXPECT_EQ(m.valueOf("f"), "1");
    EXPECT_EQ(m.valueOf("g"), "(none)");
    // This lands exactly on the end of b and c, 00:01:00, and both are already gone at that
    // moment.
    m.now += 60 * secondInFileTime;
    EXPECT_EQ(m.valueOf("b"), "(none)");
    EXPECT_EQ(m.valueOf("c"), "(none)");
    EXPECT_EQ(m.valueOf("f"), "1");
    EXPECT_EQ(m.valueOf("h"), "1");
    // The clock is now 3660 seconds past its start, beyond the 3600 that f was given.
    m.now += 3600 * secondInFileTime;
    EXPECT_EQ(m.valueOf("f"), "(none)");
    EXPECT_EQ(m.valueOf("e"), "1");
}

TEST(KvCookieJarManaged, TheOldestGoBeyondTheDomainAndTotalLimits) {
    managedJar m;
    // The clock stands still in this loop, so the oldest cookie is the one stored first. The 51st
    // store pushes out c0 and leaves c1 to c50.
    for (int i = 0; i < 51; ++i) m.jar.store("example.org", "/", "c" + std::to_string(i) + "=1");
    EXPECT_EQ(m.jar.all().size(), KV::cookieJar::perDomainLimit);
    EXPECT_EQ(m.valueOf("c0"), "(none)");
    EXPECT_EQ(m.valueOf("c1"), "1");
    EXPECT_EQ(m.valueOf("c50"), "1");
    // A subdomain's cookie for the parent domain counts against that domain.
    m.jar.store("www.example.org", "/", "w=1; Domain=.example.org");
    EXPECT_EQ(m.valueOf("c1"), "(none)");

    KV::cookieJar many(true);
    // With 50 cookies for each host the domain limit isn't exceeded, so what is dropped here falls
    // to the total limit. Of the 1050 stored, the 50 from h0.test are gone, and the list still
    // runs from oldest to newest.
    for (int host = 0; host < 21; ++host)
        for (int i = 0; i < 50; ++i)
            many.store("h" + std::to_string(host) + ".test", "/", "c" + std::to_string(i) + "=1");
    const auto all = many.all();
    ASSERT_EQ(all.size(), KV::cookieJar::totalLimit);
    EXPECT_EQ(all.front().attributes.at("Domain"), "h1.test");
    EXPECT_EQ(all.back().attributes.at("Domain"), "h20.test");
    // The default jar keeps its old ways.
    KV::cookieJar plain;
    // Sixty equal cookies with an age of zero would break the replacing, expiring and limiting
    // rules at once, yet all are kept.
    for (int i = 0; i < 60; ++i) plain.store("example.org", "/", "a=1; Max-Age=0");
    EXPECT_EQ(plain.all().size(), 60u);
}
