// The HTTP worker against real peers on 127.0.0.1: the python3 peer of
// plugins/video/testing (plain and TLS with a test CA), tinyproxy, microsocks
// and nghttpd. Run inside a private network namespace by the test wrapper.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/kv/tests/support/http_peers.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/inet/http/cookies.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/inet/http/net_settings.h"
#include "plugins/video/inet/http/transfer.h"
#include "plugins/video/testing/inet_test_support.h"
#include "plugins/video/tests/support/video_test_env.h"

using namespace inet_test;

namespace {

constexpr const char* kSiteHost = "peer.deridod.test";

class InetWorker : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        // The proxy of a test is the one it names.
        video_test::clear_proxy_environment();
        inet::StartManager();
    }
    void TearDown() override {
        inet::StopManager();
        inet::SetTestNetworkHooks({}, {});
    }
    kvtest::tempFolder folder;
};

using video_test::read_file;

bool anyHeader(const std::vector<std::string>& headers, const std::string& prefix) {
    for (const auto& h : headers) {
        if (h.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

class RefusingPrepare : public inet::PrepareHandler {
public:
    bool OnPrepare() override { return false; }
};

class NeverCanceled : public inet::CanceledHandler {
public:
    bool IsCanceled() const override { return false; }
};

} // namespace

// ---- result texts ----

TEST(InetResultText, ReadsAsTheUserSeesIt) {
    struct Case {
        int32_t kind;
        int32_t status;
        std::string url;
        std::string message;
        std::string text;
    } cases[] = {
        {0, 206, "http://127.0.0.1/x", "", "success (206)"},
        {0, 404, "http://127.0.0.1:8080/x", "", "server error (404) from 127.0.0.1"},
        {0, 404, "not a url", "", "server error (404)"},
        {1, 0, "", "", "client error"},
        {1, 0, "", "Write error", "client error: Write error"},
        {2, 0, "", "", "prepare failed"},
        {3, 0, "", "", "canceled (0)"},
        {5, 0, "", "", "canceled (2)"},
        {-1, 0, "", "", "unexpected result"},
    };
    for (const auto& c : cases) {
        inet::Result r;
        r.kind = c.kind;
        r.status = c.status;
        r.effective_url = c.url;
        r.message = c.message;
        EXPECT_EQ(r.ToString(), c.text) << c.kind << " " << c.status;
    }
}

// ---- lifecycle ----

TEST(InetManagerStopped, SubmitIsRefusedAndNothingRuns) {
    video_test::core();
    Exchange x("http://127.0.0.1:1/");
    EXPECT_FALSE(inet::TheManager().IsRunning());
    EXPECT_FALSE(inet::TheManager().Submit(x.request, 0));
    inet::TheManager().FlushCookies(); // returns at once
    EXPECT_FALSE(x.waiter->done());
}

TEST_F(InetWorker, PrepareRefusalGivesKindTwoWithoutInfo) {
    Peer peer(folder);
    Exchange x(peer.url("/status/200"));
    auto prepare = std::make_shared<RefusingPrepare>();
    x.request.prepare = prepare;
    const auto r = x.run();
    EXPECT_EQ(r.kind, 2);
    EXPECT_EQ(x.waiter->infos.load(), 0);
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(InetWorker, ReleasedSinkFailsTheSetUp) {
    Peer peer(folder);
    Exchange x(peer.url("/status/200"));
    // The sink goes before the worker takes the request.
    x.request.get_data = std::make_shared<Sink>();
    ASSERT_TRUE(inet::TheManager().Submit(x.request, 300));
    x.request.get_data.reset();
    const auto r = x.waiter->wait();
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.message, "Request initialization error");
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(InetWorker, DroppedCancelHandlerCancels) {
    Peer peer(folder);
    Exchange x(peer.url("/stall"));
    x.request.cancel.push_back(std::make_shared<NeverCanceled>());
    ASSERT_TRUE(inet::TheManager().Submit(x.request, 0));
    ASSERT_TRUE(waitFor([&] { return !x.sink->body().empty(); }));
    EXPECT_FALSE(x.waiter->done());
    x.request.cancel.clear(); // the only holder goes
    const auto r = x.waiter->wait();
    EXPECT_EQ(r.kind, 3);
    EXPECT_EQ(r.ToString(), "canceled (0)");
    EXPECT_EQ(r.status, 200);
}

TEST_F(InetWorker, DelayedRequestStartsAfterLaterImmediateOne) {
    Peer peer(folder);
    // Notes when the worker takes the request.
    struct Taken : inet::PrepareHandler {
        std::atomic<std::chrono::steady_clock::rep> at{0};
        bool OnPrepare() override {
            at = std::chrono::steady_clock::now().time_since_epoch().count();
            return true;
        }
        std::chrono::steady_clock::time_point when() const {
            return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(at.load()));
        }
    };
    Exchange late(peer.url("/echo?delayed"));
    Exchange now(peer.url("/echo?now"));
    auto lateTaken = std::make_shared<Taken>(), nowTaken = std::make_shared<Taken>();
    late.request.prepare = lateTaken;
    now.request.prepare = nowTaken;
    const auto submitted = std::chrono::steady_clock::now();
    ASSERT_TRUE(inet::TheManager().Submit(late.request, 2000));
    ASSERT_TRUE(inet::TheManager().Submit(now.request, 0));
    EXPECT_EQ(now.waiter->wait().kind, 0);
    EXPECT_EQ(late.waiter->wait().kind, 0);
    EXPECT_LT(nowTaken->when(), lateTaken->when());
    EXPECT_GE(lateTaken->when() - submitted, std::chrono::milliseconds(2000));
    const auto heads = peer.requests();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_NE(heads[0].find("?now"), std::string::npos);
    EXPECT_NE(heads[1].find("?delayed"), std::string::npos);
}

TEST_F(InetWorker, QuitDuringStalledDownloadEndsItPromptly) {
    Peer peer(folder);
    Exchange x(peer.url("/stall"));
    ASSERT_TRUE(inet::TheManager().Submit(x.request, 0));
    ASSERT_TRUE(waitFor([&] { return !x.sink->body().empty(); }));
    video_test::LogRecorder log;
    const auto before = std::chrono::steady_clock::now();
    inet::StopManager();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    ASSERT_TRUE(x.waiter->done());
    const auto r = x.waiter->wait(0);
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.message, "Shutting down");
    EXPECT_EQ(r.status, 200);
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("did not stop"), std::string::npos) << line;
    EXPECT_FALSE(inet::TheManager().Submit(x.request, 0));
}

