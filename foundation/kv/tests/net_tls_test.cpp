/*
 * Drives TLS client streams against local server processes and checks certificate verdicts,
 * end-of-stream behaviour, record sizes and session reuse. The suite set-up makes one folder, one
 * authority and a set of named certificates, which the tests then share. A test picks a
 * certificate by name or a script mode, starts its own server, and connects to the port that
 * server reports. Where the bytes on the wire matter, a recording transport is placed under the
 * TLS layer.
 */
#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/net_socket.h"
#include "foundation/kv/net/net_stream_tls.h"
#include "support/net_peers.h"
#include "support/temp_folder.h"
#include "support/tls_checks.h"
#include "support/tls_script.h"

#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

using kvtest::readText;

// Certificates for the whole program: an authority trusted through
// SSL_CERT_FILE, and server certificates made from it.
class KvTls : public ::testing::Test {
protected:
    // The order counts: the authority works in the folder, and the "crl" certificate carries the
    // listener's port in its URL, so both must exist first. The number pairs place the validity
    // period around the present: -20 to -10 is wholly past, while -1 to 2 includes now.
    static void SetUpTestSuite() {
        folder = new kvtest::tempFolder;
        crlListener = new kvtest::loopbackListener;
        authority = new kvtest::testAuthority(folder->path());
        authority->issue("good", "localhost");
        authority->issue("expired", "localhost", -20, -10);
        authority->issue("other", "other.invalid");
        authority->issue("crl", "localhost", -1, 2,
                         "http://127.0.0.1:" + std::to_string(crlListener->port()) + "/root.crl");
        // Signed by itself and not by the authority, so trusting the authority does not vouch for
        // it.
        authority->selfSigned("self", "localhost");
        authority->trust();
    }
    // Deletes in reverse order of creation, so the folder outlasts the authority that was given
    // its path.
    static void TearDownTestSuite() {
        delete authority;
        delete crlListener;
        delete folder;
    }

    // The name must be one issued in the suite set-up. The caller owns the server and keeps it in
    // a local for as long as the test talks to it.
    static std::unique_ptr<kvtest::tlsServer> serve(const std::string& name) {
        return std::make_unique<kvtest::tlsServer>(folder->path(), authority->pem(name),
                                                   authority->key(name));
    }

    // Scripted servers present the "good" certificate in each mode, so the certificate checks pass
    // and only the mode decides how the session goes on.
    static std::unique_ptr<kvtest::scriptedServer> script(const std::string& mode) {
        return std::make_unique<kvtest::scriptedServer>(
            folder->path(), kvtest::tlsScript,
            std::vector<std::string>{authority->pem("good"), authority->key("good"), mode});
    }

    // Connects by the name "localhost", which the certificate must match. The timeout is set
    // before connecting, so that a server that stalls during the handshake cannot hang the test.
    static std::shared_ptr<KV::netStreamBase> connectTo(unsigned port, unsigned flags) {
        auto stream = KV::streamFactory().createTLS(flags);
        stream->setTimeout(20);
        stream->connect("localhost", std::to_string(port), KV::connectSecure);
        return stream;
    }

    // Drops the stream that connectTo returns, since only the text of the failure is of interest.
    static std::string failureOf(unsigned port, unsigned flags) {
        return kvtest::authenticationFailureOf([&] { connectTo(port, flags); });
    }

    // Static because the suite-level set-up runs without a fixture object, while each test gets a
    // new one.
    static kvtest::tempFolder* folder;
    static kvtest::loopbackListener* crlListener;
    static kvtest::testAuthority* authority;
};

// These start as null and can be used only once SetUpTestSuite has run.
kvtest::tempFolder* KvTls::folder;
kvtest::loopbackListener* KvTls::crlListener;
kvtest::testAuthority* KvTls::authority;

TEST_F(KvTls, TrustedCertificateCarriesDataBothWays) {
    auto server = serve("good");
    auto stream = connectTo(server->port(), 0);
    EXPECT_TRUE(stream->isInterface(KV::netStreamTLSInterface));
    const std::string ping = "ping from the client\n";
    stream->write(ping.data(), ping.size());
    // The server process prints what it receives and sends what it gets on its input, so both
    // directions are checked at the far end and not just by calls that return.
    EXPECT_TRUE(server->process().waitForOutput(ping));
    server->process().writeInput("pong\n");
    EXPECT_EQ(readText(*stream, 5), "pong\n");
}

