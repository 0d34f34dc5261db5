// The FTP file system and its file object against vsftpd started by the test
// on loopback.
#include "player/filesystems/net/ftp_filesystem.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "foundation/kv/exceptions.h"
#include "foundation/kv/tests/support/ftp_stub.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "foundation/kv/tests/support/vsftpd_server.h"
#include "player/filesystems/net/ftp_file.h"
#include "player/filesystems/net/net_settings.h"
#include "player/filesystems/tests/support/net_test_support.h"
#include "sdk/service/exceptions.h"
#include "sdk/service/initquit.h"

using namespace tamberlyne_io;

namespace {

const bool registered = nettest::registerStore();

service_impl_single_t<ftp_filesystem>& fs() {
    static service_impl_single_t<ftp_filesystem> instance;
    return instance;
}

TEST(FtpPaths, OursCanonicalAndDisplayForms) {
    const struct {
        const char* url;
        bool ours;
        const char* canonical;
        const char* display;
    } cases[] = {
        {"FTPES://h/x", true, "ftpes://h/x", "ftpes://h/x"},
        {"ftp:/h", false, "<false>", "<false>"},
        {"sftp://h", false, "<false>", "<false>"},
        {"ftp://u:p@h:21/a", true, "ftp://u@h/a", "ftp://h/a"},
        {"ftp://u:p@h:2121/a", true, "ftp://u@h:2121/a", "ftp://h:2121/a"},
        {"FTP://my user:pw@h/a", true, "ftp://my%20user@h/a", "ftp://h/a"},
        {"ftp://u@h/a", true, "ftp://u@h/a", "ftp://h/a"},
        {"ftps://h:990", true, "ftps://h/", "ftps://h/"},
        {"ftps://h:21/x", true, "ftps://h:21/x", "ftps://h:21/x"},
        {"ftp:///x", true, "<false>", "<false>"},
    };
    for (const auto& c : cases) {
        zcl::stringLite out;
        EXPECT_EQ(fs().is_our_path(c.url), c.ours) << c.url;
        EXPECT_EQ(fs().get_canonical_path(c.url, out) ? std::string(out.c_str()) : "<false>", c.canonical) << c.url;
        EXPECT_EQ(fs().get_display_path(c.url, out) ? std::string(out.c_str()) : "<false>", c.display) << c.url;
    }
}

TEST(FtpPaths, WritesAreDeniedAndBadUrlsRefused) {
    abort_callback_dummy abort;
    file_ptr file;
    EXPECT_THROW(fs().open(file, "ftp://h/a", open_mode_write_new, abort), exception_io_denied);
    EXPECT_THROW(fs().remove("ftp://h/a", abort), exception_io_denied);
    EXPECT_THROW(fs().move("ftp://h/a", "ftp://h/b", abort), exception_io_denied);
    EXPECT_THROW(fs().create_directory("ftp://h/a", abort), exception_io_denied);
    EXPECT_THROW(fs().get_stats2("ftp:///a", 0, abort), std::runtime_error);
}

struct collected : directory_callback_v3 {
    bool on_entry(const char* path, const t_filestats2& stats) override {
        paths.push_back(path);
        folders.push_back(stats.is_folder());
        return stop_after == 0 || paths.size() < stop_after;
    }
    std::vector<std::string> paths;
    std::vector<bool> folders;
    std::size_t stop_after = 0;
};

class FtpServer : public ::testing::Test {
protected:
    void SetUp() override {
        nettest::clearProxyEnvironment();
        KV::ftpConnection::clearFeatureCache();
        authority = std::make_unique<kvtest::testAuthority>(folder.path());
        authority->issue("server", "localhost");
        authority->trust();
        const std::string anon = folder / "anon";
        for (const char* dir : {"", "/Music", "/Music/Thumbs.DB", "/Music/$Recycle.Bin", "/Music/sub"})
            ::mkdir((anon + dir).c_str(), 0755);
        content.resize(3 * 1024 * 1024);
        for (std::size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>(i * 7 + i / 251);
        kvtest::writeFile(anon + "/Music/a.flac", content);
        kvtest::writeFile(anon + "/Music/$RECYCLE.BIN", "x");
        kvtest::writeFile(anon + "/Music/small.txt", "hello");
        ::chmod(folder.path().c_str(), 0755);
        server = std::make_unique<kvtest::vsftpdServer>(
            folder, *authority, "plain", false, "xferlog_enable=YES\nxferlog_file=" + folder / "xfer.log" + "\n");
        base = "ftp://127.0.0.1:" + std::to_string(server->port());
    }
    void TearDown() override {
        ftp_release_jobs_drain();
    }

    // Whether the pool holds a logged-in connection for the URL's server.
    bool pooled(const std::string& url) {
        KV::urlParts link;
        EXPECT_TRUE(parse_ftp_url(url.c_str(), link));
        auto connection = ftp_connection_pool().take(ftp_pool_key(link));
        const bool open = connection && connection->isOpen();
        if (open) ftp_connection_pool().put(ftp_pool_key(link), std::move(connection));
        return open;
    }

    kvtest::tempFolder folder;
    std::unique_ptr<kvtest::testAuthority> authority;
    std::unique_ptr<kvtest::vsftpdServer> server;
    std::string base;
    std::string content;
    abort_callback_dummy abort;
};

TEST_F(FtpServer, ListsWithTheNameFilterAndStopsWhenTheCallbackSaysSo) {
    collected all;
    fs().list_directory_v3((base + "/Music").c_str(), all, listMode_files | listMode_folders, abort);
    std::vector<std::string> sorted = all.paths;
    std::sort(sorted.begin(), sorted.end());
    const std::string music = base + "/Music/";
    EXPECT_EQ(sorted, (std::vector<std::string>{music + "$RECYCLE.BIN", music + "a.flac", music + "small.txt",
                                                 music + "sub"}));

    collected hidden;
    fs().list_directory_v3((base + "/Music/").c_str(), hidden, listMode_files | listMode_folders | listMode_hidden,
                           abort);
    EXPECT_EQ(hidden.paths.size(), 6u);

    collected folders_only;
    fs().list_directory_v3((base + "/Music").c_str(), folders_only, listMode_folders, abort);
    EXPECT_EQ(folders_only.paths, std::vector<std::string>{music + "sub"});

    collected two;
    two.stop_after = 2;
    fs().list_directory_v3((base + "/Music").c_str(), two, listMode_files | listMode_folders, abort);
    EXPECT_EQ(two.paths.size(), 2u);

    collected none;
    EXPECT_THROW(fs().list_directory_v3((base + "/nothing").c_str(), none, listMode_files, abort),
                 exception_io_not_found);
}

TEST_F(FtpServer, StatsExistenceAndWholeReads) {
    const t_filestats2 file = fs().get_stats2((base + "/Music/a.flac").c_str(), 0, abort);
    EXPECT_EQ(file.m_size, content.size());
    EXPECT_FALSE(file.is_folder());
    EXPECT_EQ(file.m_attribs_valid, 0x37u);
    EXPECT_NE(file.m_timestamp, 0u);
    const t_filestats2 dir = fs().get_stats2((base + "/Music/sub").c_str(), 0, abort);
    EXPECT_TRUE(dir.is_folder());
    EXPECT_EQ(dir.m_size, filesize_invalid);
    EXPECT_EQ(dir.m_attribs, 0x33u);

    EXPECT_TRUE(fs().file_exists((base + "/Music/a.flac").c_str(), abort));
    EXPECT_FALSE(fs().file_exists((base + "/Music/sub").c_str(), abort));
    EXPECT_TRUE(fs().directory_exists((base + "/Music/sub").c_str(), abort));
    EXPECT_TRUE(fs().directory_exists((base + "/").c_str(), abort));
    EXPECT_FALSE(fs().file_exists((base + "/Music/missing").c_str(), abort));
    EXPECT_FALSE(fs().directory_exists((base + "/Music/missing").c_str(), abort));
    EXPECT_THROW(fs().get_stats2((base + "/Music/missing").c_str(), 0, abort), exception_io_not_found);

    mem_block_container_impl out;
    zcl::stringLite type;
    fs().read_whole_file((base + "/Music/small.txt").c_str(), out, type, 5, abort);
    EXPECT_EQ(std::string(static_cast<const char*>(out.get_ptr()), out.get_size()), "hello");
    EXPECT_STREQ(type.c_str(), "");
    EXPECT_THROW(fs().read_whole_file((base + "/Music/small.txt").c_str(), out, type, 4, abort), KV::invalid_input);
    EXPECT_THROW(fs().read_whole_file((base + "/Music/a\r\nDELE x").c_str(), out, type, 4, abort),
                 std::exception);
}

TEST_F(FtpServer, PercentEscapesOfThePathAreDecodedAndListedNamesComeBack) {
    const std::string names = folder / "anon/Names";
    ::mkdir(names.c_str(), 0755);
    kvtest::writeFile(names + "/caf\xC3\xA9.txt", "accent");
    kvtest::writeFile(names + "/100%41.txt", "percent");
    kvtest::writeFile(names + "/two words.txt", "space");
    // A server that announces UTF-8 names, so that the client sends them as
    // they are.
    kvtest::vsftpdServer utf8(folder, *authority, "utf8", false, "utf8_filesystem=YES\n");
    const std::string base = "ftp://127.0.0.1:" + std::to_string(utf8.port());
    const auto whole = [&](const std::string& url) {
        mem_block_container_impl out;
        zcl::stringLite type;
        fs().read_whole_file(url.c_str(), out, type, 100, abort);
        return std::string(static_cast<const char*>(out.get_ptr()), out.get_size());
    };
    EXPECT_EQ(whole(base + "/Names/caf%C3%A9.txt"), "accent");
    EXPECT_EQ(whole(base + "/Names/two%20words.txt"), "space");
    EXPECT_EQ(whole(base + "/Names/caf\xC3\xA9.txt"), "accent");
    EXPECT_EQ(whole(base + "/N%61mes/100%2541.txt"), "percent");
    EXPECT_TRUE(fs().file_exists((base + "/Names/caf%C3%A9.txt").c_str(), abort));
    EXPECT_TRUE(fs().directory_exists((base + "/N%61mes").c_str(), abort));
    {
        file_ptr file;
        fs().open(file, (base + "/Names/caf%C3%A9.txt").c_str(), open_mode_read, abort);
        EXPECT_EQ(file->get_size(abort), 6u);
        std::string text(6, '\0');
        ASSERT_EQ(file->read(text.data(), text.size(), abort), 6u);
        EXPECT_EQ(text, "accent");
    }

    // Every listed URL opens the entry it names, '%' in a name included.
    collected listed;
    fs().list_directory_v3((base + "/Names").c_str(), listed, listMode_files, abort);
    std::vector<std::string> contents;
    for (const std::string& url : listed.paths)
        contents.push_back(whole(url));
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"accent", "percent", "space"}));

    // An escaped line break must not end the command.
    EXPECT_THROW(fs().file_exists((base + "/Names/x%0D%0ADELE%20caf%C3%A9.txt").c_str(), abort),
                 std::exception);
    EXPECT_TRUE(fs().file_exists((base + "/Names/caf%C3%A9.txt").c_str(), abort));
}

