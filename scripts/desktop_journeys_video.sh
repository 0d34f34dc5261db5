#!/usr/bin/env bash
# The video plug-in's pop-up as a person sees it on a private desktop
# (Xvfb with openbox, the player on the GTK backend), driven and read from
# outside with xdotool and ImageMagick:
#   video_popup   a clip made by ffmpeg, played from a playlist with the
#                 pop-up shown "always" and kept on top "always", opens the
#                 pop-up as a window of its own beside the main window; the
#                 log names the EVR renderer; paused near 2 s the pop-up's
#                 client area shows ffmpeg's frame at the player's position
#                 (the test-only recorder component tells the second);
#                 the picture stays while paused; the pop-up is kept above
#                 and activating the main window leaves it uncovered; the
#                 pointer moved over the pop-up fades in the seek bar, a
#                 click at the place of 4 s seeks there and the frame of 4 s
#                 shows, with no earlier frame after it; played on to the
#                 clip's end and stopped, the
#                 picture gives way to the placeholder; the playlist's
#                 line, its pattern ending with "%video_playback_state%",
#                 reads "Playing" while the clip plays and "Stopped" after
#                 stop (through the accessibility tree); the placeholder
#                 at stop shows the same pixels as the placeholder of a
#                 second session whose text script spells what the default
#                 script makes for the track at stop; every picture
#                 presented came within one frame of the player's position
#                 (scripts/video_sync_check.py over the log); the player
#                 ends with exit code 0 and the log file names the renderer.
#
# Run alone (bash scripts/desktop_journeys_video.sh: see
# scripts/desktop_journeys_alone.sh); the helpers come from
# scripts/desktop_blackbox_helpers.sh. Each journey_... function prints
# "PASS name ..." or "FAIL name: what was seen".

# The player's visible window titled "Video" beside the main window: the
# pop-up (the window manager's frames carry the program's id too).
# The renderer slot's line the log is to show: the GL slot's, unless the
# caller made GL unavailable (__EGL_VENDOR_LIBRARY_DIRS naming an empty
# folder), or also the server's shared memory (JOURNEYS_XVFB_ARGS="-extension
# MIT-SHM"), and names another.
video_renderer_line=${VIDEO_RENDERER_LINE:-video: added EVR renderer}

video_popup_window() {
  local w
  for w in $(xdotool search --all --onlyvisible --pid "$player_pid" --name '^Video$' 2> /dev/null); do
    [ "$w" != "$main_id" ] && [ "$(xdotool getwindowname "$w" 2> /dev/null)" = Video ] && echo "$w" && return 0
  done
  return 1
}

# video_store GUID HEX: one record of the plug-in's component file, the
# player not running.
video_store() {
  /usr/bin/python3 "$repo/scripts/store_video_record.py" "$profile/configuration/tam_deridod.so.cfg" "$1" "$2"
}

# The playback events of the test-only recorder component.
video_events="${TAMBERLYNE_PLAYBACK_RECORDER:-$work/events.txt}"
video_event() { grep -qE "$1" "$video_events" 2> /dev/null; }

