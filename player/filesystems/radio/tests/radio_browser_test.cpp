// The radio directory client against python3 HTTP stubs on 127.0.0.1 and
// 127.0.0.2, with the name lookups of the process put in by the test so
// that the directory's names lead to the stubs and nothing leaves the
// loopback network.
#include "player/filesystems/radio/radio_browser.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "foundation/kv/exceptions.h"
#include "foundation/kv/json.h"
#include "foundation/kv/net/net_socket.h"
#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "player/core/services/md5_hasher.h"
#include "player/filesystems/net/net_settings.h"
#include "player/filesystems/radio/radio_cache.h"
#include "player/filesystems/tests/support/net_test_support.h"
#include "player/filesystems/tests/support/radio_directory_stub.h"
#include "sdk/service/abort_callback.h"
#include "sdk/config/cfg_var.h"
#include "sdk/service/console.h"
#include "sdk/service/exceptions.h"
#include "sdk/tests/support/sdk_test_services.h"

using namespace tamberlyne_io;

namespace {

// Checks how the client picks servers, builds paths, reads answers and caches them, mostly by
// comparing the requests that local stubs logged. The RadioBrowser fixture resets what outlives a
// test: settings, current server and cache folder. RadioDirectory adds lookups and one stub that
// serves the routes a test names. A test puts its lookups in place, points the server list at its
// stubs, and only then calls the client. The RadioCache tests call the cache functions directly
// and use no fixture.
const bool registered = nettest::registerStore();

using namespace radiotest;

// Collects what the client writes to the console, so that tests can count and read the lines.
service_factory_single_t<nettest::capturedConsole, console_sink> g_console;
// Runs the cache's background clean-up.
service_factory_single_t<sdk_test::counting_task_manager, async_task_manager> g_tasks;
// Names the cache files.
const bool hasher_added = [] {
    // Static, so that the address handed to the service list stays valid after the lambda returns.
    static service_impl_single_t<md5_hasher_impl> hasher;
    cfgvar_test::core().add(md5_hasher::class_guid, &hasher);
    return true;
}();

// Taking the lines also clears them. A test that counts lines calls this once beforehand and drops
// the result, so that the count covers its own steps alone.
std::vector<std::string> console_lines() {
    return g_console.get_static_instance().take();
}

// Whole request lines with method and version, such as "GET /json/config HTTP/1.1", so
// configuration requests are included. RadioDirectory::paths cuts them down to the paths.
std::vector<std::string> request_lines(const kvtest::httpStub& stub) {
    std::vector<std::string> out;
    for (const auto& r : stub.requests())
        out.push_back(r.requestLine());
    return out;
}

void clear_cache() {
    const std::string folder = radioBrowser::cacheFolder();
    // The folder stands in quotes and the star outside them, so the shell takes the path as it is
    // but still expands the star. With -f an empty folder is no error; the folder itself stays.
    kvtest::runProgram({"/bin/sh", "-c", "rm -f '" + folder + "'/*"});
}

class RadioBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        services_available = true;
        nettest::clearProxyEnvironment();
        nettest::setString(radioBrowser::server_list_host_key, "");
        nettest::setString(radioBrowser::service_domain_suffix_key, "");
        // The client keeps its current server between calls. One left from an earlier test would
        // be asked first, at a port where its stub no longer listens.
        radioBrowser::resetCurrentServer();
        clear_cache();
    }
    void TearDown() override {
        // Only the proxy test changes this mode. It is put back here, not at the end of that test,
        // because a failed ASSERT leaves the test body early.
        tlyn_net::proxy_mode_setting().set(tlyn_net::proxy_mode_none);
        nettest::setString(radioBrowser::server_list_host_key, "");
        radioBrowser::resetCurrentServer();
        clear_cache();
        // Using the cache can start a clean-up on the task manager. Waiting for it keeps it from
        // running on into the next test.
        EXPECT_TRUE(g_tasks.get_static_instance().wait_idle());
    }
    // The server-list host names the stubs.
    void use_directory(lookups& dns, const std::vector<const kvtest::httpStub*>& stubs) {
        dns.servers.clear();
        for (const auto* stub : stubs)
            dns.servers.push_back(resolved(stub == stubs.front() ? "127.0.0.1" : "127.0.0.2", stub->port()));
        nettest::setString(radioBrowser::server_list_host_key, list_host);
    }
    // The form in which the client names a server known by its address, so the result can be
    // compared with currentServer and pickServer.
    std::string base(const kvtest::httpStub& stub, const char* ip = "127.0.0.1") {
        return "http://" + std::string(ip) + ":" + std::to_string(stub.port());
    }

    // Holds the files of the stubs and certificates. As a member of the base it outlives both the
    // stubs local to a test body and the one kept by RadioDirectory.
    kvtest::tempFolder folder;
};

