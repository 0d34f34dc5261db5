#!/usr/bin/env bash
# The UPnP plug-in on a machine with two networks, in the program run.sh
# builds, inside private network namespaces of its own: the player's side has
# its default route through one adapter (10.0.2.15 on wan0, where nothing
# answers) and a second adapter (192.0.2.1 on lan0) on a LAN whose other end
# is another machine (192.0.2.2 on lan1, a namespace of its own). There:
# - gmediarender, a renderer of another stack, is listed by the player's
#   discovery (the list the output's device choices are made of, as the
#   player keeps it in its settings);
# - a plain SSDP client finds the player's own renderer, answered from the
#   LAN's address, and reads its description there;
# - the player's searches on the LAN keep their schedule: a burst of ten,
#   then one a cycle of 20 s.
# Every wait is a poll failing after 60 s. Writes nothing into the working
# tree; the namespaces and everything in them end with the script.
set -euo pipefail
if [ -z "${TAM_UPNP_IN_NETNS:-}" ]; then
  for program in gmediarender ip unshare nsenter sqlite3; do
    command -v "$program" >/dev/null || { echo "upnp_lan_blackbox: skipped: $program is not installed"; exit 0; }
  done
  unshare --user --map-root-user --net true 2>/dev/null ||
    { echo "upnp_lan_blackbox: skipped: user and network namespaces are refused here"; exit 0; }
  export TAM_UPNP_IN_NETNS=1
  exec unshare --user --map-root-user --net sh -c '
    ip link set lo up && ip link add wan0 type veth peer name wan1 && ip link set wan1 up &&
    ip addr add 10.0.2.15/24 dev wan0 && ip link set wan0 up multicast on &&
    ip route add default via 10.0.2.2 dev wan0 && exec bash "$0" "$@"' "$0" "$@"
fi
. "$(dirname "$0")/blackbox_common.sh"
bb_begin upnp_lan_blackbox

# The other machine: a namespace held by a sleep, on the far end of lan0.
bb_spawn "$work/holder.out" unshare --net sh -c 'echo made; exec sleep 100000'
holder=$bb_pid
bb_poll "grep -q made '$work/holder.out'" "the other machine's namespace"
in_peer=(nsenter "--net=/proc/$holder/ns/net")
peer() { "${in_peer[@]}" "$@"; }
ip link add lan0 type veth peer name lan1
ip link set lan1 netns "$holder"
ip addr add 192.0.2.1/24 dev lan0
ip link set lan0 up multicast on
peer ip link set lo up
peer ip addr add 192.0.2.2/24 dev lan1
peer ip link set lan1 up multicast on
peer ip route add 224.0.0.0/4 dev lan1

bb_install_recorder
sox -n -r 44100 -c 2 -b 16 sine.flac synth 1 sine 660 vol 0.5
settings() {
  sqlite3 "$profile/config.sqlite" "$1" || fail "could not write the settings: $1"
}
# The settings' tables exist once the player has played a song.
bb_start_player sine.flac
bb_wait_event '^on_playback_stop' "the first start"
bb_exit_player "the first start"
settings "INSERT OR REPLACE INTO configInts (name, value) VALUES ('UPnP.renderer.enabled', 1)"

# Every M-SEARCH the LAN hears, with the kernel's receive time.
cat > counter.py <<'PY'
import socket, struct, sys
SO_TIMESTAMPNS = 35
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
s.bind(('', 1900))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
             socket.inet_aton('239.255.255.250') + socket.inet_aton('192.0.2.2'))
print('READY', flush=True)
while True:
    data, ancillary, flags, sender = s.recvmsg(65536, 1024)
    if not data.startswith(b'M-SEARCH * HTTP/1.1\r\n'):
        continue
    at = 0.0
    for level, kind, value in ancillary:
        if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
            seconds, nanoseconds = struct.unpack('qq', value[:16])
            at = seconds + nanoseconds * 1e-9
    st = [line[3:].strip().decode() for line in data.split(b'\r\n') if line.upper().startswith(b'ST:')]
    print('SEARCH %.6f %s %s' % (at, sender[0], st[0] if st else '-'), flush=True)
