/*
 * Tests an HTTP/1.x message layer: reading request and response heads, reading bodies by length or
 * by chunks, writing chunked data, and deciding whether a connection stays open. Most tests wrap
 * literal bytes in an in-memory stream, parse a head from it and check the fields or the exception
 * type. Body tests go through one helper that reads the head first and then the body from the same
 * stream, because the head decides how the body is framed. The last test repeats that path over a
 * real loopback socket, with the bytes split at awkward places.
 */
#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/net_socket.h"
#include "foundation/kv/stream.h"
#include "plugins/upnp/upnplib/http_message.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Reads a message held in a string.
struct textStream {
    // Members are initialised in declaration order, and stream is given a pointer into text, so
    // text must stay declared above it.
    explicit textStream(std::string t) : text(std::move(t)), stream(text.data(), text.size()) {}
    std::string text;
    KV::streamInMemory stream;
};

class stringSink : public KV::streamOut {
public:
    void write(const void* buffer, std::size_t n) override {
        data.append(static_cast<const char*>(buffer), n);
    }
    std::string data;
};

// Each line gets its own name (X-H0, X-H1 and so on), so the header map ends up with as many
// entries as there were lines and repeated names cannot hide a miscount.
std::string headerLines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += "X-H" + std::to_string(i) + ": v\r\n";
    return lines;
}

TEST(UpnpHttpHead, ReadsARequestHead) {
    textStream in("NOTIFY /event/1 HTTP/1.1\r\nHOST: 127.0.0.1:80\r\nnt:   upnp:event\r\n"
                  "Content-Length: 12\r\nnt: again\r\n\r\nrest");
    KV::httpRequestHead head;
    ASSERT_TRUE(KV::readRequestHead(in.stream, head));
    EXPECT_EQ(head.method, "NOTIFY");
    EXPECT_EQ(head.uri, "/event/1");
    EXPECT_EQ(head.version, "HTTP/1.1");
    EXPECT_EQ(head.contentLength, 12);
    // The length moves into contentLength as a number and is not kept among the headers.
    EXPECT_EQ(head.headers.count("Content-Length"), 0u);
    // Sent as HOST and looked up as Host: header names match whatever their case.
    EXPECT_EQ(head.headers.at("Host"), "127.0.0.1:80");
    EXPECT_EQ(head.headers.at("NT"), "again"); // a repeated name keeps the last value
    char rest[4];
    // The head reader must stop right after the blank line. Bytes taken beyond it would be lost to
    // whoever reads the body next from this stream.
    EXPECT_EQ(in.stream.read(rest, 4), 4u);
    EXPECT_EQ(std::string(rest, 4), "rest");
}

// The limits are tested on both sides or just past the edge: 65 header lines fail and 64 pass, and
// "X: " plus 4094 letters makes a line of 4097 bytes. Two Content-Length lines are refused even
// when their values agree. 9223372036854775808 is 2^63, one more than a signed 64-bit integer
// holds.
TEST(UpnpHttpHead, FormatErrorsAndLimits) {
    struct {
        const char* what;
        std::string message;
    } bad[] = {
        {"65 header lines", "GET / HTTP/1.1\r\n" + headerLines(65) + "\r\n"},
        {"two Content-Length", "GET / HTTP/1.1\r\nContent-Length: 1\r\ncontent-LENGTH: 1\r\n\r\n"},
        {"a line without a colon", "GET / HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n"},
        {"four pieces", "GET /a b HTTP/1.1\r\n\r\n"},
        {"two pieces", "GET /\r\n\r\n"},
        {"a double space", "GET  / HTTP/1.1\r\n\r\n"},
        {"a negative length", "GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n"},
        {"a length of 2^64", "GET / HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n"},
        {"a length beyond 63 bits", "GET / HTTP/1.1\r\nContent-Length: 9223372036854775808\r\n\r\n"},
        {"a length that is no number", "GET / HTTP/1.1\r\nContent-Length: 12a\r\n\r\n"},
        {"an empty length", "GET / HTTP/1.1\r\nContent-Length:\r\n\r\n"},
        {"a line over 4096 bytes", "GET / HTTP/1.1\r\nX: " + std::string(4094, 'a') + "\r\n\r\n"},
    };
    for (const auto& c : bad) {
        textStream in(c.message);
        KV::httpRequestHead head;
        EXPECT_THROW(KV::readRequestHead(in.stream, head), KV::invalid_input) << c.what;
    }
    textStream sixtyFour("GET / HTTP/1.1\r\n" + headerLines(64) + "\r\n");
    KV::httpRequestHead head;
    EXPECT_TRUE(KV::readRequestHead(sixtyFour.stream, head));
    EXPECT_EQ(head.headers.size(), 64u);
}

