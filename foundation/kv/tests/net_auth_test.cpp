/*
 * Checks which Authorization header is built from a server's challenges, the credentials and the
 * use of TLS, and which text and base class the HTTP errors have. Digest headers are taken apart
 * by digestFields, and their response is compared with one that pythonDigest computes in a
 * separate python3 process, so python3 must be on the machine. The client nonce is not known
 * beforehand, so the tests read it back from the header and feed it into that second computation.
 */
#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/http_auth.h"
#include "foundation/kv/net/http_request.h"
#include "foundation/kv/net/url.h"
#include "support/net_peers.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <map>

namespace {

// The fields of a Digest value, quotes removed.
std::map<std::string, std::string> digestFields(const std::string& value) {
    // Splits a header such as Digest realm="r", qop=auth into realm -> r and qop -> auth. The
    // scheme has to be the first token, and a name that comes twice keeps its last value.
    std::map<std::string, std::string> fields;
    const auto tokens = KV::headerTokens(value);
    EXPECT_FALSE(tokens.empty());
    // EXPECT_FALSE does not stop the function, so this return keeps tokens[0] from being read on
    // an empty list.
    if (tokens.empty()) return fields;
    EXPECT_EQ(tokens[0], "Digest");
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        // The cut is at the first equals sign, so a uri such as /x?a=1 keeps its own. A token with
        // no equals sign becomes both name and value, because npos + 1 wraps to 0.
        const std::size_t equals = tokens[i].find('=');
        std::string v = tokens[i].substr(equals + 1);
        if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
        fields[tokens[i].substr(0, equals)] = v;
    }
    return fields;
}

// The response as python3's hashlib computes it from the same inputs.
std::string pythonDigest(const std::string& method, const std::string& uri, const std::string& user,
                         const std::string& password, const std::string& realm, const std::string& nonce,
                         const std::string& qop, const std::string& cnonce, bool session) {
    kvtest::tempFolder folder;
    // The inputs travel as nine program arguments, so blanks or quotes in them need no escaping in
    // the script. An empty qop selects the short form, MD5 of ha1:nonce:ha2, and any other adds
    // the counter 00000001, the client nonce and the qop. The session form hashes ha1 once more
    // with both nonces. Printing with end='' keeps a newline out of the compared text.
    const std::string script = "import hashlib, sys\n"
                               "h = lambda s: hashlib.md5(s.encode()).hexdigest()\n"
                               "method, uri, user, password, realm, nonce, qop, cnonce, sess = sys.argv[1:]\n"
                               "ha1 = h(f'{user}:{realm}:{password}')\n"
                               "if sess == '1': ha1 = h(f'{ha1}:{nonce}:{cnonce}')\n"
                               "ha2 = h(f'{method}:{uri}')\n"
                               "print(h(f'{ha1}:{nonce}:00000001:{cnonce}:{qop}:{ha2}') if qop else "
                               "h(f'{ha1}:{nonce}:{ha2}'), end='')\n";
    kvtest::writeFile(folder / "digest.py", script);
    EXPECT_EQ(kvtest::runProgram({"python3", folder / "digest.py", method, uri, user, password, realm, nonce,
                                  qop, cnonce, session ? "1" : "0"},
                                 folder / "out.txt"),
              0);
    return kvtest::readFile(folder / "out.txt");
}

