// The WebDAV file system against lighttpd with WebDAV, and against python
// stubs for replies that lighttpd does not send.
#include "player/filesystems/net/webdav_filesystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "player/filesystems/tests/support/net_test_support.h"
#include "sdk/service/exceptions.h"

using namespace tamberlyne_io;

namespace {

// Initialised before the tests run, so the store is registered by the time a test body makes a
// request.
const bool registered = nettest::registerStore();

// Built on the first call and then shared by all tests here, so anything the instance keeps
// carries over from one test to the next.
service_impl_single_t<webdav_filesystem>& fs() {
    static service_impl_single_t<webdav_filesystem> instance;
    return instance;
}

// Records a listing as two parallel vectors, where folder_flags[i] belongs to paths[i]. Returning
// true for each entry keeps the listing going to its end.
struct collected : directory_callback_v3 {
    bool on_entry(const char* path, const t_filestats2& stats) override {
        paths.push_back(path);
        folder_flags.push_back(stats.is_folder());
        return true;
    }
    std::vector<std::string> paths;
    std::vector<bool> folder_flags;
};

// Works on path text alone: the host names are made up, and the calls that would need a server
// must throw before they reach one.
TEST(WebdavPaths, ConversionsAndForms) {
    EXPECT_EQ(webdav_to_http("WEBDAV-https://h/a"), "https://h/a");
    EXPECT_THROW(webdav_to_http("http://h/a"), exception_io_no_handler_for_path);
    EXPECT_THROW(http_to_webdav("ftp://h/a"), exception_io_no_handler_for_path);
    zcl::stringLite out;
    // The password and the default port go, the host is lower-cased and the user stays. The HTTP
    // file system does this on the plain URL, and the prefix is put back afterwards.
    ASSERT_TRUE(fs().get_canonical_path("webdav-http://u:pw@Host:80/a", out));
    EXPECT_STREQ(out.c_str(), "webdav-http://u@host/a");
    EXPECT_FALSE(fs().get_canonical_path("http://h/a", out));
    ASSERT_TRUE(fs().get_parent_path("webdav-http://h/a/b.flac", out));
    EXPECT_STREQ(out.c_str(), "webdav-http://h/a");
    abort_callback_dummy abort;
    // The path is converted before a request is made, so a path without the prefix fails without
    // network traffic.
    EXPECT_THROW(fs().get_stats2("http://h/a", 0, abort), exception_io_no_handler_for_path);
    EXPECT_THROW(fs().remove("webdav-http://h/a", abort), exception_io_denied);
}

class WebdavServer : public ::testing::Test {
protected:
    void SetUp() override {
        nettest::clearProxyEnvironment();
        const std::string root = folder / "root";
        // Parents come before children because mkdir creates one level at a time; the empty string
        // creates the root itself.
        for (const char* dir : {"", "/music", "/music/sub", "/private"})
            ::mkdir((root + dir).c_str(), 0755);
        kvtest::writeFile(root + "/music/a.flac", "0123456789");
        kvtest::writeFile(root + "/private/p.flac", "p");
        // The server runs as another user.
        ::chmod(folder.path().c_str(), 0755);
        for (const char* file : {"/music/a.flac", "/private/p.flac"})
            ::chmod((root + file).c_str(), 0644);
        server = std::make_unique<kvtest::lighttpdServer>(folder.path(), root);
        // The port is asked of the running server, so the base can only be built after the server
        // object.
        base = "webdav-http://127.0.0.1:" + std::to_string(server->port());
    }
    // Members are destroyed in reverse order, so the server goes before the folder it serves.
    kvtest::tempFolder folder;
    std::unique_ptr<kvtest::lighttpdServer> server;
    std::string base;
    abort_callback_dummy abort;
};

TEST_F(WebdavServer, ListsStatsAndReads) {
    // Both spellings must give the same two entries, with the folder itself left out each time.
    for (const char* folder_path : {"/music", "/music/"}) {
        collected entries;
        fs().list_directory_v3((base + folder_path).c_str(), entries, listMode_files | listMode_folders, abort);
        std::vector<std::string> sorted = entries.paths;
        // The order is the server's choice, so the paths are sorted before they are compared.
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<std::string>{base + "/music/a.flac", base + "/music/sub/"})) << folder_path;
    }
    collected files;
    fs().list_directory_v3((base + "/music/").c_str(), files, listMode_files, abort);
    EXPECT_EQ(files.paths, std::vector<std::string>{base + "/music/a.flac"});

    const t_filestats2 file = fs().get_stats2((base + "/music/a.flac").c_str(), 0, abort);
    EXPECT_EQ(file.m_size, 10u);
    EXPECT_NE(file.m_timestamp, 0u);
    // A file carries just the file system's common attributes, 0x31. The folder below adds the
    // folder bit to them: 0x31 | 0x02 = 0x33.
    EXPECT_EQ(file.m_attribs, 0x31u);
    const t_filestats2 dir = fs().get_stats2((base + "/music/sub/").c_str(), 0, abort);
    EXPECT_EQ(dir.m_attribs, 0x33u);
    EXPECT_EQ(dir.m_size, filesize_invalid);

    EXPECT_TRUE(fs().file_exists((base + "/music/a.flac").c_str(), abort));
    // An existing folder is not a file, so this is false although the path is there.
    EXPECT_FALSE(fs().file_exists((base + "/music/sub/").c_str(), abort));
    EXPECT_TRUE(fs().directory_exists((base + "/music/sub/").c_str(), abort));
    // Both questions answer false for the same path only if the lookup ended in
    // exception_io_not_found; an item that was found would make one of them true.
    EXPECT_FALSE(fs().file_exists((base + "/music/missing").c_str(), abort));
    EXPECT_FALSE(fs().directory_exists((base + "/music/missing").c_str(), abort));

    file_ptr opened;
    fs().open(opened, (base + "/music/a.flac").c_str(), open_mode_read, abort);
    char buffer[16] = {};
    // The buffer is larger than the file, so the read comes back short with the ten bytes there
    // are.
    EXPECT_EQ(opened->read(buffer, sizeof buffer, abort), 10u);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");

    // The URL names no account, and the refusal must surface as a credentials error rather than as
    // a plain denial.
    EXPECT_THROW(fs().get_stats2((base + "/private/p.flac").c_str(), 0, abort), exception_io_net_credentials);
}

