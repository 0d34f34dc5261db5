#!/usr/bin/env bash
# The player's HTTP client against a hostile host, end to end in the program
# run.sh builds, inside a private network of two namespaces joined by a veth
# pair: the player on 192.168.79.1, the hostile host on 192.168.79.2 in a
# namespace of its own, multicast routed between them. The player runs as a
# renderer the hostile host may control (an approved control point).
# - Reply heads without end: an http:// stream, a device description that
#   one SSDP NOTIFY points at, and the event callback of a GENA subscription
#   each answer a status line and then header lines without end. The player
#   gives each up within a bound, its resident memory grows by less than
#   64 MB, and it spins no processor once they are over; measured from
#   outside (/proc).
# - URLs from the network: the control point sets the renderer's transport
#   URL to services on the player's own loopback (127.0.0.1, localhost,
#   0.0.0.0, 2130706433, and a redirect of its own server to 127.0.0.1);
#   each is refused and the loopback service sees no request, while a FLAC
#   of the hostile host itself plays, and the same loopback service plays
#   when the user hands its URL to the player.
# Every wait is a poll failing after 60 s. Writes nothing into the working
# tree; the namespaces and everything in them end with the script.
set -euo pipefail
if [ -z "${TAM_HOSTILE_IN_NETNS:-}" ]; then
  for program in ip unshare nsenter curl sox; do
    command -v "$program" >/dev/null || { echo "http_hostile_blackbox: skipped: $program is not installed"; exit 0; }
  done
  unshare --user --map-root-user --net true 2>/dev/null ||
    { echo "http_hostile_blackbox: skipped: user and network namespaces are refused here"; exit 0; }
  export TAM_HOSTILE_IN_NETNS=1
  exec unshare --user --map-root-user --net bash "$0" "$@"
fi
. "$(dirname "$0")/blackbox_common.sh"
bb_begin http_hostile_blackbox

# The hostile host's namespace: a process that holds it, the veth's other end
# moved into it.
ip link set lo up
ip link add hb0 type veth peer name hb1
setsid unshare --net sleep infinity < /dev/null > /dev/null 2>&1 &
hostile_ns=$!
bb_groups+=("$hostile_ns")
bb_poll "[ \"\$(readlink /proc/$hostile_ns/ns/net)\" != \"\$(readlink /proc/self/ns/net)\" ]" "the hostile namespace"
ip link set hb1 netns "$hostile_ns"
ip addr add 192.168.79.1/24 dev hb0
ip link set hb0 up multicast on
ip route add 224.0.0.0/4 dev hb0
# on_hostile COMMAND...: runs the command on the hostile host.
on_hostile() { nsenter --net="/proc/$hostile_ns/ns/net" "$@"; }
on_hostile sh -c 'ip link set lo up && ip addr add 192.168.79.2/24 dev hb1 &&
  ip link set hb1 up multicast on && ip route add 224.0.0.0/4 dev hb1'

bb_install_recorder
mkdir www
sox -n -r 44100 -c 2 -b 16 www/tone.flac synth 1.5 sine 440 vol 0.5
sox -n -r 44100 -c 2 -b 16 sine.flac synth 1 sine 660 vol 0.5
renderer_port=49494
loop_port=8765

# The hostile host's servers: on 8001, 8003 and 8004 a status line and then
# header lines of 1000 bytes without end, each connection's end written to
# hostile.log as "closed PORT BYTES SECONDS"; on 8002 the files of www and
# /to/TARGET/NAME, a redirect to http://TARGET:<loop_port>/NAME.
cat > hostile.py <<'PY'
import http.server, socket, sys, threading, time
www, loop_port = sys.argv[1], sys.argv[2]
log = open('hostile.log', 'a', buffering=1)
def flood(port):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(('192.168.79.2', port))
    server.listen(16)
    def serve(conn):
        start, sent = time.monotonic(), 0
        try:
            conn.recv(65536)
            conn.sendall(b'HTTP/1.1 200 OK\r\n')
            line = b'X-Flood: ' + b'f' * 989 + b'\r\n'
            while True:
                conn.sendall(line)
                sent += len(line)
        except OSError:
            pass
        conn.close()
        log.write('closed %d %d %.1f\n' % (port, sent, time.monotonic() - start))
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()
for port in (8001, 8003, 8004):
    threading.Thread(target=flood, args=(port,), daemon=True).start()
