#!/usr/bin/env bash
# A local MP4 made by ffmpeg plays from a playlist with its picture in the
# video plug-in's pop-up, with no display at all: run.sh in a private
# network namespace (plugins/video/testing/netns_run.sh) on a session bus of
# its own, where a stand-in screen saver (plugins/video/testing/
# screen_saver_peer.py) writes down the inhibits it is asked for; a
# temporary home; libsoundio's dummy output; the LAV member at its default.
# The player's settings come from a JSON file (show the pop-up "always",
# the plug-in's log at debug level into a file), the playback events and the
# video status fields from the test-only recorder component.
#
# Checks: the pop-up opens as playback starts and its status field says so;
# the log names the VMR-7 renderer and no EVR or VMR-9 one; while the clip
# plays the screen saver holds one inhibit, released at stop with its
# cookie; paused near 2 s the pop-up shows ffmpeg's frame of the presented
# time, unchanged a second later; a seek to 4 s shows the frame of 4 s and
# nothing earlier is presented afterwards; every picture presented comes
# within one frame of the player's position; at stop the placeholder
# replaces the picture and "%video_playback_state%" reads "Stopped";
# "/exit" ends it with exit code 0 within the windows' close time-out, and
# the pop-up's centre is stored for the next start. The pictures are the
# recorder's snapshots of the pop-up's client area (the windows keep their
# pixels for it), the presented and reference times the plug-in's trace
# lines. Every wait is a poll that fails after 60 s. Writes nothing into the
# working tree.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${VIDEO_BB_STAGE:-}" ]; then
  # Built first, where the package lists can be read; then the run itself in
  # its namespace, on its own session bus.
  "$here/../run.sh" /dump-version /dev/null > /dev/null 2>&1 || {
    echo "video_blackbox: run.sh could not build the player" >&2
    exit 1
  }
  VIDEO_BB_STAGE=inside exec "$here/../plugins/video/testing/netns_run.sh" dbus-run-session -- bash "$0" "$@"
fi
. "$here/blackbox_common.sh"
bb_begin video_blackbox
unset DISPLAY WAYLAND_DISPLAY
export TAMBERLYNE_UI_BACKEND=headless
command -v ffmpeg > /dev/null || fail "ffmpeg is not installed"

bb_install_recorder

# The stand-in screen saver on this bus.
saver_log="$work/saver.log"
bb_spawn "$work/saver.out" /usr/bin/python3 "$repo/plugins/video/testing/screen_saver_peer.py" "$saver_log"
bb_poll 'grep -qs "^ready " "$saver_log"' "the stand-in screen saver"

ffmpeg -loglevel error -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=f=1000 -t 5 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac clip.mp4 || fail "ffmpeg could not make clip.mp4"
printf '#EXTM3U\n%s\n' "$work/clip.mp4" > clip.m3u

# First start: the settings are taken and stored; a short song's end tells
# that the command line was handled.
log="$work/zu.log"
printf '{"log":{"path":"%s","core":"trace"},"video":{"popup":{"show":"always"}}}' "$log" > s.json
sox -n -r 44100 -c 2 -b 16 "$work/short.flac" synth 0.5 sine 440
bb_start_player "$work/short.flac" /zu_load_config "$work/s.json"
bb_wait_event '^on_playback_stop' "the settings' start"
bb_exit_player "the settings' start"

# Second start: the clip's playlist, with the recorder taking requests.
export TAMBERLYNE_PLAYBACK_FIELDS='%video_popup_status%|%video_playback_state%'
export TAMBERLYNE_PLAYBACK_REQUESTS="$work/requests"
mkdir -p "$TAMBERLYNE_PLAYBACK_REQUESTS"
bb_start_player "$work/clip.m3u"
bb_wait_event "^on_playback_new_track file://$work/clip.mp4" "the clip"
# The plug-in's log reaches the console log (the crash log) at once and
# its own file at the end.
bb_poll 'grep -qs "video: added VMR7 renderer" "$crash_log"' "the VMR-7 renderer's line"
bb_wait_event '^on_playback_fields visible\|Playing' "the pop-up playing the clip"
if grep -E 'EVR|VMR9|VMR-9' "$crash_log" | grep -v '^tam_deridod: \[debug\] video: reset' > "$work/other.txt"; then
  fail "the log names another renderer: $(head -n 3 "$work/other.txt")"
fi
bb_poll '[ "$(grep -c "^inhibit " "$saver_log")" -ge 1 ]' "the screen saver's inhibit"
[ "$(grep -c '^inhibit ' "$saver_log")" -eq 1 ] || fail "more than one inhibit: $(cat "$saver_log")"
grep -q '^inhibit [^|]*|.*: Prevent display turn off while video is playing [0-9]*$' "$saver_log" ||
  fail "the inhibit's reason: $(grep '^inhibit ' "$saver_log")"
cookie=$(sed -n 's/^inhibit .* \([0-9]*\)$/\1/p' "$saver_log")

