// The TLS stream's server side against openssl s_client, client certificates
// both ways, the choice of trusted roots and of protocol versions.
#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/net_socket.h"
#include "foundation/kv/net/net_stream_tls.h"
#include "support/net_peers.h"
#include "support/temp_folder.h"
#include "support/tls_checks.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using kvtest::authenticationFailureOf;
using kvtest::readText;

class KvTlsRoles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new kvtest::tempFolder;
        authority = new kvtest::testAuthority(folder->path());
        authority->issue("server", "localhost");
        authority->issue("client", "Loopback Client", -1, 2, {}, "clientAuth");
        authority->issue("expired-client", "Old Client", -20, -10, {}, "clientAuth");
        authority->trust();
        const std::string other = folder->path() + "/other";
        ::mkdir(other.c_str(), 0700);
        otherAuthority = new kvtest::testAuthority(other, "Other Loopback Root");
        otherAuthority->issue("server", "localhost");
    }
    static void TearDownTestSuite() {
        delete otherAuthority;
        delete authority;
        delete folder;
    }

    // openssl s_client towards a listener of the test, and the server end
    // of its connection as a TLS stream in the server role.
    struct serverSession {
        kvtest::loopbackListener listener;
        std::unique_ptr<kvtest::childProcess> client;
        std::shared_ptr<KV::netSocket> transport = std::make_shared<KV::netSocket>();
        std::unique_ptr<KV::netStreamTLS> stream;

        explicit serverSession(const std::vector<std::string>& clientArguments) {
            static int count = 0;
            std::vector<std::string> arguments = {"openssl",
                                                  "s_client",
                                                  "-connect",
                                                  "127.0.0.1:" + std::to_string(listener.port()),
                                                  "-servername",
                                                  "localhost",
                                                  "-CAfile",
                                                  authority->certificate(),
                                                  "-verify_return_error",
                                                  "-verify_hostname",
                                                  "localhost",
                                                  "-ign_eof"};
            arguments.insert(arguments.end(), clientArguments.begin(), clientArguments.end());
            client = std::make_unique<kvtest::childProcess>(arguments, folder->path() + "/s_client-" +
                                                                           std::to_string(++count) + ".out");
            const int fd = listener.acceptWithin(20);
            if (fd < 0) throw std::runtime_error("s_client did not connect: " + client->output());
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            transport->native().socket = fd;
            transport->setTimeout(20);
            stream = std::make_unique<KV::netStreamTLS>(transport, KV::tlsServerRole);
        }
    };

    static kvtest::tempFolder* folder;
    static kvtest::testAuthority* authority;
    static kvtest::testAuthority* otherAuthority;
};

kvtest::tempFolder* KvTlsRoles::folder;
kvtest::testAuthority* KvTlsRoles::authority;
kvtest::testAuthority* KvTlsRoles::otherAuthority;

TEST_F(KvTlsRoles, ServerRoleServesAVerifyingClient) {
    serverSession session({});
    session.stream->setCertificate(authority->pem("server"), authority->key("server"));
    session.stream->handshake("", nullptr);
    EXPECT_TRUE(session.stream->isSecure());
    EXPECT_EQ(session.stream->negotiatedProtocol(), KV::tlsProtocol13);
    EXPECT_FALSE(session.stream->negotiatedCipher().empty());

    const std::string hello = "hello from the server\n";
    session.stream->write(hello.data(), hello.size());
    EXPECT_TRUE(session.client->waitForOutput(hello)) << session.client->output();
    EXPECT_NE(session.client->output().find("Verify return code: 0 (ok)"), std::string::npos);
    session.client->writeInput("and back\n");
    EXPECT_EQ(readText(*session.stream, 9), "and back\n");
}

TEST_F(KvTlsRoles, ServerRoleWithoutCertificateFailsWithItsCode) {
    serverSession session({});
    EXPECT_EQ(authenticationFailureOf([&] { session.stream->handshake("", nullptr); }),
              "Network authentication error: no certificate to show (8009030e)");
    EXPECT_FALSE(session.stream->isSecure());
    // The factory's wrap cannot give the server role a certificate at all.
    serverSession wrapped({});
    EXPECT_EQ(authenticationFailureOf(
                  [&] { KV::streamFactory().wrapTLS(wrapped.transport, "", KV::tlsServerRole, nullptr); }),
              "Network authentication error: no certificate to show (8009030e)");
}

