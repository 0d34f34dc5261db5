#include "player/filesystems/net/http_filesystem.h"

#include <gtest/gtest.h>

#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/http_request.h"
#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "player/filesystems/net/net_settings.h"
#include "player/filesystems/tests/support/net_test_support.h"
#include "sdk/service/exceptions.h"

using namespace tamberlyne_io;

namespace {

const bool registered = nettest::registerStore();

service_impl_single_t<http_filesystem>& fs() {
    static service_impl_single_t<http_filesystem> instance;
    return instance;
}

std::string canonical(const char* url) {
    zcl::stringLite out;
    return fs().get_canonical_path(url, out) ? std::string(out.c_str()) : std::string("<false>");
}

std::string display(const char* url) {
    zcl::stringLite out;
    return fs().get_display_path(url, out) ? std::string(out.c_str()) : std::string("<false>");
}

TEST(HttpPaths, CanonicalAndDisplayForms) {
    const struct {
        const char* url;
        const char* canonical;
        const char* display;
    } cases[] = {
        {"HTTPS://Example.COM:443/a%20b?x=1", "https://example.com/a%20b?x=1", "https://example.com/a b?x=1"},
        {"http://Example.com:8080/A", "http://example.com:8080/A", "http://example.com:8080/A"},
        {"http://h:80", "http://h/", "http://h/"},
        {"http://h:http/x", "http://h/x", "http://h/x"},
        {"https://h:80/x", "https://h:80/x", "https://h:80/x"},
        {"http://u:pw@h/a.mp3", "http://u@h/a.mp3", "http://****@h/a.mp3"},
        {"http://u@h/a.mp3", "http://u@h/a.mp3", "http://****@h/a.mp3"},
        {"http://[::1]:8080/x", "http://[::1]:8080/x", "http://[::1]:8080/x"},
        {"ftp://h/x", "<false>", "<false>"},
        {"http:///x", "<false>", "<false>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canonical(c.url), c.canonical) << c.url;
        EXPECT_EQ(display(c.url), c.display) << c.url;
    }
    EXPECT_TRUE(fs().is_our_path("HtTp://x/"));
    EXPECT_FALSE(fs().is_our_path("httpx://x/"));
}

TEST(HttpPaths, NamesAndParents) {
    zcl::stringLite out;
    fs().extract_file_name("http://h/dir/a%20b.mp3?x=1/2", out);
    EXPECT_STREQ(out.c_str(), "a%20b.mp3");
    fs().extract_file_name("http://h/dir/sub//", out);
    EXPECT_STREQ(out.c_str(), "sub");
    ASSERT_TRUE(fs().get_item_name("http://h/dir/a%20b.mp3", out));
    EXPECT_STREQ(out.c_str(), "a b.mp3");
    EXPECT_FALSE(fs().get_item_name("http://h/", out));
    ASSERT_TRUE(fs().get_parent_path("http://h/dir/sub/?q=1", out));
    EXPECT_STREQ(out.c_str(), "http://h/dir");
    EXPECT_TRUE(directory_like("http://h/dir/?C=M"));
    EXPECT_FALSE(directory_like("http://h/dir?x=/"));
    EXPECT_THROW(directory_like("no url"), zcl::exception_invalid_params);
}

TEST(HttpPaths, AUrlWithoutAHostStillHasANameAndAnExtension) {
    zcl::stringLite out;
    fs().extract_file_name("http:///a.mp3", out);
    EXPECT_STREQ(out.c_str(), "a.mp3");
    fs().extract_file_name("http://", out);
    EXPECT_STREQ(out.c_str(), "");
    ASSERT_TRUE(fs().get_item_name("https:///dir/a%20b.flac?x", out));
    EXPECT_STREQ(out.c_str(), "a b.flac");
    EXPECT_STREQ(filesystem::g_get_extension("http:///a.mp3").c_str(), "mp3");
}

TEST(HttpPaths, WritesAreDenied) {
    abort_callback_dummy abort;
    bool created = false;
    EXPECT_THROW(fs().remove("http://h/a", abort), exception_io_denied);
    EXPECT_THROW(fs().move("http://h/a", "http://h/b", abort), exception_io_denied);
    EXPECT_THROW(fs().move_overwrite("http://h/a", "http://h/b", abort), exception_io_denied);
    EXPECT_THROW(fs().create_directory("http://h/d/", abort), exception_io_denied);
    EXPECT_THROW(fs().make_directory("http://h/d/", abort, &created), exception_io_denied);
    file_ptr file;
    EXPECT_THROW(fs().open(file, "http://h/a", open_mode_write_new, abort), exception_io_denied);
}

class HttpServer : public ::testing::Test {
protected:
    void SetUp() override { nettest::clearProxyEnvironment(); }
    kvtest::tempFolder folder;
    abort_callback_dummy abort;
};

TEST_F(HttpServer, StatsFallBackToGetWhenHeadIsRefused) {
    kvtest::httpStub stub(
        folder.path(),
        "{'/a.mp3': [{'raw': b'HTTP/1.1 405 Method Not Allowed\\r\\nContent-Length: 0\\r\\n\\r\\n', "
        "'close': False}, {'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 1234\\r\\n"
        "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\\r\\n\\r\\n'}]}");
    const t_filestats2 stats = fs().get_stats2(stub.url("/a.mp3").c_str(), stats2_all, abort);
    EXPECT_EQ(stats.m_size, 1234u);
    EXPECT_EQ(stats.m_timestamp, KV::parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"));
    EXPECT_FALSE(stats.is_folder());
    EXPECT_EQ(stats.m_attribs, 0x31u);
    EXPECT_EQ(stats.m_attribs_valid & 0x33u, 0x33u);
    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].requestLine(), "HEAD /a.mp3 HTTP/1.1");
    EXPECT_EQ(requests[1].requestLine(), "GET /a.mp3 HTTP/1.1");
}

TEST_F(HttpServer, AnHtmlPageIsAFolderOnlyUnderAUrlEndingInASlash) {
    const std::string page = "{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Type: text/html; charset=utf-8\\r\\n"
                             "Content-Length: 10\\r\\n\\r\\n'}";
    kvtest::httpStub stub(folder.path(), "{'*': [" + page + "]}");
    EXPECT_TRUE(fs().get_stats2(stub.url("/dir/").c_str(), stats2_all, abort).is_folder());
    EXPECT_FALSE(fs().get_stats2(stub.url("/dir").c_str(), stats2_all, abort).is_folder());
    EXPECT_TRUE(fs().directory_exists(stub.url("/dir/").c_str(), abort));
    EXPECT_FALSE(fs().directory_exists(stub.url("/dir").c_str(), abort));
}

TEST_F(HttpServer, MissingResourcesAreNotFound) {
    kvtest::httpStub stub(folder.path(),
                          "{'*': [{'raw': b'HTTP/1.1 404 Not Found\\r\\nContent-Length: 0\\r\\n\\r\\n'}]}");
    EXPECT_THROW(fs().get_stats2(stub.url("/gone.mp3").c_str(), stats2_all, abort), exception_io_not_found);
    EXPECT_FALSE(fs().file_exists(stub.url("/gone.mp3").c_str(), abort));
    EXPECT_THROW(filesystem::g_open_read(stub.url("/gone.mp3").c_str(), abort), exception_io_not_found);
}

TEST_F(HttpServer, WholeReadsStopAtTheMaximum) {
    const std::string body(1500, 'b');
    kvtest::httpStub stub(folder.path(),
                          "{'/long': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 1001\\r\\n\\r\\n" +
                              std::string(1001, 'a') +
                              "'}], '/open': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Type: "
                              "text/plain\\r\\nConnection: close\\r\\n\\r\\n" +
                              body + "'}]}");
    mem_block_container_impl out;
    zcl::stringLite type;
    EXPECT_THROW(fs().read_whole_file(stub.url("/long").c_str(), out, type, 1000, abort), exception_io_data);
    fs().read_whole_file(stub.url("/open").c_str(), out, type, 1000, abort);
    EXPECT_EQ(out.get_size(), 1000u);
    EXPECT_EQ(std::string(static_cast<const char*>(out.get_ptr()), out.get_size()), body.substr(0, 1000));
    EXPECT_STREQ(type.c_str(), "text/plain");
}

struct collected : directory_callback_v3 {
    std::vector<std::pair<std::string, bool>> entries;
    bool on_entry(const char* path, const t_filestats2& stats) override {
        entries.emplace_back(path, stats.is_folder());
        return true;
    }
};

TEST_F(HttpServer, ListingsKeepTheLinksInsideTheFolder) {
    const std::string html = "<html><body><a href=\"../\">up</a> <a href=\"?C=M\">sort</a> "
                             "<a href=\"./\">here</a> <a href=\"/music/\">here too</a> "
                             "<a href=\"sub/\">sub</a> <a href=\"file.mp3\">f</a> "
                             "<a href=\"http://other/x\">elsewhere</a></body></html>";
    kvtest::httpStub stub(
        folder.path(),
        "{'/music/': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Type: text/html\\r\\nContent-Length: " +
            std::to_string(html.size()) + "\\r\\n\\r\\n" + html +
            "'}], '*': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 77\\r\\n\\r\\n'}]}");
    collected found;
    fs().list_directory_v3(stub.url("/music/").c_str(), found, listMode_files | listMode_folders, abort);
    ASSERT_EQ(found.entries.size(), 2u);
    EXPECT_EQ(found.entries[0], std::make_pair(stub.url("/music/sub/"), true));
    EXPECT_EQ(found.entries[1], std::make_pair(stub.url("/music/file.mp3"), false));
    collected folders;
    fs().list_directory_v3(stub.url("/music/").c_str(), folders, listMode_folders, abort);
    ASSERT_EQ(folders.entries.size(), 1u);
    EXPECT_THROW(fs().list_directory_v3(stub.url("/music").c_str(), found, listMode_files, abort),
                 exception_io_not_directory);
}

TEST_F(HttpServer, RequestsToOneServerShareAConnection) {
    kvtest::httpStub stub(
        folder.path(),
        "{'*': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 5\\r\\n\\r\\n', 'close': False}]}");
    fs().get_stats2(stub.url("/a").c_str(), stats2_all, abort);
    fs().get_stats2(stub.url("/b").c_str(), stats2_all, abort);
    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].connection, requests[1].connection);
}

