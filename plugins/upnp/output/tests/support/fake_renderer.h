// A renderer for the control tests: a python3 HTTP server on 127.0.0.1 that
// answers AVTransport / ConnectionManager / RenderingControl or OpenHome
// Playlist / Time / Volume SOAP actions, logs each one, on Play fetches the
// stream URL it was given, serves the RenderingControl description ("scpd")
// and grants every SUBSCRIBE (logging its CALLBACK).
// Its behaviour comes from a JSON file that it reads again at every request,
// so a test changes it while the stream runs. A renderer that fetches reports
// time 0 and a buffering state until the stream's answer has come, as a real
// one does: the program discards what a renderer says it played, so an early
// "playing at 1 s" would leave a late request less than it asks for. A fetch
// may start late ("fetch_delay", seconds). An action may answer late, after
// some seconds ("hang"), or only once the renderer has sent an event with
// the given property set to the subscriber and had its answer ("eventFirst").
#pragma once

#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/upnp/output/output_devices.h"
#include "plugins/upnp/upnplib/description.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace upnptest {

// The server lets the system choose its port and prints it as the first line; log lines follow. A
// POST is handled in a fixed order: log, delay, early event, fault, and then the action's effect.
// A refused SetVolume is thus logged but not stored. A volume or mute that was set wins over the
// configured one from then on. The service is taken from the SOAPACTION header and not from the
// path, so both kinds of renderer are answered by the same code.
inline constexpr const char* fakeRendererScript = R"PY(
import html, http.client, json, re, sys, threading, time, urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

config_path = sys.argv[1]
lock = threading.Lock()
state = {'uri': None, 'receiving': False, 'volume': None, 'mute': None, 'callback': None, 'seq': 0}

def config():
    with open(config_path) as f:
        return json.load(f)

def log(*parts):
    with lock:
        print(' '.join(str(p) for p in parts), flush=True)

def fetch(uri, limit, delay):
    got = 0
    time.sleep(delay)
    log('FETCHING', uri)
    try:
        with urllib.request.urlopen(uri, timeout=30) as r:
            if state['uri'] == uri:
                state['receiving'] = True
            while got < limit:
                data = r.read1(65536)
                if not data:
                    break
                got += len(data)
    except Exception as e:
        log('FETCHERROR', repr(e))
    log('FETCHED', min(got, limit))

def notify_first(body):
    end = time.monotonic() + 10
    while state['callback'] is None and time.monotonic() < end:
        time.sleep(0.01)
    m = re.match(r'<http://([^:/]+):(\d+)(/[^>]*)>', state['callback'] or '')
    if not m:
        log('NOTIFYERROR', 'no callback')
        return
    c = http.client.HTTPConnection(m.group(1), int(m.group(2)), timeout=10)
    c.request('NOTIFY', m.group(3), body.encode(),
              {'NT': 'upnp:event', 'NTS': 'upnp:propchange', 'SID': 'uuid:fake-events',
               'SEQ': str(state['seq']), 'Content-Type': 'text/xml; charset="utf-8"'})
    log('NOTIFIED', c.getresponse().status)
    c.close()
    state['seq'] += 1