PY
bb_spawn "$work/counter.out" "${in_peer[@]}" /usr/bin/python3 counter.py
bb_poll "grep -q READY counter.out" "the search counter"
bb_spawn "$work/renderer.out" "${in_peer[@]}" gmediarender -I lan1 -p 49494 -f "LAN Renderer" \
  -u 5e5e0d6a-7c3b-4f3e-9d51-0c2b6a1e7f42 --logfile=stdout
bb_poll "grep -q 'Ready for rendering' renderer.out" "gmediarender's start"

started=$(date +%s.%N)
bb_start_player
# The discovery's table as the player saves it after each change.
listed() {
  [ "$(sqlite3 "$profile/config.sqlite" "SELECT instr(value, CAST('LAN Renderer' AS BLOB)) > 0
    FROM configBlobs WHERE name = 'UPnP.rendererDiscoveryData'" 2>/dev/null)" = 1 ]
}
bb_poll listed "the player lists gmediarender"
echo "$bb_name: the player lists gmediarender on the second network," \
  "$(python3 -c 'import sys, time; print("%.1f" % (time.time() - float(sys.argv[1])))' "$started") s after its start"

# A client on the other machine searches for renderers; the player's answer
# comes from 192.0.2.1 and names it.
cat > client.py <<'PY'
import socket, urllib.request
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('192.0.2.2', 0))
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton('192.0.2.2'))
s.settimeout(0.5)
search = ('M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: "ssdp:discover"\r\nMX: 1\r\n'
          'ST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n\r\n').encode()
location = None
for attempt in range(100):
    s.sendto(search, ('239.255.255.250', 1900))
    try:
        while location is None:
            data, sender = s.recvfrom(65536)
            if sender[0] != '192.0.2.1':
                continue
            for line in data.decode().split('\r\n'):
                if line.upper().startswith('LOCATION:'):
                    location = line[9:].strip()
    except socket.timeout:
        pass
    if location:
        break
print('LOCATION', location, flush=True)
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
body = opener.open(location, timeout=20).read().decode()
if '<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>' in body:
    print('DESCRIBED', flush=True)
PY
bb_spawn "$work/client.out" "${in_peer[@]}" /usr/bin/python3 client.py
bb_poll "grep -q '^DESCRIBED' client.out || ! kill -0 $bb_pid 2>/dev/null" "the client's search for the player"
grep -q '^LOCATION http://192.0.2.1:27382/device.xml$' client.out ||
  fail "the player's answer does not name its LAN address: $(cat client.out)"
grep -q '^DESCRIBED' client.out || fail "the player's description is not served there: $(cat client.out)"
echo "$bb_name: the client on the LAN found the player's renderer at 192.0.2.1:27382"

# The searches from the player's LAN address: the first ten are the burst;
# the cycle after it holds one more, 20 s after the first.
searches() { awk -v st=urn:schemas-upnp-org:device:MediaRenderer:1 \
  '$1 == "SEARCH" && $3 == "192.0.2.1" && $4 == st { print $2 }' counter.out; }
first=$(searches | head -n 1)
[ -n "$first" ] || fail "the LAN heard no search of the player"
past_cycle() { python3 -c 'import sys, time; sys.exit(0 if time.time() > float(sys.argv[1]) + 21 else 1)' "$first"; }
bb_poll past_cycle "the end of the player's first search cycle"
searches | python3 -c '
import sys
times = [float(line) for line in sys.stdin]
first = times[0]
cycle = [t - first for t in times if t - first <= 21]
print("searches: %d in the first 21 s: %s" % (len(cycle), " ".join("%.1f" % t for t in cycle)), file=sys.stderr)
burst = [t for t in cycle if t < 19]
ok = len(burst) == 10 and len(cycle) <= 11 and all(b - a >= 0.15 for a, b in zip(burst, burst[1:]))
sys.exit(0 if ok else 1)' || fail "the player's searches leave their schedule: $(searches | tr '\n' ' ')"
bb_exit_player "the LAN case"
echo "$bb_name: passed"