TEST_F(FtpServer, AStalePooledConnectionIsReplacedOnceAndAWrongPasswordIsNotRetried) {
    const std::string url = base + "/Music/small.txt";
    ASSERT_TRUE(fs().file_exists(url.c_str(), abort));
    KV::urlParts link;
    ASSERT_TRUE(parse_ftp_url(url.c_str(), link));
    auto connection = ftp_connection_pool().take(ftp_pool_key(link));
    ASSERT_TRUE(connection && connection->isOpen());
    // The server closes the control connection; the client still holds it.
    connection->command("QUIT");
    ftp_connection_pool().put(ftp_pool_key(link), std::move(connection));
    EXPECT_TRUE(fs().file_exists(url.c_str(), abort));

    const std::string wrong = "ftp://nobody:wrong@127.0.0.1:" + std::to_string(server->port()) + "/Music/small.txt";
    EXPECT_THROW(fs().file_exists(wrong.c_str(), abort), exception_io_net_credentials);
    EXPECT_FALSE(pooled(wrong));
}

TEST_F(FtpServer, EncryptedServersAreReached) {
    kvtest::vsftpdServer implicit(folder, *authority, "implicit", true);
    EXPECT_TRUE(fs().file_exists(("ftps://localhost:" + std::to_string(implicit.port()) + "/Music/small.txt").c_str(),
                                 abort));
    EXPECT_TRUE(fs().file_exists(("ftpes://localhost:" + std::to_string(server->port()) + "/Music/small.txt").c_str(),
                                 abort));
}

