#include "http_peers.h"

#include "temp_folder.h"

#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/http_request.h"
#include "foundation/kv/text.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kvtest {

namespace {

// Answers from ROUTES (path -> list of replies) and appends each request to
// the log as three length-prefixed fields: connection, head, body.
const char* const stubScript = R"PY(
import os, re, socket, sys, threading
address, log_path, routes_path = sys.argv[1:4]
routes = eval(open(routes_path).read())
lock = threading.Lock()
used = {}
def record(conn, head, body):
    with lock, open(log_path, 'ab') as log:
        for field in (str(conn).encode(), head, body):
            log.write(b'%d\n' % len(field) + field)
def pick(path):
    key = path if path in routes else path.split('?')[0]
    if key not in routes: key = '*'
    with lock:
        n = used.get(key, 0)
        used[key] = n + 1
    replies = routes[key]
    return replies[min(n, len(replies) - 1)], n
def file_reply(entry, head, first):
    data = open(entry['file'], 'rb').read()
    start = 0
    m = None if entry.get('norange') else re.search(rb'(?im)^range: *bytes=(\d+)-', head)
    status = b'200 OK'
    if m:
        start = int(m.group(1))
        status = b'206 Partial Content'
    body = data[start:]
    lines = [b'HTTP/1.1 ' + status]
    if entry.get('length', True): lines.append(b'Content-Length: %d' % len(body))
    if m: lines.append(b'Content-Range: bytes %d-%d/%d' % (start, len(data) - 1, len(data)))
    if 'accept' in entry: lines.append(b'Accept-Ranges: ' + entry['accept'].encode())
    for extra in entry.get('headers', []): lines.append(extra.encode())
    lines.append(b'Connection: close')
    out = b'\r\n'.join(lines) + b'\r\n\r\n'
    if first and 'cut' in entry: return out + body[:entry['cut']], True
    return out + body, False
def serve(sock, conn):
    buffer = b''
    try:
        while True:
            while b'\r\n\r\n' not in buffer:
                piece = sock.recv(65536)
                if not piece: return
                buffer += piece
            head, buffer = buffer.split(b'\r\n\r\n', 1)
            head += b'\r\n'
            m = re.search(rb'(?im)^content-length: *(\d+)', head)
            length = int(m.group(1)) if m else 0
            while len(buffer) < length:
                piece = sock.recv(65536)
                if not piece: break
                buffer += piece
            body, buffer = buffer[:length], buffer[length:]
            record(conn, head, body)
            path = head.split(b' ')[1].decode('latin-1')
            entry, n = pick(path)
            if 'file' in entry:
                out, cut = file_reply(entry, head, n == 0)
                sock.sendall(out)
                return
            sock.sendall(entry['raw'].replace(b'{port}', str(port).encode()))
            if entry.get('close', True): return
    except OSError:
        pass
    finally:
        try: sock.shutdown(socket.SHUT_RDWR)
        except OSError: pass
        sock.close()
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind((address, 0))
listener.listen(64)
port = listener.getsockname()[1]
print(port, flush=True)
count = 0
while True:
    sock, _ = listener.accept()
    count += 1
    threading.Thread(target=serve, args=(sock, count), daemon=True).start()
)PY";

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(line);
    return out;
}

bool equalNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

std::string recordedRequest::header(const std::string& name) const {
    std::istringstream in(head);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos || !equalNoCase(line.substr(0, colon), name)) continue;
        auto start = line.find_first_not_of(' ', colon + 1);
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return {};
}

bool recordedRequest::hasHeader(const std::string& name) const {
    std::istringstream in(head);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon != std::string::npos && equalNoCase(line.substr(0, colon), name)) return true;
    }
    return false;
}

httpStub::httpStub(const std::string& folder, const std::string& routes, const std::string& address)
    : folder_(folder), address_(address) {
    static int count = 0;
    const std::string name = folder + "/stub-" + std::to_string(++count);
    log_ = name + ".log";
    writeFile(name + ".routes", routes);
    writeFile(log_, "");
    writeFile(name + "-server.py", stubScript);
    server_ = std::make_unique<scriptedServer>(folder, readFile(name + "-server.py"),
                                               std::vector<std::string>{address, log_, name + ".routes"});
}

std::vector<recordedRequest> httpStub::requests() const {
    const std::string log = readFile(log_);
    std::vector<recordedRequest> out;
    std::size_t at = 0;
    auto field = [&](std::string& value) {
        const auto newline = log.find('\n', at);
        if (newline == std::string::npos) return false;
        const std::size_t length = std::stoul(log.substr(at, newline - at));
        if (newline + 1 + length > log.size()) return false;
        value = log.substr(newline + 1, length);
        at = newline + 1 + length;
        return true;
    };
    for (;;) {
        recordedRequest request;
        std::string connection;
        if (!field(connection) || !field(request.head) || !field(request.body)) break;
        request.connection = std::stoi(connection);
        out.push_back(std::move(request));
    }
    return out;
}