TEST(UpnpHttpHead, EndOfStreamBeforeAndInsideAHead) {
    textStream empty("");
    KV::httpRequestHead head;
    // A stream that ends before the first byte is reported by returning false, not by throwing.
    EXPECT_FALSE(KV::readRequestHead(empty.stream, head));
    // The stream ends inside a header line, without CR LF or a blank line. What arrived of that
    // line still counts as a header, and no exception is thrown.
    textStream cut("HTTP/1.1 200 OK\r\nServer: x");
    KV::httpResponseHead response;
    KV::readResponseHead(cut.stream, response);
    EXPECT_EQ(response.headers.at("server"), "x");
    textStream cutHeaders("Host: a\r\nX: b");
    KV::httpHead plain;
    // False here means the blank line never came, yet both headers read so far are kept, the
    // unfinished one included.
    EXPECT_FALSE(KV::readHeaders(cutHeaders.stream, plain));
    EXPECT_EQ(plain.headers.size(), 2u);
}

// The reason phrase may be missing, which gives an empty string, and a run of spaces inside it
// comes out as one space. The status code must be plain digits, so a sign or a letter is refused.
TEST(UpnpHttpHead, ReadsAResponseHead) {
    struct {
        const char* line;
        int code;
        const char* reason;
    } cases[] = {
        {"HTTP/1.1 200 OK", 200, "OK"},
        {"HTTP/1.1 412 Precondition  Failed", 412, "Precondition Failed"},
        {"HTTP/1.0 500", 500, ""},
    };
    for (const auto& c : cases) {
        textStream in(std::string(c.line) + "\r\nSID: uuid:1\r\n\r\n");
        KV::httpResponseHead head;
        KV::readResponseHead(in.stream, head);
        EXPECT_EQ(head.statusCode, c.code) << c.line;
        EXPECT_EQ(head.reason, c.reason) << c.line;
        EXPECT_EQ(head.headers.at("sid"), "uuid:1");
    }
    for (const char* bad : {"HTTP/1.1\r\n\r\n", "HTTP/1.1 2x0 OK\r\n\r\n", "HTTP/1.1 -200 OK\r\n\r\n"}) {
        textStream in(bad);
        KV::httpResponseHead head;
        EXPECT_THROW(KV::readResponseHead(in.stream, head), KV::invalid_input) << bad;
    }
    // 4294967296 is 2^32. It is all digits, so it is well formed but too large, and it raises
    // overflow instead of invalid_input.
    textStream huge("HTTP/1.1 4294967296 OK\r\n\r\n");
    KV::httpResponseHead head;
    EXPECT_THROW(KV::readResponseHead(huge.stream, head), KV::overflow);
}

// Exceptions from either step reach the caller, so a case meant to fail in the body needs a head
// that parses.
std::vector<uint8_t> bodyOf(const std::string& message) {
    textStream in(message);
    KV::httpRequestHead head;
    KV::readRequestHead(in.stream, head);
    std::vector<uint8_t> body;
    KV::readRequestBody(in.stream, head, body);
    return body;
}

std::string asText(const std::vector<uint8_t>& body) {
    return std::string(body.begin(), body.end());
}

TEST(UpnpHttpBody, ContentLengthBodies) {
    EXPECT_EQ(asText(bodyOf("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello!")), "hello");
    // With Content-Length, a stream that ends early gives a short body and no error. A chunked
    // body cut short throws instead.
    EXPECT_EQ(asText(bodyOf("POST / HTTP/1.1\r\nContent-Length: 50\r\n\r\nshort")), "short");
    // With neither a length nor chunked encoding the body is empty, whatever bytes follow.
    EXPECT_EQ(asText(bodyOf("POST / HTTP/1.1\r\n\r\nignored")), "");
    EXPECT_EQ(asText(bodyOf("POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\nignored")), "");
    // Over the limit fails before anything is read or reserved.
    EXPECT_THROW(bodyOf("POST / HTTP/1.1\r\nContent-Length: 16777217\r\n\r\nx"), KV::invalid_input);
    // 2^63 - 1 still parses as a length, so this one passes the head and is refused by the body
    // limit.
    EXPECT_THROW(bodyOf("POST / HTTP/1.1\r\nContent-Length: 9223372036854775807\r\n\r\nx"),
                 KV::invalid_input);
}