// A handler that never returns keeps the worker; quit gives up after its
// bound, says so once, and leaves the thread without killing it.
TEST_F(InetWorker, QuitWithAStuckHandlerReturnsAfterTheBound) {
    Peer peer(folder);
    struct Stuck : inet::PrepareHandler {
        std::atomic<bool> entered{false}, release{false};
        bool OnPrepare() override {
            entered = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return false;
        }
    };
    auto stuck = std::make_shared<Stuck>();
    Exchange x(peer.url("/status/200"));
    x.request.prepare = stuck;
    ASSERT_TRUE(inet::TheManager().Submit(x.request, 0));
    ASSERT_TRUE(waitFor([&] { return stuck->entered.load(); }));
    video_test::LogRecorder log;
    const auto before = std::chrono::steady_clock::now();
    inet::StopManager();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_GE(took, std::chrono::seconds(9));
    EXPECT_LT(took, std::chrono::seconds(30));
    int said = 0;
    for (const auto& line : log.lines())
        said += line.find("HTTP worker did not stop") != std::string::npos;
    EXPECT_EQ(said, 1);
    // While the old worker runs, no second one is started on its state.
    inet::StartManager();
    EXPECT_FALSE(inet::TheManager().IsRunning());
    stuck->release = true;
    EXPECT_TRUE(waitFor([&] { return x.waiter->done(); }));
}

// ---- lengths and headers ----

TEST_F(InetWorker, ContentLengthFollowsTheRules) {
    Peer peer(folder);
    struct Case {
        const char* path;
        int32_t status;
        int64_t length;
    } cases[] = {
        {"/range?total=1000", 206, 1000}, {"/range?total=*", 206, -1}, {"/gzip", 200, -1},
        {"/identity", 200, 1000},         {"/status/404", 404, -1},
    };
    for (const auto& c : cases) {
        Exchange x(peer.url(c.path));
        const auto r = x.run();
        EXPECT_EQ(r.kind, 0) << c.path << " " << r.ToString();
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.content_length, c.length) << c.path;
    }
    // The gzip body reaches the sink decoded.
    Exchange gz(peer.url("/gzip"));
    gz.run();
    EXPECT_EQ(gz.sink->body(), std::string(1000, 'a'));
}