bool waitForPort(unsigned port, double seconds, const char* host) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, host, &address.sin_addr);
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::vector<std::string> serverProcess::accessLog() const {
    return lines(readFile(accessLog_));
}

void serverProcess::start(const std::function<std::vector<std::string>(unsigned port)>& configure,
                          const std::string& output) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freePort();
        process_ = std::make_unique<childProcess>(configure(port_), output);
        while (!process_->exited()) {
            if (!waitForPort(port_, 0.2)) continue;
            if (listensHere(process_->pid(), port_)) return;
            break; // another program's server took the port first
        }
    }
    throw std::runtime_error("server did not start: " + readFile(output));
}

nginxServer::nginxServer(const std::string& folder, const std::string& root, const std::string& types,
                         const std::string& server)
    : serverProcess(folder + "/nginx/logs/access.log") {
    const std::string prefix = folder + "/nginx";
    for (const std::string& sub : {prefix, prefix + "/logs", prefix + "/temp"})
        ::mkdir(sub.c_str(), 0755);
    start(
        [&](unsigned port) {
            std::string config = "pid " + prefix + "/nginx.pid;\nerror_log " + prefix +
                                 "/logs/error.log;\nworker_processes 1;\nevents { worker_connections 64; }\n"
                                 "http {\n"
                                 "  access_log off;\n"
                                 "  log_format ranges '$request range=$http_range';\n"
                                 "  log_format peers '$remote_addr';\n"
                                 "  log_format agents '$request $http_user_agent';\n";
            for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
                config += std::string("  ") + temp + "_temp_path " + prefix + "/temp/" + temp + ";\n";
            config += "  types { audio/mpeg mp3; application/octet-stream bin; " + types + " }\n"
                      "  server {\n"
                      "    listen 127.0.0.1:" +
                      std::to_string(port) +
                      ";\n"
                      "    access_log " +
                      prefix +
                      "/logs/access.log ranges;\n"
                      "    access_log " +
                      prefix +
                      "/logs/peers.log peers;\n"
                      "    access_log " +
                      prefix +
                      "/logs/agents.log agents;\n"
                      "    root " +
                      root +
                      ";\n"
                      "    autoindex on;\n"
                      "    location /ssi/ { ssi on; ssi_types *; }\n"
                      "    " + server + "\n"
                      "  }\n"
                      "}\n";
            if (::geteuid() == 0) config = "user nobody nogroup;\n" + config;
            writeFile(prefix + "/nginx.conf", config);
            return std::vector<std::string>{"nginx", "-p",         prefix, "-c", prefix + "/nginx.conf",
                                            "-g",    "daemon off;"};
        },
        prefix + "/nginx.out");
}

lighttpdServer::lighttpdServer(const std::string& folder, const std::string& root)
    : serverProcess(folder + "/lighttpd/access.log") {
    const std::string prefix = folder + "/lighttpd";
    ::mkdir(prefix.c_str(), 0777);
    ::chmod(prefix.c_str(), 0777);
    // htdigest lines: user:realm:md5(user:realm:password)
    runProgram(
        {"sh", "-c",
         "printf 'user:tamberlyne:%s\\n' $(printf 'user:tamberlyne:secret' | md5sum | cut -d' ' -f1) > " +
             prefix + "/htdigest"});
    start(
        [&](unsigned port) {
            std::string config =
                "server.document-root = \"" + root +
                "\"\n"
                "server.bind = \"127.0.0.1\"\n"
                "server.port = " +
                std::to_string(port) +
                "\n"
                "server.errorlog = \"" +
                prefix +
                "/error.log\"\n"
                "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_webdav\", \"mod_accesslog\")\n"
                "accesslog.filename = \"" +
                prefix +
                "/access.log\"\n"
                "accesslog.format = \"%s %r\"\n"
                "webdav.activate = \"enable\"\n"
                "webdav.is-readonly = \"enable\"\n"
                "auth.backend = \"htdigest\"\n"
                "auth.backend.htdigest.userfile = \"" +
                prefix +
                "/htdigest\"\n"
                "auth.require = (\"/private/\" => (\"method\" => \"digest\", \"realm\" => "
                "\"tamberlyne\", \"require\" => \"valid-user\", \"algorithm\" => \"MD5\"))\n";
            if (::geteuid() == 0) config += "server.username = \"nobody\"\nserver.groupname = \"nogroup\"\n";
            writeFile(prefix + "/lighttpd.conf", config);
            return std::vector<std::string>{"lighttpd", "-D", "-f", prefix + "/lighttpd.conf"};
        },
        prefix + "/lighttpd.out");
}

