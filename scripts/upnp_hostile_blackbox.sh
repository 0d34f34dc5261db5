#!/usr/bin/env bash
# The player's renderer against a hostile host, in the program run.sh
# builds, inside a private network namespace of its own: the player and the
# control point it trusts on 192.168.78.1, the hostile host on 10.78.0.2
# (the other end of a veth pair). Checked from outside, by the answers, the
# events each side hears and the player's resident memory:
# - the hostile host, never approved, cannot subscribe, and the events the
#   trusted control point hears carry no password of the URL it set;
# - 200 SetNextAVTransportURI calls with new URLs and 2 MB of metadata are
#   refused, and 200 with 60 KB are taken, without the memory growing with
#   them;
# - 140 idle connections of the hostile host leave the trusted control point
#   served at once, and are closed by the player within seconds.
# Every wait is a poll failing after 60 s. Writes nothing into the working
# tree; the namespace and everything in it end with the script.
set -euo pipefail
if [ -z "${TAM_UPNP_IN_NETNS:-}" ]; then
  for program in ip unshare curl; do
    command -v "$program" >/dev/null || { echo "upnp_hostile_blackbox: skipped: $program is not installed"; exit 0; }
  done
  unshare --user --map-root-user --net true 2>/dev/null ||
    { echo "upnp_hostile_blackbox: skipped: user and network namespaces are refused here"; exit 0; }
  export TAM_UPNP_IN_NETNS=1
  exec unshare --user --map-root-user --net sh -c '
    ip link set lo up && ip link add gm0 type veth peer name gm1 &&
    ip addr add 192.168.78.1/24 dev gm0 && ip addr add 10.78.0.2/24 dev gm1 &&
    ip link set gm1 up && ip link set gm0 up multicast on &&
    ip route add 224.0.0.0/4 dev gm0 && exec bash "$0" "$@"' "$0" "$@"
fi
. "$(dirname "$0")/blackbox_common.sh"
bb_begin upnp_hostile_blackbox

player=192.168.78.1
hostile=10.78.0.2
port=27382
base=http://$player:$port

bb_install_recorder
sox -n -r 44100 -c 2 -b 16 sine.flac synth 1 sine 660 vol 0.5
settings() {
  sqlite3 "$profile/config.sqlite" "$1" || fail "could not write the settings: $1"
}
bb_start_player sine.flac
bb_wait_event '^on_playback_stop' "the first start"
bb_exit_player "the first start"
settings "INSERT OR REPLACE INTO configInts (name, value) VALUES ('UPnP.renderer.enabled', 1);
  INSERT OR REPLACE INTO configInts (name, value) VALUES ('UPnP.renderer.port', $port);
  INSERT OR REPLACE INTO configStrings (name, value) VALUES ('UPnP.renderer.authorizedHosts', '$player')"

# An event listener on one address: every NOTIFY body goes into its file.
cat > listener.py <<'PY'
import http.server, sys
address, port, log = sys.argv[1], int(sys.argv[2]), sys.argv[3]
class handler(http.server.BaseHTTPRequestHandler):
    def do_NOTIFY(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', 0)))
        with open(log, 'ab') as out:
            out.write(body + b'\n')
        self.send_response(200)
        self.send_header('Content-Length', '0')
        self.end_headers()
    def log_message(self, *args):
        pass
open(log, 'wb').close()
http.server.HTTPServer((address, port), handler).serve_forever()
PY
# SOAP calls of AVTransport from one address on one connection: each line of
# stdin is "Action name=value ..." (values without blanks); prints the
# status and the UPnP error code of each.
cat > calls.py <<'PY'
import http.client, sys
source, port = sys.argv[1], int(sys.argv[2])
stype = 'urn:schemas-upnp-org:service:AVTransport:1'
c = http.client.HTTPConnection(sys.argv[3], port, timeout=60, source_address=(source, 0))
for line in sys.stdin:
    action, *pairs = line.split()
    args = ''.join('<%s>%s</%s>' % (n, v, n) for n, v in (p.split('=', 1) for p in pairs))
    body = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>'
            '<u:%s xmlns:u="%s"><InstanceID>0</InstanceID>%s</u:%s></s:Body></s:Envelope>') % (action, stype, args, action)
    c.request('POST', '/service/0/control', body.encode(),
              {'Content-Type': 'text/xml', 'SOAPACTION': '"%s#%s"' % (stype, action)})
    r = c.getresponse()
    text = r.read().decode()
    print(r.status, text.split('<errorCode>')[1].split('<')[0] if '<errorCode>' in text else '-', flush=True)
PY
subscribe() { # FROM CALLBACK: prints the status
  curl -s -o /dev/null -w '%{http_code}' --noproxy '*' -m 20 --interface "$1" -X SUBSCRIBE \
    -H 'NT: upnp:event' -H "CALLBACK: <$2>" -H 'TIMEOUT: Second-1800' "$base/service/0/event" || true
}
rss_kb() {
  sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$player_pid/status"
}

bb_start_player
bb_poll "curl -sf --noproxy '*' -o /dev/null $base/device.xml" "the renderer's description"