TEST_F(InetWorker, RedirectKeepsOnlyTheFinalResponse) {
    Peer peer(folder);
    Exchange x(peer.url("/redirect"));
    const auto r = x.run();
    EXPECT_EQ(r.ToString(), "success (200)");
    EXPECT_EQ(r.effective_url, peer.url("/echo"));
    ASSERT_FALSE(r.headers.empty());
    EXPECT_EQ(r.headers[0].rfind("HTTP/1.1 200", 0), 0u) << r.headers[0];
    EXPECT_FALSE(anyHeader(r.headers, "Location"));
    // The redirected request names the previous URL as Referer.
    EXPECT_NE(x.sink->body().find("Referer: " + peer.url("/redirect")), std::string::npos) << x.sink->body();
}

TEST_F(InetWorker, InterimContinueLeavesNoTrace) {
    Peer peer(folder);
    Exchange x(peer.url("/continue"));
    const auto r = x.run();
    EXPECT_EQ(r.ToString(), "success (200)");
    for (const auto& h : r.headers)
        EXPECT_EQ(h.find("100"), std::string::npos) << h;
    EXPECT_EQ(x.sink->body(), "done");
}

// ---- sinks ----

TEST_F(InetWorker, SinkFailuresAreClassified) {
    Peer peer(folder);
    Exchange shortWrite(peer.url("/bytes?n=100"));
    shortWrite.sink->shortWrite = true;
    EXPECT_EQ(shortWrite.run().ToString(), "client error: Write error");
    Exchange unfinished(peer.url("/bytes?n=100"));
    unfinished.sink->finishAnswer = false;
    EXPECT_EQ(unfinished.run().ToString(), "client error: Write completion error");
}

TEST_F(InetWorker, HeadOfAFileUrlIsAnExchange) {
    const std::string file = folder / "local.bin";
    kvtest::writeFile(file, "local bytes");
    Exchange x("file://" + file, 2);
    const auto r = x.run();
    EXPECT_EQ(r.kind, 0) << r.ToString();
    EXPECT_EQ(x.waiter->infos.load(), 1);
}

// Some libcurl builds end a HEAD of a file with their write error; that
// still counts as a completed exchange with status 200.
TEST(InetClassify, WriteErrorOfAFileHeadIsSuccess) {
    kvtest::tempFolder folder;
    const std::string file = folder / "local.bin";
    kvtest::writeFile(file, "local bytes");
    inet::Task task;
    task.method = 2;
    task.url = "file://" + file;
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, task.url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    curl_easy_perform(easy);
    task.easy = easy;
    const auto r = inet::transfer::Classify(task, true, CURLE_WRITE_ERROR);
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.curl_code, 23);
    inet::Task get = task;
    get.method = 0;
    get.headers_done = true;
    EXPECT_EQ(inet::transfer::Classify(get, true, CURLE_WRITE_ERROR).ToString(), "client error: Write error");
    EXPECT_EQ(inet::transfer::Classify(task, false, CURLE_OK).ToString(), "client error: Program error");
    curl_easy_cleanup(easy);
}

TEST_F(InetWorker, PausedTransferOutlivesTheStallLimit) {
    Peer peer(folder);
    struct Resumer : inet::ProgressHandler {
        std::chrono::steady_clock::time_point at =
            std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::shared_ptr<Sink> sink;
        void OnProgress(int64_t, int64_t, int64_t, int64_t, bool&, bool& resume) override {
            if (sink->paused && std::chrono::steady_clock::now() >= at) {
                sink->paused = false;
                resume = true;
            }
        }
    };
    Exchange x(peer.url("/bytes?n=200000"));
    x.sink->pauseNext = true;
    auto resumer = std::make_shared<Resumer>();
    resumer->sink = x.sink;
    x.request.progress = resumer;
    x.request.zero_speed_timeout = 20;
    ASSERT_TRUE(inet::TheManager().Submit(x.request, 0));
    const auto result = x.waiter->wait(180);
    EXPECT_EQ(result.ToString(), "success (200)");
    EXPECT_EQ(x.sink->body().size(), 200000u);
}

// ---- set-up ----

TEST_F(InetWorker, PostOfSizeZeroDeclaresIt) {
    Peer peer(folder);
    struct Empty : inet::IPostData {
        uint64_t Read(void*, uint64_t) override { return 0; }
        int64_t Size() override { return 0; }
    };
    auto body = std::make_shared<Empty>();
    Exchange x(peer.url("/post"), 1);
    x.request.post_data = body;
    EXPECT_EQ(x.run().ToString(), "success (200)");
    const auto heads = peer.requests();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].rfind("POST /post", 0), 0u);
    EXPECT_NE(heads[0].find("Content-Length: 0"), std::string::npos) << heads[0];
}

