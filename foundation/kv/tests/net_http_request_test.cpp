#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/http_auth.h"
#include "foundation/kv/net/http_request.h"
#include "support/http_peers.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sys/stat.h>

namespace {

// The program registers this part; the library only joins what is registered.
const KV::userAgentPart programPart("tamberlyne/2.25.10", 0);

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string readBody(KV::httpRequest& request) {
    return KV::readAllText(request, 1 << 24, false);
}

const char* const okReply =
    "{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok', 'close': False}";

TEST(KvHttpRequest, EveryRequestNamesTheProgramAndAcceptsAnything) {
    kvtest::tempFolder folder;
    kvtest::httpStub stub(folder.path(), std::string("{'*': [") + okReply + "]}");
    KV::httpRequest request;
    request.run(stub.url("/one"));
    EXPECT_EQ(readBody(request), "ok");
    request.keepAlive = true;
    request.run(stub.url("/two"));
    EXPECT_EQ(readBody(request), "ok");
    request.run(stub.url("/three"));
    EXPECT_EQ(readBody(request), "ok");

    const auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& r : seen) {
        EXPECT_EQ(r.header("User-Agent"), "tamberlyne/2.25.10");
        EXPECT_EQ(r.header("Accept"), "*/*");
        EXPECT_EQ(r.header("Host"), "127.0.0.1:" + std::to_string(stub.port()));
    }
    EXPECT_EQ(seen[0].requestLine(), "GET /one HTTP/1.1");
    EXPECT_EQ(seen[0].header("Connection"), "close");
    EXPECT_FALSE(seen[1].hasHeader("Connection"));
    // Keep-alive: the third request went over the second one's connection.
    EXPECT_EQ(seen[2].connection, seen[1].connection);
    EXPECT_NE(seen[1].connection, seen[0].connection);
}

TEST(KvHttpRequest, CallerHeadersReplaceTheDefaultsAndConnectionLinesGo) {
    kvtest::tempFolder folder;
    kvtest::httpStub stub(folder.path(), std::string("{'*': [") + okReply + "]}");
    KV::httpRequest request;
    request.addHeader("User-Agent: other");
    request.addHeader("accept: text/plain");
    request.addHeader("Connection: keep-alive");
    request.run(stub.url("/x"), "GET", 1234);
    const auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("User-Agent"), "other");
    EXPECT_EQ(seen[0].header("Accept"), "text/plain");
    EXPECT_EQ(seen[0].header("Connection"), "close");
    EXPECT_EQ(seen[0].header("Range"), "bytes=1234-");
    EXPECT_EQ(request.extraHeaders, "User-Agent: other\r\naccept: text/plain\r\n");

    request.addHeader("Range: bytes=0-");
    EXPECT_THROW(request.run(stub.url("/x")), KV::invalid_input);
}

TEST(KvHttpRequest, AHeaderWithALineBreakIsRefusedAndNothingChanges) {
    KV::httpRequest request;
    request.addHeader("X-A: 1");
    for (const char* bad : {"X-B: 1\nX-C: 2", "X-B: 1\r", "\r\nX-C: 2"}) {
        try {
            request.addHeader(bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "invalid HTTP header");
        }
        EXPECT_EQ(request.extraHeaders, "X-A: 1\r\n");
    }
}

TEST(KvHttpRequest, ALineBreakInTheUrlNeverEndsTheRequestLine) {
    kvtest::tempFolder folder;
    kvtest::httpStub stub(folder.path(), std::string("{'*': [") + okReply + "]}");
    KV::httpRequest request;
    request.run(stub.url("/a\r\nX-Injected: 1\r\n\r\nGET /b"));
    const auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].hasHeader("X-Injected"));
    EXPECT_EQ(lower(seen[0].requestLine()), "get /a%0d%0ax-injected:%201%0d%0a%0d%0aget%20/b http/1.1");
}

