#!/usr/bin/env bash
# The UPnP plug-in end to end in the program run.sh builds, inside a private
# network namespace of its own (192.168.78.1 on one end of a veth pair,
# multicast routed to it; the renderer program refuses the loopback
# interface):
# - the player as a renderer: a control point of the other stack (python3-gi
#   with GUPnP) finds it by SSDP, hands it a FLAC URL served by python3's
#   http.server and presses Play; the control point hears "PLAYING" and the
#   player plays the file to its end, sample for sample;
# - the player's output set to a gmediarender renderer: a FLAC played in the
#   player goes through the renderer, whose audio, written to a file by its
#   GStreamer pipeline, is the file's PCM, bit for bit.
# Every wait is a poll failing after 60 s. Writes nothing into the working
# tree; the namespace and everything in it end with the script.
set -euo pipefail
if [ -z "${TAM_UPNP_IN_NETNS:-}" ]; then
  for program in gmediarender ip unshare; do
    command -v "$program" >/dev/null || { echo "upnp_blackbox: skipped: $program is not installed"; exit 0; }
  done
  /usr/bin/python3 -c "import gi; gi.require_version('GUPnP', '1.6'); gi.require_version('GUPnPAV', '1.0')" 2>/dev/null ||
    { echo "upnp_blackbox: skipped: python3-gi with GUPnP 1.6 and GUPnPAV 1.0 is not installed"; exit 0; }
  unshare --user --map-root-user --net true 2>/dev/null ||
    { echo "upnp_blackbox: skipped: user and network namespaces are refused here"; exit 0; }
  export TAM_UPNP_IN_NETNS=1
  exec unshare --user --map-root-user --net sh -c '
    ip link set lo up && ip link add gm0 type veth peer name gm1 && ip link set gm1 up &&
    ip addr add 192.168.78.1/24 dev gm0 && ip link set gm0 up multicast on &&
    ip route add 224.0.0.0/4 dev gm0 && exec bash "$0" "$@"' "$0" "$@"
fi
. "$(dirname "$0")/blackbox_common.sh"
bb_begin upnp_blackbox

bb_install_recorder
mkdir www
sox -n -r 44100 -c 2 -b 16 www/tone.flac synth 3 sine 440 vol 0.5
sox www/tone.flac -t f64 tone.f64
sox -n -r 44100 -c 2 -b 16 sine.flac synth 5 sine 660 vol 0.5
sox sine.flac -t raw -e signed -b 16 -L sine.raw

# settings SQL: written into the player's store while it is not running;
# its tables exist once it has played a song.
settings() {
  sqlite3 "$profile/config.sqlite" "$1" || fail "could not write the settings: $1"
}
bb_start_player sine.flac
bb_wait_event '^on_playback_stop' "the first start"
bb_exit_player "the first start"