// True for an empty text as well, so the caller checks the length separately.
bool isLowerHex(const std::string& text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

TEST(KvHttpAuth, UnknownSchemeIsSkippedForBasic) {
    // The last argument tells whether the connection is TLS. Here it is false, and Basic is still
    // sent because the server offered it. The expected text is the Base64 form of user:pass.
    const std::string value =
        KV::authorizationValue("GET", {"Negotiate", "Basic realm=\"x\""}, "user:pass", "/", false);
    EXPECT_EQ(value, "Basic dXNlcjpwYXNz");
}

TEST(KvHttpAuth, DigestWithQopAuthMatchesAnIndependentComputation) {
    const std::string value = KV::authorizationValue(
        "GET", {"Digest realm=\"test realm\", nonce=\"dcd98b7102dd2f0e\", qop=\"auth\", opaque=\"5ccc069c\""},
        "Mufasa:Circle Of Life", "/dir/index.html?x=1", false);
    auto f = digestFields(value);
    EXPECT_EQ(f["username"], "Mufasa");
    EXPECT_EQ(f["realm"], "test realm");
    EXPECT_EQ(f["nonce"], "dcd98b7102dd2f0e");
    EXPECT_EQ(f["uri"], "/dir/index.html?x=1");
    EXPECT_EQ(f["qop"], "auth");
    EXPECT_EQ(f["nc"], "00000001");
    EXPECT_EQ(f["opaque"], "5ccc069c");
    EXPECT_EQ(f["cnonce"].size(), 32u);
    EXPECT_TRUE(isLowerHex(f["cnonce"]));
    // Looks at the raw header because digestFields drops quotes: qop and nc must go out unquoted,
    // while cnonce is quoted.
    EXPECT_NE(value.find(", qop=auth, nc=00000001, cnonce=\""), std::string::npos) << value;
    EXPECT_EQ(f["response"], pythonDigest("GET", "/dir/index.html?x=1", "Mufasa", "Circle Of Life",
                                          "test realm", "dcd98b7102dd2f0e", "auth", f["cnonce"], false));
}

TEST(KvHttpAuth, DigestWithoutQopHasNoCounterOrClientNonce) {
    const std::string value =
        KV::authorizationValue("PUT", {"Digest realm=\"r\", nonce=\"n1\""}, "u:p", "/up", false);
    auto f = digestFields(value);
    // Uses count instead of the index operator, which would add the missing name with an empty
    // value.
    EXPECT_EQ(f.count("qop"), 0u);
    EXPECT_EQ(f.count("nc"), 0u);
    EXPECT_EQ(f.count("cnonce"), 0u);
    EXPECT_EQ(f.count("opaque"), 0u);
    EXPECT_EQ(f["response"], pythonDigest("PUT", "/up", "u", "p", "r", "n1", "", "", false));
}

TEST(KvHttpAuth, SessionAlgorithmUsesTheSessionHash) {
    // The algorithm name is recognised in any case and with or without quotes. The label after the
    // check tells which spelling failed.
    for (const char* algorithm : {"MD5-sess", "md5-SESS", "\"MD5-sess\""}) {
        const std::string value = KV::authorizationValue(
            "GET", {std::string("Digest realm=\"r\", nonce=\"n\", qop=\"auth\", algorithm=") + algorithm},
            "u:p", "/", false);
        auto f = digestFields(value);
        EXPECT_EQ(f["response"], pythonDigest("GET", "/", "u", "p", "r", "n", "auth", f["cnonce"], true))
            << algorithm;
    }
}

TEST(KvHttpAuth, EmptyPasswordSendsTheUserAloneAndSkipsDigest) {
    // Without a password there is no colon in the credentials. Digest is then passed over although
    // it is offered first, and the Base64 text stands for user alone.
    EXPECT_EQ(KV::credentialsText("user", ""), "user");
    EXPECT_EQ(KV::authorizationValue("GET", {"Digest realm=\"r\", nonce=\"n\"", "Basic realm=\"r\""},
                                     KV::credentialsText("user", ""), "/", false),
              "Basic dXNlcg==");
}

// Which header goes out, as a function of the challenges and of whether the
// connection is TLS: over plain http a password only travels in clear when
// the server asked for Basic.
TEST(KvHttpAuth, BasicOnlyWhenOfferedOrOverTls) {
    const std::string basic = "Basic dTpw";
    // A Digest challenge counts as usable here if its qop list contains auth at any position, it
    // has a realm and its algorithm is not SHA-256. An unusable one is treated like no challenge:
    // nothing is sent over plain http, and Basic is sent over TLS. For example, qop="auth-int"
    // gives no header and then Basic, while "auth-int, auth" gives Digest both times.
    struct {
        std::vector<std::string> challenges;
        const char* plain; // "" no header, "basic", or "digest"
        const char* tls;
    } cases[] = {
        {{"Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\""}, "", "basic"},
        {{"Digest realm=\"r\", nonce=\"n\", qop=\"auth,auth-int\""}, "digest", "digest"},
        {{"Digest realm=\"r\", nonce=\"n\", qop=\"auth-int, auth\""}, "digest", "digest"},
        {{"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256"}, "", "basic"},
        {{"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256", "Basic realm=\"r\""}, "basic", "basic"},
        {{"Digest nonce=\"n\""}, "", "basic"},
        {{"NTLM"}, "", "basic"},
        {{"Basic realm=\"r\""}, "basic", "basic"},
        {{}, "", "basic"},
        {{"", "Negotiate abc"}, "", "basic"},
    };
    for (const auto& c : cases) {
        for (const bool tls : {false, true}) {
            const std::string value = KV::authorizationValue("GET", c.challenges, "u:p", "/", tls);
            const std::string expected = tls ? c.tls : c.plain;
            const std::string label = (c.challenges.empty() ? std::string("(none)") : c.challenges[0]) +
                                      (tls ? " over TLS" : " over plain http");
            // A Digest value contains a client nonce, so it can't be compared as a whole. Its qop
            // is checked instead, which works because each row that expects Digest offers auth.
            if (expected.empty())
                EXPECT_EQ(value, "") << label;
            else if (expected == "basic")
                EXPECT_EQ(value, basic) << label;
            else
                EXPECT_EQ(digestFields(value)["qop"], "auth") << label;
        }
    }
}

TEST(KvHttpAuth, StoredChallengesAnswerTheNextRequestAtOnce) {
    KV::urlParts url = KV::parseUrlOrThrow("http://u:p@stored.test:8080/x?y");
    EXPECT_EQ(KV::storedAuthorization("GET", url, "/x?y"), "");
    // Challenges are filed under host and port, here stored.test:8080, and stay there after the
    // call with no object to hold them. That is why the test uses host names of its own.
    KV::authStore::store(url.hostAndPort(), {"Digest realm=\"r\", nonce=\"n\", qop=\"auth\""});
    EXPECT_EQ(KV::authStore::lookup("stored.test:8080").size(), 1u);
    auto f = digestFields(KV::storedAuthorization("GET", url, "/x?y"));
    EXPECT_EQ(f["uri"], "/x?y");
    EXPECT_EQ(f["response"], pythonDigest("GET", "/x?y", "u", "p", "r", "n", "auth", f["cnonce"], false));

    // https sends Basic before any challenge; a URL without a user sends nothing.
    EXPECT_EQ(KV::storedAuthorization("GET", KV::parseUrlOrThrow("https://u:p@fresh.test/"), "/"),
              "Basic dTpw");
    EXPECT_EQ(KV::storedAuthorization("GET", KV::parseUrlOrThrow("http://stored.test:8080/x"), "/x"), "");
    EXPECT_TRUE(KV::authStore::lookup("unknown.test").empty());
}

TEST(KvHttpErrors, KindsAndTexts) {
    EXPECT_STREQ(KV::httpRequest::auth_error().what(), "authentication failure");
    EXPECT_STREQ(KV::httpRequest::invalid_reply().what(), "invalid server response");
    EXPECT_STREQ(KV::httpRequest::bad_url().what(), "invalid URL");
    EXPECT_EQ(KV::httpRequest::replyErrorText("Not Found", 404), "Not Found (404)");
    try {
        // Thrown as the specific kind and caught as the common base, which is how a caller can
        // handle every kind derived from it in one place.
        throw KV::httpRequest::method_not_allowed("Method Not Allowed (405)");
    } catch (const KV::httpRequest::error& e) {
        EXPECT_STREQ(e.what(), "Method Not Allowed (405)");
    }
    // The inner parentheses keep the comma between the template arguments from splitting the
    // macro's argument in two.
    EXPECT_TRUE((std::is_base_of_v<std::runtime_error, KV::httpRequest::error>));
    EXPECT_TRUE((std::is_base_of_v<KV::httpRequest::error, KV::httpRequest::bad_request>));
    // A handler for invalid_input therefore does not catch a bad URL.
    EXPECT_FALSE((std::is_base_of_v<KV::invalid_input, KV::httpRequest::bad_url>));
}

} // namespace