TEST(KvHttpRequest, RedirectsCarryCredentialsOnlyToTheSameServer) {
    kvtest::tempFolder folder;
    // 127.0.0.2 is another host on the loopback network.
    kvtest::httpStub other(folder.path(),
                           "{'*': [{'raw': b'HTTP/1.1 401 No\\r\\nWWW-Authenticate: Basic realm=\"r\"\\r\\n"
                           "Content-Length: 0\\r\\n\\r\\n'}]}",
                           "127.0.0.2");
    const std::string otherUrl = other.url("/b");
    kvtest::httpStub stub(
        folder.path(), "{'/other': [{'raw': b'HTTP/1.1 302 Found\\r\\nLocation: " + otherUrl +
                           "\\r\\n\\r\\n'}],"
                           " '/same': [{'raw': b'HTTP/1.1 301 Moved\\r\\nLocation: /c\\r\\n\\r\\n'}],"
                           " '/c': [{'raw': b'HTTP/1.1 401 No\\r\\nWWW-Authenticate: Basic realm=\"r\"\\r\\n"
                           "Content-Length: 0\\r\\n\\r\\n'}, {'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: "
                           "4\\r\\n\\r\\nsame'}]}");
    const std::string withUser = "http://user:pw@127.0.0.1:" + std::to_string(stub.port());

    KV::httpRequest request;
    EXPECT_THROW(request.run(withUser + "/other"), KV::httpRequest::auth_error);
    auto seen = other.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].requestLine(), "GET /b HTTP/1.1");
    EXPECT_FALSE(seen[0].hasHeader("Authorization"));

    request.run(withUser + "/same");
    EXPECT_EQ(readBody(request), "same");
    seen = stub.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3].requestLine(), "GET /c HTTP/1.1");
    EXPECT_EQ(seen[3].header("Authorization"), "Basic dXNlcjpwdw==");
}

TEST(KvHttpRequest, TheEleventhRedirectOfARunFails) {
    kvtest::tempFolder folder;
    kvtest::httpStub stub(folder.path(),
                          "{'*': [{'raw': b'HTTP/1.1 302 Found\\r\\nLocation: /again\\r\\n\\r\\n'}]}");
    KV::httpRequest request;
    EXPECT_THROW(request.run(stub.url("/start")), KV::httpRequest::invalid_reply);
    EXPECT_EQ(stub.requests().size(), 11u);
    // A redirect answering a POST is refused.
    EXPECT_THROW(request.run(stub.url("/start"), "POST"), KV::httpRequest::invalid_reply);
}

TEST(KvHttpRequest, FormsUpTo16383BytesAreUrlEncodedLargerOnesMultipart) {
    kvtest::tempFolder folder;
    kvtest::httpStub stub(folder.path(), std::string("{'*': [") + okReply + "]}");
    for (std::size_t size : {std::size_t(16383), std::size_t(16384)}) {
        KV::httpRequest request;
        std::string data(size, 'a');
        data[0] = ' ';
        data[1] = '&';
        request.addFormField("field", data.data(), data.size());
        request.run(stub.url("/form"), "POST");
        EXPECT_EQ(readBody(request), "ok");
    }
    const auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[0].body, "field=+%26" + std::string(16381, 'a'));
    EXPECT_EQ(seen[0].header("Content-Length"), std::to_string(seen[0].body.size()));

    const std::string type = seen[1].header("Content-Type");
    ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
    const std::string boundary = type.substr(type.find('=') + 1);
    std::string data(16384, 'a');
    data[0] = ' ';
    data[1] = '&';
    EXPECT_EQ(seen[1].body,
              "--" + boundary +
                  "\r\nContent-Disposition: form-data; name=\"field\"\r\nContent-Length: 16384\r\n\r\n" +
                  data + "\r\n--" + boundary + "--\r\n");
}

