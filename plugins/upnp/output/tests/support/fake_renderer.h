// A renderer for the control tests: a python3 HTTP server on 127.0.0.1 that
// answers AVTransport / ConnectionManager or OpenHome Playlist / Time SOAP
// actions, logs each one, and on Play fetches the stream URL it was given.
// Its behaviour comes from a JSON file that it reads again at every request,
// so a test changes it while the stream runs. A renderer that fetches reports
// time 0 and a buffering state until the stream's answer has come, as a real
// one does: the program discards what a renderer says it played, so an early
// "playing at 1 s" would leave a late request less than it asks for. A fetch
// may start late ("fetch_delay", seconds).
#pragma once

namespace upnptest {

inline constexpr const char* fakeRendererScript = R"PY(
import html, json, re, sys, threading, time, urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

config_path = sys.argv[1]
lock = threading.Lock()
state = {'uri': None, 'receiving': False}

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
        if action == 'Play' and cfg.get('fetch') and state['uri']:
            threading.Thread(target=fetch, args=(state['uri'], cfg.get('fetch'), cfg.get('fetch_delay', 0)), daemon=True).start()
        text = ''.join('<%s>%s</%s>' % (k, html.escape(v), k) for k, v in out.items())
        reply = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
                 's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
                 '<u:%sResponse xmlns:u="%s">%s</u:%sResponse></s:Body></s:Envelope>'
                 % (action, service, text, action)).encode()
        self.answer(200, reply)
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

} // namespace upnptest