# video_match SHOT FIRST LAST [ROWS]: the frame of the clip, among frames
# FIRST to LAST (25 a second) scaled to the shot's size, that the shot is:
# at most 2 % of its pixels differ by more than 12 % (the scaler's rounding
# and the colour conversion). With ROWS, only the top ROWS rows of both are
# compared. Prints "frame N (T s)"; false when none is.
video_match() {
  local shot=$1 size frame t differing total rows
  size=$(identify -format '%wx%h' "$shot") || return 1
  rows=${4:-${size#*x}}
  total=$((${size%x*} * rows))
  convert "$shot" -crop "${size%x*}x${rows}+0+0" +repage "$work/shot-part.png" || return 1
  for ((frame = $2; frame <= $3; frame++)); do
    t=$(echo "scale=2; $frame / 25" | bc)
    ffmpeg -loglevel error -y -ss "$t" -i "$music/clip.mp4" -frames:v 1 \
      -vf "scale=${size%x*}:${size#*x},crop=${size%x*}:${rows}:0:0" "$work/frame.png" || continue
    differing=$(compare -metric AE -fuzz 12% "$work/shot-part.png" "$work/frame.png" null: 2>&1 | cut -d' ' -f1)
    echo "frame $frame ($t s) against $shot: $differing of $total pixels differ" >> "$work/video-compare.txt"
    if [ "${differing%.*}" -le $((total / 50)) ] 2> /dev/null; then
      echo "frame $frame ($t s)"
      return 0
    fi
  done
  return 1
}

# Whether the screen shows the window's own picture where the window
# stands: nothing of another window covers it. Compared with PICTURE, the
# window read by itself.
video_uncovered() { # WINDOW PICTURE
  local X Y WIDTH HEIGHT differing info
  # xwininfo's absolute corner is the client area's, frame or not.
  info=$(xwininfo -id "$1") || return 1
  X=$(sed -n 's/^ *Absolute upper-left X: *//p' <<< "$info")
  Y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<< "$info")
  WIDTH=$(sed -n 's/^ *Width: *//p' <<< "$info")
  HEIGHT=$(sed -n 's/^ *Height: *//p' <<< "$info")
  import -window root "$work/screen.png" 2> /dev/null &&
    convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/screen-part.png" ||
    { echo "no screen part at ${WIDTH}x${HEIGHT}+${X}+${Y}" >> "$work/video-compare.txt"; return 1; }
  differing=$(compare -metric AE -fuzz 12% "$2" "$work/screen-part.png" null: 2>&1 | cut -d' ' -f1)
  echo "screen at ${WIDTH}x${HEIGHT}+${X}+${Y} against $2: $differing pixels differ" >> "$work/video-compare.txt"
  [ "${differing%.*}" -le $((WIDTH * HEIGHT / 100)) ] 2> /dev/null
}

# The client rectangle of a window on the screen: sets X Y W H.
video_client_rect() {
  local info
  info=$(xwininfo -id "$1") || return 1
  X=$(sed -n 's/^ *Absolute upper-left X: *//p' <<< "$info")
  Y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<< "$info")
  W=$(sed -n 's/^ *Width: *//p' <<< "$info")
  H=$(sed -n 's/^ *Height: *//p' <<< "$info")
  [ -n "$X" ] && [ -n "$H" ]
}

# video_child_windows WINDOW STATE: the X child windows of WINDOW that can
# be drawn in (the toolkit's input-only helper left out) and whose map state
# is STATE ("IsViewable", "IsUnMapped"), one id a line; a window that is
# gone is in neither.
video_child_windows() {
  local child
  for child in $(xwininfo -children -id "$1" 2> /dev/null | awk '$1 ~ /^0x[0-9a-f]+$/ { print $1 }'); do
    xwininfo -id "$child" 2> /dev/null | awk -v id="$child" -v state="$2" '
      $1 == "Class:" { drawable = $2 == "InputOutput" }
      $1 == "Map" { mapped = $3 }
      END { if (drawable && mapped == state) print id }'
  done
}

# The seek bar of the pop-up: the player's visible window along the bottom
# of the pop-up's client area, as wide as it. Prints its id.
video_seek_bar_window() { # POPUP
  local X Y W H bottom w info X2 Y2 W2 H2
  video_client_rect "$1" || return 1
  bottom=$((Y + H))
  for w in $(xdotool search --all --onlyvisible --pid "$player_pid" --name '' 2> /dev/null); do
    [ "$w" = "$1" ] || [ "$w" = "$main_id" ] && continue
    info=$(xwininfo -id "$w" 2> /dev/null) || continue
    X2=$(sed -n 's/^ *Absolute upper-left X: *//p' <<< "$info")
    Y2=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<< "$info")
    W2=$(sed -n 's/^ *Width: *//p' <<< "$info")
    H2=$(sed -n 's/^ *Height: *//p' <<< "$info")
    [ "$X2" = "$X" ] && [ "$W2" = "$W" ] && [ $((Y2 + H2)) = "$bottom" ] && [ "$H2" -lt "$H" ] &&
      echo "$w $X2 $Y2 $W2 $H2" && return 0
  done
  return 1
}