TEST(KvHttpRequest, StatusCodesThrowUnlessAnyStatusIsAccepted) {
    kvtest::tempFolder folder;
    kvtest::httpStub stub(
        folder.path(),
        "{'/404': [{'raw': b'HTTP/1.1 404 Not Found\\r\\nContent-Length: 7\\r\\n\\r\\nmissing'}],"
        " '/403': [{'raw': b'HTTP/1.1 403 Forbidden\\r\\nContent-Type: text/html\\r\\nContent-Length: "
        "5\\r\\n\\r\\nnope!'}],"
        " '/400': [{'raw': b'HTTP/1.1 400 Bad Request\\r\\nContent-Length: 0\\r\\n\\r\\n'}],"
        " '/405': [{'raw': b'HTTP/1.1 405 Method Not Allowed\\r\\nContent-Length: 0\\r\\n\\r\\n'}],"
        " '/416': [{'raw': b'HTTP/1.1 416 Range Not Satisfiable\\r\\nContent-Length: 0\\r\\n\\r\\n'}]}");
    struct statusCase {
        const char* path;
        std::function<void(KV::httpRequest&, const std::string&)> expectThrow;
        const char* text;
    };
    const statusCase cases[] = {
        {"/404", [](KV::httpRequest& r, const std::string& u) { EXPECT_THROW(r.run(u), KV::file_not_found); },
         "file not found"},
        {"/403", [](KV::httpRequest& r, const std::string& u) { EXPECT_THROW(r.run(u), KV::denied); },
         "Forbidden (403)"},
        {"/400",
         [](KV::httpRequest& r, const std::string& u) {
             EXPECT_THROW(r.run(u), KV::httpRequest::bad_request);
         },
         "Bad Request (400)"},
        {"/405",
         [](KV::httpRequest& r, const std::string& u) {
             EXPECT_THROW(r.run(u), KV::httpRequest::method_not_allowed);
         },
         "Method Not Allowed (405)"},
        {"/416",
         [](KV::httpRequest& r, const std::string& u) { EXPECT_THROW(r.run(u), KV::httpRequest::error); },
         "Range Not Satisfiable (416)"},
    };
    for (const auto& c : cases) {
        KV::httpRequest request;
        c.expectThrow(request, stub.url(c.path));
        try {
            request.run(stub.url(c.path));
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.text) << c.path;
        }
    }
    KV::httpRequest request;
    request.acceptAnyStatus = true;
    request.run(stub.url("/404"));
    EXPECT_EQ(request.statusCode, 404);
    EXPECT_EQ(readBody(request), "missing");
}

TEST(KvHttpRequest, ReplyLinesLongerThan4096BytesAreRefused) {
    kvtest::tempFolder folder;
    kvtest::httpStub stub(folder.path(),
                          "{'/long': [{'raw': b'HTTP/1.1 200 OK\\r\\nX-Long: ' + b'x' * 4100 + "
                          "b'\\r\\n\\r\\n'}],"
                          " '/fits': [{'raw': b'HTTP/1.1 200 OK\\r\\nX-Long: ' + b'x' * 4088 + "
                          "b'\\r\\nContent-Length: 0\\r\\n\\r\\n'}]}");
    KV::httpRequest request;
    EXPECT_THROW(request.run(stub.url("/long")), KV::invalid_input);
    EXPECT_FALSE(request.connection.isOpen());
    request.run(stub.url("/fits"));
    EXPECT_EQ(request.headerText("x-long").size(), 4088u);
}

TEST(KvHttpRequest, CookiesSetByTheServerComeBack) {
    kvtest::tempFolder folder;
    kvtest::httpStub stub(folder.path(),
                          "{'/set': [{'raw': b'HTTP/1.1 200 OK\\r\\nSet-Cookie: sid=42\\r\\n"
                          "Set-Cookie: other=1; Domain=elsewhere.org\\r\\nContent-Length: 0\\r\\n\\r\\n'}],"
                          " '*': [" +
                              std::string(okReply) + "]}");
    KV::httpRequest request;
    request.run(stub.url("/set"));
    request.run(stub.url("/set/next"));
    const auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].hasHeader("Cookie"));
    EXPECT_EQ(seen[1].header("Cookie"), "sid=42");
}