# The player as a renderer.
renderer_case() {
  local url=http://192.168.78.1:8000/tone.flac
  settings "INSERT OR REPLACE INTO configInts (name, value) VALUES ('UPnP.renderer.enabled', 1);
    INSERT OR REPLACE INTO configStrings (name, value) VALUES ('UPnP.renderer.authorizedHosts',
      '127.0.0.1' || char(9) || '192.168.78.1')"
  bb_spawn "$work/web.out" python3 -m http.server 8000 --bind 192.168.78.1 --directory "$work/www"
  local web=$bb_pid
  bb_poll "curl -sf --noproxy '*' -o /dev/null $url" "the web server"
  rm -f heard.f64
  TAMBERLYNE_PLAYBACK_SAMPLES="$work/heard.f64" bb_start_player
  cat > point.py <<'PY'
import gi, sys
gi.require_version('GUPnP', '1.6')
gi.require_version('GSSDP', '1.6')
gi.require_version('GUPnPAV', '1.0')
from gi.repository import GUPnP, GSSDP, GUPnPAV, GLib, GObject, Gio
url = sys.argv[1]
def out(*parts):
    print(*parts, flush=True)
context = GUPnP.Context.new_full('gm0', Gio.InetAddress.new_from_string('192.168.78.1'), 0,
                                 GSSDP.UDAVersion.VERSION_1_0)
point = GUPnP.ControlPoint.new(context, 'urn:schemas-upnp-org:device:MediaRenderer:1')
keep = []
def call(service, name, names, values):
    action = GUPnP.ServiceProxyAction.new_from_list(name, names, values)
    service.call_action(action, None)
    action.get_result_list([], [])
    out('CALLED', name)
def found(point, proxy):
    if keep:
        return
    out('FOUND', proxy.get_friendly_name())
    transport = proxy.get_service('urn:schemas-upnp-org:service:AVTransport:1')
    keep.extend([proxy, transport])
    transport.add_notify('LastChange', GObject.TYPE_STRING, lambda service, variable, value, *rest: out('EVENT', value))
    transport.set_subscribed(True)
    writer = GUPnPAV.DIDLLiteWriter.new(None)
    item = writer.add_item()
    item.set_id('1')
    item.set_parent_id('0')
    item.set_title('Tone')
    item.set_upnp_class('object.item.audioItem.musicTrack')
    item.add_resource().set_uri(url)
    didl = writer.get_string()
    def go():
        call(transport, 'SetAVTransportURI', ['InstanceID', 'CurrentURI', 'CurrentURIMetaData'], ['0', url, didl])
        call(transport, 'Play', ['InstanceID', 'Speed'], ['0', '1'])
        return False
    GLib.timeout_add(300, go)
point.connect('device-proxy-available', found)
point.set_active(True)
out('READY')
GLib.MainLoop().run()
PY
  bb_spawn "$work/point.out" /usr/bin/python3 point.py "$url"
  local point=$bb_pid
  bb_poll "grep -q '^FOUND ' point.out" "the control point finds the player"
  bb_poll "grep -q '^CALLED Play' point.out" "the control point's Play is answered"
  bb_poll "grep -q 'TransportState val=\"PLAYING\"' point.out" "the control point hears PLAYING"
  bb_wait_event "^on_playback_new_track $url\$" "the renderer's track"
  bb_wait_event '^on_playback_stop' "the renderer's track to its end"
  python3 - tone.f64 heard.f64 <<'PY' || fail "the samples heard are not the served file's"
import sys
expected, heard = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
print("renderer: heard %d of %d samples" % (len(heard) // 8, len(expected) // 8), file=sys.stderr)
sys.exit(0 if heard == expected else 1)
PY
  bb_exit_player "the renderer case"
  bb_stop_group "$point"
  bb_stop_group "$web"
  settings "INSERT OR REPLACE INTO configInts (name, value) VALUES ('UPnP.renderer.enabled', 0)"
  echo "$bb_name: $(sed -n 's/^FOUND //p' point.out) played the control point's FLAC to its end"
}

# The player's output on a gmediarender renderer.
output_case() {
  local name="Renderer in the namespace" guid
  bb_spawn "$work/renderer.out" gmediarender -I gm0 -p 49495 -f "$name" --logfile=stdout \
    "--gstout-audiopipe=audioconvert ! audio/x-raw,format=S16LE,channels=2,rate=44100 ! filesink location=$work/rendered.raw"
  local renderer=$bb_pid
  bb_poll "curl -sf --noproxy '*' -o /dev/null http://192.168.78.1:49495/description.xml" "gmediarender's description"
  # The output device's GUID: the MD5 of the description's host, a TAB and
  # the friendly name; its bytes are the GUID's.
  guid=$(python3 -c 'import hashlib, sys, uuid; print(uuid.UUID(bytes_le=hashlib.md5(sys.argv[1].encode()).digest()))' \
    "192.168.78.1	$name")
  settings "INSERT OR REPLACE INTO configStrings (name, value) VALUES
    ('core.output.mode', '9900B4F6-8431-4B0A-9556-A7FCB95B7403'), ('core.output.device', '$guid')"
  bb_start_player sine.flac
  bb_wait_event "^on_playback_new_track file://$work/sine.flac\$" "the track through the renderer"
  bb_wait_event '^on_playback_stop' "the track through the renderer to its end"
  bb_exit_player "the output case"
  grep -q 'PLAYING' renderer.out || fail "gmediarender never played: $(cat renderer.out)"
  bb_stop_group "$renderer"
  python3 - sine.raw rendered.raw <<'PY' || fail "gmediarender's audio is not the file's"
import sys
source, rendered = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
# The renderer's pipeline may add silence before and after; between, its
# audio is the file's whole PCM.
print("output: %d bytes rendered beside the file's %d" % (len(rendered), len(source)), file=sys.stderr)
sys.exit(0 if rendered.strip(b"\0") == source.strip(b"\0") else 1)
PY
  echo "$bb_name: the output on gmediarender played the FLAC through it"
}

renderer_case
output_case
echo "$bb_name: passed"