// The failure has to come before any network use: both calls throw, no name is looked up in either
// direction, and no server becomes current.
TEST_F(RadioBrowser, WithoutSettingsASearchFailsWithoutResolvingOrConnecting) {
    lookups dns;
    EXPECT_THROW(radioBrowser::searchByName("rock"), exception_io_net);
    EXPECT_THROW(radioBrowser::listTags(), exception_io_net);
    EXPECT_TRUE(dns.names().empty());
    EXPECT_EQ(dns.reverse_asked, 0);
    EXPECT_EQ(radioBrowser::currentServer(), "");
}

TEST_F(RadioBrowser, ServersAreNamedByTheirReverseNameOnlyUnderTheServiceDomain) {
    lookups dns;
    kvtest::httpStub a(folder.path(), "{'*': [" + config_ok + "]}");
    dns.servers = {resolved("127.0.0.1", 8001), resolved("127.0.0.2", 0), resolved("127.0.0.3", 0),
                   resolved("127.0.0.4", 0)};
    dns.reverse_names = {{socket_address("127.0.0.2", 0), "de1.radio.test"},
                         {socket_address("127.0.0.3", 0), "evil.test/x@radio.test"},
                         {socket_address("127.0.0.4", 0), "other.test"}};
    nettest::setString(radioBrowser::server_list_host_key, list_host);
    nettest::setString(radioBrowser::service_domain_suffix_key, ".radio.test");
    EXPECT_EQ(radioBrowser::getServers(), (std::vector<std::string>{"http://127.0.0.1:8001", "https://de1.radio.test",
                                                                    "http://127.0.0.3", "http://127.0.0.4"}));
}

TEST_F(RadioBrowser, ServersWithoutAProperNameAreSkippedForTheFallback) {
    lookups dns;
    // The configuration answers of the first server, one per pick.
    kvtest::httpStub a(folder.path(), "{'/json/config': [" + reply(R"({"server_name": ""})") + "," +
                                          reply(R"({"server_name": 5})") + "," + reply(R"({"other": "x"})") + "," +
                                          reply(R"({"server_name": "a/b"})") + "," +
                                          reply(R"({"server_name": "u@evil"})") + "," +
                                          reply(R"({"server_name": "a"})", "text/html") + "," + config_ok + "]}");
    kvtest::httpStub fallback(folder.path(), "{'*': [" + config_ok + "]}");
    // The fallback is the list host itself, written without a port, so the lookups have to lead it
    // to the port of this stub.
    dns.fallback_port = fallback.port();
    use_directory(dns, {&a});
    // Each of the first six answers is refused for its own reason: an empty name, a number, no
    // name at all, a slash, an at sign, and a proper name sent as text/html. The only listed
    // server is then out, and the pick falls back to the list host.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(radioBrowser::pickServer(""), std::string("http://") + list_host) << "answer " << k;
    EXPECT_EQ(radioBrowser::pickServer(""), base(a));
    EXPECT_EQ(radioBrowser::pickServer(base(a)), std::string("http://") + list_host) << "the excluded server";
    // Six refused answers and one accepted make seven. The eighth pick excluded this server and
    // did not even ask for its configuration.
    EXPECT_EQ(request_lines(a).size(), 7u);
}