// Each bad reply fails, and the connection it came on is not used again.
TEST(KvHttpRequest, BadRepliesFailAndTheirConnectionIsNotReused) {
    kvtest::tempFolder folder;
    kvtest::httpStub stub(
        folder.path(),
        "{'/notHttp': [{'raw': b'SPDY/3 200 OK\\r\\nContent-Length: 0\\r\\n\\r\\n', 'close': False}],"
        " '/notHex': [{'raw': b'HTTP/1.1 200 OK\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\nzz\\r\\n', "
        "'close': False}],"
        " '/huge': [{'raw': b'HTTP/1.1 200 OK\\r\\nTransfer-Encoding: "
        "chunked\\r\\n\\r\\n10000000000000000\\r\\n', "
        "'close': False}],"
        " '/extension': [{'raw': b'HTTP/1.1 200 OK\\r\\nTransfer-Encoding: "
        "chunked\\r\\n\\r\\n5;x=y\\r\\nhello\\r\\n"
        "0\\r\\n\\r\\n', 'close': False}],"
        " '/location': [{'raw': b'HTTP/1.1 302 Found\\r\\nLocation: http:///x\\r\\nContent-Length: "
        "0\\r\\n\\r\\n', "
        "'close': False}],"
        " '/cut': [{'raw': b'HTTP/1.1 200 OK\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\n10\\r\\nhello'}],"
        " '*': [" +
            std::string(okReply) + "]}");
    for (const char* path : {"/notHttp", "/notHex", "/huge", "/extension", "/location", "/cut"}) {
        KV::httpRequest request;
        request.keepAlive = true;
        EXPECT_THROW(
            {
                request.run(stub.url(path));
                readBody(request);
            },
            KV::httpRequest::invalid_reply)
            << path;
        EXPECT_FALSE(request.connection.isOpen()) << path;
        request.run(stub.url("/after"));
        EXPECT_EQ(readBody(request), "ok") << path;
        const auto seen = stub.requests();
        ASSERT_GE(seen.size(), 2u);
        EXPECT_NE(seen[seen.size() - 1].connection, seen[seen.size() - 2].connection) << path;
    }
}

TEST(KvHttpRequest, AKeptConnectionTheServerClosedIsReplacedOnce) {
    kvtest::tempFolder folder;
    // '/kept': answered and kept, then closed without a reply, then answered
    // on the next connection. '/silent': every connection closed unanswered.
    kvtest::httpStub stub(folder.path(), "{'/kept': [" + std::string(okReply) + ", {'raw': b''}, " + okReply +
                                             "], '/silent': [{'raw': b''}]}");
    KV::httpRequest request;
    request.keepAlive = true;
    request.run(stub.url("/kept"));
    EXPECT_EQ(readBody(request), "ok");
    request.run(stub.url("/kept"));
    EXPECT_EQ(readBody(request), "ok");
    auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].connection, seen[0].connection);
    EXPECT_NE(seen[2].connection, seen[1].connection);

    // A new connection that gets no reply is not tried again.
    KV::httpRequest fresh;
    EXPECT_THROW(fresh.run(stub.url("/silent")), KV::network_error);
    seen = stub.requests();
    EXPECT_EQ(seen.size(), 4u);
}

