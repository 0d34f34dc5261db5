/*
 * Drives an HTTP server built on KV::netServerHTTP over real loopback connections and checks the
 * bytes that come back. A test server listens on a free port, its handler picks an answer from the
 * request path, and the test talks to it either through a curl process or through a raw socket
 * when the request must be malformed, slow, idle or unfinished. Handler and test run on different
 * threads, so they share a mutex-guarded path list, an atomic counter and a waitable. The later
 * tests cover worker limits, timeouts, running out of descriptors, restarting and the base URL.
 * The last one starts itself again inside a private network namespace.
 */
#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/net_socket.h"
#include "foundation/kv/stream.h"
#include "plugins/upnp/upnplib/http_server.h"
#include "plugins/upnp/upnplib/local_addresses.h"
#include "plugins/upnp/upnplib/tests/support/netns.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Returns the raw bytes of an IPv4 socket address, the form the server's listen calls take. Port 0
// lets the system pick a free port when the address is bound.
std::vector<uint8_t> loopback(unsigned port = 0, const char* host = "127.0.0.1") {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host, &in.sin_addr);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&in);
    // The range constructor copies the bytes out before the local structure goes away.
    return {bytes, bytes + sizeof in};
}

// A server with one handler per path, on 127.0.0.1 and a free port.
class testServer : public KV::netServerHTTP {
public:
    // The server listens as soon as it is constructed, so a test can ask for port() or url() on
    // its next line.
    explicit testServer(uint64_t workers = 8) : netServerHTTP(workers) { listenStartup(loopback()); }
    // Stopping here, and not in a base destructor, means the lock, the path list and the waitable
    // that the handler uses still exist while the server shuts down.
    ~testServer() override { listenStop(false); }

    // Asks the listener each time instead of remembering a number, so url() follows the server
    // when it is started again on another port.
    unsigned port() { return KV::addressPort(listenAddress()); }
    std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port()) + path; }

    // Several workers can be in here at once, as the /block path shows with eight. Whatever the
    // handler shares with the test therefore needs the lock or an atomic.
    void onHTTPRequest(KV::httpReqContext& c) override {
        // Cuts off the query for the comparison below. Without a '?' find returns npos, and substr
        // then keeps the whole string.
        const std::string path = c.request.uri.substr(0, c.request.uri.find('?'));
        {
            // The inner block ends the lock before an answer is sent or a wait begins, so a
            // handler held in /block does not stop others from recording their paths.
            std::lock_guard<std::mutex> guard(lock);
            // Recorded before the path is looked at, query included. An empty list therefore
            // proves that no request reached the handler.
            seenPaths.push_back(c.request.uri);
        }
        KV::httpHeaderMap text;
        text["Content-Type"] = "text/plain";
        if (path == "/fixed") {
            c.sendResponse("200 OK", text, "hello", 5);
        } else if (path == "/stream" || path == "/stream-known") {
            static const char body[] = "a streamed body";
            // sizeof counts the terminating zero, so one is taken off: the body is 15 bytes.
            KV::streamInMemory source(body, sizeof body - 1);
            c.sendResponseStream("200 OK", text, source,
                                 path == "/stream" ? KV::httpReqContext::noLength : sizeof body - 1);
        } else if (path == "/405") {
            throw method_not_allowed();
        } else if (path == "/403") {
            throw KV::denied();
        } else if (path == "/400") {
            throw bad_request();
        } else if (path == "/404") {
            throw KV::file_not_found();
        } else if (path == "/fail") {
            throw std::runtime_error("handler failed");
        } else if (path == "/range") {
            uint64_t offset = 0, length = 0;
            // Writes the parsed numbers into the body so that the test can read them. A false
            // result means there was no range to apply, and a refused header gets its 400 without
            // coming back here.
            const std::string answer = c.parseRange(offset, length) ? "offset=" + std::to_string(offset) +
                                                                          " length=" + std::to_string(length)
                                                                    : "none";
            c.sendResponse("200 OK", text, answer.data(), answer.size());
        } else if (path == "/block") {
            // Counted before the wait, so that once the test reads 8 it knows that eight workers
            // are occupied.
            ++blocked;
            KV::waitable* objects[] = {&release};
            // The result of the wait is not looked at: the answer goes out however the wait ended.
            zcl::wait_handles_abortable(objects, 1, 30);
            c.sendResponse("200 OK", text, "done", 4);
        } else if (path == "/soap") {
            // The limit has to be in place before readBody, which applies it. 1 << 20 is 1048576
            // bytes, so a declared length of 2097152 is refused.
            c.bodyLimit = 1 << 20;
            const auto body = c.readBody();
            const std::string answer = std::to_string(body.size());
            c.sendResponse("200 OK", text, answer.data(), answer.size());
        } else if (path == "/unread") {
            // Answers without touching the request body, which leaves the server to decide what
            // becomes of the connection.
            c.sendResponse("200 OK", text, "ok", 2);
        }
        // Any other path answers nothing.
    }

    std::mutex lock;
    std::vector<std::string> seenPaths; // guarded by lock
    // Raised by the workers while the test thread polls it.
    std::atomic<int> blocked{0};
    // Set once by the test to let every handler waiting in /block go on.
    KV::waitable release;
};