# The pictures the renderer presented so far (stream times in 100 ns), one
# a line, from the plug-in's trace lines in the console log.
presented() { sed -n 's/.*video: presented \([0-9-]*\) at [0-9]* us$/\1/p' "$crash_log"; }
presented_count() { presented | wc -l; }
last_presented() { presented | tail -n 1; }
# request LINE: hands the recorder one request.
request() {
  printf '%s\n' "$1" > "$work/request.part"
  mv "$work/request.part" "$TAMBERLYNE_PLAYBACK_REQUESTS/request"
}
# snap NAME: the pop-up's client area as NAME.png; prints its size WxH.
snap() {
  request "snapshot $1 Video"
  bb_wait_event "^on_snapshot $1 " "the snapshot $1"
  local answer
  answer=$(sed -n "s/^on_snapshot $1 //p" "$events" | tail -n 1)
  case "$answer" in [0-9]*x[0-9]*) echo "$answer" ;; *) fail "the snapshot $1: $answer" ;; esac
}
# still: waits until no picture has been presented for half a second.
still() {
  local before=-1 now waited=0
  now=$(presented_count)
  until [ "$now" -eq "$before" ]; do
    [ "$waited" -lt 120 ] || fail "the picture does not stand still ($1)"
    before=$now
    sleep 0.5
    now=$(presented_count)
    waited=$((waited + 1))
  done
}
# matches NAME TIME: NAME.png equals ffmpeg's frame at TIME (seconds),
# scaled and letterboxed to the snapshot's size, within the scaler's
# rounding; the next frame of the clip does not.
matches() {
  python3 - "$TAMBERLYNE_PLAYBACK_REQUESTS/$1.png" "$work/clip.mp4" "$2" <<'PY' || fail "the snapshot $1 is not the frame of $2 s"
import subprocess, sys
png, clip, at = sys.argv[1], sys.argv[2], float(sys.argv[3])
def raw(args):
    return subprocess.run(["ffmpeg", "-nostdin", "-v", "error"] + args + ["-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          check=True, stdout=subprocess.PIPE).stdout
shown = raw(["-i", png])
size = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "stream=width,height",
                       "-of", "csv=p=0", png], check=True, stdout=subprocess.PIPE, text=True).stdout.strip()
cw, ch = (int(v) for v in size.split(","))
# The letterbox of a 4:3 picture, rounded as the renderer rounds it.
w, h = cw, ch
if cw * 3 > ch * 4:
    w = (ch * 4 * 2 + 3) // 6
else:
    h = (cw * 3 * 2 + 4) // 8
x, y = (cw - w) // 2, (ch - h) // 2
def frame(seconds):
    return raw(["-ss", "%.6f" % seconds, "-i", clip, "-frames:v", "1", "-vf",
                "scale=%d:%d:flags=bicubic,pad=%d:%d:%d:%d:black" % (w, h, cw, ch, x, y)])
def mean(a, b):
    if len(a) != len(b) or not a:
        return 1e9
    return sum(abs(p - q) for p, q in zip(a, b)) / len(a)
this, following = mean(shown, frame(at)), mean(shown, frame(at + 0.04))
print("video_blackbox: %s (%dx%d) against the frame of %.2f s: mean difference %.2f, the next frame's %.2f"
      % (png.rsplit("/", 1)[-1], cw, ch, at, this, following))
if not (this < 1.5 and following > this * 2 + 0.5):
    sys.exit(1)
PY
}
seconds_of() { awk -v t="$1" 'BEGIN { printf "%.6f", t / 10000000 }'; }

# Paused near 2 s: ffmpeg's frame of the presented time, still a second later.
bb_poll '[ "$(last_presented)" -ge 20000000 ] 2>/dev/null' "a picture of 2 s"
# The clip is short: the program itself, without run.sh's build check.
player="$repo/build/release/bin/tamberlyne"
"$player" /pause > /dev/null 2>&1 || fail "/pause failed"
bb_wait_event '^on_playback_pause 1' "the pause"
still "the pause"
paused_at=$(last_presented)
[ "$paused_at" -ge 20000000 ] && [ "$paused_at" -le 35000000 ] || fail "paused at $paused_at, not near 2 s"
snap paused > /dev/null
matches paused "$(seconds_of "$paused_at")"
# Nothing changes within a second of the pause: the sleep is what is tested.
sleep 1
snap paused_later > /dev/null
cmp -s "$TAMBERLYNE_PLAYBACK_REQUESTS/paused.png" "$TAMBERLYNE_PLAYBACK_REQUESTS/paused_later.png" ||
  fail "the paused picture changed within a second"
[ "$(last_presented)" = "$paused_at" ] || fail "a picture was presented while paused"

# The seek to 4 s, still paused: the frame of 4 s, and nothing earlier after it.
before_seek=$(presented_count)
request "seek 4"
bb_wait_event '^on_playback_seek 4$' "the seek"
bb_poll '[ "$(presented_count)" -gt "$before_seek" ]' "a picture after the seek"
still "the seek"
[ "$(last_presented)" -ge 40000000 ] && [ "$(last_presented)" -lt 40400000 ] ||
  fail "after the seek to 4 s the picture of $(last_presented) shows"