TEST(KvHttpRequest, BodiesEndAtTheirLengthOrLastChunk) {
    kvtest::tempFolder folder;
    kvtest::httpStub stub(
        folder.path(),
        "{'/ten': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 10\\r\\n\\r\\n0123456789', 'close': "
        "False}],"
        " '/chunked': [{'raw': b'HTTP/1.1 200 OK\\r\\nTransfer-Encoding: "
        "chunked\\r\\n\\r\\n5\\r\\nhello\\r\\n"
        "0\\r\\n\\r\\n', 'close': False}],"
        " '/twoChunks': [{'raw': b'HTTP/1.1 200 OK\\r\\nTransfer-Encoding: "
        "Chunked\\r\\n\\r\\n3\\r\\nabc\\r\\n"
        "A\\r\\n0123456789\\r\\n0\\r\\n\\r\\n', 'close': False}],"
        " '/badLength': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 12a\\r\\n\\r\\nto the end'}],"
        " '/head': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 99\\r\\n\\r\\n', 'close': False}]}");
    KV::httpRequest request;
    request.keepAlive = true;
    char buffer[100];
    request.run(stub.url("/ten"));
    EXPECT_EQ(request.readSome(buffer, 100), 10u);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(request.readSome(buffer, 100), 0u);

    request.run(stub.url("/chunked"));
    EXPECT_EQ(request.readSome(buffer, 100), 5u);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(request.readSome(buffer, 100), 0u);

    request.run(stub.url("/twoChunks"));
    EXPECT_EQ(readBody(request), "abc0123456789");

    request.run(stub.url("/head"), "HEAD");
    EXPECT_EQ(request.readSome(buffer, 100), 0u);
    EXPECT_EQ(request.content_length(), 99);

    request.run(stub.url("/badLength"));
    EXPECT_EQ(request.contentLeft(), -1);
    EXPECT_THROW(request.content_length(), KV::httpRequest::invalid_reply);
    EXPECT_EQ(readBody(request), "to the end");

    // Every reply with a body read to its end left the connection for the next.
    const auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 5u);
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].connection, seen[0].connection);
}

TEST(KvHttpRequest, AReplyToHeadHasNoBodyWhateverItsHeadersSay) {
    kvtest::tempFolder folder;
    // The server ends the connection after the headers: a chunk size read
    // there would be a broken reply.
    kvtest::httpStub stub(folder.path(), "{'*': [{'raw': b'HTTP/1.1 200 OK\\r\\nTransfer-Encoding: "
                                         "chunked\\r\\nContent-Length: 7\\r\\n\\r\\n'}]}");
    KV::httpRequest request;
    request.run(stub.url("/a"), "HEAD");
    char buffer[16];
    EXPECT_EQ(request.readSome(buffer, sizeof buffer), 0u);
    EXPECT_EQ(request.contentLeft(), 0);
    EXPECT_EQ(request.content_length(), 7);
}

TEST(KvHttpRequest, TheLastRequestsUrlIsKeptAfterRedirects) {
    kvtest::tempFolder folder;
    kvtest::httpStub target(folder.path(), std::string("{'*': [") + okReply + "]}");
    kvtest::httpStub stub(folder.path(), "{'*': [{'raw': b'HTTP/1.1 302 Found\\r\\nLocation: " +
                                             target.url("/b.mp3?x=1") + "\\r\\n\\r\\n'}]}");
    KV::httpRequest request;
    request.run(stub.url("/a"));
    EXPECT_EQ(request.requestUrl, target.url("/b.mp3?x=1"));
    EXPECT_EQ(request.requestPath, "/b.mp3?x=1");
}

TEST(KvHttpRequest, DigestAgainstLighttpdIsAcceptedAndThenSentAtOnce) {
    kvtest::tempFolder folder;
    ::chmod(folder.path().c_str(), 0755);
    const std::string root = folder / "root";
    ::mkdir(root.c_str(), 0755);
    ::mkdir((root + "/private").c_str(), 0755);
    kvtest::writeFile(root + "/private/song.txt", "secret song");
    kvtest::lighttpdServer server(folder.path(), root);
    const std::string url =
        "http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/private/song.txt";
    {
        KV::httpRequest request;
        request.run(url);
        EXPECT_EQ(readBody(request), "secret song");
    }
    {
        KV::httpRequest request;
        request.run(url);
        EXPECT_EQ(readBody(request), "secret song");
    }
    {
        KV::httpRequest request;
        EXPECT_THROW(
            request.run("http://user:wrong@127.0.0.1:" + std::to_string(server.port()) + "/private/song.txt"),
            KV::httpRequest::auth_error);
    }
    // lighttpd writes its log as requests end; the two good runs gave one 401
    // (the first attempt) and two 200s.
    std::vector<std::string> log;
    for (int i = 0; i < 300; ++i) {
        log = server.accessLog();
        if (log.size() >= 5) break;
        ::usleep(50000);
    }
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0].substr(0, 4), "401 ");
    EXPECT_EQ(log[1].substr(0, 4), "200 ");
    EXPECT_EQ(log[2].substr(0, 4), "200 ");
}