// A request is tried on two servers at most. When the current one fails, another is picked with
// the failed one excluded, becomes current, and is asked once.
TEST_F(RadioBrowser, AFailingServerIsReplacedOnceAndTheSecondStaysCurrent) {
    lookups dns;
    const std::string ok = reply("[]");
    kvtest::httpStub a(folder.path(), "{'/json/config': [" + config_ok + "], '/json/countries': [" + ok +
                                          "], '/json/languages': [" + failure() + "], '/json/tags?limit=1000000': [" +
                                          failure() + "]}");
    kvtest::httpStub b(folder.path(),
                       "{'/json/config': [" + config_ok + "], '/json/languages': [" + ok +
                           "], '/json/tags?limit=1000000': [" + failure() + "]}",
                       "127.0.0.2");
    // Only the first server at first, so that it becomes current.
    use_directory(dns, {&a});
    EXPECT_TRUE(radioBrowser::listCountries().empty());
    ASSERT_EQ(radioBrowser::currentServer(), base(a));

    // Listing b as well does not displace a, which is still current. a fails on the languages, so
    // b is picked and answers.
    use_directory(dns, {&a, &b});
    EXPECT_TRUE(radioBrowser::listLanguages().empty());
    EXPECT_EQ(radioBrowser::currentServer(), base(b, "127.0.0.2"));

    // Now b is current and fails; a is picked again and fails too. There is no third attempt, so
    // the error reaches the caller.
    EXPECT_THROW(radioBrowser::listTags(), exception_io);
    EXPECT_EQ(radioBrowser::currentServer(), base(a)) << "the server picked for the retry stays current";
    // b was asked for its configuration once, when it was picked. As the current server it got the
    // tags request directly.
    EXPECT_EQ(request_lines(b), (std::vector<std::string>{"GET /json/config HTTP/1.1", "GET /json/languages HTTP/1.1",
                                                          "GET /json/tags?limit=1000000 HTTP/1.1"}));
}

TEST_F(RadioBrowser, BehindAProxyOnlyTheServerListHostIsTriedAndNothingIsResolved) {
    lookups dns;
    kvtest::httpStub directory(folder.path(), "{'/json/config': [" + config_ok +
                                                  "], '/json/stations/bytagexact/jazz': [" + reply("[]") + "]}");
    kvtest::proxyServer proxy(folder.path());
    tlyn_net::proxy_mode_setting().set(tlyn_net::proxy_mode_explicit);
    tlyn_net::proxy_address_setting().set(("user:secret@127.0.0.1:" + std::to_string(proxy.port())).c_str());
    // A numeric list host, so that the proxy reaches the stub without a name.
    const std::string host = "127.0.0.1:" + std::to_string(directory.port());
    nettest::setString(radioBrowser::server_list_host_key, host);

    EXPECT_TRUE(radioBrowser::searchByTag("jazz").empty());
    EXPECT_EQ(radioBrowser::currentServer(), "http://" + host);
    for (const std::string& name : dns.names())
        EXPECT_EQ(name.find(host), std::string::npos) << "resolved " << name;
    EXPECT_EQ(dns.reverse_asked, 0);
    const auto requests = directory.requests();
    // One request for the configuration and one for the search. The Via header on both shows that
    // neither went around the proxy.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].requestLine(), "GET /json/config HTTP/1.1");
    for (const auto& request : requests)
        EXPECT_TRUE(request.hasHeader("Via")) << "forwarded by the proxy";
}

// An HTTPS server of the directory: its configuration, and one station for
// every other path. Prints its port, then each request line.
const char* const https_stub = R"PY(
import http.server, ssl, sys
class handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        print(self.requestline, flush=True)
        body = b'{"server_name": "tls"}' if self.path == '/json/config' else \
            b'[{"name": "TLS FM", "url": "https://tls.test/s", "stationuuid": "t1"}]'
        self.send_response(200)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args): pass
server = http.server.ThreadingHTTPServer((sys.argv[1], 0), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[2], sys.argv[3])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