TEST_F(HttpServer, AKeptConnectionThatTheServerClosedIsReplaced) {
    // The server allows keep-alive in words but closes after each reply.
    kvtest::httpStub stub(folder.path(),
                          "{'*': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 5\\r\\n\\r\\n'}]}");
    fs().get_stats2(stub.url("/a").c_str(), stats2_all, abort);
    const t_filestats2 stats = fs().get_stats2(stub.url("/b").c_str(), stats2_all, abort);
    EXPECT_EQ(stats.m_size, 5u);
    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].connection, requests[1].connection);
}

TEST_F(HttpServer, AFileClosedInTheMiddleOfTheBodyIsNotPooled) {
    const std::string body(100000, 'x');
    kvtest::httpStub stub(
        folder.path(), "{'/big': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 100000\\r\\n\\r\\n" + body +
                           "', 'close': False}], '*': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 1\\r\\n"
                           "\\r\\n', 'close': False}]}");
    {
        file_ptr file = filesystem::g_open_read(stub.url("/big").c_str(), abort);
        char buffer[1000];
        EXPECT_EQ(file->read(buffer, sizeof buffer, abort), sizeof buffer);
    }
    fs().get_stats2(stub.url("/small").c_str(), stats2_all, abort);
    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].connection, requests[1].connection);
}

TEST_F(HttpServer, UrlsWithLineBreaksAreRefusedBeforeAnythingIsSent) {
    kvtest::httpStub stub(folder.path(),
                          "{'*': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 0\\r\\n\\r\\n'}]}");
    for (const std::string& url : {stub.url("/a\r\nX-Injected: 1"), stub.url("/a\nb")}) {
        EXPECT_ANY_THROW(filesystem::g_open_read(url.c_str(), abort)) << url;
        EXPECT_ANY_THROW(fs().get_stats2(url.c_str(), stats2_all, abort)) << url;
    }
    EXPECT_TRUE(stub.requests().empty());
}

} // namespace