// Runs a program with the proxies cleared and returns its standard output.
std::string runCapture(std::vector<std::string> args) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child, and out of other programs started
    // meanwhile. Only the copy made below survives into the child.
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 1 does not inherit close-on-exec, so it becomes the program's
    // standard output.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        std::string lower = name;
        // Proxy variables are in use in both lower and upper case, so the name is compared in
        // lower case. The entry itself is passed on unchanged.
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (lower == "http_proxy" || lower == "https_proxy" || lower == "ftp_proxy" || lower == "all_proxy")
            continue;
        env.push_back(entry);
    }
    env.emplace_back("no_proxy=127.0.0.0/8,localhost,::1");
    // These arrays point into the strings of args and env, so neither vector may change again
    // before the spawn.
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    // Both arrays must end in a null pointer, since no count is passed along.
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // Searches PATH for the program. It reports failure through its return value, not through
    // errno.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    // End of file comes only when every write end is closed, which is why the parent closed its
    // own above. Reading comes before waiting because a child with more output than the pipe holds
    // would block and never exit.
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    // There is a child to wait for only if the spawn worked. The exit status is dropped, so a
    // failing program shows up as short or empty text in the checks that follow.
    if (rc == 0) {
        int status;
        ::waitpid(pid, &status, 0);
    }
    return text;
}

std::string curl(std::vector<std::string> args) {
    // With -i the response head is part of the output, so one string search can check status line,
    // headers and body. The time limit keeps a silent server from hanging the test.
    args.insert(args.begin(), {"curl", "-s", "-i", "--max-time", "20"});
    return runCapture(args);
}

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// A raw client socket on loopback.
struct rawClient {
    // From `from` when given, else from the system's choice.
    explicit rawClient(unsigned port, const char* from = nullptr) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (from) {
            const auto local = loopback(0, from);
            ::bind(fd, reinterpret_cast<const sockaddr*>(local.data()), sizeof(sockaddr_in));
        }
        const auto address = loopback(port);
        // The result is kept rather than asserted, because some tests expect the connection to be
        // refused.
        connected =
            ::connect(fd, reinterpret_cast<const sockaddr*>(address.data()), sizeof(sockaddr_in)) == 0;
    }
    ~rawClient() {
        if (fd >= 0) ::close(fd);
    }
    // The server may already have closed its side. MSG_NOSIGNAL turns that into a failed send
    // instead of a SIGPIPE that would end the whole test process.
    void send(const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }
    // Everything until the server closes, or what came within `seconds`.
    std::string readAll(double seconds, bool* closed = nullptr) {
        std::string text;
        // One deadline for the whole call: data arriving in small pieces does not extend it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // Zero is an orderly close and a negative value an error such as a reset. Both count
            // as closed, since a server that closes with unread input can cause a reset.
            if (n <= 0) {
                if (closed) *closed = true;
                return text;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        // Reached when time ran out or poll failed, so the connection was not seen to close.
        if (closed) *closed = false;
        return text;
    }
    int fd = -1;
    bool connected = false;
};