TEST_F(FtpServer, WhiteListedHostsSkipTheCertificateCheck) {
    // The certificate names "localhost"; 127.0.0.1 passes only when listed.
    const std::string url = "ftpes://127.0.0.1:" + std::to_string(server->port()) + "/Music/a.flac";
    const auto first_bytes = [&] {
        file_ptr file;
        fs().open(file, url.c_str(), open_mode_read, abort);
        std::string part(1000, '\0');
        part.resize(file->read(part.data(), part.size(), abort));
        return part;
    };
    EXPECT_ANY_THROW(first_bytes());
    nettest::setString(tlyn_net::key_domain_white_list, "example.com,127.0.0.1");
    EXPECT_EQ(first_bytes(), content.substr(0, 1000));
    nettest::setString(tlyn_net::key_domain_white_list, "example.com,www.example.com");
}

TEST_F(FtpServer, FileReadsSeeksAndGivesItsConnectionBack) {
    const std::string url = base + "/Music/a.flac";
    {
        file_ptr file;
        fs().open(file, url.c_str(), open_mode_read, abort);
        EXPECT_EQ(file->get_size(abort), content.size());
        std::string part(1000, '\0');
        ASSERT_EQ(file->read(part.data(), part.size(), abort), part.size());
        EXPECT_EQ(part, content.substr(0, 1000));
        file->seek(content.size() - 10, abort);
        ASSERT_EQ(file->read(part.data(), part.size(), abort), 10u);
        EXPECT_EQ(part.substr(0, 10), content.substr(content.size() - 10));
        file->seek(content.size(), abort);
        EXPECT_EQ(file->read(part.data(), 1, abort), 0u);
        EXPECT_THROW(file->seek(content.size() + 1, abort), KV::invalid_input);
        file->seek(5000, abort);
        ASSERT_EQ(file->read(part.data(), 100, abort), 100u);
        EXPECT_EQ(part.substr(0, 100), content.substr(5000, 100));
        const t_filestats2 stats = static_cast<file_v2*>(file.get_ptr())->get_stats2(0, abort);
        EXPECT_FALSE(stats.is_folder());
        EXPECT_EQ(stats.m_attribs_valid, 0x37u);
        EXPECT_EQ(stats.m_size, content.size());
    }
    // Released in the middle of a download: aborted, then pooled.
    ftp_release_jobs_drain();
    EXPECT_TRUE(pooled(url));
    EXPECT_TRUE(fs().file_exists(url.c_str(), abort));

    file_ptr file;
    EXPECT_THROW(fs().open(file, (base + "/Music/sub").c_str(), open_mode_read, abort), exception_io_not_found);
    EXPECT_THROW(fs().open(file, (base + "/Music/missing").c_str(), open_mode_read, abort), exception_io_not_found);
}