TEST_F(InetWorker, ProxyTypeNoneIgnoresTheEnvironment) {
    Peer peer(folder);
    ::setenv("http_proxy", "http://127.0.0.1:1", 1);
    Exchange x(peer.url("/status/200"));
    const auto r = x.run();
    ::unsetenv("http_proxy");
    EXPECT_EQ(r.ToString(), "success (200)");
}

TEST_F(InetWorker, UnknownProxyTypeActsAsHttpWithLogin) {
    Peer peer(folder);
    kvtest::tempFolder proxyFolder;
    kvtest::proxyServer proxy(proxyFolder.path());
    // Without the login the proxy refuses.
    Exchange anonymous(peer.url("/echo"));
    anonymous.request.proxy_type = 1;
    anonymous.request.proxy_server = "127.0.0.1";
    anonymous.request.proxy_port = int32_t(proxy.port());
    EXPECT_EQ(anonymous.run().status, 407);
    Exchange x(peer.url("/echo"));
    x.request.proxy_type = 7;
    x.request.proxy_server = "127.0.0.1";
    x.request.proxy_port = int32_t(proxy.port());
    x.request.proxy_user = "user";
    x.request.proxy_password = "secret";
    EXPECT_EQ(x.run().ToString(), "success (200)");
    EXPECT_NE(x.sink->body().find("Via:"), std::string::npos) << x.sink->body();
}

TEST_F(InetWorker, Socks5hLetsTheProxyResolve) {
    Peer peer(folder);
    // microsocks resolves through a hosts file of its own, in a mount
    // namespace; the test's own resolver does not know the name.
    const std::string hosts = folder / "hosts";
    kvtest::writeFile(hosts, std::string("127.0.0.1 ") + kSiteHost + "\n");
    const unsigned port = kvtest::freePort();
    const std::string script =
        "mount --bind " + hosts + " /etc/hosts && exec microsocks -i 127.0.0.1 -p " + std::to_string(port);
    kvtest::childProcess socks({"unshare", "--mount", "--map-root-user", "sh", "-c", script},
                               folder / "socks.out");
    if (!kvtest::waitForPort(port, 20) || socks.exited())
        GTEST_SKIP() << "microsocks in a mount namespace could not start: " << socks.output();
    const std::string url = std::string("http://") + kSiteHost + ":" + std::to_string(peer.port()) + "/echo";
    Exchange local(url);
    local.request.proxy_type = 4;
    local.request.proxy_server = "127.0.0.1";
    local.request.proxy_port = int32_t(port);
    const auto unresolved = local.run();
    EXPECT_EQ(unresolved.kind, 1) << unresolved.ToString();
    Exchange remote(url);
    remote.request.proxy_type = 5;
    remote.request.proxy_server = "127.0.0.1";
    remote.request.proxy_port = int32_t(port);
    EXPECT_EQ(remote.run().ToString(), "success (200)");
    EXPECT_NE(remote.sink->body().find(std::string("Host: ") + kSiteHost), std::string::npos);
}

