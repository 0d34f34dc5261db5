#include "foundation/kv/net/file_http.h"
#include "foundation/kv/net/listings.h"
#include "foundation/kv/xml.h"
#include "support/http_peers.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace {

std::string multistatus(const std::string& responses) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">" + responses +
           "</D:multistatus>";
}

TEST(KvWebdav, ResponsesBecomeEntriesWithTheirStatistics) {
    const std::string body = multistatus(
        "<D:response><D:propstat><D:prop><D:getcontentlength>5</D:getcontentlength></D:prop></D:propstat>"
        "</D:response>"
        "<D:response><D:href>/music/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></"
        "D:resourcetype>"
        "<D:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</D:getlastmodified></D:prop>"
        "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
        "<D:response><D:href>/music/a%20b.mp3</D:href><D:propstat><D:prop>"
        "<getcontentlength xmlns=\"DAV:\">1234</getcontentlength><D:resourcetype/></D:prop></D:propstat>"
        "</D:response>");
    const auto entries = KV::webdavParseMultistatus(body);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].href, "/music/");
    EXPECT_TRUE(entries[0].statistics.directory);
    EXPECT_EQ(entries[0].statistics.size, 0u);
    EXPECT_EQ(entries[0].statistics.modified, (784111777ULL + 11644473600ULL) * 10000000ULL);
    EXPECT_EQ(entries[1].href, "/music/a%20b.mp3");
    EXPECT_FALSE(entries[1].statistics.directory);
    EXPECT_EQ(entries[1].statistics.size, 1234u);
    EXPECT_EQ(entries[1].statistics.modified, 0u);
}

TEST(KvWebdav, PropstatsAreReadInOrderAndABadValueAbandonsOnlyItsOwn) {
    struct propstatCase {
        const char* what;
        std::string propstats;
        uint64_t size;
        bool directory;
    };
    const propstatCase cases[] = {
        {"later empty length replaces",
         "<D:propstat><D:prop><D:getcontentlength>1234</D:getcontentlength></D:prop><D:status>HTTP/1.1 200 "
         "OK</D:status></D:propstat><D:propstat><D:prop><D:getcontentlength/></D:prop><D:status>HTTP/1.1 404 "
         "Not "
         "Found</D:status></D:propstat>",
         0, false},
        {"12a abandons the rest of its propstat",
         "<D:propstat><D:prop><D:getcontentlength>12a</D:getcontentlength><D:resourcetype><D:collection/>"
         "</D:resourcetype></D:prop></D:propstat>",
         0, false},
        {"value beyond 64 bits",
         "<D:propstat><D:prop><D:getcontentlength>7</D:getcontentlength>"
         "<D:getcontentlength>18446744073709551616</D:getcontentlength><D:resourcetype><D:collection/>"
         "</D:resourcetype></D:prop></D:propstat>",
         7, false},
        {"next propstat is read after a bad one",
         "<D:propstat><D:prop><D:getcontentlength>x</D:getcontentlength></D:prop></D:propstat>"
         "<D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop></D:propstat>",
         0, true},
        {"a propstat without prop",
         "<D:propstat><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
         "<D:propstat><D:prop><D:getcontentlength>9</D:getcontentlength></D:prop></D:propstat>",
         9, false},
        {"other namespaces are ignored",
         "<D:propstat "
         "xmlns:X=\"urn:other\"><D:prop><X:getcontentlength>55</X:getcontentlength><X:resourcetype>"
         "<D:collection/></X:resourcetype><D:resourcetype><X:collection/></D:resourcetype></D:prop></"
         "D:propstat>",
         0, false},
        {"the prefix does not matter",
         "<Z:propstat "
         "xmlns:Z=\"DAV:\"><Z:prop><Z:getcontentlength>66</Z:getcontentlength></Z:prop></Z:propstat>",
         66, false},
    };
    for (const auto& c : cases) {
        const auto entries = KV::webdavParseMultistatus(
            multistatus("<D:response><D:href>/f</D:href>" + c.propstats + "</D:response>"));
        ASSERT_EQ(entries.size(), 1u) << c.what;
        EXPECT_EQ(entries[0].statistics.size, c.size) << c.what;
        EXPECT_EQ(entries[0].statistics.directory, c.directory) << c.what;
    }
}

