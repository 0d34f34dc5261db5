// The FTP client against vsftpd, run by the test on loopback with its own
// configuration: plain, explicit TLS and implicit TLS.
#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/file_ftp.h"
#include "foundation/kv/net/ftp_connection.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "foundation/kv/tests/support/vsftpd_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using kvtest::tempFolder;
using kvtest::vsftpdServer;

// Starts a real vsftpd for each test and drives the FTP client against it in plain, explicit TLS
// and implicit TLS modes, and with a local account. SetUp issues a certificate for localhost and
// fills the anon folder with one large and one tiny file, so a test body only has to start its
// server and then connect. Tests that use an ftpConnection go through open(), and downloads land
// in a stringSink to be compared with what was written to disk. The seekable file test opens its
// URL directly instead.
class KvFtpVsftpd : public ::testing::Test {
protected:
    void SetUp() override {
        // The cache is reached without a connection object, so entries from an earlier test would
        // otherwise still be there when this one starts its own server.
        KV::ftpConnection::clearFeatureCache();
        authority = std::make_unique<kvtest::testAuthority>(folder.path());
        authority->issue("server", "localhost");
        authority->trust();
        const std::string anon = folder / "anon";
        ::mkdir(anon.c_str(), 0755);
        ::mkdir((anon + "/Music").c_str(), 0755);
        // A fixed seed gives the same 10,485,760 bytes on every run, and varied bytes reveal a
        // lost or swapped block that a constant fill would hide.
        std::mt19937 random(37);
        content.resize(10 * 1024 * 1024);
        for (char& c : content)
            c = static_cast<char>(random());
        kvtest::writeFile(anon + "/Music/big.bin", content);
        kvtest::writeFile(anon + "/Music/My Song.flac", "flac");
        ::chmod(folder.path().c_str(), 0755);
    }

    // The timeout is set before connecting, so it is already in place while the client waits for
    // the server during open.
    void open(KV::ftpConnection& connection, const std::string& url) {
        connection.controlStream().setTimeout(20);
        connection.open(KV::parseUrlOrThrow(url));
    }

    // Declared first and therefore destroyed last: the folder outlives the authority that was
    // given its path.
    tempFolder folder;
    std::unique_ptr<kvtest::testAuthority> authority;
    std::string content;
};

class stringSink : public KV::streamOut {
public:
    void write(const void* buffer, std::size_t n) override {
        // Appending by length keeps zero bytes, which the random content contains.
        text.append(static_cast<const char*>(buffer), n);
    }
    std::string text;
};

TEST_F(KvFtpVsftpd, PlainAndExplicitTlsLoginListAndRetrieve) {
    vsftpdServer server(folder, *authority, "explicit", false);
    for (const char* scheme : {"ftp", "ftpes"}) {
        KV::ftpConnection connection;
        open(connection, std::string(scheme) + "://localhost:" + std::to_string(server.port()) + "/");
        EXPECT_EQ(connection.secure(), std::string(scheme) == "ftpes") << scheme;
        // With port 2121 the keys would be localhost:2121:0 for ftp and localhost:2121:2 for
        // ftpes, so the two kinds of connection to one server stay distinct.
        EXPECT_EQ(connection.key(), "localhost:" + std::to_string(server.port()) + ":" +
                                        (std::string(scheme) == "ftpes" ? "2" : "0"));
        const auto entries = connection.list("/Music");
        ASSERT_EQ(entries.size(), 2u) << scheme;
        // The listing's order is not assumed, so the entry is searched for by name.
        bool sawSong = false;
        for (const auto& entry : entries)
            if (entry.name == "My Song.flac") {
                sawSong = true;
                EXPECT_EQ(entry.type, "file");
                EXPECT_EQ(entry.size, 4u);
            }
        EXPECT_TRUE(sawSong) << scheme;
        const KV::ftpListEntry big = connection.stat("/Music/big.bin");
        EXPECT_EQ(big.size, content.size());
        // The data connection of ftpes must resume the control session, or
        // vsftpd refuses it.
        stringSink sink;
        ASSERT_TRUE(connection.retrieveFileToStream("/Music/big.bin", sink)) << scheme;
        // Compared inside EXPECT_TRUE so that a mismatch prints the size received, not megabytes
        // of binary.
        EXPECT_TRUE(sink.text == content) << scheme << ": " << sink.text.size() << " bytes";
        // Coming after the transfer, this also needs the control connection to be still in step
        // with the server's replies.
        EXPECT_THROW(connection.stat("/Music/none.bin"), KV::file_not_found);
    }
}