// The certificate is issued for de1.radio.test, while the server list yields only 127.0.0.2. The
// address has to be turned into its reverse name before connecting, since the certificate does not
// cover the address.
TEST_F(RadioBrowser, AServerUnderTheServiceDomainIsAskedByNameOverHttps) {
    lookups dns;
    kvtest::testAuthority authority(folder.path());
    authority.issue("de1", "de1.radio.test");
    authority.trust();
    // The arguments reach the script as the address to bind, the certificate and the key. It binds
    // port 0, so the system chooses a free port, which the script prints first.
    kvtest::scriptedServer server(folder.path(), https_stub,
                                  {"127.0.0.2", authority.pem("de1"), authority.key("de1")});
    dns.servers = {resolved("127.0.0.2", 0)};
    dns.reverse_names = {{socket_address("127.0.0.2", 0), "de1.radio.test"}};
    // The https URL carries no port, so the lookup of the name has to supply the stub's port;
    // otherwise the connection would go to the standard HTTPS port.
    dns.by_name["de1.radio.test"] = resolved("127.0.0.2", server.port());
    nettest::setString(radioBrowser::server_list_host_key, list_host);
    nettest::setString(radioBrowser::service_domain_suffix_key, ".radio.test");

    const auto found = radioBrowser::searchByName("x");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "TLS FM");
    EXPECT_EQ(radioBrowser::currentServer(), "https://de1.radio.test");
    // The output begins with the port and then holds the request lines, so the test searches it
    // for each request and does not compare the whole.
    const std::string log = server.process().output();
    EXPECT_NE(log.find("GET /json/config HTTP/1.1"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /json/stations/byname/x HTTP/1.1"), std::string::npos) << log;
}

class RadioDirectory : public RadioBrowser {
protected:
    void SetUp() override {
        RadioBrowser::SetUp();
        dns = std::make_unique<lookups>();
    }
    void TearDown() override {
        // The stub and the lookups go first. The base part comes last, because it empties the
        // cache folder and waits for background work that the test may have started.
        stub.reset();
        dns.reset();
        RadioBrowser::TearDown();
    }
    // One server answering with these routes (besides its configuration).
    void serve(const std::string& routes) {
        // The routes are the inside of a Python dictionary that maps a path, or '*' for the rest,
        // to a list of answers. A list with one answer also serves repeated requests for that
        // path.
        stub = std::make_unique<kvtest::httpStub>(folder.path(),
                                                  "{'/json/config': [" + config_ok + "], " + routes + "}");
        use_directory(*dns, {stub.get()});
        // The fallback leads to the same stub, so a second attempt by the client would show up in
        // paths as well.
        dns->fallback_port = stub->port();
    }
    // Leaves out the configuration requests and cuts 4 characters in front ("GET ") and 9 behind
    // (" HTTP/1.1"), 13 in all. "GET /a HTTP/1.1" has 15 characters, so 2 are kept from position
    // 4: "/a".
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const std::string& line : request_lines(*stub))
            if (line != "GET /json/config HTTP/1.1") out.push_back(line.substr(4, line.size() - 13));
        return out;
    }

    std::unique_ptr<lookups> dns;
    std::unique_ptr<kvtest::httpStub> stub;
};

// Outer spaces are dropped, and characters with a meaning in a URL are percent-encoded. Left as it
// is, "a/b?c#d" would split into a longer path, a query and a fragment, and the server would see
// another search. The apostrophe may stand in a path and stays.
TEST_F(RadioDirectory, SearchTextsAreTrimmedAndEscapedIntoThePath) {
    serve("'*': [" + reply("[]") + "]");
    radioBrowser::searchByName("  rock  ");
    radioBrowser::searchByTag("hard rock");
    radioBrowser::searchByTag("drum&bass");
    // The o with circumflex is the two UTF-8 bytes C3 B4 and is escaped byte by byte as %C3%B4.
    // The hex escape in the literal ends at the t, which is no hex digit.
    radioBrowser::searchByCountry("C\xc3\xb4te d'Ivoire");
    radioBrowser::searchByLanguage("a/b?c#d");
    EXPECT_EQ(paths(), (std::vector<std::string>{"/json/stations/byname/rock", "/json/stations/bytagexact/hard%20rock",
                                                 "/json/stations/bytagexact/drum%26bass",
                                                 "/json/stations/bycountryexact/C%C3%B4te%20d'Ivoire",
                                                 "/json/stations/bylanguageexact/a%2Fb%3Fc%23d"}));
}