TEST_F(InetWorker, VerboseLogHasOneLinePerHeaderAndMasksSecrets) {
    Peer peer(folder);
    kvtest::tempFolder proxyFolder;
    kvtest::proxyServer proxy(proxyFolder.path());
    inet::TheManager().SetVerbose(1);
    uint64_t cursor = 0;
    util::log::TheLog().fetchNew(cursor);
    video_test::LogRecorder log;
    Exchange x(peer.url("/echo"));
    x.request.headers = {"Cookie: sid=hushhush", "X-Test: 1", "Authorization: Basic YWxpY2U6b3BlbnNlc2FtZQ==",
                         "proxy-authorization: Bearer t0ken-in-clear"};
    x.request.proxy_type = 1;
    x.request.proxy_server = "127.0.0.1";
    x.request.proxy_port = int32_t(proxy.port());
    x.request.proxy_user = "user";
    x.request.proxy_password = "secret";
    settings::net_proxy_user.set("user");
    settings::net_proxy_pass.set("secret");
    EXPECT_EQ(x.run().ToString(), "success (200)");
    inet::TheManager().SetVerbose(0);
    bool sentGet = false, gotStatus = false;
    for (const auto& line : log.lines()) {
        if (line.rfind("tam_deridod: [libcurl] ", 0) != 0) continue;
        const std::string text = line.substr(std::strlen("tam_deridod: [libcurl] "));
        if (text.rfind("out: ", 0) == 0) {
            EXPECT_GT(text.size(), 5u);
            sentGet |=
                text.rfind("out: GET http://127.0.0.1:" + std::to_string(peer.port()) + "/echo HTTP/1.1",
                           0) == 0;
        }
        if (text.rfind("in: ", 0) == 0) {
            EXPECT_GT(text.size(), 4u);
            gotStatus |= text.rfind("in: HTTP/1.", 0) == 0;
        }
        EXPECT_EQ(text.find('\n'), std::string::npos);
        // Every destination gets the record already masked, not only the
        // log's own memory.
        EXPECT_EQ(text.find("hushhush"), std::string::npos) << text;
        EXPECT_EQ(text.find("YWxpY2U6b3BlbnNlc2FtZQ=="), std::string::npos) << text;
        EXPECT_EQ(text.find("t0ken-in-clear"), std::string::npos) << text;
        if (text.rfind("out: Authorization:", 0) == 0) EXPECT_EQ(text, "out: Authorization: >>removed<<");
    }
    EXPECT_TRUE(sentGet);
    EXPECT_TRUE(gotStatus);
    // What the log keeps in memory holds neither the cookie nor the proxy
    // login, in clear or in its Basic form.
    for (const auto& line : util::log::TheLog().fetchNew(cursor)) {
        EXPECT_EQ(line.find("hushhush"), std::string::npos) << line;
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("dXNlcjpzZWNyZXQ="), std::string::npos) << line;
    }
    settings::net_proxy_user.set("");
    settings::net_proxy_pass.set("");
}

TEST(InetUrlMask, UserInfoIsRemoved) {
    EXPECT_EQ(inet::transfer::MaskUrlUserInfo("Issue another request to this URL: 'http://u:p@h.test/x'"),
              "Issue another request to this URL: 'http://>>removed<<@h.test/x'");
    EXPECT_EQ(inet::transfer::MaskUrlUserInfo("http://h.test/a@b"), "http://h.test/a@b");
}

// ---- TLS ----

class InetTls : public InetWorker {
protected:
    void SetUp() override {
        InetWorker::SetUp();
        authority = std::make_unique<kvtest::testAuthority>(folder.path());
        authority->issue("site", kSiteHost);
    }
    std::unique_ptr<kvtest::testAuthority> authority;
};

TEST_F(InetTls, UnknownAuthorityFailsAndTheTestCaIsTrusted) {
    Peer peer(folder, authority->pem("site"), authority->key("site"));
    const std::string map = std::string(kSiteHost) + ":443:127.0.0.1:" + std::to_string(peer.port());
    const std::string url = std::string("https://") + kSiteHost + "/status/200";
    inet::SetTestNetworkHooks({map}, {});
    Exchange untrusted(url);
    const auto refused = untrusted.run();
    EXPECT_EQ(refused.kind, 1);
    EXPECT_NE(refused.message.find(" (60)"), std::string::npos) << refused.message;
    inet::SetTestNetworkHooks({map}, authority->certificate());
    Exchange trusted(url);
    EXPECT_EQ(trusted.run().ToString(), "success (200)");
}

TEST_F(InetTls, Http2IsNegotiatedOverTls) {
    const unsigned port = kvtest::freePort();
    const std::string root = folder / "www";
    std::filesystem::create_directories(root);
    kvtest::writeFile(root + "/index.html", "over h2");
    kvtest::childProcess server({"nghttpd", "-d", root, "--address=127.0.0.1", std::to_string(port),
                                 authority->key("site"), authority->pem("site")},
                                folder / "nghttpd.out");
    ASSERT_TRUE(kvtest::waitForPort(port, 20)) << server.output();
    inet::SetTestNetworkHooks({std::string(kSiteHost) + ":443:127.0.0.1:" + std::to_string(port)},
                              authority->certificate());
    Exchange x(std::string("https://") + kSiteHost + "/index.html");
    const auto r = x.run();
    EXPECT_EQ(r.ToString(), "success (200)");
    ASSERT_FALSE(r.headers.empty());
    EXPECT_EQ(r.headers[0].rfind("HTTP/2 200", 0), 0u) << r.headers[0];
    EXPECT_EQ(x.sink->body(), "over h2");
}

