// A stand-in for the program's web services: a python3 HTTPS server on
// 127.0.0.1 with a certificate for "localhost" signed by a test authority
// that the process trusts. Each request is written whole to
// request-N.txt in its folder; the reply body is reply.bin (empty when
// missing), its content type type.txt (text/plain when missing); while the
// file "hang" exists a request waits for the file "release" before replying.
// Header only; links the general library's test support.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/kv/tests/support/net_peers.h"

namespace core_test {

inline constexpr const char* web_service_script = R"PY(
import http.server, os, ssl, sys, threading, time
cert, key, folder = sys.argv[1:4]
lock = threading.Lock()
count = [0]
def path(name):
    return os.path.join(folder, name)
def read(name, default):
    try:
        with open(path(name), 'rb') as f:
            return f.read()
    except OSError:
        return default
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def serve(self):
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length) if length else b''
        with lock:
            count[0] += 1
            n = count[0]
        with open(path('request-%d.tmp' % n), 'wb') as f:
            f.write((self.requestline + '\r\n' + str(self.headers)).encode('latin-1') + body)
        os.rename(path('request-%d.tmp' % n), path('request-%d.txt' % n))
        while os.path.exists(path('hang')) and not os.path.exists(path('release')):
            time.sleep(0.02)
        reply = read('reply.bin', b'')
        self.send_response(200)
        self.send_header('Content-Type', read('type.txt', b'text/plain').decode())
        self.send_header('Content-Length', str(len(reply)))
        self.send_header('Connection', 'close')
        self.end_headers()
        try:
            self.wfile.write(reply)
        except OSError:
            pass
    do_GET = serve
    do_POST = serve
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

class web_service_stub {
public:
    web_service_stub() {
        char pattern[] = "/tmp/tam-webservice-XXXXXX";
        folder = ::mkdtemp(pattern);
        std::filesystem::create_directories(folder + "/ca");
        std::filesystem::create_directories(folder + "/www");
        authority = std::make_unique<kvtest::testAuthority>(folder + "/ca");
        authority->issue("server", "localhost");
        authority->trust();
        server = std::make_unique<kvtest::scriptedServer>(
            folder, web_service_script,
            std::vector<std::string>{authority->pem("server"), authority->key("server"), folder + "/www"});
    }
    ~web_service_stub() {
        release();
        server.reset();
        authority.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    web_service_stub(const web_service_stub&) = delete;
    web_service_stub& operator=(const web_service_stub&) = delete;

    std::string host() const { return "localhost:" + std::to_string(server->port()); }
    void reply(const std::string& body, const std::string& type = "text/plain") {
        write("reply.bin", body);
        write("type.txt", type);
    }
    void hang() { write("hang", ""); }
    void release() { write("release", ""); }
    // The n-th request (1 first) as received, empty while it has not come.
    std::string request(int n) const {
        std::ifstream in(folder + "/www/request-" + std::to_string(n) + ".txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Waits until n requests have come; false after thirty seconds.
    bool wait_for_requests(int n) const {
        for (int i = 0; i < 3000 && request_count() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return request_count() >= n;
    }
    int request_count() const {
        int n = 0;
        while (std::filesystem::exists(folder + "/www/request-" + std::to_string(n + 1) + ".txt"))
            ++n;
        return n;
    }

    std::string folder;

private:
    void write(const std::string& name, const std::string& text) {
        const std::string temporary = folder + "/www/" + name + ".tmp";
        std::ofstream(temporary, std::ios::binary) << text;
        std::filesystem::rename(temporary, folder + "/www/" + name);
    }
    std::unique_ptr<kvtest::testAuthority> authority;
    std::unique_ptr<kvtest::scriptedServer> server;
};

} // namespace core_test