icecastServer::icecastServer(const std::string& folder, const std::string& streamName,
                             const std::string& mount)
    : folder_(folder), mount_(mount) {
    const bool ogg = mount.size() >= 4 && mount.compare(mount.size() - 4, 4, ".ogg") == 0;
    ::chmod(folder.c_str(), 0755);
    const std::string logs = folder + "/log";
    ::mkdir(logs.c_str(), 0777);
    ::chmod(logs.c_str(), 0777);
    // Another program may take the free port before icecast binds it: then
    // icecast ends, and it starts again on another port.
    for (int attempt = 0;; ++attempt) {
        port_ = freePort();
        std::string config =
            "<icecast>\n<limits><sources>2</sources></limits>\n"
            "<authentication><source-password>sourcepw</source-password>"
            "<admin-user>admin</admin-user><admin-password>adminpw</admin-password></authentication>\n"
            "<hostname>127.0.0.1</hostname>\n"
            "<listen-socket><port>" +
            std::to_string(port_) +
            "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
            "<paths><basedir>" +
            folder + "</basedir><logdir>" + logs +
            "</logdir><webroot>/usr/share/icecast2/web</webroot>"
            "<adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
            "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></"
            "logging>\n"
            "<security><chroot>0</chroot>";
        // icecast2 refuses to run as root; it drops to nobody when started so.
        if (::geteuid() == 0)
            config += "<changeowner><user>nobody</user><group>nogroup</group></changeowner>";
        config += "</security>\n</icecast>\n";
        writeFile(folder + "/icecast.xml", config);
        ::chmod((folder + "/icecast.xml").c_str(), 0644);
        icecast_ = std::make_unique<childProcess>(
            std::vector<std::string>{"icecast2", "-c", folder + "/icecast.xml"}, folder + "/icecast.out");
        bool listening = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!listening && !icecast_->exited() && std::chrono::steady_clock::now() < until)
            listening = waitForPort(port_, 0.2) && listensHere(icecast_->pid(), port_);
        if (listening) break;
        if (attempt == 4) throw std::runtime_error("icecast2 did not start: " + diagnostics());
    }
    const auto source = [&] {
        return std::make_unique<childProcess>(
            std::vector<std::string>{"ffmpeg",
                                     "-nostdin",
                                     "-loglevel",
                                     "error",
                                     "-re",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=440:sample_rate=44100",
                                     "-c:a",
                                     ogg ? "libvorbis" : "libmp3lame",
                                     "-b:a",
                                     "128k",
                                     "-content_type",
                                     ogg ? "audio/ogg" : "audio/mpeg",
                                     "-ice_name",
                                     streamName,
                                     "-f",
                                     ogg ? "ogg" : "mp3",
                                     "icecast://source:sourcepw@127.0.0.1:" + std::to_string(port_) + mount},
            folder + "/ffmpeg.out");
    };
    ffmpeg_ = source();
    // The mount exists once the source is connected. A loaded server may
    // refuse or drop a connection while it starts: the source connects
    // again, and the mount is asked again.
    for (int i = 0; i < 300; ++i) {
        if (ffmpeg_->exited()) ffmpeg_ = source();
        KV::httpRequest probe;
        probe.acceptAnyStatus = true;
        try {
            probe.run(url(mount));
            if (probe.statusCode == 200) return;
        } catch (const KV::network_error&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw std::runtime_error("the icecast2 mount did not appear: " + diagnostics());
}

void icecastServer::updateMetadata(const std::string& query) {
    const std::string address = "http://admin:adminpw@127.0.0.1:" + std::to_string(port_) +
                                "/admin/metadata?mount=" + mount_ + "&mode=updinfo&" + query;
    for (int attempt = 1;; ++attempt) {
        KV::httpRequest admin;
        try {
            admin.run(address);
            return;
        } catch (const KV::network_error&) {
            if (attempt == 10) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

void icecastServer::setTitle(const std::string& title) {
    updateMetadata("song=" + KV::urlEncode(title.c_str(), "-_.~"));
}

void icecastServer::setArtistAndTitle(const std::string& artist, const std::string& title) {
    updateMetadata("artist=" + KV::urlEncode(artist.c_str(), "-_.~") +
                   "&title=" + KV::urlEncode(title.c_str(), "-_.~"));
}

std::string icecastServer::diagnostics() const {
    return (ffmpeg_ ? ffmpeg_->output() : std::string()) + icecast_->output() +
           readFile(folder_ + "/log/error.log");
}

} // namespace kvtest