TEST_F(KvFtpVsftpd, SeekableFileAnswersTheHeaderQueryWithoutDisturbingTheTransfer) {
    vsftpdServer server(folder, *authority, "explicit", false);
    KV::fileFTP file;
    file.open("ftp://localhost:" + std::to_string(server.port()) + "/Music/big.bin");
    KV::streamInSeekable& stream = file;
    // Reading 1000 bytes of 10 MiB leaves the download unfinished when the header queries come.
    std::string head(1000, '\0');
    stream.readExact(head.data(), head.size());
    // A marker text shows that a failed query leaves the caller's string alone.
    std::string value = "untouched";
    EXPECT_FALSE(stream.getHeader(value, "content-type"));
    EXPECT_FALSE(stream.getHeader(value, ""));
    EXPECT_EQ(value, "untouched");
    // The download goes on where it was.
    EXPECT_TRUE(file.transferRunning());
    std::string next(1000, '\0');
    stream.readExact(next.data(), next.size());
    EXPECT_TRUE(head + next == content.substr(0, 2000));
    // Two reads of 1000 bytes; the queries between them must not move the position.
    EXPECT_EQ(stream.tell(), 2000u);
}

TEST_F(KvFtpVsftpd, ImplicitTls) {
    vsftpdServer server(folder, *authority, "implicit", true);
    KV::ftpConnection connection;
    open(connection, "ftps://localhost:" + std::to_string(server.port()) + "/");
    EXPECT_TRUE(connection.secure());
    stringSink sink;
    ASSERT_TRUE(connection.retrieveFileToStream("/Music/My Song.flac", sink));
    EXPECT_EQ(sink.text, "flac");
}

TEST_F(KvFtpVsftpd, LocalUserLogsInWithItsPassword) {
    if (::geteuid() != 0) GTEST_SKIP() << "adding a local user needs root";
    // The process id keeps test runs going on at the same time from sharing an account name.
    const std::string user = "tamftp" + std::to_string(::getpid());
    const std::string home = folder / "home";
    ::mkdir(home.c_str(), 0755);
    ASSERT_EQ(kvtest::runProgram({"useradd", "-M", "-d", home, "-s", "/bin/sh", user}), 0);
    // Deletes the account on every way out of the test, including a failed ASSERT. It is declared
    // before the server, so the server is destroyed first and the account after it.
    struct removeUser {
        std::string name;
        ~removeUser() { kvtest::runProgram({"userdel", name}); }
    } cleanup{user};
    // The password holds a space, which the URL below carries as %20, so login works only if the
    // client decodes it.
    ASSERT_EQ(kvtest::runProgram({"sh", "-c", "echo '" + user + ":s3cret pass' | chpasswd"}), 0);
    kvtest::writeFile(home + "/mine.txt", "local file");
    vsftpdServer server(folder, *authority, "local", false);
    KV::ftpConnection connection;
    open(connection, "ftpes://" + user + ":s3cret%20pass@localhost:" + std::to_string(server.port()) + "/");
    stringSink sink;
    ASSERT_TRUE(connection.retrieveFileToStream(home + "/mine.txt", sink));
    EXPECT_EQ(sink.text, "local file");

    // A fresh connection, so the successful login above cannot hide a refused one. Only the login
    // error is caught; another exception type fails the test.
    KV::ftpConnection wrong;
    try {
        open(wrong, "ftpes://" + user + ":nope@localhost:" + std::to_string(server.port()) + "/");
        ADD_FAILURE() << "a wrong password logged in";
    } catch (const KV::ftp_error_login&) {
    }
}

} // namespace