# The bar inside the seek bar's picture: the longest run along a row of
# pixels that differ from the row's first pixel (the background, a
# gradient from top to bottom, is the same along a row; the bar's outline
# and inside are not, the texts beside it make short runs). Prints
# "LEFT RIGHT TOP BOTTOM", right and bottom exclusive.
video_bar_rect() { # PICTURE
  convert "$1" -depth 8 ppm:- | /usr/bin/python3 -c '
import sys
data = sys.stdin.buffer.read()
fields, at = [], 0
while len(fields) < 4:
    while data[at:at + 1].isspace(): at += 1
    start = at
    while not data[at:at + 1].isspace(): at += 1
    fields.append(data[start:at])
width, height, pixels = int(fields[1]), int(fields[2]), data[at + 1:]
def pixel(x, y):
    i = (y * width + x) * 3
    return pixels[i:i + 3]
best = (0, 0, 0, [])
for y in range(height):
    first, run, start = pixel(0, y), 0, 0
    for x in range(width + 1):
        if x < width and max(abs(a - b) for a, b in zip(pixel(x, y), first)) > 30:
            if run == 0: start = x
            run += 1
            continue
        if run > best[0]: best = (run, start, x, [y])
        elif run == best[0] and run > 0 and start == best[1]: best[3].append(y)
        run = 0
run, left, right, rows = best
if run < width // 4: sys.exit(1)
print(left, right, rows[0], rows[-1] + 1)
'
}

# video_still WINDOW FILE: the window's picture (WINDOW "root": the screen)
# once two taken in a row are the same, in FILE; false after 20 s of
# change (the frames on their way, a fade).
video_still() {
  local previous="$2.previous.png" _
  import -window "$1" "$previous" 2> /dev/null || return 1
  for _ in $(seq 80); do
    sleep 0.25
    import -window "$1" "$2" 2> /dev/null || return 1
    [ "$(compare -metric AE "$2" "$previous" null: 2>&1 | cut -d' ' -f1)" = 0 ] && return 0
    cp "$2" "$previous"
  done
  echo "WAIT the picture of $1 to hold still: not within 20 s" | tee -a "$results" >&2
  return 1
}

# video_seek_by_bar POPUP SECONDS: fades the pop-up's bars in with the
# pointer, clicks the seek bar at the place of SECONDS (the time of a column
# is (x - left) x length / width, the length the clip's) and waits for the
# player's seek event. Sets video_seek_time (the time the player sought
# to) and video_above_bar (the pop-up's rows above the bar); on failure
# video_failure says what was seen.
video_seek_by_bar() {
  local popup=$1 seconds=$2 X Y W H bar found length left right top bottom x y
  video_failure=
  video_client_rect "$popup" || { video_failure="the pop-up has no place on the screen"; return 1; }
  # More than half an inch, twice, at a hand's pace.
  xdotool mousemove $((X + W / 4)) $((Y + H / 3))
  sleep 0.2
  xdotool mousemove $((X + W * 3 / 4)) $((Y + H / 3))
  found=
  until_true 10 eval 'found=$(video_seek_bar_window "$popup")'
  [ -n "$found" ] || { video_failure="no seek bar shows along the pop-up's bottom after the pointer moved over it"; return 1; }
  read -r bar _ _ _ _ <<< "$found"
  local bx by bw bh
  read -r _ bx by bw bh <<< "$found"
  # Fully faded in (9 steps of 10 ms), over a picture that goes on
  # playing: nothing on the screen tells the fade's end, and the sleep
  # outlasts it.
  sleep 0.5
  import -window root "$work/screen.png" 2> /dev/null &&
    convert "$work/screen.png" -crop "${bw}x${bh}+${bx}+${by}" +repage "$work/seek-bar.png" ||
    { video_failure="no picture of the seek bar"; return 1; }
  read -r left right top bottom <<< "$(video_bar_rect "$work/seek-bar.png")"
  [ -n "$bottom" ] || { video_failure="no bar in the seek bar's picture (seek-bar.png)"; return 1; }
  length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$music/clip.mp4")
  # The first column whose time is a frame past SECONDS or more: the
  # player's length of the clip may be its video's, a little shorter than
  # the container's (the audio's priming), which puts a column's time at
  # most a column (0.03 s) later.
  x=$(echo "c = ($seconds + 0.04) * ($right - $left) / $length; if (c > c / 1) c = c / 1 + 1; c / 1" | bc)
  x=$((bx + left + x))
  y=$((by + (top + bottom) / 2))
  video_above_bar=$((by - Y))
  echo "seek bar $bar at ${bw}x${bh}+${bx}+${by}, bar $left..$right x $top..$bottom, length $length: click at $x,$y" \
    >> "$work/video-compare.txt"
  xdotool mousemove "$x" "$y" click 1
  if ! until_true 10 video_event '^on_playback_seek '; then
    video_failure="the click at $x,$y on the seek bar ($left..$right of ${bw}x${bh}+${bx}+${by}) made no seek"
    return 1
  fi
  video_seek_time=$(sed -n 's/^on_playback_seek //p' "$video_events" | tail -n 1)
  if [ "$(echo "$video_seek_time >= $seconds && $video_seek_time < $seconds + 0.1" | bc)" != 1 ]; then
    video_failure="the click at the place of $seconds s sought to $video_seek_time s"
    return 1
  fi
  # The pointer leaves the pop-up: the bars fade out.
  xdotool mousemove $((X + W + 50)) $((Y + H + 50))
}