TEST_F(RadioDirectory, StationsNeedANameAPlayableUrlAndAnIdentifier) {
    // In the raw string \r and \n stay JSON escapes, so the control characters appear only after
    // parsing. In the "Split" address they would begin a new header line if the address went into
    // a request unchecked.
    const std::string stations = R"json([
      {"name": " \t Jazz FM \r\n", "url": "http://jazz.test/live", "stationuuid": "u1", "bitrate": 127.6,
       "clickcount": 3, "codec": "MP3", "homepage": "javascript:alert(1)", "favicon": "http://jazz.test/i.png"},
      {"name": "No id", "url": "http://a.test/"},
      {"name": "   ", "url": "http://b.test/", "stationuuid": "u2"},
      {"name": "Secure", "url": "HTTPS://c.test/s", "stationuuid": "u3", "bitrate": "128"},
      {"name": "Split", "url": "http://d.test/\r\nX-Injected: 1", "stationuuid": "u4"},
      {"name": "Local", "url": "file:///etc/passwd", "stationuuid": "u5"},
      {"name": "Ftp", "url": "ftp://e.test/x.mp3", "stationuuid": "u6"},
      5, "text",
      {"name": "Last", "url": "https://f.test/", "stationuuid": "u7", "bitrate": -1}
    ])json";
    serve("'/json/stations/byname/x': [" + reply(stations) + "]");
    console_lines();
    const auto found = radioBrowser::searchByName("x");
    // Jazz FM, Secure and Last remain. The scheme may be in any case (HTTPS), blanks around a name
    // are trimmed, and 127.6 is rounded to 128. An entry without an identifier, one with a blank
    // name, and entries that are no objects are left out without failing the list.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name, "Jazz FM");
    EXPECT_EQ(found[0].bitrate, 128);
    EXPECT_EQ(found[0].clickcount, 3);
    EXPECT_EQ(found[0].codec, "MP3");
    EXPECT_EQ(found[0].homepage, "javascript:alert(1)") << "kept as data; checked where it is opened";
    EXPECT_EQ(found[1].name, "Secure");
    EXPECT_EQ(found[1].bitrate, 0) << "a number given as text counts as none";
    EXPECT_EQ(found[2].stationuuid, "u7");
    EXPECT_TRUE(radioBrowser::parseStreams(KV::jsonValue("not a list")).empty());
    // The three lines are for Split, Local and Ftp. Entries dropped for another reason write
    // nothing.
    EXPECT_EQ(console_lines().size(), 3u) << "one line for each refused address";
}

TEST_F(RadioDirectory, CategoryListsKeepServerOrderAndValuesAreDistinct) {
    serve("'/json/tags?limit=1000000': [" +
          reply(R"([{"name":"rock","stationcount":10},{"name":"jazz"},{"name":""},{"name":"rock","stationcount":2}])") +
          "], '/json/languages': [" +
          reply(R"([{"name":"german","iso_639":"de","stationcount":4},{"name":"klingon","iso_639":""}])") +
          "], '/json/countries': [" +
          reply(R"([{"name":"Chad","iso_3166_1":"TD","stationcount":1.4},{"name":"Chad","iso_3166_1":"TD"}])") + "]");
    const auto tags = radioBrowser::listTags();
    // Of the four tags only the one without a name is dropped. The second "rock" stays, because
    // the list itself does not merge equal names, and jazz, which has no count, gets 0.
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0].stationCount, 10);
    EXPECT_EQ(tags[1].stationCount, 0);
    // The index selects the list: 0 countries, 1 languages, 2 tags; 3 gives an empty result. Here
    // equal names are merged in the order of their first appearance, and klingon, whose language
    // code is empty, is left out.
    EXPECT_EQ(radioBrowser::listValues(2), (std::vector<std::string>{"rock", "jazz"}));
    EXPECT_EQ(radioBrowser::listValues(1), (std::vector<std::string>{"german"}));
    EXPECT_EQ(radioBrowser::listValues(0), (std::vector<std::string>{"Chad"}));
    EXPECT_TRUE(radioBrowser::listValues(3).empty());
    EXPECT_EQ(radioBrowser::listCountries()[0].code, "TD");
    // Only positive numbers give a text; zero and negative ones give an empty one.
    EXPECT_EQ(radioBrowser::numberText(128), "128");
    EXPECT_EQ(radioBrowser::numberText(0), "");
    EXPECT_EQ(radioBrowser::numberText(-5), "");
}

// The type is compared without regard to case, after cutting off parameters and blanks.
// "application/jsonp" shows that a matching beginning is not enough, and the raw answer for /e,
// which has no Content-Type at all, is refused as well.
TEST_F(RadioDirectory, AnswersMustBeJsonByTheirContentType) {
    serve("'/a': [" + reply("[]", "Application/JSON; charset=utf-8") + "], '/b': [" + reply("[]", "application/json ") +
          "], '/c': [" + reply("[]", "text/html") + "], '/d': [" + reply("[]", "application/jsonp") +
          "], '/e': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\n[]'}]");
    EXPECT_EQ(radioBrowser::fetchJSON(base(*stub) + "/a"), "[]");
    EXPECT_EQ(radioBrowser::fetchJSON(base(*stub) + "/b"), "[]");
    for (const char* path : {"/c", "/d", "/e"})
        EXPECT_THROW(radioBrowser::fetchJSON(base(*stub) + path), exception_io_data) << path;
}