// Each certificate breaks one check: "expired" has the right name and issuer but past dates,
// "other" has a foreign host name, "self" has no trusted issuer. The code in the message therefore
// tells which check refused it.
TEST_F(KvTls, CertificateChecksFailWithTheirCodes) {
    struct {
        const char* certificate;
        const char* code;
    } cases[] = {
        {"expired", "(80090328)"},
        {"other", "(800b010f)"},
        {"self", "(800b0109)"},
    };
    for (const auto& c : cases) {
        auto server = serve(c.certificate);
        const std::string failure = failureOf(server->port(), 0);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(failure.rfind("Network authentication error", 0), 0u) << c.certificate << ": " << failure;
        EXPECT_NE(failure.find(c.code), std::string::npos) << c.certificate << ": " << failure;
    }
}

// Uses the same three certificates that are refused with flags of 0. Reading data shows that the
// session really works after the skipped check.
TEST_F(KvTls, SkippingTheCheckAcceptsAnyCertificate) {
    for (const char* certificate : {"expired", "other", "self"}) {
        auto server = serve(certificate);
        auto stream = connectTo(server->port(), KV::tlsSkipCertificateCheck);
        server->process().writeInput("hi\n");
        EXPECT_EQ(readText(*stream, 3), "hi\n") << certificate;
    }
}

TEST_F(KvTls, RevocationIsNeverLookedUp) {
    auto server = serve("crl");
    auto stream = connectTo(server->port(), 0);
    server->process().writeInput("ok\n");
    EXPECT_EQ(readText(*stream, 3), "ok\n");
    // The certificate's revocation URL points at this listener, so a lookup would leave a
    // connection waiting here. It is checked after data has arrived, when the handshake is
    // certainly over.
    EXPECT_EQ(crlListener->acceptPending(), -1);
}

TEST_F(KvTls, DataThatCameWithTheLastHandshakeMessageIsReadFirst) {
    auto server = script("same-segment");
    auto stream = connectTo(server->port(), 0);
    char buffer[64];
    // The bytes may already have been taken off the socket during the handshake, so a read that
    // first waited for the socket could stall until the timeout. One call must give all 11
    // characters.
    const std::size_t got = stream->readSome(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, got), "early words");
}

TEST_F(KvTls, CloseNotifyEndsTheStreamForGood) {
    auto server = script("close-notify");
    auto stream = connectTo(server->port(), 0);
    EXPECT_EQ(readText(*stream, 3), "bye");
    char buffer[8];
    EXPECT_EQ(stream->readSome(buffer, sizeof buffer), 0u);
    // Asks again to show that the end is remembered: later reads give zero bytes and neither block
    // nor throw.
    EXPECT_EQ(stream->readSome(buffer, sizeof buffer), 0u);
    EXPECT_EQ(stream->read(buffer, sizeof buffer), 0u);
}

TEST_F(KvTls, ClosingEndsTheSessionWithCloseNotify) {
    auto server = script("await-close");
    auto stream = connectTo(server->port(), 0);
    stream->close();
    // The stream would count as closed after a bare TCP close too, so the alert has to be
    // confirmed by what the server reports.
    EXPECT_TRUE(server->process().waitForOutput("close_notify")) << server->process().output();
    EXPECT_FALSE(stream->isOpen());
}

// Unlike an end announced with close_notify, which reads as zero bytes, a cut connection must
// throw, or a caller could take truncated data for the whole.
TEST_F(KvTls, ConnectionCutInsideARecordIsANetworkError) {
    auto server = script("cut");
    auto stream = connectTo(server->port(), 0);
    char buffer[256];
    EXPECT_THROW(stream->read(buffer, sizeof buffer), KV::network_error);
}

// The stream is never connected, so it has no session to read or write with. Reads and writes are
// expected to report this with different exception types.
TEST_F(KvTls, StreamWithoutHandshakeRefusesReadsAndWrites) {
    auto stream = KV::streamFactory().createTLS(0);
    char buffer[4];
    EXPECT_THROW(stream->readSome(buffer, sizeof buffer), KV::network_error);
    EXPECT_THROW(stream->read(buffer, sizeof buffer), KV::network_error);
    EXPECT_THROW(stream->write("abc", 3), KV::exception_network_authentication);
}

TEST_F(KvTls, OptionHooksReachTheSocketUnderneath) {
    auto server = serve("good");
    // The hook writes to this vector by reference. It is declared before the stream so that it is
    // destroyed after it.
    std::vector<int> phases;
    auto stream = KV::streamFactory().createTLS(KV::tlsSkipCertificateCheck);
    // Must be added before connecting, because both phases are reported by the time connect
    // returns.
    stream->addOptionHook([&](int socket, int phase) {
        EXPECT_GE(socket, 0);
        phases.push_back(phase);
    });
    stream->setTimeout(20);
    stream->connect("127.0.0.1", std::to_string(server->port()), KV::connectSecure);
    EXPECT_EQ(phases, (std::vector<int>{1, 2}));
    EXPECT_EQ(stream->native().timeout, 20.0);
}