// ---- cookies through the worker ----

namespace {

struct StoreCookies {
    explicit StoreCookies(bool on) { settings::net_store_cookies.set(on); }
    ~StoreCookies() { settings::net_store_cookies.reset(); }
};

// The network settings' applier, as stage 10 registers it; once per process.
void registerSettings() {
    static bool once = [] {
        inet::TheManager().AddTaskDefaults(&inet::ApplyNetworkSettings);
        return true;
    }();
    (void)once;
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

std::string cookieHeaderOf(const std::string& body) {
    const std::size_t at = body.find("Cookie: ");
    if (at == std::string::npos) return {};
    return body.substr(at + 8, body.find('\n', at) - at - 8);
}

} // namespace

TEST_F(InetWorker, FlushWithoutCookieFileWritesNothing) {
    registerSettings();
    StoreCookies off(false);
    inet::TheManager().FlushCookies();
    inet::TheManager().ClearCookies();
    EXPECT_FALSE(std::filesystem::exists(inet::CookiesFilePath()));
}

TEST_F(InetWorker, ReloadNotifiesOnTheCallersThreadAfterReading) {
    registerSettings();
    StoreCookies on(true);
    Peer peer(folder);
    kvtest::writeFile(inet::CookiesFilePath(), "127.0.0.1\tFALSE\t/\tFALSE\t0\tfromfile\t1\n");
    int calls = 0;
    std::thread::id where;
    auto connection = inet::TheManager().ConnectCookiesReloaded(
        [&] {
            ++calls;
            where = std::this_thread::get_id();
        },
        inet::Manager::At::back);
    inet::TheManager().ReloadCookies();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(where, std::this_thread::get_id());
    connection.disconnect();
    Exchange x(peer.url("/echo"));
    EXPECT_EQ(x.run().ToString(), "success (200)");
    EXPECT_EQ(cookieHeaderOf(x.sink->body()), "fromfile=1");
}

TEST_F(InetWorker, StoredCookiesSurviveARestartInAnOwnerOnlyFile) {
    registerSettings();
    StoreCookies on(true);
    Peer peer(folder);
    const std::string path = inet::CookiesFilePath();
    Exchange first(peer.url("/cookie"));
    EXPECT_EQ(first.run().ToString(), "success (200)");
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(modeOf(path), 0600u);
    const std::string text = read_file(path);
    const std::size_t line = text.find("127.0.0.1\tFALSE\t/\tFALSE\t");
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_NE(text.find("\tsid\tcrumb42\r\n", line), std::string::npos) << text;
    inet::TheManager().FlushCookies();
    EXPECT_EQ(modeOf(path), 0600u);
    inet::StopManager();
    inet::StartManager();
    Exchange again(peer.url("/cookie"));
    EXPECT_EQ(again.run().ToString(), "success (200)");
    EXPECT_EQ(again.sink->body(), "Cookie: sid=crumb42");
}

TEST_F(InetWorker, CookiesOnlyInMemoryUntilStorageIsTurnedOn) {
    registerSettings();
    StoreCookies off(false);
    Peer peer(folder);
    const std::string path = inet::CookiesFilePath();
    Exchange first(peer.url("/cookie"));
    first.run();
    Exchange second(peer.url("/cookie"));
    second.run();
    EXPECT_EQ(second.sink->body(), "Cookie: sid=crumb42");
    EXPECT_FALSE(std::filesystem::exists(path));
    // Turned on: the next request carries the file, without a restart.
    settings::net_store_cookies.set(true);
    Exchange third(peer.url("/cookie"));
    third.run();
    EXPECT_NE(read_file(path).find("\tsid\tcrumb42"), std::string::npos);
    settings::net_store_cookies.set(false);
    std::filesystem::remove(path);
    inet::StopManager();
    inet::StartManager();
    Exchange afterRestart(peer.url("/cookie"));
    afterRestart.run();
    EXPECT_EQ(afterRestart.sink->body(), "Cookie: ");
}

// A cookie removed from the file by an outside writer stays gone: transfers
// that end before the reload do not write the old store over the file, and
// the reload replaces the store instead of adding to it.
TEST_F(InetWorker, CookieRemovedFromTheFileStaysGoneAfterReload) {
    registerSettings();
    StoreCookies on(true);
    Peer peer(folder);
    const std::string path = inet::CookiesFilePath();
    Exchange seed(peer.url("/echo"));
    seed.request.cookies = {"127.0.0.1\tFALSE\t/\tFALSE\t0\tkeep\t1",
                            "127.0.0.1\tFALSE\t/\tFALSE\t0\tdrop\t2"};
    seed.run();
    std::string text = read_file(path);
    ASSERT_NE(text.find("\tdrop\t2"), std::string::npos) << text;
    // The outside write, then a transfer before the reload.
    const std::size_t at = text.find("127.0.0.1\tFALSE\t/\tFALSE\t0\tdrop\t2\r\n");
    ASSERT_NE(at, std::string::npos);
    text.erase(at, std::strlen("127.0.0.1\tFALSE\t/\tFALSE\t0\tdrop\t2\r\n"));
    kvtest::writeFile(path, text);
    Exchange between(peer.url("/status/200"));
    between.run();
    EXPECT_EQ(read_file(path), text);
    inet::TheManager().ReloadCookies();
    for (int i = 0; i < 2; ++i) {
        Exchange later(peer.url("/echo"));
        later.run();
        EXPECT_EQ(cookieHeaderOf(later.sink->body()), "keep=1");
    }
    EXPECT_EQ(read_file(path).find("drop"), std::string::npos);
    EXPECT_EQ(modeOf(path), 0600u);
}

// A cookie value holding a line feed writes no forged line; the rest of
// the file reads back.
TEST_F(InetWorker, CookieWithLineFeedForgesNoLine) {
    registerSettings();
    StoreCookies on(true);
    Peer peer(folder);
    Exchange x(peer.url("/cookie"));
    x.run();
    inet::Cookie forged;
    forged.domain = "127.0.0.1";
    forged.name = "f";
    forged.value = "1\nevil.test\tTRUE\t/\tFALSE\t0\tstolen\tx";
    const std::string text =
        inet::WriteCookiesTxt({inet::ParseCookieLine("127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tcrumb42"), forged});
    EXPECT_EQ(text.find("evil.test"), std::string::npos);
    std::vector<inet::Cookie> back;
    std::vector<std::string> errors;
    inet::ReadCookiesTxt(read_file(inet::CookiesFilePath()), back, errors);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].name, "sid");
}

