#!/usr/bin/env bash
# The video plug-in's pop-up as a person sees it on a private desktop
# (Xvfb with openbox, the player on the GTK backend), driven and read from
# outside with xdotool, playerctl and ImageMagick:
#   video_popup   a clip made by ffmpeg, played from a playlist with the
#                 pop-up shown "always" and kept on top "always", opens the
#                 pop-up as a window of its own beside the main window; the
#                 log names the VMR-7 renderer; paused near 2 s the pop-up's
#                 client area shows ffmpeg's frame at the player's position;
#                 activating the main window leaves the pop-up above it; at
#                 stop the picture gives way to the placeholder; the player
#                 ends with exit code 0.
#
# Run alone (bash scripts/desktop_journeys_video.sh: see
# scripts/desktop_journeys_alone.sh); the helpers come from
# scripts/desktop_blackbox_helpers.sh. Each journey_... function prints
# "PASS name ..." or "FAIL name: what was seen".

# The player's visible windows other than the main window.
video_other_windows() {
  xdotool search --onlyvisible --pid "$player_pid" --name '' 2> /dev/null | grep -vx "$main_id"
}

# video_store GUID HEX: one record of the plug-in's component file, the
# player not running.
video_store() {
  /usr/bin/python3 - "$profile/configuration/tam_deridod.so.cfg" "$1" "$2" << 'PY'
import hashlib, struct, sys, uuid
path, key, payload = sys.argv[1], uuid.UUID(sys.argv[2]).bytes_le, bytes.fromhex(sys.argv[3])
data = open(path, "rb").read()
(size,) = struct.unpack_from("<I", data, 32)
stream, records, at = data[36:36 + size], [], 0
while at + 20 <= len(stream):
    guid, length = stream[at:at + 16], struct.unpack_from("<I", stream, at + 16)[0]
    if guid != key:
        records.append(stream[at:at + 20 + length])
    at += 20 + length
records.append(key + struct.pack("<I", len(payload)) + payload)
body = b"".join(records)
prefix = bytes([0x5A, 0x17, 0xC3, 0x0E, 0x9B, 0x42, 0x6D, 0xF1, 0x28, 0x84, 0x3C, 0xA7, 0x11, 0xE9, 0x70, 0x5D])
open(path, "wb").write(data[:16] + hashlib.md5(prefix + body).digest() + struct.pack("<I", len(body)) + body)
PY
}

video_position() { playerctl -p tamberlyne position 2> /dev/null; }
video_past() { local p; p=$(video_position) && [ -n "$p" ] && [ "$(echo "$p >= $1" | bc)" = 1 ]; }
video_status_is() { [ "$(playerctl -p tamberlyne status 2> /dev/null)" = "$1" ]; }