// A transport that keeps a copy of everything written through it.
class recordingTransport : public KV::netStreamBase {
public:
    // Does the real work; the overrides below forward to it.
    KV::netSocket socket;
    std::string written;

    std::size_t read(void* b, std::size_t n) override { return socket.read(b, n); }
    std::size_t readSome(void* b, std::size_t n) override { return socket.readSome(b, n); }
    std::size_t readAvailable(void* b, std::size_t n) override { return socket.readAvailable(b, n); }
    void waitForData() override { socket.waitForData(); }
    bool isDataReady() override { return socket.isDataReady(); }
    void connect(const std::string& h, const std::string& s, unsigned f) override { socket.connect(h, s, f); }
    KV::nativeSocketRecord& native() override { return socket.native(); }
    const KV::nativeSocketRecord& native() const override { return socket.native(); }
    // Bytes sent this way are not added to `written`; only write() records.
    std::size_t sendUntilAnswer(const void* b, std::size_t n) override {
        return socket.sendUntilAnswer(b, n);
    }
    void setTimeout(double s) override { socket.setTimeout(s); }
    bool isOpen() override { return socket.isOpen(); }
    void close() override { socket.close(); }
    void shutdown(int how) override { socket.shutdown(how); }
    void addOptionHook(KV::socketOptionHook h) override { socket.addOptionHook(std::move(h)); }
    bool isInterface(const GUID&) override { return false; }
    void setNoDelay(bool e) override { socket.setNoDelay(e); }
    void checkError() override { socket.checkError(); }
    // Records before sending, so the bytes are kept even if the socket throws.
    void write(const void* b, std::size_t n) override {
        written.append(static_cast<const char*>(b), n);
        socket.write(b, n);
    }
};

TEST_F(KvTls, LargeWritesGoOutInRecordsOfAtMostTheMaximumSize) {
    auto server = serve("good");
    auto transport = std::make_shared<recordingTransport>();
    transport->setTimeout(20);
    // Flags of 0 make a plain connection; wrapTLS then runs the handshake over it.
    transport->connect("127.0.0.1", std::to_string(server->port()), 0);
    auto stream = KV::streamFactory().wrapTLS(transport, "localhost", 0, nullptr);
    // Drops the handshake bytes, so that what follows holds only the records made by the write
    // below.
    transport->written.clear();

    // The differing first and last characters make a lost end visible in the server's output.
    const std::string data = "<" + std::string(100000, 'Z') + ">";
    stream->write(data.data(), data.size());
    std::size_t records = 0, offset = 0;
    const std::string& wire = transport->written;
    // Walks the records by their 5-byte headers: type, two version bytes, then a big-endian
    // length. Length bytes 0x40 0x11 give 0x4000 + 0x11 = 16401, and the next header starts 5 +
    // 16401 bytes on. The casts keep bytes above 0x7F from turning negative.
    while (offset + 5 <= wire.size()) {
        const std::size_t length =
            static_cast<uint8_t>(wire[offset + 3]) << 8 | static_cast<uint8_t>(wire[offset + 4]);
        // 23 is the TLS content type for application data.
        EXPECT_EQ(wire[offset], 23);
        // The plaintext limit plus what a cipher may add.
        EXPECT_LE(length, KV::netStreamTLS::maxRecord + 256);
        offset += 5 + length;
        ++records;
    }
    // Landing exactly on the end shows that the last record is complete.
    EXPECT_EQ(offset, wire.size());
    // The data is 100,002 bytes. Six records of 16,384, the TLS plaintext limit, hold only 98,304,
    // so at least seven are needed.
    EXPECT_GE(records, 7u);
    EXPECT_TRUE(server->process().waitForOutput(data));
}

TEST_F(KvTls, WrappedStreamsResumeTheirSourcesSession) {
    auto server = script("resume");
    auto first = connectTo(server->port(), 0);
    // Reading first also lets the client take in a session ticket, which TLS 1.3 servers send
    // after the handshake.
    EXPECT_EQ(readText(*first, 3), "one");
    auto transport = KV::streamFactory().createPlain();
    transport->setTimeout(20);
    transport->connect("127.0.0.1", std::to_string(server->port()), 0);
    // The last argument is the stream whose session is offered again; the scripted server answers
    // "reused" when it was taken up.
    auto second = KV::streamFactory().wrapTLS(transport, "localhost", 0, first);
    EXPECT_EQ(readText(*second, 6), "reused");
}

} // namespace
