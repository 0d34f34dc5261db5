// The FTP client against vsftpd, run by the test on loopback with its own
// configuration: plain, explicit TLS and implicit TLS.
#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/ftp_connection.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"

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

bool accepts(unsigned port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// vsftpd in the foreground, serving `anon` (not writable by the anonymous
// user) with a certificate for "localhost".
class vsftpdServer {
public:
    vsftpdServer(const tempFolder& folder, const kvtest::testAuthority& authority, const std::string& name,
                 bool implicitTls) {
        const std::string empty = folder / (name + "-empty");
        ::mkdir(empty.c_str(), 0755);
        for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
            port_ = kvtest::freePort();
            const unsigned passive = 20000 + (port_ * 7 + static_cast<unsigned>(attempt) * 97) % 40000;
            const std::string config = folder / (name + ".conf");
            kvtest::writeFile(config, "listen=YES\nlisten_ipv6=NO\nbackground=NO\nlisten_address=127.0.0.1\n"
                                      "listen_port=" +
                                          std::to_string(port_) +
                                          "\npasv_enable=YES\npasv_min_port=" + std::to_string(passive) +
                                          "\npasv_max_port=" + std::to_string(passive + 50) +
                                          "\nanonymous_enable=YES\nanon_root=" + folder / "anon" +
                                          "\nno_anon_password=YES\nlocal_enable=YES\nwrite_enable=NO\n"
                                          "secure_chroot_dir=" +
                                          empty +
                                          "\nseccomp_sandbox=NO\npam_service_name=vsftpd\n"
                                          "ssl_enable=YES\nallow_anon_ssl=YES\nforce_local_logins_ssl=NO\n"
                                          "force_local_data_ssl=NO\nforce_anon_logins_ssl=NO\n"
                                          "force_anon_data_ssl=NO\nrequire_ssl_reuse=YES\nssl_ciphers=HIGH\n"
                                          "rsa_cert_file=" +
                                          authority.pem("server") +
                                          "\nrsa_private_key_file=" + authority.key("server") + "\n" +
                                          (implicitTls ? "implicit_ssl=YES\n" : ""));
            auto process = std::make_unique<kvtest::childProcess>(std::vector<std::string>{"vsftpd", config},
                                                                  folder / (name + ".out"));
            for (int i = 0; i < 200 && !process->exited(); ++i) {
                if (accepts(port_)) {
                    process_ = std::move(process);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        if (!process_) throw std::runtime_error("vsftpd did not start");
    }
    unsigned port() const { return port_; }

private:
    unsigned port_ = 0;
    std::unique_ptr<kvtest::childProcess> process_;
};

class KvFtpVsftpd : public ::testing::Test {
protected:
    void SetUp() override {
        KV::ftpConnection::clearFeatureCache();
        authority = std::make_unique<kvtest::testAuthority>(folder.path());
        authority->issue("server", "localhost");
        authority->trust();
        const std::string anon = folder / "anon";
        ::mkdir(anon.c_str(), 0755);
        ::mkdir((anon + "/Music").c_str(), 0755);
        std::mt19937 random(37);
        content.resize(10 * 1024 * 1024);
        for (char& c : content)
            c = static_cast<char>(random());
        kvtest::writeFile(anon + "/Music/big.bin", content);
        kvtest::writeFile(anon + "/Music/My Song.flac", "flac");
        ::chmod(folder.path().c_str(), 0755);
    }

    void open(KV::ftpConnection& connection, const std::string& url) {
        connection.controlStream().setTimeout(20);
        connection.open(KV::parseUrlOrThrow(url));
    }

    tempFolder folder;
    std::unique_ptr<kvtest::testAuthority> authority;
    std::string content;
};

class stringSink : public KV::streamOut {
public:
    void write(const void* buffer, std::size_t n) override {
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
        EXPECT_EQ(connection.key(), "localhost:" + std::to_string(server.port()) + ":" +
                                        (std::string(scheme) == "ftpes" ? "2" : "0"));
        const auto entries = connection.list("/Music");
        ASSERT_EQ(entries.size(), 2u) << scheme;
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
        EXPECT_TRUE(sink.text == content) << scheme << ": " << sink.text.size() << " bytes";
        EXPECT_THROW(connection.stat("/Music/none.bin"), KV::file_not_found);
    }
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
    const std::string user = "tamftp" + std::to_string(::getpid());
    const std::string home = folder / "home";
    ::mkdir(home.c_str(), 0755);
    ASSERT_EQ(kvtest::runProgram({"useradd", "-M", "-d", home, "-s", "/bin/sh", user}), 0);
    struct removeUser {
        std::string name;
        ~removeUser() { kvtest::runProgram({"userdel", name}); }
    } cleanup{user};
    ASSERT_EQ(kvtest::runProgram({"sh", "-c", "echo '" + user + ":s3cret pass' | chpasswd"}), 0);
    kvtest::writeFile(home + "/mine.txt", "local file");
    vsftpdServer server(folder, *authority, "local", false);
    KV::ftpConnection connection;
    open(connection, "ftpes://" + user + ":s3cret%20pass@localhost:" + std::to_string(server.port()) + "/");
    stringSink sink;
    ASSERT_TRUE(connection.retrieveFileToStream(home + "/mine.txt", sink));
    EXPECT_EQ(sink.text, "local file");

    KV::ftpConnection wrong;
    try {
        open(wrong, "ftpes://" + user + ":nope@localhost:" + std::to_string(server.port()) + "/");
        ADD_FAILURE() << "a wrong password logged in";
    } catch (const KV::ftp_error_login&) {
    }
}

} // namespace