class Files(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=www, **kwargs)
    def do_GET(self):
        if self.path.startswith('/to/'):
            target, name = self.path[4:].split('/', 1)
            self.send_response(302)
            self.send_header('Location', 'http://%s:%s/%s' % (target, loop_port, name))
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        super().do_GET()
http.server.ThreadingHTTPServer(('192.168.79.2', 8002), Files).serve_forever()
PY
# What the hostile host sends: an SSDP NOTIFY, a GENA SUBSCRIBE, a SOAP
# action to the renderer.
cat > send.py <<'PY'
import socket, sys, urllib.request
from xml.sax.saxutils import escape
kind = sys.argv[1]
if kind == 'notify':
    message = ('NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\n'
               'LOCATION: %s\r\nNT: urn:schemas-upnp-org:device:MediaRenderer:1\r\nNTS: ssdp:alive\r\n'
               'SERVER: Hostile/1 UPnP/1.1 Hostile/1\r\n'
               'USN: uuid:6b1f3c0e-0000-4000-8000-00000000beef::urn:schemas-upnp-org:device:MediaRenderer:1\r\n'
               '\r\n') % sys.argv[2]
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton('192.168.79.2'))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 2)
    for _ in range(3):
        s.sendto(message.encode(), ('239.255.255.250', 1900))
elif kind == 'subscribe':
    request = urllib.request.Request(sys.argv[2], method='SUBSCRIBE', headers={
        'CALLBACK': '<%s>' % sys.argv[3], 'NT': 'upnp:event', 'TIMEOUT': 'Second-300'})
    print(urllib.request.urlopen(request, timeout=20).status)
elif kind == 'soap':
    url, action = sys.argv[2], sys.argv[3]
    stype = 'urn:schemas-upnp-org:service:AVTransport:1'
    args = ''.join('<%s>%s</%s>' % (n, escape(v), n) for n, v in (a.split('=', 1) for a in sys.argv[4:]))
    body = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
            '<u:%s xmlns:u="%s">%s</u:%s></s:Body></s:Envelope>') % (action, stype, args, action)
    request = urllib.request.Request(url, data=body.encode(), method='POST', headers={
        'Content-Type': 'text/xml; charset="utf-8"', 'SOAPACTION': '"%s#%s"' % (stype, action)})
    print(urllib.request.urlopen(request, timeout=20).status)
PY

# The player's own loopback service, which records every request line.
cat > loopback.py <<'PY'
import http.server, sys
class Recording(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=sys.argv[2], **kwargs)
    def do_GET(self):
        with open('loopback.log', 'a') as log:
            log.write(self.requestline + '\n')
        super().do_GET()
    do_HEAD = do_GET
http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), Recording).serve_forever()
PY
: > hostile.log
: > loopback.log
bb_spawn "$work/hostile.out" nsenter --net="/proc/$hostile_ns/ns/net" python3 hostile.py "$work/www" "$loop_port"
bb_spawn "$work/loopback.out" python3 loopback.py "$loop_port" "$work/www"
bb_poll "curl -sf --noproxy '*' -o /dev/null http://192.168.79.2:8002/tone.flac" "the hostile host's file server"
bb_poll "curl -sf --noproxy '*' -o /dev/null http://127.0.0.1:$loop_port/tone.flac" "the loopback service"
: > loopback.log

# The first start makes the profile; then the renderer is on, on a fixed
# port, with the hostile host approved.
bb_start_player sine.flac
bb_wait_event '^on_playback_stop' "the first start"
bb_exit_player "the first start"
sqlite3 "$profile/config.sqlite" "INSERT OR REPLACE INTO configInts (name, value) VALUES
  ('UPnP.renderer.enabled', 1), ('UPnP.renderer.port', $renderer_port);
  INSERT OR REPLACE INTO configStrings (name, value) VALUES ('UPnP.renderer.authorizedHosts', '192.168.79.2')" ||
  fail "could not write the settings"

bb_start_player sine.flac
bb_wait_event '^on_playback_stop' "the renderer's start"
bb_poll "curl -sf --noproxy '*' -o /dev/null http://192.168.79.1:$renderer_port/device.xml" "the renderer's description"

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$player_pid/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$player_pid/stat"; }
baseline=$(rss_kb)