snap seek > /dev/null
matches seek 4
"$player" /playpause > /dev/null 2>&1 || fail "/playpause failed"
bb_wait_event '^on_playback_pause 0' "the resumption"
# To the clip's end, or near it.
bb_poll '[ "$(last_presented)" -ge 48000000 ] 2>/dev/null || grep -q "^on_playback_stop" "$events"' "the clip's last pictures"
presented | tail -n +"$((before_seek + 1))" | awk '$1 < 40000000 { print; bad = 1 } END { exit bad }' > "$work/earlier.txt" ||
  fail "pictures earlier than 4 s after the seek: $(head -n 3 "$work/earlier.txt")"
grep -q "^on_playback_stop" "$events" || "$player" /stop > /dev/null 2>&1 || fail "/stop failed"
bb_wait_event '^on_playback_stop' "the stop"
bb_poll 'grep -qx "uninhibit $cookie" "$saver_log"' "the inhibit's release at stop"

# Each picture against the player's position when it was presented.
python3 "$repo/scripts/video_sync_check.py" "$crash_log" video_blackbox ||
  fail "presented pictures strayed more than one frame from the player's position"

# The placeholder replaces the picture (drawn once the stop has reached the
# window); the status field says so.
placeholder() {
  python3 - "$TAMBERLYNE_PLAYBACK_REQUESTS/$1.png" "$TAMBERLYNE_PLAYBACK_REQUESTS/seek.png" <<'PY'
import collections, subprocess, sys
def raw(png):
    return subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          check=True, stdout=subprocess.PIPE).stdout
stopped, picture = raw(sys.argv[1]), raw(sys.argv[2])
pixels = [stopped[i:i + 3] for i in range(0, len(stopped), 3)]
colour, count = collections.Counter(pixels).most_common(1)[0]
share = count / len(pixels)
changed = sum(1 for i in range(0, min(len(stopped), len(picture)), 3) if stopped[i:i + 3] != picture[i:i + 3])
print("video_blackbox: at stop %.1f %% of the pop-up is #%s, %d pixels drawn over it, %.1f %% differ from the picture"
      % (share * 100, colour.hex(), len(pixels) - count, changed * 100 / len(pixels)))
# A flat background with the fallback text on it, in place of the picture.
sys.exit(0 if share > 0.8 and count < len(pixels) and changed > len(pixels) * 0.5 else 1)
PY
}
shot=0
until snap "stopped_$shot" > /dev/null && placeholder "stopped_$shot" > "$work/placeholder.txt"; do
  [ "$shot" -lt 100 ] || fail "no placeholder at stop: $(cat "$work/placeholder.txt")"
  shot=$((shot + 1))
  sleep 0.5
done
cat "$work/placeholder.txt"
asked=0
until grep -qx 'on_request_fields visible|Stopped' "$events"; do
  [ "$asked" -lt 100 ] || fail "the fields at stop: $(grep '^on_request_fields ' "$events" | tail -n 1)"
  request "fields"
  asked=$((asked + 1))
  sleep 0.5
done

# The end: within the windows' close time-out, exit code 0.
started=$(date +%s)
bb_exit_player "the clip's start"
[ $(($(date +%s) - started)) -le 10 ] || fail "the player took more than 10 s to end"
grep -q "video: added VMR7 renderer" "$log" || fail "the plug-in's log file lacks the VMR-7 renderer's line"

# The pop-up's centre, stored by GUID in the plug-in's component file.
python3 - "$profile/configuration/tam_deridod.so.cfg" <<'PY' || fail "the pop-up's centre is not stored"
import struct, sys, uuid
data = open(sys.argv[1], "rb").read()
(size,) = struct.unpack_from("<I", data, 32)
stream, at, found = data[36:36 + size], 0, {}
while at + 20 <= len(stream):
    guid, length = stream[at:at + 16], struct.unpack_from("<I", stream, at + 16)[0]
    found[guid] = stream[at + 20:at + 20 + length]
    at += 20 + length
centre = []
for name in ("8BDCBF9E-47FD-47BE-B651-1679CFDE7F42", "47EB254E-3590-4215-89AE-7F9D51936AA2"):
    value = found.get(uuid.UUID(name).bytes_le)
    if value is None or len(value) < 4:
        sys.exit("no value of %s" % name)
    (number,) = struct.unpack_from("<i", value, len(value) - 4)
    if number == -2147483648:
        sys.exit("%s is unset" % name)
    centre.append(number)
print("video_blackbox: the pop-up's centre is stored at %d,%d" % tuple(centre))
PY
echo "video_blackbox: the clip played in the pop-up through the VMR-7 renderer (its frames at pause and seek, within a frame of the player); the placeholder at stop; one inhibit held and released; exit code 0"