TEST(UpnpHttpBody, ChunkedBodies) {
    const std::string head = "POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n";
    // Chunk sizes are hexadecimal: A announces the ten digits that follow.
    EXPECT_EQ(asText(bodyOf(head + "5\r\nhello\r\nA\r\n0123456789\r\n0\r\n\r\n")), "hello0123456789");
    EXPECT_EQ(asText(bodyOf(head + "0\r\n\r\n")), "");
    struct {
        const char* what;
        std::string chunks;
    } bad[] = {
        {"a chunk extension", "5;ext=1\r\nhello\r\n0\r\n\r\n"},   {"no size", "\r\nhello\r\n0\r\n\r\n"},
        {"data without CR LF after it", "5\r\nhelloXY0\r\n\r\n"}, {"a body that ends early", "5\r\nhel"},
        {"a trailer header", "0\r\nX-Trailer: 1\r\n\r\n"},
    };
    for (const auto& c : bad)
        EXPECT_THROW(bodyOf(head + c.chunks), KV::invalid_input) << c.what;
    // Leading zeros are not significant digits.
    EXPECT_EQ(asText(bodyOf(head + "00000000000000000001\r\nx\r\n0\r\n\r\n")), "x");
    // A one and sixteen zeros in hexadecimal is 2^64, one more than 64 bits hold, so reading the
    // size itself overflows.
    EXPECT_THROW(bodyOf(head + "10000000000000000\r\nx\r\n"), KV::overflow);
    EXPECT_THROW(bodyOf(head + "FFFFFFFFFFFFFFFF\r\nx\r\n"), KV::invalid_input); // would wrap the size
}

TEST(UpnpHttpBody, ChunkedBodyLimitIsSixteenMebibytes) {
    const std::string head = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    // FFFFFF is 16777215, one below the limit, and data must have exactly that length to match the
    // chunk size written in front of it.
    const std::string data(KV::httpBodyLimit - 1, 'd');
    const std::string exact = head + "FFFFFF\r\n" + data + "\r\n1\r\nz\r\n0\r\n\r\n";
    const auto body = bodyOf(exact);
    EXPECT_EQ(body.size(), KV::httpBodyLimit);
    EXPECT_EQ(body.back(), 'z');
    // Neither chunk is over the limit alone, but 16777215 + 2 is one byte too many: the limit
    // applies to the sum of the chunks.
    const std::string over = head + "FFFFFF\r\n" + data + "\r\n2\r\nzz\r\n0\r\n\r\n";
    EXPECT_THROW(bodyOf(over), KV::invalid_input);
}

// Hands out at most `piece` bytes per readSome, as a socket would.
class trickleStream : public KV::streamIn {
public:
    trickleStream(std::string data, std::size_t piece) : data_(std::move(data)), piece_(piece) {}
    std::size_t readSome(void* buffer, std::size_t n) override {
        // position_ never passes the end, because count is capped by what is left, so the
        // subtraction cannot wrap. Once everything is handed out count is 0, which marks the end
        // of the stream.
        const std::size_t count = std::min({n, piece_, data_.size() - position_});
        std::memcpy(buffer, data_.data() + position_, count);
        position_ += count;
        return count;
    }

private:
    std::string data_;
    std::size_t piece_;
    std::size_t position_ = 0;
};