// Nesting of 5000 levels ends in the same parse error as text that breaks off. A parse error does
// not count as a failed server, so no other server is tried: each path appears once, though the
// fallback would lead to this stub.
TEST_F(RadioDirectory, DeepOrBrokenJsonFailsWithoutAnotherRequest) {
    serve("'/json/stations/byname/deep': [" + reply(std::string(5000, '[') + std::string(5000, ']')) +
          "], '/json/stations/byname/broken': [" + reply("[{\"name\": ") + "]");
    EXPECT_THROW(radioBrowser::searchByName("deep"), KV::invalid_input);
    EXPECT_THROW(radioBrowser::searchByName("broken"), KV::invalid_input);
    EXPECT_EQ(paths(), (std::vector<std::string>{"/json/stations/byname/deep", "/json/stations/byname/broken"}));
}

TEST_F(RadioDirectory, AnAnswerAtTheLimitIsRefused) {
    const std::string big = folder / "big.json";
    {
        FILE* f = ::fopen(big.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string block(1024, ' ');
        // Blocks of 1024 spaces up to answer_limit. An answer that reaches the limit is already
        // refused, with exception_io_data and not with the parser's error.
        for (std::size_t k = 0; k < radioBrowser::answer_limit / 1024; ++k)
            ::fwrite(block.data(), 1, block.size(), f);
        ::fclose(f);
    }
    // 10 MiB, or 10485760 bytes: the two brackets and size - 2 spaces between them. It must come
    // back at full length, which shows that large answers below the limit are not cut.
    const std::size_t small_size = 10u << 20;
    {
        FILE* f = ::fopen((folder / "small.json").c_str(), "wb");
        ::fputs("[", f);
        ::fwrite(std::string(small_size - 2, ' ').data(), 1, small_size - 2, f);
        ::fputs("]", f);
        ::fclose(f);
    }
    // Left open on purpose: each route below appends its file name and the closing brace.
    const std::string json_file = "{'headers': ['Content-Type: application/json'], 'file': ";
    kvtest::httpStub files(folder.path(), "{'/big': [" + json_file + "'" + big + "'}], '/small': [" + json_file +
                                              "'" + (folder / "small.json") + "'}]}");
    EXPECT_THROW(radioBrowser::fetchJSON(files.url("/big")), exception_io_data);
    EXPECT_EQ(radioBrowser::fetchJSON(files.url("/small")).size(), small_size);
}

TEST_F(RadioDirectory, AnswersAreReusedForAnHour) {
    serve("'*': [" + reply(R"([{"name":"a","stationcount":1}])") + "]");
    // The file is named after the path and query alone, without the server, so the test can find
    // it before anything has been fetched.
    const std::string file = radioBrowser::cacheFileFor("/json/tags?limit=1000000");
    radioBrowser::listTags();
    radioBrowser::listTags();
    EXPECT_EQ(paths().size(), 1u);
    // Setting the file's modification time back stands in for waiting, since the cache reads the
    // age from it. One minute on either side of the hour leaves room for a slow run.
    ASSERT_EQ(kvtest::runProgram({"touch", "-d", "59 minutes ago", file}), 0);
    radioBrowser::listTags();
    EXPECT_EQ(paths().size(), 1u) << "59 minutes old: still fresh";
    ASSERT_EQ(kvtest::runProgram({"touch", "-d", "61 minutes ago", file}), 0);
    radioBrowser::listTags();
    EXPECT_EQ(paths().size(), 2u) << "61 minutes old: fetched again";
    struct stat info{};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_GT(info.st_mtime, ::time(nullptr) - 60) << "the new answer replaced the file";
}

// Reports are held back by the same one-hour rule as other answers. A report that fails, here
// through its text/html answer, is written to the console and does not throw, so a caller need not
// handle it.
TEST_F(RadioDirectory, ASecondClickReportWithinTheHourSendsNothing) {
    serve("'/json/url/abc-1': [" + reply("{}") + "], '/json/url/bad': [" + reply("{}", "text/html") + "]");
    console_lines();
    radioBrowser::reportClick("abc-1");
    radioBrowser::reportClick("abc-1");
    EXPECT_EQ(paths(), std::vector<std::string>{"/json/url/abc-1"});
    EXPECT_NO_THROW(radioBrowser::reportClick("bad"));
    const auto lines = console_lines();
    // One line in all: the two reports for abc-1 wrote nothing. The next check only wants the line
    // to begin with the prefix, as the reason after it may vary.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("radio-browser ping failure: ", 0), 0u) << lines[0];
}

// The expected name is worked out by md5sum, independently of the hasher in use. printf %s adds no
// line end, which would change the sum; cut keeps the 32 digits and tr makes them upper case.
TEST(RadioCache, FileNamesAreTheUpperCaseMd5OfThePath) {
    const std::string path = "/json/tags?limit=1000000";
    kvtest::tempFolder folder;
    ASSERT_EQ(kvtest::runProgram({"/bin/sh", "-c", "printf %s '" + path + "' | md5sum | cut -c1-32 | tr a-f A-F"},
                                 folder / "md5"),
              0);
    std::string expected = kvtest::readFile(folder / "md5");
    expected.erase(expected.find_last_not_of('\n') + 1);
    EXPECT_EQ(radioBrowser::cacheFileName(path), expected);
    EXPECT_EQ(radioBrowser::cacheFileFor(path), radioBrowser::cacheFolder() + "/" + expected);
    // One zero fewer in the query gives another name, so the query is part of what is hashed.
    EXPECT_NE(radioBrowser::cacheFileName("/json/tags?limit=100000"), expected);
    // The cache folder's first use starts the clean-up in the background; it
    // must end before the program's statics, which it reaches, are gone.
    EXPECT_TRUE(g_tasks.get_static_instance().wait_idle());
}

TEST(RadioCache, TheCleanUpRemovesStaleAndZeroTimedFilesAndStopsWhenAborted) {
    kvtest::tempFolder folder;
    for (const char* name : {"fresh", "old", "zero"})
        kvtest::writeFile(folder / name, "[]");
    ASSERT_EQ(kvtest::runProgram({"touch", "-d", "61 minutes ago", folder / "old"}), 0);
    // "@0" sets the modification time to 0, the start of the Unix epoch.
    ASSERT_EQ(kvtest::runProgram({"touch", "-d", "@0", folder / "zero"}), 0);

    abort_callback_impl aborted;
    // Set before the run, so not even the stale file may go.
    aborted.abort();
    radioBrowser::cacheCleanupRun(folder.path(), aborted);
    EXPECT_EQ(::access((folder / "old").c_str(), F_OK), 0) << "an aborted clean-up stops at the next file";

    radioBrowser::cacheCleanupRun(folder.path(), g_abort_dummy);
    EXPECT_EQ(::access((folder / "fresh").c_str(), F_OK), 0);
    EXPECT_NE(::access((folder / "old").c_str(), F_OK), 0);
    EXPECT_NE(::access((folder / "zero").c_str(), F_OK), 0);
    std::string text;
    EXPECT_TRUE(radioBrowser::cacheRead(folder / "fresh", text));
    EXPECT_EQ(text, "[]");
    // A missing file is reported by the return value and not by an exception, so a caller can
    // simply fetch the answer.
    EXPECT_FALSE(radioBrowser::cacheRead(folder / "missing", text));
}

TEST(RadioCache, ACleanUpStartsOnceAndThenAtMostHourlyAfterItEnded) {
    // The state is handed the time in milliseconds, so the test needs no clock. The hour of
    // 3600000 counts from the end of a run: after finish(5000), 3604999 is refused and 3605000
    // accepted. Counted from the start at 1000, the first of these would have passed already.
    radioBrowser::cache_cleanup_state state;
    const uint64_t hour = 3600 * 1000;
    EXPECT_TRUE(state.begin(1000));
    EXPECT_FALSE(state.begin(1000 + 2 * hour)) << "one still running is not started twice";
    state.finish(5000);
    EXPECT_FALSE(state.begin(5000 + hour - 1));
    EXPECT_TRUE(state.begin(5000 + hour));
}

} // namespace
