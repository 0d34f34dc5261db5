// HTTP peers for the client tests, each a child of the test in a temporary
// folder: a scripted python3 server that answers from a table and records
// every request, nginx, lighttpd and icecast2 on 127.0.0.1.
#pragma once

#include "net_peers.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kvtest {

// One request as the stub received it.
struct recordedRequest {
    int connection = 0; // 1 for the first connection the stub accepted
    std::string head;   // request line and header lines, CR LF kept
    std::string body;

    std::string requestLine() const { return head.substr(0, head.find("\r\n")); }
    // The value of the first header of that name (any case); empty if none.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

// A python3 HTTP server on `address` that answers each path from a list of
// replies (given as python literals, see the script), taking them in turn
// and repeating the last one.
class httpStub {
public:
    // routes: a python dict literal, path -> list of reply dicts:
    //   {'raw': b'...'}           sent as it stands;
    //   {'file': 'path', 'cut': N, 'accept': 'None', 'length': False}
    //                             the file with Range support, optionally cut
    //                             after N body bytes (first use only);
    //                             'norange': True answers every Range with
    //                             the whole file;
    //   'close': False            keeps the connection for the next request.
    // A path missing from the dict gets the entry of '*'.
    httpStub(const std::string& folder, const std::string& routes, const std::string& address = "127.0.0.1");
    unsigned port() const { return server_->port(); }
    std::string url(const std::string& path) const {
        return "http://" + address_ + ":" + std::to_string(port()) + path;
    }
    std::vector<recordedRequest> requests() const;
    std::string folder() const { return folder_; }

private:
    std::string folder_;
    std::string address_;
    std::string log_;
    std::unique_ptr<scriptedServer> server_;
};

// A web server running beside the test on 127.0.0.1, stopped with the object.
class serverProcess {
public:
    unsigned port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<std::string> accessLog() const;

protected:
    explicit serverProcess(std::string accessLog) : accessLog_(std::move(accessLog)) {}
    // Calls configure with a free port for the command to run, and starts it;
    // another port is tried when the server ends before it listens, or when
    // what answers on the port is another program's server.
    void start(const std::function<std::vector<std::string>(unsigned port)>& configure,
               const std::string& output);

private:
    std::string accessLog_;
    unsigned port_ = 0;
    std::unique_ptr<childProcess> process_;
};

// nginx serving `root` with autoindex, and server-side includes below
// "/ssi/" (replies without a length). Access log lines: "<request line>
// range=<Range value or ->"; the client addresses, one a request, go to
// <folder>/nginx/logs/peers.log, "<request line> <User-Agent>" lines to
// <folder>/nginx/logs/agents.log. types adds entries to the types block
// ("video/mp4 mp4;"); files of other extensions go out as text/plain.
class nginxServer : public serverProcess {
public:
    nginxServer(const std::string& folder, const std::string& root, const std::string& types = "",
                const std::string& server = "");
};

// lighttpd serving `root` with WebDAV, and with Digest authentication (user
// "user", password "secret", realm "tamberlyne") below "/private/". Access
// log lines: "<status> <request line>".
class lighttpdServer : public serverProcess {
public:
    lighttpdServer(const std::string& folder, const std::string& root);
};

// icecast2 on 127.0.0.1 with one mount ("/live.mp3" unless named), fed by ffmpeg with a sine
// at 128 kbit/s under the stream name given; ready (the mount answers)
// when the constructor returns, which throws std::runtime_error otherwise.
class icecastServer {
public:
    // mount ends in ".ogg": Ogg Vorbis, whose titles go in the comments of
    // new links of the chain; any other: MP3 with ICY metadata blocks.
    icecastServer(const std::string& folder, const std::string& streamName,
                  const std::string& mount = "/live.mp3");
    unsigned port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Sets the title that the mount sends in its metadata blocks (MP3) or
    // in the comments of a new link (Ogg, as its TITLE).
    void setTitle(const std::string& title);
    // Sets an Ogg mount's ARTIST and TITLE comments for a new link.
    void setArtistAndTitle(const std::string& artist, const std::string& title);
    // What the servers printed, for failure messages.
    std::string diagnostics() const;

private:
    void updateMetadata(const std::string& query);

    std::string folder_;
    std::string mount_;
    unsigned port_ = 0;
    std::unique_ptr<childProcess> icecast_;
    std::unique_ptr<childProcess> ffmpeg_;
};

// Waits until a TCP connection to host:port (an IPv4 address) succeeds;
// false after `seconds`.
bool waitForPort(unsigned port, double seconds = 20, const char* host = "127.0.0.1");

} // namespace kvtest