# video_placeholder_reference SCRIPT: the pop-up's placeholder at stop, in
# a new session of the player whose placeholder text script is SCRIPT (the
# player not running at the call): the clip played from its playlist and
# stopped, its client area read into popup-reference.png; the player ends.
# On failure video_failure says what was seen.
video_placeholder_reference() {
  local payload popup status
  payload=$(/usr/bin/python3 -c 'import struct, sys; t = sys.argv[1].encode(); print((b"\x01" + struct.pack("<I", len(t)) + t).hex())' "$1")
  video_store F474F1D5-B4B1-42EF-B57D-48C05C304C62 "$payload" ||
    { video_failure="could not store the placeholder's script"; return 1; }
  : > "$video_events"
  start_player "$music/clip.m3u" || { video_failure="no main window for the reference"; return 1; }
  popup=
  until_true 60 eval 'popup=$(video_popup_window); [ -n "$popup" ]'
  [ -n "$popup" ] || { video_failure="no pop-up for the reference"; return 1; }
  until_true 60 video_event '^on_playback_time 1$' || { video_failure="the reference did not play"; return 1; }
  "$program" /stop > /dev/null 2>&1
  until_true 10 eval '[ "$(rows_text)" = "1. clip - Stopped" ]' ||
    { video_failure="the reference did not stop: the playlist reads '$(rows_text)'"; return 1; }
  video_still "$popup" "$work/popup-reference.png" ||
    { video_failure="no still picture of the reference"; return 1; }
  exit_player
}

# On a failure the player's console log and its playback events are kept
# beside the pictures.
video_keep_logs() {
  cp "$profile/crash reports/crash.log" "$work/player-log.out" 2> /dev/null
  cp "$video_events" "$work/player-events.out" 2> /dev/null
}