TEST(UpnpHttpChunked, WritesChunksAsTheyComeAndTheFinalChunk) {
    textStream empty("");
    stringSink out;
    KV::writeChunked(empty.stream, out);
    EXPECT_EQ(out.data, "0\r\n\r\n");
    trickleStream pieces("abcdefghijklmnopqrstuvwxyz", 20);
    stringSink chunked;
    KV::writeChunked(pieces, chunked);
    // The 26 letters arrive as 20 and then 6 bytes, and each read becomes its own chunk (14 is 20
    // in hexadecimal). The writer does not wait to fill a larger chunk.
    EXPECT_EQ(chunked.data, "14\r\nabcdefghijklmnopqrst\r\n6\r\nuvwxyz\r\n0\r\n\r\n");
    // Whatever the chunking, the body reads back whole.
    const std::string big(40000, 'q');
    textStream source(big);
    stringSink written;
    KV::writeChunked(source.stream, written);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // 4000 is 16384 in hexadecimal, so 40000 bytes need at least three chunks.
    EXPECT_EQ(written.data.rfind("4000\r\n", 0), 0u); // 16384 bytes at most per chunk
    EXPECT_EQ(asText(bodyOf("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + written.data)), big);
}

// Without a deciding header, 1.1 and later stay open and earlier versions close. The header value
// is matched whatever its case, and one that is neither close nor keep-alive leaves the default in
// place.
TEST(UpnpHttpConnection, KeepAliveByVersionAndConnectionHeader) {
    struct {
        const char* version;
        const char* connection; // null: no header
        bool keep;
    } cases[] = {
        {"HTTP/1.0", nullptr, false},   {"HTTP/1.0", "Keep-Alive", true}, {"HTTP/1.0", "close", false},
        {"HTTP/1.1", nullptr, true},    {"HTTP/1.1", "CLOSE", false},     {"HTTP/1.1", "keep-alive", true},
        {"HTTP/1.10", "upgrade", true}, {"HTTP/0.9", nullptr, false},
    };
    for (const auto& c : cases) {
        KV::httpRequestHead head;
        head.version = c.version;
        if (c.connection) head.headers["connection"] = c.connection;
        EXPECT_EQ(KV::wantsKeepAlive(head), c.keep)
            << c.version << " " << (c.connection ? c.connection : "-");
    }
}

// As text, 1.10 would sort before 1.9; as numbers, 10 is greater than 9. A leading zero changes
// nothing, and a version without a minor number ranks below 1.1 when the major numbers are equal.
TEST(UpnpHttpConnection, VersionsCompareTheirNumbersAsNumbers) {
    struct {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"HTTP/1.1", "HTTP/1.1", 0},  {"HTTP/1.0", "HTTP/1.1", -1}, {"HTTP/1.10", "HTTP/1.9", 1},
        {"HTTP/01.1", "HTTP/1.1", 0}, {"HTTP/1", "HTTP/1.1", -1},   {"HTTP/2", "HTTP/1.1", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KV::compareVersion(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

TEST(UpnpHttpHead, ReadsARequestArrivingInPiecesOverLoopback) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the address leaves the port at 0, so the system picks a free one. getsockname then
    // writes the chosen port back into the same structure for the client to use.
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof in;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&in), &length);
    KV::netSocket client;
    client.setTimeout(10);
    // The listening socket's queue completes the connection, so connect can return before accept
    // is called and one thread can do both.
    client.connect("127.0.0.1", std::to_string(ntohs(in.sin_port)), 0);
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    std::thread writer([peer] {
        // The cuts fall inside the version, between the CR and LF of a header line, and between a
        // chunk's size line and its data. The reader has to carry on across each of them.
        const char* pieces[] = {"POST /ctl HT", "TP/1.1\r\nSOAPACTION: \"x\"\r",
                                "\nTransfer-Encoding: chunked\r\n\r\n4\r\n", "<s/>\r\n0\r\n\r\n"};
        // MSG_NOSIGNAL makes a send to a closed connection fail with an error instead of raising
        // SIGPIPE, which would end the test process.
        for (const char* p : pieces) {
            ::send(peer, p, std::strlen(p), MSG_NOSIGNAL);
            // The pause makes it likely that the pieces arrive in separate reads; sent back to
            // back, TCP may merge them.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    KV::httpRequestHead head;
    ASSERT_TRUE(KV::readRequestHead(client, head));
    std::vector<uint8_t> body;
    KV::readRequestBody(client, head, body);
    // The writer must be finished before peer is closed below, and a thread object destroyed while
    // still joinable terminates the program.
    writer.join();
    EXPECT_EQ(head.uri, "/ctl");
    // The quotes are part of the header value and are kept.
    EXPECT_EQ(head.headers.at("SoapAction"), "\"x\"");
    EXPECT_EQ(asText(body), "<s/>");
    ::close(peer);
    ::close(listener);
}

} // namespace