class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *args):
        pass
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', '0'))).decode('utf-8')
        soap_action = self.headers.get('SOAPACTION', '').strip('"')
        service, _, action = soap_action.partition('#')
        m = re.search(r'<u:' + action + r'[^>]*>(.*)</u:' + action + '>', body, re.S)
        args = {}
        if m:
            for name, value in re.findall(r'<(\w+)>(.*?)</\1>', m.group(1), re.S):
                args[name] = html.unescape(value)
        cfg = config()
        log('ACTION', '%.3f' % time.monotonic(), action, json.dumps(args))
        hang = cfg.get('hang', {}).get(action)
        if hang:
            time.sleep(hang)
        first = cfg.get('eventFirst', {}).get(action)
        if first is not None:
            notify_first(first)
        if action in cfg.get('faults', []):
            fault = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/">'
                     '<s:Body><s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring>'
                     '<detail><UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>701</errorCode>'
                     '<errorDescription>refused ' + action + '</errorDescription></UPnPError></detail>'
                     '</s:Fault></s:Body></s:Envelope>').encode()
            return self.answer(500, fault)
        values = dict(cfg.get('values', {}))
        if cfg.get('fetch') and not state['receiving']:
            values.update({'RelTime': '0:00:00', 'CurrentTransportState': 'TRANSITIONING',
                           'Seconds': '0', 'TransportState': 'Buffering'})
        out = {}
        if action in ('SetAVTransportURI',):
            state['uri'] = args.get('CurrentURI')
            state['receiving'] = False
        if action == 'Insert':
            state['uri'] = args.get('Uri')
            state['receiving'] = False
            out['NewId'] = '7'
        if action == 'GetProtocolInfo':
            out = {'Source': '', 'Sink': cfg.get('sink', '')}
        if action == 'ProtocolInfo':
            out = {'Value': cfg.get('sink', '')}
        if action == 'GetPositionInfo':
            out = {'Track': '1', 'RelTime': values.get('RelTime', '0:00:00')}
        if action == 'GetTransportInfo':
            out = {'CurrentTransportState': values.get('CurrentTransportState', 'STOPPED'),
                   'CurrentTransportStatus': 'OK', 'CurrentSpeed': '1'}
        if action == 'TransportState':
            out = {'Value': values.get('TransportState', 'Stopped')}
        if action == 'Time':
            out = {'TrackCount': '1', 'Duration': '0', 'Seconds': values.get('Seconds', '0')}
        volume = state['volume'] if state['volume'] is not None else values.get('volume', '30')
        mute = state['mute'] if state['mute'] is not None else values.get('mute', '0')
        if action == 'GetVolume':
            out = {'CurrentVolume': volume}
        if action == 'GetMute':
            out = {'CurrentMute': mute}
        if action == 'SetVolume':
            state['volume'] = args.get('DesiredVolume', args.get('Value'))
        if action == 'SetMute':
            state['mute'] = args.get('DesiredMute', args.get('Value'))
        if action == 'Characteristics':
            out = {k: values[k] for k in ('VolumeMax', 'VolumeMin') if k in values}
        if action == 'Volume':
            out = {'Value': volume}
        if action == 'Mute':
            out = {'Value': mute}
        if action == 'Play' and cfg.get('fetch') and state['uri']:
            threading.Thread(target=fetch, args=(state['uri'], cfg.get('fetch'), cfg.get('fetch_delay', 0)), daemon=True).start()
        text = ''.join('<%s>%s</%s>' % (k, html.escape(v), k) for k, v in out.items())
        reply = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
                 's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
                 '<u:%sResponse xmlns:u="%s">%s</u:%sResponse></s:Body></s:Envelope>'
                 % (action, service, text, action)).encode()
        self.answer(200, reply)
    def do_GET(self):
        cfg = config()
        log('GET', self.path)
        if self.path == '/rc.xml' and 'scpd' in cfg:
            return self.answer(200, cfg['scpd'].encode())
        self.answer(404, b'')
    def do_SUBSCRIBE(self):
        log('SUBSCRIBE', self.path, self.headers.get('CALLBACK', '-'), self.headers.get('SID', '-'))
        if not self.headers.get('SID'):
            state['callback'] = self.headers.get('CALLBACK')
        self.send_response(200)
        self.send_header('SID', 'uuid:fake-events')
        self.send_header('TIMEOUT', 'Second-300')
        self.send_header('Content-Length', '0')
        self.send_header('Connection', 'close')
        self.end_headers()
        self.close_connection = True
    def do_UNSUBSCRIBE(self):
        log('UNSUBSCRIBE', self.path)
        self.answer(200, b'')
    def answer(self, code, body):
        try:
            self.send_response(code)
            self.send_header('Content-Type', 'text/xml; charset="utf-8"')
            self.send_header('Content-Length', str(len(body)))
            self.send_header('Connection', 'close')
            self.end_headers()
            self.wfile.write(body)
        except Exception:
            pass
        self.close_connection = True

server = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

// One ACTION line of the renderer's log.
struct action {
    // Seconds on the renderer's monotonic clock. The starting point is arbitrary, so just the
    // difference between two actions has a meaning.
    double time;
    std::string name;
    // The arguments as a JSON object in text form, with the space that separates them from the
    // name still in front.
    std::string args;
};

