// A stand-in for the program's web services: a python3 HTTPS server on
// 127.0.0.1 with a certificate for "localhost" signed by a test authority
// that the process trusts. Each request is written whole to
// request-N.txt in its folder; the reply body is reply.bin (empty when
// missing), its content type type.txt (text/plain when missing); while the
// file "hang" exists a request waits for the file "release" before replying.
// A path that names a file under files/ is answered with that file instead.
// Replies can carry the services' signature header: made with signing.pem
// over the body and the request's "challenge" field (sign.txt "challenge")
// or the body alone ("body"), or the fixed value of signature.txt.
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
import base64, email.parser, http.server, os, ssl, subprocess, sys, threading, time, urllib.parse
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
def form_value(headers, body, name):
    kind = headers.get('Content-Type') or ''
    if kind.startswith('multipart/'):
        message = email.parser.BytesParser().parsebytes(b'Content-Type: ' + kind.encode() + b'\r\n\r\n' + body)
        for part in message.get_payload():
            if part.get_param('name', header='content-disposition') == name:
                return part.get_payload(decode=True)
        return b''
    return urllib.parse.parse_qs(body, keep_blank_values=True).get(name.encode(), [b''])[0]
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
        served = path('files/' + self.path.split('?')[0].lstrip('/'))
        signature = None
        if os.path.isfile(served):
            reply, kind = read(served, b''), b'application/octet-stream'
        else:
            reply, kind = read('reply.bin', b''), read('type.txt', b'text/plain')
            mode = read('sign.txt', None)
            if mode is not None:
                data = reply + (form_value(self.headers, body, 'challenge') if mode == b'challenge' else b'')
                signed = subprocess.run(['openssl', 'dgst', '-sha1', '-sign', path('signing.pem')], input=data,
                                        capture_output=True).stdout
                signature = base64.b64encode(signed)
                with open(path('sent-signature.txt'), 'wb') as f:
                    f.write(signature)
            else:
                signature = read('signature.txt', None)
        self.send_response(200)
        self.send_header('Content-Type', kind.decode())
        if signature is not None:
            self.send_header('x-tamberlyne-signature', signature.decode())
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
    // Signs each reply with the private key in the PEM file, over the body
    // followed by the request's challenge, or over the body alone.
    void sign_replies(const std::string& private_pem, bool with_challenge = true) {
        std::filesystem::copy_file(private_pem, folder + "/www/signing.pem",
                                   std::filesystem::copy_options::overwrite_existing);
        write("sign.txt", with_challenge ? "challenge" : "body");
    }
    // Replies carry this signature header value, whatever they hold.
    void fixed_signature(const std::string& value) {
        std::filesystem::remove(folder + "/www/sign.txt");
        write("signature.txt", value);
    }
    // The signature header of the last signed reply.
    std::string sent_signature() const { return read_www("sent-signature.txt"); }
    // Where a request for url_path ("/p/x.zip") is answered from.
    std::string served_file(const std::string& url_path) const {
        const std::string file = folder + "/www/files/" + url_path.substr(url_path.find_first_not_of('/'));
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        return file;
    }
    void serve(const std::string& url_path, const std::string& bytes) {
        std::ofstream(served_file(url_path), std::ios::binary) << bytes;
    }
    void release() { write("release", ""); }
    // The n-th request (1 first) as received, empty while it has not come.
    std::string request(int n) const { return read_www("request-" + std::to_string(n) + ".txt"); }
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
    std::string read_www(const std::string& name) const {
        std::ifstream in(folder + "/www/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void write(const std::string& name, const std::string& text) {
        const std::string temporary = folder + "/www/" + name + ".tmp";
        std::ofstream(temporary, std::ios::binary) << text;
        std::filesystem::rename(temporary, folder + "/www/" + name);
    }
    std::unique_ptr<kvtest::testAuthority> authority;
    std::unique_ptr<kvtest::scriptedServer> server;
};

} // namespace core_test