# The hostile host may not subscribe; the trusted control point may, and
# hears no password.
bb_spawn "$work/trusted.out" python3 listener.py "$player" 8100 "$work/trusted.events"
bb_spawn "$work/hostile.out" python3 listener.py "$hostile" 8101 "$work/hostile.events"
bb_poll "[ -f trusted.events ] && [ -f hostile.events ]" "the event listeners"
status=$(subscribe "$hostile" "http://$hostile:8101/e")
[ "$status" = 403 ] || fail "the hostile host's SUBSCRIBE was answered $status"
status=$(subscribe "$player" "http://$player:8100/e")
[ "$status" = 200 ] || fail "the trusted control point's SUBSCRIBE was answered $status"
bb_poll "[ -s trusted.events ]" "the trusted control point's first event"
secret="http://admin:hunter2@$player:9/a.flac"
echo "SetAVTransportURI CurrentURI=$secret CurrentURIMetaData=&lt;res&gt;$secret&lt;/res&gt;" |
  python3 calls.py "$player" "$port" "$player" > set.out
[ "$(cat set.out)" = "200 -" ] || fail "SetAVTransportURI was answered $(cat set.out)"
bb_poll "grep -q '$player:9/a.flac' trusted.events" "the event of the URL set"
! grep -q hunter2 trusted.events || fail "an event carried the password: $(grep hunter2 trusted.events | head -c 400)"
[ ! -s hostile.events ] || fail "the hostile host heard events: $(head -c 400 hostile.events)"
echo "$bb_name: the hostile host cannot subscribe and the events carry no password"

# Repeated next URIs: large metadata refused, metadata within the limit
# taken, the memory bounded.
before=$(rss_kb)
python3 - "$player:9" > big.in <<'PY'
import sys
for i in range(200):
    print('SetNextAVTransportURI NextURI=http://%s/big%d.flac NextURIMetaData=%s' % (sys.argv[1], i, 'x' * 2000000))
PY
python3 - "$player:9" > fits.in <<'PY'
import sys
for i in range(200):
    print('SetNextAVTransportURI NextURI=http://%s/n%d.flac NextURIMetaData=%s' % (sys.argv[1], i, 'x' * 60000))
PY
start=$(date +%s)
python3 calls.py "$player" "$port" "$player" < big.in > big.out
refused=$(( $(date +%s) - start ))
python3 calls.py "$player" "$port" "$player" < fits.in > fits.out
took=$(( $(date +%s) - start ))
[ "$(sort -u big.out)" = "500 402" ] || fail "2 MB of metadata was answered: $(sort big.out | uniq -c)"
[ "$(sort -u fits.out)" = "200 -" ] || fail "60 KB of metadata was answered: $(sort fits.out | uniq -c)"
after=$(rss_kb)
echo "$bb_name: 400 next URIs in ${took} s (the 200 refused in ${refused} s); resident memory ${before} kB before, ${after} kB after"
[ $(( after - before )) -lt 102400 ] || fail "the memory grew by $(( (after - before) / 1024 )) MB"
# Guards against a stall, not speed goals.
[ "$refused" -lt 60 ] || fail "200 refused next URIs took $refused s"
[ $(( took - refused )) -lt 60 ] || fail "200 next URIs took $(( took - refused )) s"

# Idle connections of the hostile host.
cat > idle.py <<'PY'
import socket, sys, time, select
source, host, port, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
held = []
for i in range(count):
    s = socket.socket()
    s.bind((source, 0))
    s.connect((host, port))
    held.append(s)
print('OPEN', count, flush=True)
start = time.monotonic()
left = set(held)
while left and time.monotonic() - start < 30:
    ready, _, _ = select.select(list(left), [], [], 1)
    for s in ready:
        if not s.recv(1):
            left.discard(s)
print('CLOSED', count - len(left), 'IN', int(time.monotonic() - start), flush=True)
PY
bb_spawn "$work/idle.out" python3 idle.py "$hostile" "$player" "$port" 140
bb_poll "grep -q '^OPEN 140' idle.out" "140 idle connections"
start=$(date +%s%N)
echo "GetTransportInfo" | python3 calls.py "$player" "$port" "$player" > info.out
answered=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$(cat info.out)" = "200 -" ] || fail "beside 140 idle connections GetTransportInfo was answered $(cat info.out)"
bb_poll "grep -q '^CLOSED' idle.out" "the idle connections' end"
closed=$(sed -n 's/^CLOSED \([0-9]*\) IN \([0-9]*\)/\1 \2/p' idle.out)
echo "$bb_name: beside 140 idle connections the trusted control point was answered in $answered ms; closed, in seconds: $closed"
[ "${closed% *}" = 140 ] || fail "the player closed ${closed% *} of 140 idle connections"
[ "${closed#* }" -lt 10 ] || fail "the idle connections were closed after ${closed#* } s"
[ "$answered" -lt 5000 ] || fail "the trusted control point waited $answered ms"

bb_exit_player "the hostile host"
echo "$bb_name: passed"