TEST_F(KvTlsRoles, ServerRoleSpeaksOnlyTheEnabledProtocols) {
    serverSession session({});
    session.stream->setCertificate(authority->pem("server"), authority->key("server"));
    session.stream->setEnabledProtocols(KV::tlsProtocol12);
    session.stream->handshake("", nullptr);
    EXPECT_EQ(session.stream->negotiatedProtocol(), KV::tlsProtocol12);

    serverSession refused({"-tls1_3"});
    refused.stream->setCertificate(authority->pem("server"), authority->key("server"));
    refused.stream->setEnabledProtocols(KV::tlsProtocol12);
    const std::string failure = authenticationFailureOf([&] { refused.stream->handshake("", nullptr); });
    EXPECT_NE(failure.find("(80090331)"), std::string::npos) << failure;
}

TEST_F(KvTlsRoles, RequiredClientCertificateIsCheckedLikeAServers) {
    struct {
        const char* certificate; // none: the client offers none
        const char* outcome;     // "ok", or the code in the failure
    } cases[] = {
        {"client", "ok"},
        {nullptr, "(80090322)"},
        {"expired-client", "(80090328)"},
        // A certificate for servers is no client's.
        {"server", "(800b0110)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments;
        if (c.certificate)
            arguments = {"-cert", authority->pem(c.certificate), "-key", authority->key(c.certificate)};
        serverSession session(arguments);
        session.stream->setCertificate(authority->pem("server"), authority->key("server"));
        session.stream->setRequireClientCertificate(true);
        const std::string failure = authenticationFailureOf([&] { session.stream->handshake("", nullptr); });
        if (std::string(c.outcome) == "ok") {
            EXPECT_EQ(failure, "no failure") << (c.certificate ? c.certificate : "none");
            session.client->writeInput("signed\n");
            EXPECT_EQ(readText(*session.stream, 7), "signed\n");
        } else {
            EXPECT_EQ(failure.rfind("Network authentication error", 0), 0u) << failure;
            EXPECT_NE(failure.find(c.outcome), std::string::npos)
                << (c.certificate ? c.certificate : "none") << ": " << failure;
            EXPECT_FALSE(session.stream->isSecure());
        }
    }
}

TEST_F(KvTlsRoles, ClientOffersItsCertificateWhenTheServerAsks) {
    kvtest::tlsServer server(folder->path(), authority->pem("server"), authority->key("server"),
                             {"-Verify", "1", "-CAfile", authority->certificate()});
    KV::netStreamTLS stream(std::make_shared<KV::netSocket>(), 0);
    stream.setTimeout(20);
    stream.setCertificate(authority->pem("client"), authority->key("client"));
    stream.connect("localhost", std::to_string(server.port()), KV::connectSecure);
    const std::string ping = "ping with a certificate\n";
    stream.write(ping.data(), ping.size());
    EXPECT_TRUE(server.process().waitForOutput(ping)) << server.process().output();
    EXPECT_NE(server.process().output().find("Loopback Client"), std::string::npos);
}

TEST_F(KvTlsRoles, ClientWithoutCertificateIsRefusedByAServerThatRequiresOne) {
    kvtest::tlsServer server(folder->path(), authority->pem("server"), authority->key("server"),
                             {"-Verify", "1", "-CAfile", authority->certificate()});
    KV::netStreamTLS stream(std::make_shared<KV::netSocket>(), 0);
    stream.setTimeout(20);
    // The refusal comes with the server's first answer, which under TLS 1.3
    // follows the client's end of the handshake.
    const std::string failure = authenticationFailureOf([&] {
        stream.connect("localhost", std::to_string(server.port()), KV::connectSecure);
        char buffer[16];
        stream.read(buffer, sizeof buffer);
    });
    EXPECT_EQ(failure.rfind("Network authentication error", 0), 0u) << failure;
    EXPECT_TRUE(server.process().waitForOutput("peer did not return a certificate"))
        << server.process().output();
}

TEST_F(KvTlsRoles, ClientThatIsAskedWithoutHavingACertificateGoesOn) {
    // -verify asks but does not insist.
    kvtest::tlsServer server(folder->path(), authority->pem("server"), authority->key("server"),
                             {"-verify", "1", "-CAfile", authority->certificate()});
    KV::netStreamTLS stream(std::make_shared<KV::netSocket>(), 0);
    stream.setTimeout(20);
    stream.connect("localhost", std::to_string(server.port()), KV::connectSecure);
    server.process().writeInput("welcome\n");
    EXPECT_EQ(readText(stream, 8), "welcome\n");
}

TEST_F(KvTlsRoles, ARootStoreOfItsOwnReplacesTheSystemsRoots) {
    kvtest::tlsServer server(folder->path(), otherAuthority->pem("server"), otherAuthority->key("server"));
    const std::string port = std::to_string(server.port());
    {
        KV::netStreamTLS stream(std::make_shared<KV::netSocket>(), 0);
        stream.setTimeout(20);
        const std::string failure =
            authenticationFailureOf([&] { stream.connect("localhost", port, KV::connectSecure); });
        EXPECT_NE(failure.find("(800b010a)"), std::string::npos) << failure;
    }
    {
        KV::netStreamTLS stream(std::make_shared<KV::netSocket>(), 0);
        stream.setTimeout(20);
        stream.setRootStore(otherAuthority->certificate());
        EXPECT_EQ(authenticationFailureOf([&] { stream.connect("localhost", port, KV::connectSecure); }),
                  "no failure");
        EXPECT_TRUE(stream.isSecure());
    }
    {
        // The system's roots no longer count: the chain s_server sends (it
        // finds its root through the same SSL_CERT_FILE) ends in a root that
        // is not trusted now.
        kvtest::tlsServer usual(folder->path(), authority->pem("server"), authority->key("server"));
        KV::netStreamTLS stream(std::make_shared<KV::netSocket>(), 0);
        stream.setTimeout(20);
        stream.setRootStore(otherAuthority->certificate());
        const std::string failure = authenticationFailureOf(
            [&] { stream.connect("localhost", std::to_string(usual.port()), KV::connectSecure); });
        EXPECT_NE(failure.find("(800b0109)"), std::string::npos) << failure;
    }
    KV::netStreamTLS missing(std::make_shared<KV::netSocket>(), 0);
    missing.setTimeout(20);
    missing.setRootStore(folder->path() + "/no-such-roots.pem");
    EXPECT_EQ(authenticationFailureOf([&] { missing.connect("localhost", port, KV::connectSecure); }),
              "Network authentication error");
}

TEST_F(KvTlsRoles, ClientReportsTheNegotiatedProtocolAndKeepsToTheEnabledOnes) {
    kvtest::tlsServer server(folder->path(), authority->pem("server"), authority->key("server"), {"-tls1_3"});
    KV::netStreamTLS stream(std::make_shared<KV::netSocket>(), 0);
    stream.setTimeout(20);
    EXPECT_EQ(stream.negotiatedProtocol(), 0u);
    EXPECT_EQ(stream.negotiatedCipher(), "");
    stream.connect("localhost", std::to_string(server.port()), KV::connectSecure);
    EXPECT_EQ(stream.negotiatedProtocol(), KV::tlsProtocol13);
    EXPECT_EQ(stream.negotiatedCipher().rfind("TLS_", 0), 0u) << stream.negotiatedCipher();
    // s_server serves one client at a time.
    stream.close();
    EXPECT_EQ(stream.negotiatedProtocol(), 0u);

    KV::netStreamTLS older(std::make_shared<KV::netSocket>(), 0);
    older.setTimeout(20);
    older.setEnabledProtocols(KV::tlsProtocol12);
    const std::string failure = authenticationFailureOf(
        [&] { older.connect("localhost", std::to_string(server.port()), KV::connectSecure); });
    EXPECT_NE(failure.find("(80090331)"), std::string::npos) << failure;
}

} // namespace