TEST(UpnpHttpServer, AnswersCurlByVersionAndConnection) {
    testServer server;
    // HTTP/1.0 without Connection: the version is echoed and the connection
    // closes, so the second transfer connects again.
    std::string out = curl({"-0", "-w", "[%{num_connects}]", server.url("/fixed"), server.url("/fixed")});
    EXPECT_TRUE(contains(out, "HTTP/1.0 200 OK\r\n")) << out;
    EXPECT_TRUE(contains(out, "server: VAVi2/1.0\r\n")) << out;
    EXPECT_TRUE(contains(out, "Content-Length: 5\r\n")) << out;
    // curl writes the -w text after each transfer, and num_connects is the number of new
    // connections that transfer needed. [1] right after the body means it had to connect.
    EXPECT_TRUE(contains(out, "hello[1]")) << out;
    // A [0] would mean that the second transfer had reused the first connection.
    EXPECT_FALSE(contains(out, "[0]")) << out;

    // HTTP/1.1, a stream without a length: chunked, and the connection stays.
    out = curl({"-w", "[%{num_connects}]", server.url("/stream"), server.url("/stream")});
    EXPECT_TRUE(contains(out, "HTTP/1.1 200 OK\r\n")) << out;
    EXPECT_TRUE(contains(out, "Transfer-Encoding: chunked\r\n")) << out;
    EXPECT_TRUE(contains(out, "a streamed body[1]")) << out;
    // The second transfer needed no new connection, which also shows that the end of the chunked
    // body was recognised.
    EXPECT_TRUE(contains(out, "a streamed body[0]")) << out;

    // The same with "Connection: close": a plain body, then closed.
    out = curl(
        {"-H", "Connection: close", "-w", "[%{num_connects}]", server.url("/stream"), server.url("/stream")});
    // Since the connection closes anyway, the close marks the end of the body and no chunking is
    // needed.
    EXPECT_FALSE(contains(out, "Transfer-Encoding")) << out;
    EXPECT_TRUE(contains(out, "connection: close\r\n")) << out;
    EXPECT_TRUE(contains(out, "a streamed body[1]")) << out;
    EXPECT_FALSE(contains(out, "[0]")) << out;
}