TEST_F(FtpServer, NoConnectionIsKeptAfterQuit) {
    const std::string url = base + "/Music/small.txt";
    ASSERT_TRUE(fs().file_exists(url.c_str(), abort));
    ASSERT_TRUE(pooled(url));
    {
        // Released in the middle of a download: its connection is in flight.
        file_ptr file;
        fs().open(file, (base + "/Music/a.flac").c_str(), open_mode_read, abort);
        char buffer[100];
        file->read(buffer, sizeof buffer, abort);
    }
    service_enum_t<initquit> hooks;
    service_ptr_t<initquit> hook;
    while (hooks.next(hook))
        hook->on_quit();
    EXPECT_FALSE(pooled(url));
    EXPECT_FALSE(pooled(base + "/Music/a.flac"));
    EXPECT_TRUE(fs().file_exists(url.c_str(), abort));
    EXPECT_FALSE(pooled(url));
}

// The processes below pid (vsftpd runs one or two per session).
std::vector<pid_t> descendants(pid_t pid) {
    std::vector<pid_t> out;
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t child = 0;
    while (children >> child) {
        out.push_back(child);
        for (pid_t below : descendants(child))
            out.push_back(below);
    }
    return out;
}

TEST_F(FtpServer, AReadWhoseSessionIsKilledGoesOnAtTheSameOffset) {
    file_ptr file;
    fs().open(file, (base + "/Music/a.flac").c_str(), open_mode_read, abort);
    std::string data(content.size(), '\0');
    ASSERT_EQ(file->read(data.data(), 100000, abort), 100000u);
    const std::vector<pid_t> sessions = descendants(server->process().pid());
    ASSERT_FALSE(sessions.empty());
    for (const pid_t session : sessions)
        ::kill(session, SIGKILL);
    ASSERT_EQ(file->read(data.data() + 100000, content.size() - 100000, abort), content.size() - 100000);
    EXPECT_TRUE(data == content);
}