# flood_case PORT WHAT COMMAND...: runs the command that makes the player
# fetch from the flooding port, and waits until the player gave the head up.
flood_case() {
  local port=$1 what=$2 before closed bytes seconds grown
  shift 2
  before=$(grep -c "^closed $port " hostile.log || true)
  "$@" > "$work/send.out" 2>&1 || fail "$what: the hostile host could not send: $(cat "$work/send.out")"
  bb_poll "[ \$(grep -c '^closed $port ' hostile.log || true) -gt $before ]" "$what: the player gives the head up"
  closed=$(grep "^closed $port " hostile.log | sed -n "$((before + 1))p")
  read -r _ _ bytes seconds <<< "$closed"
  grown=$(($(rss_kb) - baseline))
  echo "$bb_name: $what: gave up after $bytes bytes in $seconds s; resident memory grew by $((grown / 1024)) MB"
  awk -v s="$seconds" 'BEGIN { exit !(s < 30) }' || fail "$what: the head was read for $seconds s"
  [ "$grown" -lt 65536 ] || fail "$what: the player's memory grew by $grown kB"
}
flood_case 8001 "an http:// stream" "$repo/run.sh" http://192.168.79.2:8001/stream.mp3
flood_case 8003 "a description an SSDP NOTIFY names" \
  on_hostile python3 send.py notify http://192.168.79.2:8003/description.xml
flood_case 8004 "a GENA subscriber's event callback" \
  on_hostile python3 send.py subscribe "http://192.168.79.1:$renderer_port/service/0/event" http://192.168.79.2:8004/cb
# Nothing left spinning: at most half a second of processor time in three.
ticks=$(cpu_ticks)
sleep 3
spent=$(($(cpu_ticks) - ticks))
hz=$(getconf CLK_TCK)
[ $((spent * 2)) -le "$hz" ] || fail "the player used $spent ticks (of $hz a second) in 3 s after the floods"

# URLs from the network that lead to the player's own loopback.
soap() {
  on_hostile python3 send.py soap "http://192.168.79.1:$renderer_port/service/0/control" "$@" > "$work/send.out" 2>&1 ||
    fail "the control point's $1 failed: $(cat "$work/send.out")"
}
for url in "http://127.0.0.1:$loop_port/tone.flac" "http://localhost:$loop_port/tone.flac" \
  "http://0.0.0.0:$loop_port/tone.flac" "http://2130706433:$loop_port/tone.flac" \
  "http://192.168.79.2:8002/to/127.0.0.1/tone.flac" "http://192.168.79.2:8002/to/localhost/tone.flac"; do
  stops=$(grep -c '^on_playback_stop' "$events" || true)
  refusals=$(grep -c 'the URL came from the network' "$work/player.out" || true)
  soap SetAVTransportURI InstanceID=0 "CurrentURI=$url" CurrentURIMetaData=
  bb_poll "[ \$(grep -c '^on_playback_stop' '$events' || true) -gt $stops ]" "the refusal of $url"
  bb_poll "[ \$(grep -c 'the URL came from the network' '$work/player.out' || true) -gt $refusals ]" \
    "the reason of the refusal of $url"
done
[ ! -s loopback.log ] || fail "the loopback service was asked: $(cat loopback.log)"
grep -q '^on_playback_new_track http' "$events" && fail "a loopback URL from the network was opened"
echo "$bb_name: six URLs from the network that lead to loopback were refused; the loopback service saw nothing"

# The hostile host's own file plays through the renderer.
url=http://192.168.79.2:8002/tone.flac
stops=$(grep -c '^on_playback_stop' "$events" || true)
soap SetAVTransportURI InstanceID=0 "CurrentURI=$url" CurrentURIMetaData=
bb_wait_event "^on_playback_new_track $url\$" "the control point's own FLAC"
bb_poll "[ \$(grep -c '^on_playback_stop' '$events' || true) -gt $stops ]" "the control point's own FLAC to its end"
# The user's own loopback URL plays (another one than the control point
# sent: an address once handed over by another host stays refused).
own=http://127.0.0.1:$loop_port/tone.flac?own
"$repo/run.sh" "$own" > /dev/null 2>&1 || fail "run.sh $own failed"
bb_wait_event "^on_playback_new_track ${own/\?/\\?}\$" "the user's loopback URL"
grep -qF "GET /tone.flac?own" loopback.log || fail "the user's loopback URL did not reach the service"
bb_exit_player "the end"
echo "$bb_name: passed"