TEST(UpnpHttpServer, HeadGetsTheLengthAndNoBody) {
    testServer server;
    rawClient client(server.port());
    // Connection: close lets readAll end with the server's close instead of running out its time.
    client.send("HEAD /stream-known HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    bool closed = false;
    const std::string out = client.readAll(10, &closed);
    EXPECT_TRUE(closed);
    // The length a GET would have, 15 for "a streamed body", though no body follows.
    EXPECT_TRUE(contains(out, "Content-Length: 15\r\n")) << out;
    EXPECT_EQ(out.substr(out.size() - 4), "\r\n\r\n") << out; // nothing after the head
}

TEST(UpnpHttpServer, ErrorAnswers) {
    testServer server;
    struct {
        const char* path;
        const char* status;
        const char* body;
    } cases[] = {
        {"/none", "500 Internal Server Error", "Internal Server Error"},
        {"/fail", "500 Internal Server Error", "Internal Server Error"},
        {"/405", "405 Method Not Allowed", "Method not allowed."},
        {"/403", "403 Forbidden", "Access denied."},
        {"/400", "400 Bad Request", "Bad request."},
        {"/404", "404 Not Found", "No such file."},
    };
    // Each path makes the handler throw, except /none, which returns without answering and gets
    // the same 500 as an unknown exception. The body must start right after the blank line, with
    // its exact length declared: "No such file." gives Content-Length: 13.
    for (const auto& c : cases) {
        const std::string out = curl({server.url(c.path)});
        EXPECT_TRUE(contains(out, std::string("HTTP/1.1 ") + c.status + "\r\n")) << c.path << "\n" << out;
        EXPECT_TRUE(contains(out, "\r\n\r\n" + std::string(c.body))) << c.path << "\n" << out;
        EXPECT_TRUE(contains(out, "Content-Length: " + std::to_string(std::strlen(c.body)) + "\r\n")) << out;
        EXPECT_TRUE(contains(out, "server: VAVi2/1.0\r\n")) << out;
    }
}

TEST(UpnpHttpServer, RangeHeaders) {
    testServer server;
    // The answer is either a piece of the body or a status line, whichever tells the cases apart.
    // Both ends of a range are included: 100-199 gives 199 - 100 + 1 = 100 bytes, and 5-5 gives
    // one. Reversed, multiple, suffix and trailing-text forms are refused.
    struct {
        const char* range;
        const char* answer;
    } cases[] = {
        {"bytes=100-", "HTTP/1.1 200 OK"},
        {"bytes=100-199", "offset=100 length=100"},
        {"BYTES=5-5", "offset=5 length=1"},
        {"bytes=100-99", "HTTP/1.1 400 Bad Request"},
        {"bytes=0-1,5-6", "HTTP/1.1 400 Bad Request"},
        {"bytes=-5", "HTTP/1.1 400 Bad Request"},
        {"bytes=1-2x", "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& c : cases) {
        const std::string out = curl({"-H", std::string("Range: ") + c.range, server.url("/range")});
        EXPECT_TRUE(contains(out, c.answer)) << c.range << "\n" << out;
    }
    const std::string open = curl({"-H", "Range: bytes=100-", server.url("/range")});
    // An open range has no end yet, so its length is the largest 64-bit value less the offset:
    // 18446744073709551615 - 100.
    EXPECT_TRUE(contains(open, "offset=100 length=18446744073709551515")) << open;
    EXPECT_TRUE(contains(curl({server.url("/range")}), "none"));
}

TEST(UpnpHttpServer, MalformedRequestLineIsDroppedUnanswered) {
    testServer server;
    // Two spaces in a row, a space inside the path, and no version at all. None of them splits
    // into exactly three parts, and the client gets a close with not even an error answer.
    for (const char* line :
         {"GET  /fixed HTTP/1.1\r\n\r\n", "GET /a b HTTP/1.1\r\n\r\n", "GET /fixed\r\n\r\n"}) {
        rawClient client(server.port());
        client.send(line);
        bool closed = false;
        EXPECT_EQ(client.readAll(10, &closed), "") << line;
        EXPECT_TRUE(closed) << line;
    }
}

TEST(UpnpHttpServer, VersionsOtherThanOneZeroAndOneOneGet505InOneOneAndNoHandler) {
    testServer server;
    // The version must match exactly, so a lower-case name or an extra zero is refused just like a
    // different number.
    for (const char* version : {"FOO/9", "HTTP/0.9", "HTTP/1.01", "HTTP/2.0", "http/1.1", "A"}) {
        rawClient client(server.port());
        client.send(std::string("GET /fixed ") + version + "\r\nHost: x\r\n\r\n");
        bool closed = false;
        const std::string out = client.readAll(10, &closed);
        // Searching backwards from position 0 can match only at the start, so this tests a prefix.
        EXPECT_EQ(out.rfind("HTTP/1.1 505 HTTP Version Not Supported\r\n", 0), 0u) << version << "\n" << out;
        EXPECT_TRUE(contains(out, "connection: close\r\n")) << version << "\n" << out;
        EXPECT_TRUE(closed) << version;
    }
    std::lock_guard<std::mutex> guard(server.lock);
    EXPECT_TRUE(server.seenPaths.empty());
}

TEST(UpnpHttpServer, PathsThatClimbOrCarryControlBytesNeverReachAHandler) {
    testServer server;
    // Covers plain and percent-encoded dots and slashes, backslashes, encoded control bytes, a
    // broken escape, and a path without a leading slash. In "/..?q=1" the query does not hide the
    // climb, because the path in front of it is still "/..".
    for (const char* path : {"/../x", "/%2e%2e/x", "/a/..%2fb", "/a/%2E%2E", "\\x", "/a\\b", "/a%00b",
                             "/a%0Db", "/a%0ab", "/%zz", "x", "/a/..", "/..?q=1"}) {
        rawClient client(server.port());
        client.send(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        const std::string out = client.readAll(10);
        EXPECT_TRUE(contains(out, "HTTP/1.1 400 Bad Request\r\n")) << path << "\n" << out;
    }
    std::lock_guard<std::mutex> guard(server.lock);
    EXPECT_TRUE(server.seenPaths.empty());
    // The opposite case: "..b" is an ordinary name, %20 is an ordinary character, and dots after
    // the '?' are not part of the path.
    EXPECT_TRUE(KV::isSafeRequestPath("/a/..b/c%20d?x=/../"));
}

TEST(UpnpHttpServer, UnreadBodyClosesTheConnection) {
    testServer server;
    rawClient client(server.port());
    // No Connection header is sent, and HTTP/1.1 would then keep the connection. Here it must
    // close, or the four unread bytes would be taken for the start of the next request.
    client.send("POST /unread HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nbody");
    bool closed = false;
    const std::string out = client.readAll(10, &closed);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(contains(out, "connection: close\r\n")) << out;
}

// A test server that prefers the peers of one address, or every peer.
class preferringServer : public testServer {
public:
    explicit preferringServer(std::string host = {}) : host_(std::move(host)) {}
    bool isPreferredPeer(const std::vector<uint8_t>& peer) override {
        // An empty host prefers everyone; otherwise the peer's address without its port decides.
        return host_.empty() || KV::splitHostPort(peer).first == host_;
    }

private:
    const std::string host_;
};

TEST(UpnpHttpServer, ANinthConnectionBeyondEightWorkersIsClosedAtOnce) {
    // Every peer is preferred here, so all eight workers are open to this client and none is held
    // back for others.
    preferringServer server;
    std::vector<std::unique_ptr<rawClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<rawClient>(server.port()));
        // These requests stay in the handler until release is set, each one holding its worker.
        clients.back()->send("GET /block HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (server.blocked.load() < 8 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    // The ninth connection proves something only if all eight workers are really taken.
    ASSERT_EQ(server.blocked.load(), 8);
    rawClient ninth(server.port());
    ASSERT_TRUE(ninth.connected); // accepted by the system, then closed
    ninth.send("GET /fixed HTTP/1.1\r\nHost: x\r\n\r\n");
    bool closed = false;
    EXPECT_EQ(ninth.readAll(5, &closed), "");
    EXPECT_TRUE(closed);
    // Let go only after the ninth has been checked, since a worker freed earlier could have served
    // it.
    server.release.set();
    for (auto& c : clients)
        EXPECT_TRUE(contains(c->readAll(5), "done"));
}

TEST(UpnpHttpServer, BodyOverTheHandlersLimitIsRefusedBeforeItIsRead) {
    testServer server;
    rawClient client(server.port());
    // Declares 2 MiB and sends none of it: the answer comes anyway.
    client.send("POST /soap HTTP/1.1\r\nHost: x\r\nContent-Length: 2097152\r\n\r\n");
    // The wait of 5 seconds is for an answer that must not depend on the missing body.
    bool closed = false;
    const std::string out = client.readAll(5, &closed);
    EXPECT_TRUE(contains(out, "HTTP/1.1 400 Bad Request\r\n")) << out;
    EXPECT_TRUE(closed);
    const std::string small = curl({"--data-binary", "0123456789", server.url("/soap")});
    // The handler answers with the number of bytes it read, so a body within the limit of the same
    // path gives 10.
    EXPECT_TRUE(contains(small, "\r\n\r\n10")) << small;
}

TEST(UpnpHttpServer, AClientDrippingItsHeadIsClosedAfterTheHeadTime) {
    testServer server;
    rawClient client(server.port());
    const auto start = std::chrono::steady_clock::now();
    // The head has no closing blank line, so it is never complete. At one byte a second its 102
    // bytes would take well over a minute and a half.
    const std::string head = "GET /fixed HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(64, 'a');
    bool closed = false;
    for (char c : head) {
        client.send(std::string(1, c));
        // Serves as the one-second pause between bytes and notices the close at the same time.
        client.readAll(1.0, &closed);
        if (closed) break;
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(closed);
    // Bytes kept arriving all along, so a close at this time shows that the limit covers the whole
    // head and not the gap between two bytes.
    EXPECT_GE(took, KV::netServerHTTP::headTimeout - 1);
    EXPECT_LT(took, KV::netServerHTTP::headTimeout + 4);
}

// Connections that never send a request give their worker back after the
// head time, and peers the owner does not prefer never take the workers
// kept for the others.
TEST(UpnpHttpServer, IdleConnectionsCloseAndLeaveTheKeptWorkersToPreferredPeers) {
    preferringServer server("127.0.0.2");
    std::vector<std::unique_ptr<rawClient>> idle;
    for (int i = 0; i < 8; ++i)
        idle.push_back(std::make_unique<rawClient>(server.port()));
    // Six of eight workers hold idle connections; the rest are refused at once.
    const auto start = std::chrono::steady_clock::now();
    rawClient other(server.port());
    other.send("GET /fixed HTTP/1.1\r\nHost: x\r\n\r\n");
    bool closed = false;
    EXPECT_EQ(other.readAll(5, &closed), "");
    EXPECT_TRUE(closed);
    // Gets through although the ordinary client just before was refused: two of the eight workers
    // are kept for it.
    rawClient preferred(server.port(), "127.0.0.2");
    preferred.send("GET /fixed HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(contains(preferred.readAll(5), "hello"));
    // The idle ones are closed by the server after the head time.
    for (auto& connection : idle) {
        closed = false;
        // Two of the eight were refused at the start and return at once; the other six wait for
        // the head time. Neither kind receives any text.
        EXPECT_EQ(connection->readAll(KV::netServerHTTP::headTimeout + 4, &closed), "");
        EXPECT_TRUE(closed);
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Measured over all of them together: the waits run side by side, so the total is about one
    // head time and not six.
    EXPECT_LT(took, KV::netServerHTTP::headTimeout + 4);
    rawClient later(server.port());
    later.send("GET /fixed HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // An ordinary peer is served again, so the idle connections did give their workers back.
    EXPECT_TRUE(contains(later.readAll(5), "hello"));
}

TEST(UpnpHttpServer, ServesAgainAfterAcceptRanOutOfDescriptors) {
    testServer server;
    // Created before the limit is lowered, because socket() would fail afterwards as well.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // No descriptor is free below the new limit: accept fails with EMFILE.
    const int probe = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
    ASSERT_GE(probe, 0);
    ::close(probe);
    rlimit tight = saved;
    // The probe returned the lowest free descriptor, and the limit is one above the highest
    // allowed number. If the probe was 9, a limit of 9 allows 0 to 8, and those are all in use.
    tight.rlim_cur = static_cast<rlim_t>(probe);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const auto address = loopback(server.port());
    // Works without the server's help: the system completes the connection in the listen queue,
    // where it waits until accept succeeds.
    const int connected =
        ::connect(client, reinterpret_cast<const sockaddr*>(address.data()), sizeof(sockaddr_in));
    // Saved at once, because the calls that follow may overwrite errno.
    const int connectError = errno;
    std::this_thread::sleep_for(400ms); // several failed accepts
    // Restored before the connect result is asserted, so a failure there does not leave the
    // process short of descriptors.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_EQ(connected, 0) << std::strerror(connectError);
    const std::string request = "GET /fixed HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
    std::string out;
    pollfd p{client, POLLIN, 0};
    char buffer[4096];
    // Ends when the server closes, as the request asked, or after ten seconds without data.
    while (::poll(&p, 1, 10000) > 0) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(client);
    EXPECT_TRUE(contains(out, "HTTP/1.1 200 OK\r\n")) << out;
    // And new connections are served too.
    EXPECT_TRUE(contains(curl({server.url("/fixed")}), "hello"));
}

TEST(UpnpHttpServer, APortInUseFailsAndBaseUrlNamesTheListener) {
    testServer first;
    // A bare server without a handler of its own, enough to try a listen that must fail. Its
    // destructor calls listenStop even though listening never began.
    class plain : public KV::netServerHTTP {
    public:
        plain() : netServerHTTP(1) {}
        ~plain() override { listenStop(false); }
    } second;
    EXPECT_THROW(second.listenStartup(loopback(first.port())), KV::network_error);
    EXPECT_EQ(first.baseURL(), "http://127.0.0.1:" + std::to_string(first.port()));

    // With an empty adapter list, any lookup of local addresses would find nothing. The URL still
    // comes out because the listener is bound to one definite address.
    KV::setAdapterList([] { return std::vector<KV::addrInfo>(); });
    EXPECT_EQ(first.baseURL(), "http://127.0.0.1:" + std::to_string(first.port())); // no list needed
    // An empty function puts the system's own adapter reader back for the tests that follow.
    KV::setAdapterList({});
}

TEST(UpnpHttpServer, StartingAgainMovesToTheNewAddressAndStopEndsServing) {
    testServer server;
    const unsigned before = server.port();
    EXPECT_TRUE(contains(curl({server.url("/fixed")}), "hello"));
    // Started again without a stop in between: the second call has to replace the first listener
    // itself.
    server.listenStartup(loopback());
    const unsigned after = server.port();
    EXPECT_TRUE(contains(curl({server.url("/fixed")}), "hello"));
    // The system may hand out the same port twice, and a connection to the old number would then
    // rightly succeed.
    if (after != before) {
        rawClient old(before);
        EXPECT_FALSE(old.connected);
    }
    // The destructor stops the server once more, so listenStop has to accept a server that is
    // already stopped.
    server.listenStop(false);
    rawClient stopped(after);
    EXPECT_FALSE(stopped.connected);
}

// A listener on every address names the first real adapter address; only
// inside the private namespace, where every address is its own.
TEST(UpnpHttpServer, BaseUrlOfAnyAddressListenerNamesAnAdapter) {
    // The test body has two roles. In the ordinary run it skips this block and starts itself again
    // inside the namespace; in there it does the checks and returns before it could start another
    // copy.
    if (upnptest::insideNetworkNamespace()) {
        class plain : public KV::netServerHTTP {
        public:
            plain() : netServerHTTP(1) {}
            ~plain() override { listenStop(false); }
        } server;
        server.listenStartup(loopback(0, "0.0.0.0"));
        const unsigned port = KV::addressPort(server.listenAddress());
        EXPECT_EQ(server.baseURL(), "http://192.168.77.1:" + std::to_string(port));
        KV::setAdapterList([] { return std::vector<KV::addrInfo>(); });
        // With no adapter to name there is no usable URL, and the call throws instead of returning
        // 0.0.0.0.
        EXPECT_THROW(server.baseURL(), KV::network_error);
        KV::setAdapterList({});
        return;
    }
    // The string must match this test's suite and name exactly, as it selects what runs inside the
    // namespace.
    const auto result =
        upnptest::runInNetworkNamespace("UpnpHttpServer.BaseUrlOfAnyAddressListenerNamesAnAdapter");
    if (result == upnptest::netnsResult::unavailable)
        GTEST_SKIP() << "user and network namespaces are refused here";
    EXPECT_EQ(result, upnptest::netnsResult::passed);
}

} // namespace