journey_video_popup() {
  local name=video_popup log="$work/zu.log" popup position status differing
  command -v ffmpeg > /dev/null || { fail_journey $name "ffmpeg is not installed"; return 1; }
  ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=f=1000 -t 5 \
    -c:v libx264 -pix_fmt yuv420p -c:a aac "$music/clip.mp4" || { fail_journey $name "ffmpeg made no clip"; return 1; }
  printf '#EXTM3U\n%s\n' "$music/clip.mp4" > "$music/clip.m3u"
  # The test-only recorder component writes down the playback events.
  cmake --build "$repo/build/release" --target tam_playback_recorder > "$work/recorder-build.out" 2>&1 ||
    { fail_journey $name "the recorder component did not build"; return 1; }
  mkdir -p "$profile/user-components-x64/tam_playback_recorder"
  cp "$repo/build/release/bin/tam_playback_recorder.so" "$profile/user-components-x64/tam_playback_recorder/"
  : > "$video_events"
  # The settings: the log at trace level (the presented pictures and the
  # readings of the position), the pop-up shown "always"; then, with the
  # player ended, on top "always" (a setting kept by GUID only).
  printf '{"log":{"path":"%s","core":"trace"},"video":{"popup":{"show":"always"}}}' "$log" > "$work/video.json"
  exit_player
  if ! start_player /zu_load_config "$work/video.json"; then
    video_keep_logs; fail_journey $name "no main window for the settings"
    return 1
  fi
  # The first start takes the settings from its command line on the main
  # thread before it answers the second start that exit_player makes.
  exit_player
  video_store E675A40C-EDE2-46BB-9586-6442DFD62FE5 0101000000 ||
    { fail_journey $name "could not store on top"; return 1; }
  # The playlist's lines (the stored pattern of the default columns) end
  # with the video playback state, which a screen reader reads too.
  sqlite3 -cmd '.timeout 5000' "$profile/config.sqlite" \
    "INSERT OR REPLACE INTO configStrings (name, value) VALUES ('titleformat.B905715B-4B26-4E0E-B3B8-FF4A232A4258', '%list_index%. %title% - %video_playback_state%\$tab()%length%')" ||
    { fail_journey $name "could not store the playlist's pattern"; return 1; }

  if ! start_player "$music/clip.m3u"; then
    video_keep_logs; fail_journey $name "no main window"
    return 1
  fi
  popup=
  until_true 60 eval 'popup=$(video_popup_window); [ -n "$popup" ]'
  if [ -z "$popup" ]; then
    video_keep_logs; fail_journey $name "no pop-up beside the main window (log: $(grep -c . "$log" 2> /dev/null) lines)"
    return 1
  fi
  # The plug-in's log reaches the console log (the crash log) at once and
  # its own file at the end.
  # Under Xvfb the GL slot draws (Mesa's software rasteriser).
  if ! until_true 60 grep -qs "$video_renderer_line" "$profile/crash reports/crash.log"; then
    video_keep_logs; fail_journey $name "the log has no \"$video_renderer_line\""
    return 1
  fi
  # While it plays the playlist's line reads the state "Playing".
  if ! until_true 60 eval '[ "$(rows_text)" = "1. clip - Playing" ]'; then
    video_keep_logs; fail_journey $name "while the clip plays the playlist reads '$(rows_text)'"
    return 1
  fi
  # Paused near 2 s: the picture is the clip's frame at the position, one of
  # the second the pause came in (after the last time event before it).
  if ! until_true 60 video_event '^on_playback_time 2$'; then
    video_keep_logs; fail_journey $name "the clip did not reach 2 s"
    return 1
  fi
  "$program" /pause > /dev/null 2>&1
  if ! until_true 10 video_event '^on_playback_pause 1$'; then
    video_keep_logs; fail_journey $name "the pause did not come"
    return 1
  fi
  local second
  second=$(sed -n '/^on_playback_pause 1$/q; s/^on_playback_time \([0-9]*\)$/\1/p' "$video_events" | tail -n 1)
  video_still "$popup" "$work/popup-paused.png"
  shot video-paused
  if ! position=$(video_match "$work/popup-paused.png" $((second * 25)) $((second * 25 + 26))); then
    video_keep_logs; fail_journey $name "the picture paused in second $second is none of its frames: $(sort -t: -k2 -n "$work/video-compare.txt" | head -n 2)"
    return 1
  fi
  # A second later it is the same picture: the sleep is what is tested.
  sleep 1
  import -window "$popup" "$work/popup-paused-later.png" 2> /dev/null
  if [ "$(compare -metric AE "$work/popup-paused.png" "$work/popup-paused-later.png" null: 2>&1 | cut -d' ' -f1)" != 0 ]; then
    video_keep_logs; fail_journey $name "the paused picture changed"
    return 1
  fi
  # On top: the main window activated stays below the pop-up.
  xdotool windowactivate --sync "$main_id" 2> /dev/null
  wait_for 10 "the main window to have the focus" window_active "$main_id"
  if ! xprop -id "$popup" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; then
    video_keep_logs; fail_journey $name "the pop-up is not kept above: $(xprop -id "$popup" _NET_WM_STATE)"
    return 1
  fi
  if ! video_uncovered "$popup" "$work/popup-paused.png"; then
    video_keep_logs; fail_journey $name "the pop-up went below the activated main window:"
    return 1
  fi
  # Seek to 4 s by the seek bar: the pointer moved over the pop-up fades
  # the bars in; a click on the bar at the place of 4 s seeks there.
  if ! video_seek_by_bar "$popup" 4; then
    video_keep_logs; fail_journey $name "$video_failure"
    return 1
  fi
  # The frame of the seek time comes (within 10 s), and no earlier one after
  # it while the bars fade out again (the rows above the bar are compared).
  local seek_frame seen shots_after=0 low high
  low=$(echo "$video_seek_time * 25 / 1" | bc)
  high=$((low + 2))
  video_seek_shot() {
    import -window "$popup" "$work/popup-seek.png" 2> /dev/null &&
      seek_frame=$(video_match "$work/popup-seek.png" "$low" "$high" "$video_above_bar")
  }
  if ! until_true 10 video_seek_shot; then
    shot video-seek
    seen=$(video_match "$work/popup-seek.png" 0 125 "$video_above_bar") || seen="no frame of the clip"
    video_keep_logs; fail_journey $name "after the seek to $video_seek_time s the picture is none of frames $low to $high but $seen"
    return 1
  fi
  local first_frame=$seek_frame
  for _ in 1 2 3 4 5; do
    sleep 0.3
    if ! import -window "$popup" "$work/popup-seek.png" 2> /dev/null ||
      ! video_match "$work/popup-seek.png" "$low" 125 "$video_above_bar" > /dev/null; then
      shot video-seek
      seen=$(video_match "$work/popup-seek.png" 0 125 "$video_above_bar") || seen="no frame of the clip"
      video_keep_logs; fail_journey $name "after the seek to $video_seek_time s showed $first_frame, $shots_after pictures later the picture is $seen"
      return 1
    fi
    shots_after=$((shots_after + 1))
  done
  shot video-seek
  # The GL and shared-memory slots draw in an X window of their own inside
  # the pop-up's: shown while the clip plays.
  local drawing=
  drawing=$(video_child_windows "$popup" IsViewable)
  if [ -z "$drawing" ] && [ "$video_renderer_line" != "video: added VMR7 renderer" ]; then
    video_keep_logs; fail_journey $name "no X window of the renderer shows inside the pop-up while the clip plays"
    return 1
  fi
  # On to the clip's end: the pictures of its last second come in time too
  # (the log's check, after the end).
  "$program" /playpause > /dev/null 2>&1
  if ! until_true 10 video_event '^on_playback_pause 0$'; then
    video_keep_logs; fail_journey $name "the clip did not go on after the seek"
    return 1
  fi
  if ! until_true 60 video_event '^on_playback_stop'; then
    video_keep_logs; fail_journey $name "the clip did not play to its end"
    return 1
  fi
  # Stop: the picture goes.
  "$program" /stop > /dev/null 2>&1
  if ! until_true 10 video_event '^on_playback_stop'; then
    video_keep_logs; fail_journey $name "the stop did not come"
    return 1
  fi
  # The bars faded out with the pointer away (they would cover the
  # placeholder's bottom).
  if ! until_true 10 eval '! video_seek_bar_window "$popup" > /dev/null'; then
    video_keep_logs; fail_journey $name "the seek bar still shows with the pointer away from the pop-up"
    return 1
  fi
  # The state reads "Stopped".
  if ! until_true 10 eval '[ "$(rows_text)" = "1. clip - Stopped" ]'; then
    video_keep_logs; fail_journey $name "after stop the playlist reads '$(rows_text)'"
    return 1
  fi
  video_still "$popup" "$work/popup-stopped.png"
  shot video-stopped
  # ... and its X window is unmapped (or gone), so the placeholder is what
  # shows.
  local window still
  for window in $drawing; do
    still=$(video_child_windows "$popup" IsViewable | grep -xF "$window")
    if [ -n "$still" ]; then
      video_keep_logs; fail_journey $name "after stop the renderer's X window $window inside the pop-up is still mapped"
      return 1
    fi
  done
  if [ "$(compare -metric AE -fuzz 12% "$work/popup-paused.png" "$work/popup-stopped.png" null: 2>&1 | cut -d' ' -f1)" = 0 ]; then
    video_keep_logs; fail_journey $name "the picture stays after stop"
    return 1
  fi
  # The end, with exit code 0; the log file has the renderer's line.
  "$program" /exit > /dev/null 2>&1
  status=0
  for _ in $(seq 100); do player_alive || break; sleep 0.1; done
  local ended=$player_pid
  wait "$player_pid" || status=$?
  player_pid=
  if [ "$status" -ne 0 ]; then
    video_keep_logs; fail_journey $name "the player ended with $status"
    return 1
  fi
  # No shared-memory segment the player made outlives it.
  if ipcs -m -p | awk -v pid="$ended" '$3 == pid { found = 1 } END { exit !found }'; then
    video_keep_logs; fail_journey $name "a shared-memory segment of the player remains: $(ipcs -m -p | awk -v pid="$ended" '$3 == pid')"
    return 1
  fi
  if ! grep -q "$video_renderer_line" "$log"; then
    video_keep_logs; fail_journey $name "the plug-in's log file lacks \"$video_renderer_line\""
    return 1
  fi
  # Every picture came within a frame of the player's position.
  if ! python3 "$repo/scripts/video_sync_check.py" "$log" $name > "$work/video-sync.txt"; then
    video_keep_logs; fail_journey $name "presented pictures strayed more than one frame from the player's position: $(tail -n 1 "$work/video-sync.txt")"
    return 1
  fi
  cat "$work/video-sync.txt"
  # Only that slot drew: the ones tried before it failed without a word.
  local slot
  for slot in EVR VMR9 VMR7; do
    [ "video: added $slot renderer" = "$video_renderer_line" ] && continue
    if grep -q "video: added $slot renderer" "$log"; then
      video_keep_logs; fail_journey $name "the plug-in's log file has \"video: added $slot renderer\" beside \"$video_renderer_line\""
      return 1
    fi
  done
  # The placeholder at stop showed the default script's text for the track:
  # the same placeholder, with a script that is the text the default one
  # makes for this track at stop (the state "Stopped" on a line, no file
  # statistics, a blank line, then the track's zu_title), shows the same
  # pixels.
  if ! video_placeholder_reference 'Stopped$crlf()$crlf()%zu_title%'; then
    video_keep_logs; fail_journey $name "$video_failure"
    return 1
  fi
  differing=$(compare -metric AE -fuzz 2% "$work/popup-stopped.png" "$work/popup-reference.png" null: 2>&1 | cut -d' ' -f1)
  if [ "$differing" != 0 ]; then
    video_keep_logs; fail_journey $name "the placeholder at stop is not the default script's text: $differing pixels differ from the text 'Stopped', a blank line and the track's zu_title (popup-stopped.png, popup-reference.png)"
    return 1
  fi
  pass_journey "$name the pop-up opened beside the main window, showed $position paused, stayed above the main window, showed $first_frame after a click on the seek bar sought to $video_seek_time s and no earlier frame in $shots_after pictures after it, and gave way at stop, its X window unmapped ($drawing); the playlist's line read \"Playing\" and \"Stopped\" in turn, and the placeholder at stop showed the default script's text"
}

video_journeys=(video_popup)

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  [ $# -gt 0 ] && export JOURNEYS_ONLY="$*"
  [ -n "${JOURNEYS_ONLY:-}" ] && read -ra video_journeys <<< "$JOURNEYS_ONLY"
  . "$(dirname "$0")/desktop_journeys_alone.sh"
  journeys_alone desktop-journeys-video "${video_journeys[@]}"
fi