class FtpStub : public ::testing::Test {
protected:
    void start(const std::string& settings) {
        nettest::clearProxyEnvironment();
        KV::ftpConnection::clearFeatureCache();
        kvtest::writeFile(folder / "stub.json", settings);
        server = std::make_unique<kvtest::scriptedServer>(folder.path(), kvtest::ftpStubScript,
                                                          std::vector<std::string>{folder / "stub.json"});
        base = "ftp://127.0.0.1:" + std::to_string(server->port());
    }
    std::string commands() const { return server->process().output(); }

    kvtest::tempFolder folder;
    std::unique_ptr<kvtest::scriptedServer> server;
    std::string base;
    abort_callback_dummy abort;
};

TEST_F(FtpStub, UnexpectedEntriesRootsAndLineBreaks) {
    start(R"({"replies": {"MLST /odd": [["250-Listing", " type=OS.unix=slink;size=1; /odd", "250 End"]]}})");
    try {
        fs().get_stats2((base + "/odd").c_str(), 0, abort);
        ADD_FAILURE() << "no exception";
    } catch (const KV::ftp_error& e) {
        EXPECT_STREQ(e.what(), "FTP: Unexpected file stats");
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << "\n" << commands();
        return;
    }
    EXPECT_THROW(fs().file_exists((base + "/odd").c_str(), abort), KV::ftp_error);

    EXPECT_TRUE(fs().directory_exists((base + "/").c_str(), abort));
    EXPECT_THROW(fs().file_exists((base + "/a\r\nDELE x").c_str(), abort), std::exception);
    const std::string sent = commands();
    EXPECT_EQ(sent.find("MLST /\n"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("DELE"), std::string::npos) << sent;
}

TEST_F(FtpStub, AFailureOnANewConnectionIsNotRepeated) {
    start(R"({"replies": {"MLST /a": "421 Going away"}})");
    EXPECT_ANY_THROW(fs().get_stats2((base + "/a").c_str(), 0, abort));
    const std::string sent = commands();
    EXPECT_EQ(sent.find("C2 "), std::string::npos) << sent;
}

} // namespace