// Builds Python source text, not the reply itself: the doubled backslashes leave the escapes for
// Python to turn into bytes. The body lands inside a single-quoted literal, so it must not contain
// a single quote.
std::string reply(const std::string& type, const std::string& body) {
    return "{'raw': b'HTTP/1.1 207 Multi-Status\\r\\nContent-Type: " + type +
           "\\r\\nContent-Length: " + std::to_string(body.size()) + "\\r\\n\\r\\n" + body + "'}";
}

// One item of a listing. Folders get a length of 4 as well, which the file system replaces with
// filesize_invalid.
std::string response(const std::string& href, bool collection) {
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><D:resourcetype>" +
           (collection ? "<D:collection/>" : "") +
           "</D:resourcetype><D:getcontentlength>4</D:getcontentlength></D:prop>"
           "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

// Binds the D prefix used by response(). The attributes use double quotes because reply() wraps
// the text in single ones.
std::string multistatus(const std::string& responses) {
    return "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">" + responses + "</D:multistatus>";
}

// Each key is a request path with its canned reply; '*' answers the paths not listed, here /nodav,
// with 405.
TEST(WebdavStub, RepliesThatAreNotOneXmlItemAreDenied) {
    kvtest::tempFolder folder;
    const std::string bom = "\\xef\\xbb\\xbf";
    kvtest::httpStub stub(
        folder.path(),
        "{'/bom': [" + reply("text/xml; charset=utf-8", bom + multistatus(response("/bom", false))) +
            "], '/two': [" + reply("application/xml", multistatus(response("/two", false) + response("/x", false))) +
            "], '/html': [" + reply("text/html", "<html></html>") + "], '/broken': [" +
            reply("application/xml", "<D:multistatus") + "], '/dir/': [" +
            reply("text/xml", multistatus(response("/dir", true) + response("/dir/b%20c.flac", false))) +
            "], '*': [{'raw': b'HTTP/1.1 405 Method Not Allowed\\r\\nContent-Length: 0\\r\\n\\r\\n'}]}");
    const std::string base = "webdav-" + stub.url("");
    abort_callback_dummy abort;
    EXPECT_EQ(fs().get_stats2((base + "/bom").c_str(), 0, abort).m_size, 4u);
    // Two entries are refused even though the first one is the item asked for.
    EXPECT_THROW(fs().get_stats2((base + "/two").c_str(), 0, abort), exception_io_denied);
    // The content type rules the body out before parsing, so no entry is left to describe the
    // item.
    EXPECT_THROW(fs().get_stats2((base + "/html").c_str(), 0, abort), exception_io_denied);
    EXPECT_THROW(fs().get_stats2((base + "/broken").c_str(), 0, abort), exception_io_denied);
    collected none;
    // Listing parses the body in its own code, apart from get_stats2, so the malformed reply is
    // tried on both routes.
    EXPECT_THROW(fs().list_directory_v3((base + "/broken").c_str(), none, listMode_files, abort), exception_io_denied);
    EXPECT_THROW(fs().get_stats2((base + "/nodav").c_str(), 0, abort), exception_io_net);

    collected entries;
    fs().list_directory_v3((base + "/dir/").c_str(), entries, listMode_files | listMode_folders, abort);
    // The stub calls the folder "/dir" while the request says "/dir/"; the two must still count as
    // the same, so only the file remains. Its %20 stays escaped.
    EXPECT_EQ(entries.paths, std::vector<std::string>{base + "/dir/b%20c.flac"});
}

} // namespace
