// An evented service for the subscriber tests: a python3 HTTP server on
// 127.0.0.1 that answers SUBSCRIBE and UNSUBSCRIBE and prints every request
// it gets as one JSON line (method, path, header lines as sent). Its answers
// come from a JSON file read again at every request:
//   "timeout"     the TIMEOUT header of a new subscription ("Second-300")
//   "status"      the status of a new subscription (200)
//   "renewStatus" the status of a renewal (200)
//   "notifyFirst" a list of {"seq", "body"} NOTIFYs posted to the callback,
//                 with the SID still unsent, before a new subscription is
//                 answered
// SIDs are "uuid:stub-N" for the Nth subscription.
#pragma once

#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"

#include <string>

namespace upnptest {

inline constexpr const char* genaPublisherScript = R"PY(
import http.client, json, re, sys, threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

config_path = sys.argv[1]
lock = threading.Lock()
count = [0]

def config():
    with open(config_path) as f:
        return json.load(f)

class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *args):
        pass
    def record(self):
        with lock:
            print(json.dumps({'method': self.command, 'path': self.path,
                              'headers': [[k, v] for k, v in self.headers.items()]}), flush=True)
    def answer(self, code, headers):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header('Content-Length', '0')
        self.send_header('Connection', 'close')
        self.end_headers()
        self.close_connection = True
    def do_SUBSCRIBE(self):
        self.record()
        cfg = config()
        if self.headers.get('SID'):
            return self.answer(cfg.get('renewStatus', 200), [('SID', self.headers['SID']),
                               ('TIMEOUT', cfg.get('timeout', 'Second-300'))])
        with lock:
            count[0] += 1
            sid = 'uuid:stub-%d' % count[0]
        m = re.match(r'<http://([^:/]+):(\d+)(/[^>]*)>', self.headers.get('CALLBACK', ''))
        for event in cfg.get('notifyFirst', []) if m else []:
            try:
                c = http.client.HTTPConnection(m.group(1), int(m.group(2)), timeout=10)
                c.request('NOTIFY', m.group(3), event['body'].encode(),
                          {'NT': 'upnp:event', 'NTS': 'upnp:propchange', 'SID': sid,
                           'SEQ': str(event['seq']), 'Content-Type': 'text/xml; charset="utf-8"'})
                c.getresponse().read()
                c.close()
            except Exception as e:
                print(json.dumps({'notifyError': repr(e)}), flush=True)
        status = cfg.get('status', 200)
        self.answer(status, [('SID', sid), ('TIMEOUT', cfg.get('timeout', 'Second-300'))] if status == 200 else [])
    def do_UNSUBSCRIBE(self):
        self.record()
        self.answer(200, [])

server = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

// The stub with its configuration file in `folder`.
class genaPublisher {
public:
    explicit genaPublisher(const std::string& folder, const std::string& configJson = "{}")
        : config_(folder + "/publisher.json") {
        configure(configJson);
        server_ = std::make_unique<kvtest::scriptedServer>(folder, genaPublisherScript,
                                                           std::vector<std::string>{config_});
    }
    void configure(const std::string& json) { kvtest::writeFile(config_, json); }
    unsigned port() const { return server_->port(); }
    std::string eventURL() const { return "http://127.0.0.1:" + std::to_string(port()) + "/evt/rc"; }
    // The request lines printed so far, after the port line.
    std::string log() const {
        const std::string all = server_->process().output();
        const std::size_t first = all.find('\n');
        return first == std::string::npos ? std::string() : all.substr(first + 1);
    }
    kvtest::childProcess& process() { return server_->process(); }

private:
    std::string config_;
    std::unique_ptr<kvtest::scriptedServer> server_;
};

// A property-set body with one property per (name, value) written as given;
// single quotes only, so that it stands in JSON as it is.
inline std::string propertySet(const std::vector<std::pair<std::string, std::string>>& values) {
    std::string body = "<?xml version='1.0'?><e:propertyset xmlns:e='urn:schemas-upnp-org:event-1-0'>";
    for (const auto& [name, value] : values)
        body += "<e:property><" + name + ">" + value + "</" + name + "></e:property>";
    return body + "</e:propertyset>";
}

} // namespace upnptest