TEST_F(InetWorker, HeaderTextsWithControlCharactersAreDroppedWithALogLine) {
    registerSettings();
    Peer peer(folder);
    video_test::LogRecorder log;
    struct Case {
        const char* setting; // the User-Agent setting
        const char* agent;   // the request's own, as a page gave it
        const char* sent;
    } cases[] = {
        {"TamTest/1\r\nInjected: 1", "", inet::kDefaultUserAgent},
        {"TamTest/1\nInjected: 1", "Page/2", "Page/2"},
        {"", "Page/2\rInjected: 1", inet::kDefaultUserAgent},
        {"", "Page/2\x01", inet::kDefaultUserAgent},
        {"TamTest/1\tx", "Page/2", "TamTest/1\tx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting + std::string(" / ") + c.agent);
        settings::net_user_agent.set(c.setting);
        Exchange x(peer.url("/echo"));
        x.request.user_agent = c.agent;
        x.request.referer = "http://page.test/\r\nInjected: 2";
        x.request.headers = {"X-Kept: 1", "X-Page: a\r\nInjected: 3", "X-Other: \x7f"};
        EXPECT_EQ(x.run().ToString(), "success (200)");
        const std::string body = x.sink->body();
        EXPECT_EQ(body.find("Injected"), std::string::npos) << body;
        EXPECT_NE(body.find(std::string("User-Agent: ") + c.sent + "\n"), std::string::npos) << body;
        EXPECT_NE(body.find("X-Kept: 1"), std::string::npos) << body;
        EXPECT_EQ(body.find("X-Page"), std::string::npos) << body;
        EXPECT_EQ(body.find("X-Other"), std::string::npos) << body;
        EXPECT_EQ(body.find("Referer"), std::string::npos) << body;
    }
    settings::net_user_agent.reset();
    std::string lines;
    for (const auto& line : log.lines())
        lines += line + "\n";
    EXPECT_NE(lines.find("the User-Agent setting holds a control character and is not used"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("dropped the User-Agent of a request to " + peer.url("/echo")), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("dropped the Referer of a request to"), std::string::npos) << lines;
    EXPECT_NE(lines.find("dropped the header line \"X-Page\" of a request to"), std::string::npos) << lines;
    EXPECT_NE(lines.find("dropped the header line \"X-Other\" of a request to"), std::string::npos) << lines;
}

// ---- end to end: the built module in a host process ----

TEST(InetEndToEnd, StoredCookieComesBackInTheNextRunAndTheLogHidesIt) {
    kvtest::tempFolder folder;
    kvtest::testAuthority authority(folder.path());
    authority.issue("site", kSiteHost);
    Peer peer(folder, authority.pem("site"), authority.key("site"));
    const std::string profile = folder / "profile";
    std::filesystem::create_directories(profile);
    const std::string logPath = folder / "zu.log";
    const std::string config = folder / "settings.json";
    kvtest::writeFile(config,
                      "{\"net\": {\"store_cookies\": true}, \"log\": {\"libcurl\": true, \"path\": \"" +
                          logPath + "\"}}");
    const std::vector<std::string> host = {VIDEO_INET_HOST,
                                           DERIDOD_MODULE,
                                           profile,
                                           config,
                                           std::string("https://") + kSiteHost + "/cookie",
                                           std::string(kSiteHost) +
                                               ":443:127.0.0.1:" + std::to_string(peer.port()),
                                           authority.certificate()};
    const std::string firstOut = folder / "first.out";
    ASSERT_EQ(kvtest::runProgram(host, firstOut), 0) << read_file(firstOut);
    // Every request to the site carries its two consent cookies; they are
    // kept in the cookies file with the others.
    const std::string consent = "CONSENT=YES+cb.20210328-17-p0.en+FX+624; SOCS=CAI";
    EXPECT_EQ(read_file(firstOut), "kind=0 status=200 message=\nCookie: " + consent);
    const std::string cookies = profile + "/tam_deridod/cookies.txt";
    EXPECT_EQ(modeOf(cookies), 0600u);
    const std::string text = read_file(cookies);
    ASSERT_EQ(text.rfind("# This file was generated by Deridod 3.9.6\r\n\r\n", 0), 0u) << text;
    EXPECT_NE(text.find(".deridod.test\tTRUE\t/\tFALSE\t0\tCONSENT\tYES+cb.20210328-17-p0.en+FX+624\r\n"),
              std::string::npos)
        << text;
    const std::string head = std::string(kSiteHost) + "\tFALSE\t/\tFALSE\t";
    const std::size_t at = text.find(head);
    ASSERT_NE(at, std::string::npos) << text;
    const std::size_t end = text.find('\t', at + head.size());
    const int64_t expires = std::stoll(text.substr(at + head.size(), end - at - head.size()));
    const int64_t now = std::time(nullptr);
    EXPECT_GT(expires, now + 86000);
    EXPECT_LE(expires, now + 86400);
    EXPECT_EQ(text.substr(end, text.find('\n', end) + 1 - end), "\tsid\tcrumb42\r\n");

    const std::string secondOut = folder / "second.out";
    ASSERT_EQ(kvtest::runProgram(host, secondOut), 0) << read_file(secondOut);
    const std::string second = read_file(secondOut);
    EXPECT_EQ(second.rfind("kind=0 status=200 message=\nCookie: ", 0), 0u) << second;
    EXPECT_NE(second.find("sid=crumb42"), std::string::npos) << second;
    EXPECT_NE(second.find("CONSENT=YES+cb.20210328-17-p0.en+FX+624"), std::string::npos) << second;

    const std::string log = read_file(logPath);
    EXPECT_NE(log.find("[libcurl] out: GET /cookie HTTP/"), std::string::npos) << log;
    EXPECT_NE(log.find("[libcurl] in: HTTP/"), std::string::npos) << log;
    EXPECT_NE(log.find("out: Cookie: >>removed<<"), std::string::npos) << log;
    EXPECT_EQ(log.find("crumb42"), std::string::npos) << log;
}

// ---- isolation ----

TEST(InetIsolation, OnlyLoopbackIsThere) {
    if (!std::getenv("TAM_NETNS_ISOLATED")) GTEST_SKIP() << "network isolation unavailable";
    std::vector<std::string> interfaces;
    std::istringstream dev(read_file("/proc/net/dev"));
    for (std::string line; std::getline(dev, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::size_t start = line.find_first_not_of(' ');
        interfaces.push_back(line.substr(start, colon - start));
    }
    EXPECT_EQ(interfaces, std::vector<std::string>{"lo"});
}