// Owns the server process and the folder with its script, configuration and log. What the renderer
// did is known solely from that log, which the query methods parse anew at each call.
class fakeRenderer {
public:
    // Returns once the server is bound and can take connections. The openHome flag selects the
    // services that device() and volumeDevice() list; the script itself is not told of it.
    explicit fakeRenderer(bool openHome, const std::string& json) : openHome_(openHome) {
        // The temporary stream is closed at the end of the statement, so the script is complete on
        // disk before python3 reads it.
        std::ofstream(folder / "fake.py") << upnptest::fakeRendererScript;
        // Has to come before the start of the process, since the server opens the configuration
        // while it handles its first request.
        configure(json);
        process = std::make_unique<kvtest::childProcess>(
            std::vector<std::string>{"python3", folder / "fake.py", folder / "config.json"},
            folder / "out.txt");
        // Up to 200 waits of 50 ms, so about 10 s for python3 to start. Port 0 means "not known
        // yet".
        for (int i = 0; i < 200 && port == 0; ++i) {
            std::string text = process->output();
            // The number is read once its line has ended, so a port that is partly written is not
            // taken for a shorter one.
            if (text.find('\n') != std::string::npos)
                port = unsigned(std::stoul(text));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Throwing ends the test with a clear reason. The process and the folder are members that
        // already exist at this point, so they are still destroyed.
        if (port == 0) throw std::runtime_error("fake renderer did not start");
    }
    void configure(const std::string& json) {
        // The new text goes to a second file that then takes the place of the old one in a single
        // step. The server may read the configuration at any moment and would fail on half-written
        // JSON. The stream is a temporary, so it is closed before the rename.
        std::ofstream(folder / "config.tmp") << json;
        std::rename((folder / "config.tmp").c_str(), (folder / "config.json").c_str());
    }
    // Builds a new description at each call, so a test that changes one does not affect the next.
    // It lists no volume service, which is why a volume control cannot be made from it.
    tlyn::UPnP::outputDeviceDesc device() const {
        auto info = std::make_shared<KV::UPnP::deviceInfo>();
        const std::string base = "http://127.0.0.1:" + std::to_string(port);
        info->descriptionURL = base + "/desc.xml";
        info->fields["friendlyName"] = "fake";
        info->fields["manufacturer"] = "test";
        info->fields["modelName"] = "fake renderer";
        // Adds a service with a type and a control URL. The name in the path serves to tell the
        // URLs apart, as the script does not look at it for a POST.
        const auto add = [&](const std::string& type, const std::string& name) {
            KV::UPnP::serviceInfo s;
            s.serviceType = type;
            s.controlURL = base + "/ctl/" + name;
            info->services.push_back(s);
        };
        if (openHome_) {
            add("urn:av-openhome-org:service:Playlist:1", "Playlist");
            add("urn:av-openhome-org:service:Time:1", "Time");
        } else {
            add("urn:schemas-upnp-org:service:AVTransport:1", "AVTransport");
            add("urn:schemas-upnp-org:service:ConnectionManager:1", "ConnectionManager");
        }
        tlyn::UPnP::outputDeviceDesc d;
        d.OpenHome = openHome_;
        d.description = info;
        // The same for every renderer made here, whatever its port.
        d.key = "uuid:fake";
        return d;
    }
    // device() with the renderer's volume service: RenderingControl (its
    // description at /rc.xml), or OpenHome Volume; events at /evt/NAME.
    tlyn::UPnP::outputDeviceDesc volumeDevice() const {
        tlyn::UPnP::outputDeviceDesc d = device();
        // The service is added to a copy, which then replaces the description in d.
        auto info = std::make_shared<KV::UPnP::deviceInfo>(*d.description);
        const std::string base = "http://127.0.0.1:" + std::to_string(port);
        KV::UPnP::serviceInfo s;
        s.serviceType = openHome_ ? "urn:av-openhome-org:service:Volume:1"
                                  : "urn:schemas-upnp-org:service:RenderingControl:1";
        const std::string name = openHome_ ? "Volume" : "RenderingControl";
        s.controlURL = base + "/ctl/" + name;
        // The control subscribes here. The script remembers the CALLBACK of a first subscription,
        // which has no SID, as the address for its early events; a renewal does not change it.
        s.eventSubURL = base + "/evt/" + name;
        // An OpenHome renderer gets no description URL, because its volume range is asked for with
        // the Characteristics action. /rc.xml is answered with the configured scpd, or with 404 if
        // there is none.
        s.SCPDURL = openHome_ ? "" : base + "/rc.xml";
        info->services.push_back(s);
        d.description = info;
        d.hasVolume = true;
        return d;
    }
    // Turns a log line such as ACTION 12.345 SetMute {"Value": "0"} into time 12.345, name SetMute
    // and the rest as arguments. The order is that of the log, so actions sent at the same time
    // may come in either order.
    std::vector<action> actions() const {
        std::vector<action> out;
        std::istringstream in(process->output());
        std::string line;
        while (std::getline(in, line)) {
            // Passes over the port line and entries such as GET, SUBSCRIBE or FETCHED. Searching
            // backwards from position 0 tests the start of the line alone.
            if (line.rfind("ACTION ", 0) != 0) continue;
            // Seven characters are the word ACTION and the space after it.
            std::istringstream fields(line.substr(7));
            action a;
            fields >> a.time >> a.name;
            // Takes everything up to the end of the line, since the JSON has spaces of its own and
            // the stream operator would stop at the first.
            std::getline(fields, a.args);
            out.push_back(a);
        }
        return out;
    }
    // The action names in log order, repeats included, for tests that check a sequence.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& a : actions())
            out.push_back(a.name);
        return out;
    }
    // Names must match in full, so counting Volume does not include SetVolume or GetVolume.
    int count(const std::string& name) const {
        int n = 0;
        for (const auto& a : actions())
            n += a.name == name;
        return n;
    }
    // Polls until the predicate holds or `seconds` passed.
    template <typename F> bool waitFor(F predicate, double seconds = 15) const {
        // The predicate runs on the calling thread and the main thread's queue is not touched, so
        // a condition that depends on posted callbacks does not come true by waiting here. That
        // suits a test that wants them to stay held.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (predicate()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // One last try after the deadline, so a condition that came true during the final sleep is
        // not missed. It also means the predicate runs once even when seconds is 0.
        return predicate();
    }
    // The raw log from the port line on, for entries that actions() leaves out, such as SUBSCRIBE,
    // and for printing when a test fails.
    std::string output() const { return process->output(); }

    // Declared before the process, so it is destroyed after it: the script, the configuration and
    // the log file stay in place for as long as the process object exists.
    kvtest::tempFolder folder;
    std::unique_ptr<kvtest::childProcess> process;
    // Chosen by the system at each start, so renderers can exist side by side without a clash. It
    // is 0 until the constructor has read it.
    unsigned port = 0;

private:
    bool openHome_;
};

} // namespace upnptest