# video_matches SHOT SECONDS: whether the shot is the clip's frame at
# SECONDS (or the one after, as the position falls between two), scaled to
# the shot's size: at most 2 % of the pixels differ by more than 12 %.
video_matches() {
  local shot=$1 at=$2 size frame n t differing total
  size=$(identify -format '%wx%h' "$shot") || return 1
  total=$(( ${size%x*} * ${size#*x} ))
  n=$(echo "$at * 25 / 1" | bc)
  for frame in "$n" $((n + 1)); do
    t=$(echo "scale=3; $frame / 25" | bc)
    ffmpeg -loglevel error -y -ss "$t" -i "$music/clip.mp4" -frames:v 1 -vf "scale=${size%x*}:${size#*x}" \
      "$work/frame-$frame.png" || continue
    differing=$(compare -metric AE -fuzz 12% "$shot" "$work/frame-$frame.png" null: 2>&1 | cut -d' ' -f1)
    echo "frame $frame ($t s) against $shot: $differing of $total pixels differ" >> "$work/video-compare.txt"
    [ "${differing%.*}" -le $((total / 50)) ] 2> /dev/null && return 0
  done
  return 1
}

# Whether window A stands above window B in the window manager's stacking.
video_above() {
  local stack a b i=0 pos_a=-1 pos_b=-1
  stack=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
  for w in $stack; do
    [ $((w)) -eq $(($1)) ] && pos_a=$i
    [ $((w)) -eq $(($2)) ] && pos_b=$i
    i=$((i + 1))
  done
  [ "$pos_a" -ge 0 ] && [ "$pos_b" -ge 0 ] && [ "$pos_a" -gt "$pos_b" ]
}

journey_video_popup() {
  local name=video_popup log="$work/zu.log" popup position status
  command -v ffmpeg > /dev/null || { fail_journey $name "ffmpeg is not installed"; return 1; }
  ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=f=1000 -t 5 \
    -c:v libx264 -pix_fmt yuv420p -c:a aac "$music/clip.mp4" || { fail_journey $name "ffmpeg made no clip"; return 1; }
  printf '#EXTM3U\n%s\n' "$music/clip.mp4" > "$music/clip.m3u"
  # The settings: the log at debug level, the pop-up shown "always"; then,
  # with the player ended, on top "always" (a setting kept by GUID only).
  printf '{"log":{"path":"%s","core":"debug"},"video":{"popup":{"show":"always"}}}' "$log" > "$work/video.json"
  exit_player
  if ! start_player /zu_load_config "$work/video.json"; then
    fail_journey $name "no main window for the settings"
    return 1
  fi
  sleep 2
  exit_player
  video_store E675A40C-EDE2-46BB-9586-6442DFD62FE5 0101000000 ||
    { fail_journey $name "could not store on top"; return 1; }

  if ! start_player "$music/clip.m3u"; then
    fail_journey $name "no main window"
    return 1
  fi
  popup=
  until_true 60 eval 'popup=$(video_other_windows | head -n 1); [ -n "$popup" ]'
  if [ -z "$popup" ]; then
    fail_journey $name "no pop-up beside the main window (log: $(grep -c . "$log" 2> /dev/null) lines)"
    return 1
  fi
  if ! until_true 60 grep -qs "video: added VMR7 renderer" "$log"; then
    fail_journey $name "the log names no VMR-7 renderer"
    return 1
  fi
  # Paused near 2 s: the picture is the clip's frame at the position.
  if ! until_true 60 video_past 1.9; then
    fail_journey $name "the clip did not reach 2 s (position '$(video_position)')"
    return 1
  fi
  playerctl -p tamberlyne pause
  until_true 10 video_status_is Paused
  sleep 1
  position=$(video_position)
  import -window "$popup" "$work/popup-paused.png" 2> /dev/null
  shot video-paused
  if ! video_matches "$work/popup-paused.png" "$position"; then
    fail_journey $name "the paused picture is not the frame at $position s: $(tail -n 2 "$work/video-compare.txt")"
    return 1
  fi
  # On top: the main window activated stays below the pop-up.
  xdotool windowactivate --sync "$main_id" 2> /dev/null
  sleep 0.5
  if ! video_above "$popup" "$main_id"; then
    shot video-on-top
    fail_journey $name "the pop-up went below the activated main window"
    return 1
  fi
  # Stop: the picture goes.
  playerctl -p tamberlyne stop
  until_true 10 video_status_is Stopped
  sleep 1
  import -window "$popup" "$work/popup-stopped.png" 2> /dev/null
  shot video-stopped
  if video_matches "$work/popup-stopped.png" "$position"; then
    fail_journey $name "the picture stays after stop"
    return 1
  fi
  # The end, with exit code 0.
  "$program" /exit > /dev/null 2>&1
  status=0
  for _ in $(seq 100); do player_alive || break; sleep 0.1; done
  wait "$player_pid" || status=$?
  player_pid=
  if [ "$status" -ne 0 ]; then
    fail_journey $name "the player ended with $status"
    return 1
  fi
  pass_journey "$name the pop-up opened beside the main window, showed the frame at $position s paused, stayed above the main window and gave way at stop"
}

video_journeys=(video_popup)

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  [ $# -gt 0 ] && export JOURNEYS_ONLY="$*"
  [ -n "${JOURNEYS_ONLY:-}" ] && read -ra video_journeys <<< "$JOURNEYS_ONLY"
  . "$(dirname "$0")/desktop_journeys_alone.sh"
  journeys_alone desktop-journeys-video "${video_journeys[@]}"
fi