TEST(KvWebdav, ADocumentWithoutMultistatusFails) {
    for (const char* bad : {"<?xml version=\"1.0\" encoding=\"latin-9\"?><D:multistatus xmlns:D=\"DAV:\"/>",
                            "<D:other xmlns:D=\"DAV:\"/>", "<multistatus xmlns=\"urn:not-dav\"/>", ""})
        EXPECT_THROW(KV::webdavParseMultistatus(bad), KV::xmlParser::error) << bad;
    EXPECT_TRUE(KV::webdavParseMultistatus("<multistatus xmlns=\"DAV:\"></multistatus>").empty());
}

TEST(KvHtmlLinks, AnchorsGiveTheirQuotedTargets) {
    struct linkCase {
        const char* page;
        std::vector<std::string> links;
    };
    const linkCase cases[] = {
        {"<p><a href='x.mp3'>x</a> <a href=y.mp3>y</a></p>", {"x.mp3"}},
        {"<a href='1'><a href='2'></a>", {"2"}},
        {"<a href='a'><img src='i.png'>cover</a>", {"a"}},
        {"<a href=\"one.flac\">1</a><br><a href=\"two.flac\"><b>2</b></a>", {"one.flac", "two.flac"}},
        {"<A HREF=\"UP.MP3\">up</A>", {"UP.MP3"}},
        {"<a name='n'>no target</a><a href=''>empty</a>", {}},
        {"<a href='s'><script>if (a<b) '</a>'</script></a>", {}},
        {"</a><a href='late'>late</a>", {"late"}},
        {"<a href='open'>never closed", {}},
        {"<a href='x'>&bogus; <i>unclosed</a>", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KV::htmlExtractLinks(c.page), c.links) << c.page;
}

const KV::userAgentPart programPart("tamberlyne/2.25.10", 0);

// A served folder "music" with two files and a subfolder, readable by the
// server's user; returns the root to serve.
std::string makeFolder(const kvtest::tempFolder& folder) {
    ::chmod(folder.path().c_str(), 0755);
    const std::string root = folder / "root";
    ::mkdir(root.c_str(), 0755);
    ::mkdir((root + "/music").c_str(), 0755);
    ::mkdir((root + "/music/sub folder").c_str(), 0755);
    kvtest::writeFile(root + "/music/a b.mp3", std::string(1234, 'a'));
    kvtest::writeFile(root + "/music/c.flac", std::string(77, 'c'));
    for (const char* f : {"/music/a b.mp3", "/music/c.flac"})
        ::chmod((root + f).c_str(), 0644);
    return root;
}

TEST(KvWebdav, LighttpdListsFilesWithSizesAndSubfolders) {
    kvtest::tempFolder folder;
    kvtest::lighttpdServer server(folder.path(), makeFolder(folder));
    KV::httpRequest request;
    request.addHeader("Depth: 1");
    request.rawBodyType = "application/xml";
    const std::string query = "<?xml version=\"1.0\"?><propfind xmlns=\"DAV:\"><prop><resourcetype/>"
                              "<getcontentlength/><getlastmodified/></prop></propfind>";
    request.rawBody.assign(query.begin(), query.end());
    request.run(server.url("/music/"), "PROPFIND");
    EXPECT_EQ(request.statusCode, 207);
    const std::string body = KV::readAllText(request, 1 << 20, false);
    auto entries = KV::webdavParseMultistatus(body);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.href < b.href; });
    ASSERT_EQ(entries.size(), 4u) << body;
    EXPECT_EQ(entries[0].href, "/music/");
    EXPECT_TRUE(entries[0].statistics.directory);
    EXPECT_EQ(entries[1].href, "/music/a%20b.mp3");
    EXPECT_EQ(entries[1].statistics.size, 1234u);
    EXPECT_FALSE(entries[1].statistics.directory);
    EXPECT_NE(entries[1].statistics.modified, 0u);
    EXPECT_EQ(entries[2].href, "/music/c.flac");
    EXPECT_EQ(entries[2].statistics.size, 77u);
    EXPECT_EQ(entries[3].href, "/music/sub%20folder/");
    EXPECT_TRUE(entries[3].statistics.directory);
}

TEST(KvHtmlLinks, AnNginxIndexPageGivesItsEntries) {
    kvtest::tempFolder folder;
    kvtest::nginxServer server(folder.path(), makeFolder(folder));
    KV::fileHttp page;
    page.openAtOffset(server.url("/music/"), 0);
    const std::string html = KV::readAllText(page, 1 << 20, false);
    EXPECT_EQ(KV::htmlExtractLinks(html),
              (std::vector<std::string>{"../", "sub%20folder/", "a%20b.mp3", "c.flac"}))
        << html;
}

} // namespace
