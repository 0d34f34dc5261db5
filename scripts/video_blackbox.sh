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
# cookie; pause and stop reach the player; "/exit" ends it with exit code 0
# within the windows' close time-out, and the pop-up's centre is stored for
# the next start. Every wait is a poll that fails after 60 s. Writes nothing
# into the working tree.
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
printf '{"log":{"path":"%s","core":"debug"},"video":{"popup":{"show":"always"}}}' "$log" > s.json
sox -n -r 44100 -c 2 -b 16 "$work/short.flac" synth 0.5 sine 440
bb_start_player "$work/short.flac" /zu_load_config "$work/s.json"
bb_wait_event '^on_playback_stop' "the settings' start"
bb_exit_player "the settings' start"

# Second start: the clip's playlist.
export TAMBERLYNE_PLAYBACK_FIELDS='%video_popup_status%|%video_playback_state%'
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

# The clip is short: the program itself, without run.sh's build check.
player="$repo/build/release/bin/tamberlyne"
"$player" /pause > /dev/null 2>&1 || fail "/pause failed"
bb_wait_event '^on_playback_pause 1' "the pause"
"$player" /stop > /dev/null 2>&1 || fail "/stop failed"
bb_wait_event '^on_playback_stop' "the stop"
bb_poll 'grep -qx "uninhibit $cookie" "$saver_log"' "the inhibit's release at stop"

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
echo "video_blackbox: the clip played in the pop-up through the VMR-7 renderer; one inhibit held and released; exit code 0"