TEST(KvHttpRequest, DigestOverPlainHttpAnswersOnlyQopAuth) {
    kvtest::tempFolder folder;
    kvtest::httpStub onlyInt(folder.path(),
                             "{'*': [{'raw': b'HTTP/1.1 401 No\\r\\nWWW-Authenticate: Digest realm=\"r\", "
                             "nonce=\"n1\", qop=\"auth-int\"\\r\\nContent-Length: 0\\r\\n\\r\\n'}]}");
    kvtest::httpStub both(folder.path(),
                          "{'*': [{'raw': b'HTTP/1.1 401 No\\r\\nWWW-Authenticate: Digest realm=\"r\", "
                          "nonce=\"n2\", qop=\"auth,auth-int\"\\r\\nContent-Length: 0\\r\\n\\r\\n'}, " +
                              std::string(okReply) + "]}");
    KV::httpRequest request;
    EXPECT_THROW(request.run("http://user:pw@127.0.0.1:" + std::to_string(onlyInt.port()) + "/x"),
                 KV::httpRequest::auth_error);
    for (const auto& r : onlyInt.requests())
        EXPECT_FALSE(r.hasHeader("Authorization"));

    request.run("http://user:pw@127.0.0.1:" + std::to_string(both.port()) + "/x");
    EXPECT_EQ(readBody(request), "ok");
    const auto seen = both.requests();
    ASSERT_EQ(seen.size(), 2u);
    const std::string value = seen[1].header("Authorization");
    EXPECT_EQ(value.rfind("Digest ", 0), 0u) << value;
    EXPECT_NE(value.find("qop=auth,"), std::string::npos) << value;
    EXPECT_EQ(value.find("auth-int"), std::string::npos) << value;
}

TEST(KvHttpRequest, RedirectFixUpEncodesPlainPaths) {
    struct fixCase {
        const char* previous;
        const char* target;
        const char* expected;
    };
    const fixCase cases[] = {
        {"http://u:p@a.org/x", "http://a.org/y", "http://u:p@a.org/y"},
        {"http://u:p@a.org/x", "https://a.org/y", "https://a.org/y"},
        {"http://u:p@a.org/x", "http://a.org:81/y", "http://a.org:81/y"},
        {"http://a.org/x", "http://a.org/a b?q=1 2", "http://a.org/a%20b?q=1 2"},
        {"http://a.org/x", "http://a.org/a%20b", "http://a.org/a%20b"},
        {"http://a.org/x", "http://a.org/plain", "http://a.org/plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KV::fixRedirectUrl(c.previous, c.target), c.expected) << c.target;
}

TEST(KvHttpDate, OnlyTheFixedFormIsRead) {
    // 1994-11-06 08:49:37 UTC is 784111777 seconds after 1970.
    EXPECT_EQ(KV::parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"),
              (784111777ULL + 11644473600ULL) * 10000000ULL);
    EXPECT_EQ(KV::parseHttpDate("Thu, 01 Jan 1970 00:00:00 GMT"), 11644473600ULL * 10000000ULL);
    EXPECT_EQ(KV::parseHttpDate("Tue, 29 feb 2000 23:59:59 GMT"),
              (951868799ULL + 11644473600ULL) * 10000000ULL);
    for (const char* zero : {"Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", "",
                             "Sun, 06 Foo 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49 GMT", "Sun, 06 Nov"})
        EXPECT_EQ(KV::parseHttpDate(zero), 0u) << zero;
    for (const char* bad :
         {"Sun, 31 Apr 1994 08:49:37 GMT", "Sun, 29 Feb 1900 08:49:37 GMT", "Sun, 06 Nov 1994 24:00:00 GMT"})
        EXPECT_THROW(KV::parseHttpDate(bad), KV::invalid_input) << bad;
}

} // namespace
