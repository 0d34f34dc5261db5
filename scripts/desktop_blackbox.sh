#!/usr/bin/env bash
# The player as a person meets it on a desktop: the release build that
# run.sh makes, in a throw-away home, on a private desktop this script starts
# in a network namespace of its own (Xvfb at 1920x1080x24, openbox, a private
# session bus with the accessibility bus, a private PulseAudio server whose
# null sink is recorded through its monitor). A second pass runs the desktop
# portal with its GTK backend on that bus and GTK_USE_PORTAL=1 for the
# player. The window is driven only from outside: xdotool types and clicks,
# pyatspi finds widgets by role and name, import keeps screenshots under
# build/release/desktop-blackbox/.
#
# Prints one line per journey, "PASS name ..." or "FAIL name: what was
# seen", then "N passed, N failed"; exits 1 when any journey failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
self="$here/$(basename "$0")"
stage=${DESKTOP_BB_STAGE:-host}
reader=("/usr/bin/python3" "$here/desktop_blackbox.py")

# ---- Outside the namespace: the build and the throw-away home ----
if [ "$stage" = host ]; then
  set -e
  . "$here/blackbox_common.sh"
  # The run's folder, whose paths the journeys type into the choosers, lies
  # in the build tree: a chooser lists each folder of a typed path as it
  # completes it, and in a crowded temporary folder typed keys were lost.
  mkdir -p "$here/../build/release/desktop-work"
  export TMPDIR
  TMPDIR=$(cd "$here/../build/release/desktop-work" && pwd)
  bb_begin desktop_blackbox
  # The build a newcomer's run.sh makes; its first start answers and ends.
  "$repo/run.sh" /dump-version v.txt > "$work/build.out" 2>&1 || {
    tail -n 30 "$work/build.out" >&2
    echo "desktop_blackbox: run.sh failed" >&2
    exit 1
  }
  shots="$repo/build/release/desktop-blackbox"
  rm -rf "$shots"
  mkdir -p "$shots"
  export DESKTOP_BB_REPO=$repo DESKTOP_BB_WORK=$work DESKTOP_BB_SHOTS=$shots
  : > "$work/results.txt"
  set +e
  # A network of its own: the UPnP renderer's multicast stays inside, and
  # nothing the player or its peers open reaches the machine's network.
  if [ "$(id -u)" = 0 ]; then namespace=(unshare --net); else namespace=(unshare --net --map-root-user); fi
  if "${namespace[@]}" true 2>/dev/null; then
    DESKTOP_BB_STAGE=desktop "${namespace[@]}" bash "$self"
  else
    echo "desktop_blackbox: no network namespace here; the desktop runs in the machine's network" >&2
    DESKTOP_BB_STAGE=desktop DESKTOP_BB_NO_NAMESPACE=1 bash "$self"
  fi
  # What the player said goes with the screenshots.
  cp "$work"/player-*.out "$work"/gmediarender.log "$shots/" 2>/dev/null
  cp "$XDG_CONFIG_HOME/tamberlyne-v2/crash reports/crash.log" "$shots/crash.log" 2>/dev/null
  passed=$(grep -c '^PASS ' "$work/results.txt")
  failed=$(grep -c '^FAIL ' "$work/results.txt")
  echo "$passed passed, $failed failed"
  echo "desktop_blackbox: screenshots in $shots"
  [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
  exit
fi

. "$here/blackbox_common.sh"
bb_groups=()
repo=$DESKTOP_BB_REPO
work=$DESKTOP_BB_WORK
shots=$DESKTOP_BB_SHOTS
results="$work/results.txt"
profile="$XDG_CONFIG_HOME/tamberlyne-v2"
program="$repo/build/release/bin/tamberlyne"
groups=()

spawn() { # LOG COMMAND...: a peer in a process group of its own; sets spawned
  local log=$1
  shift
  setsid "$@" > "$log" 2>&1 < /dev/null &
  spawned=$!
  groups+=("$spawned")
}
stop_groups() {
  local pid
  for pid in "${groups[@]}" "${bb_groups[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  groups=()
  bb_groups=()
}
trap stop_groups EXIT

# ---- The desktop: X server, window manager, sound server ----
if [ "$stage" = desktop ]; then
  if [ -z "${DESKTOP_BB_NO_NAMESPACE:-}" ]; then
    ip link set lo up
    # The renderer's own interface, as the UPnP tests make it.
    ip link add gm0 type veth peer name gm1 && ip link set gm1 up &&
      ip addr add 192.168.78.1/24 dev gm0 && ip link set gm0 up multicast on &&
      ip route replace 224.0.0.0/4 dev gm0 || echo "desktop_blackbox: no veth interface" >&2
  fi
  display=:$((90 + RANDOM % 100))
  while [ -e "/tmp/.X11-unix/X${display#:}" ]; do display=:$((90 + RANDOM % 100)); done
  spawn "$work/xvfb.log" Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -nolisten local -noreset
  export DISPLAY=$display
  for _ in $(seq 100); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done
  spawn "$work/openbox.log" openbox
  . "$here/window_manager.sh"
  wm_wait || { cat "$work/openbox.log" >&2; exit 1; }
  # The sound server of the other black-box scripts: a null sink "tone".
  pulse_begin
  for pass in 1 2; do
    DESKTOP_BB_STAGE=pass DESKTOP_BB_PASS=$pass dbus-run-session -- bash "$self"
  done
  exit 0
fi

# ---- One pass on a private session bus ----
pass=$DESKTOP_BB_PASS
export TAMBERLYNE_SOUNDIO_BACKEND=pulseaudio
spawn "$work/atspi-$pass.log" /usr/libexec/at-spi-bus-launcher --launch-immediately
if [ "$pass" = 2 ]; then
  # The portal picks its backend by desktop name; the GTK backend names
  # GNOME's.
  export XDG_CURRENT_DESKTOP=GNOME GTK_USE_PORTAL=1
  spawn "$work/portal-gtk.log" /usr/libexec/xdg-desktop-portal-gtk
  spawn "$work/portal.log" /usr/libexec/xdg-desktop-portal -r
fi
music="$work/music"
mkdir -p "$music"
shot_number=0
player_pid=

. "$here/desktop_blackbox_helpers.sh"

record_start() { # FILE
  pulse_record "$1"
  recorded_from=$(now)
}
record_end() { pulse_record_end 2>/dev/null; }
# The recording's tone runs of at least 0.3 s, "start end hertz" a line;
# a run within 3 % of one of the suite's tones is named by that tone (the
# blocks' crossings count the frequency to 20 Hz).
runs_of() {
  "${reader[@]}" tones "$1" | awk '$2 - $1 >= 0.3 {
    n = split("440 660 880 990", t, " ")
    for (i = 1; i <= n; i++) if ($3 > 0 && ($3 / t[i] - 1) ^ 2 < 0.0009) $3 = t[i]
    print }'
}


mpris() { playerctl -p tamberlyne "$@" 2>/dev/null; }
mpris_is() { [ "$(mpris status)" = "$1" ]; }

# playlist_of FILE...: the playlist holds these files and nothing plays, as
# a second start's /stop, Edit > Clear and a second start's /add make it:
# each journey starts from the playlist it needs, not from the one the
# journey before it left.
playlist_of() {
  local expected="" i=0 f
  "$program" /stop >> "$work/player-$pass.out" 2>&1
  wait_for 10 "playback to stop" mpris_is Stopped
  menu e 2 # Clear
  wait_for 10 "the playlist to empty" rows_read ""
  "$program" /add /immediate "$@" >> "$work/player-$pass.out" 2>&1
  for f in "$@"; do
    i=$((i + 1))
    expected+="${expected:+|}$i. $(metaflac --show-tag=TITLE "$f" | sed 's/^TITLE=//')"
  done
  wait_for 20 "the playlist to hold \"$expected\"" rows_read "$expected"
}

# What a failed journey left open (a chooser, a dialog, a menu) is closed
# with Escape, as a person would, so that the next journey starts from the
# main window alone. The desktop's own windows, there before the player
# (the window manager's, which never takes the focus), are left alone.
desktop_windows=
tidy() {
  local w round
  xdotool key Escape Escape 2>/dev/null
  for round in 1 2 3; do
    for w in $(comm -13 <(printf '%s\n' $desktop_windows | sort) <(visible_windows)); do
      [ "$w" != "$main_id" ] && [ -n "$(xdotool getwindowname "$w" 2>/dev/null)" ] || continue
      xdotool windowactivate --sync "$w" 2>/dev/null && xdotool key Escape
      wait_for 5 "window $w ($(xdotool getwindowname "$w" 2>/dev/null)) to close on Escape" window_gone "$w"
    done
  done
}

# ---- Journeys ----

# Three sox-made FLACs on the command line: the window maps, the first is
# heard for its whole length, then Playback > Previous brings it back,
# Playback > Next moves to the second and Playback > Stop silences it.
journey_start() {
  tone "$music/a.flac" 440 5 "First tone"
  tone "$music/b.flac" 660 30 "Second tone"
  tone "$music/c.flac" 880 30 "Third tone"
  record_start "$work/start.wav"
  desktop_windows=$(visible_windows)
  if ! start_player "$music/a.flac" "$music/b.flac" "$music/c.flac"; then
    record_end
    fail_journey start "no main window within 15 s (player alive: $(player_alive && echo yes || echo no))"
    return 1
  fi
  shot start-window
  # What is heard is timed: the first file's five seconds and the start of
  # the second, then a while of each after Previous and Next. These sleeps
  # are the listening under test.
  sleep 6.5
  menu p 3 # Previous
  sleep 1.5
  menu p 4 # Next
  sleep 1.5
  shot start-next
  journey_mpris
  local stop_at
  stop_at=$(elapsed "$recorded_from")
  menu p 0 # Stop
  # Two seconds that must stay silent: the sleep is what is tested.
  sleep 2
  record_end
  local runs expected seen first silent_after
  runs=$(runs_of "$work/start.wav")
  # The pause of the MPRIS journey splits the last run in two.
  seen=$(awk '$3 > 0 {print $3}' <<< "$runs" | uniq | paste -sd ' ')
  expected="440 660 440 660"
  first=$(awk '$3 > 0 {print $2 - $1; exit}' <<< "$runs")
  # After Stop (and half a second for the keys and the sink) nothing.
  silent_after=$(awk -v t="$stop_at" '$3 > 0 && $2 > t + 0.5' <<< "$runs")
  if [ "$seen" != "$expected" ]; then
    fail_journey start "tones heard $seen (wanted $expected); runs: $(paste -sd ',' <<< "$runs")"
  elif [ "$(echo "$first > 4.7 && $first < 5.3" | bc)" != 1 ]; then
    fail_journey start "the first file (5 s) was heard for $first s"
  elif [ -n "$silent_after" ]; then
    fail_journey start "sound after Playback > Stop at $stop_at s: $silent_after"
  else
    pass_journey "start window mapped in ${map_seconds} s; first file heard ${first} s; Previous, Next and Stop heard"
  fi
}

# playerctl on the session bus: the title of the playing track, play-pause
# both ways. Runs inside journey_start while the second track plays.
journey_mpris() {
  local title status1 status2
  title=$(mpris metadata xesam:title)
  mpris play-pause
  until_true 3 bash -c '[ "$(playerctl -p tamberlyne status 2>/dev/null)" = Paused ]'
  status1=$(mpris status)
  mpris play-pause
  until_true 3 bash -c '[ "$(playerctl -p tamberlyne status 2>/dev/null)" = Playing ]'
  status2=$(mpris status)
  if [ "$title" = "Second tone" ] && [ "$status1" = Paused ] && [ "$status2" = Playing ]; then
    pass_journey "mpris xesam:title \"$title\", play-pause: $status1 then $status2"
  else
    fail_journey mpris "xesam:title \"$title\" (wanted \"Second tone\"), after play-pause \"$status1\", after the second \"$status2\""
  fi
}

# The playlist's context menu > Add to playback queue (its first command) on
# the third row, a click on the first, then Playback > Play: the queued
# track is what plays.
journey_queue() {
  local runs
  tone "$music/queue-a.flac" 440 30 "Queue one"
  tone "$music/queue-b.flac" 660 30 "Queue two"
  tone "$music/queue-c.flac" 880 30 "Queue three"
  playlist_of "$music/queue-a.flac" "$music/queue-b.flac" "$music/queue-c.flac"
  context_menu 3 || { fail_journey queue "no context menu of the third playlist row"; return 1; }
  shot queue-menu
  keys_in_popup Down Return
  # The focus goes to the first row: without the queue, Play would play it.
  row_click 1 1
  record_start "$work/queue.wav"
  menu p 2 # Play
  # What plays is listened to for a while: the sleep is the listening.
  sleep 2.5
  record_end
  menu p 0 # Stop
  runs=$(runs_of "$work/queue.wav" | awk '$3 > 0 {print $3}' | uniq | paste -sd ' ')
  if [ "$runs" = 880 ]; then
    pass_journey "queue Add to playback queue on the third row, a click on the first, then Play: the third track plays"
  else
    fail_journey queue "after Add to playback queue on the third row and Playback > Play the tones heard are \"$runs\" (the third is 880 Hz)"
  fi
}

# What a screen reader reads: the menu bar, the playlist's rows, the
# Preferences dialog's page tree and buttons.
journey_accessible() {
  tone "$music/accessible.flac" 440 30 "Read aloud"
  playlist_of "$music/accessible.flac"
  focus_main
  xdotool key ctrl+p
  if ! wait_for 10 "Ctrl+P's Preferences window" frame_shows Preferences; then
    fail_journey accessible "Ctrl+P opened no Preferences window"
    return 1
  fi
  wait_for 10 "the Preferences window's OK button" reader_finds Preferences "push button" OK
  shot preferences
  local out status
  out=$("${reader[@]}" accessible "$player_pid" 2>&1)
  status=$?
  close_frame Preferences
  if [ "$status" -eq 0 ]; then
    pass_journey "accessible $(tail -n 1 <<< "$out")"
  else
    fail_journey accessible "$(paste -sd ';' <<< "$out")"
  fi
}

# Properties: a title typed into the Metadata tab and saved is in the file;
# its other tags and its audio are as they were.
journey_properties() {
  local file="$music/properties.flac" before after md5 xy
  tone "$file" 880 30 "Third tone"
  playlist_of "$file"
  before=$(metaflac --export-tags-to=- "$file" | grep -v '^TITLE=' | sort)
  md5=$(metaflac --show-md5sum "$file")
  row_click 1 1
  xdotool key alt+Return
  if ! wait_for 10 "Alt+Enter's Properties window" frame_shows Properties; then
    fail_journey properties "Alt+Enter on a row opened no Properties window"
    return 1
  fi
  if ! xy=$("${reader[@]}" find "$player_pid" Properties "list item" "Title : Third tone"); then
    fail_journey properties "no Title row in the Metadata tab"
    close_frame Properties
    return 1
  fi
  # The value column, right of the names.
  read -r x y <<< "$xy"
  xdotool mousemove $((x + 100)) "$y" click 1
  wait_for 10 "the Title value's editor" focused_text_begins ""
  xdotool key ctrl+a
  xdotool type --delay 10 "Retitled on the desktop"
  wait_for 10 "the Title value's editor to hold the new title" focused_text_begins "Retitled on the desktop"
  shot properties-edited
  # OK takes the field being typed into and closes the window.
  xy=$("${reader[@]}" find "$player_pid" Properties "push button" OK) && xdotool mousemove $xy click 1
  until_true 10 bash -c '[ "$(metaflac --show-tag=TITLE "$0")" = "TITLE=Retitled on the desktop" ]' "$file"
  if ! until_true 5 bash -c '! "$0" "$1" frames "$2" | grep -q "^Properties"' "${reader[@]}" "$player_pid"; then
    fail_journey properties "the Properties window stayed open after OK"
    return 1
  fi
  after=$(metaflac --export-tags-to=- "$file" | grep -v '^TITLE=' | sort)
  local title
  title=$(metaflac --show-tag=TITLE "$file")
  if [ "$title" != "TITLE=Retitled on the desktop" ]; then
    fail_journey properties "the file's title reads \"$title\""
  elif ! flac -t -s "$file" 2>/dev/null; then
    fail_journey properties "flac -t finds the file damaged"
  elif [ "$after" != "$before" ] || [ "$(metaflac --show-md5sum "$file")" != "$md5" ]; then
    fail_journey properties "other tags or the audio changed: $(diff <(echo "$before") <(echo "$after") | paste -sd ' ')"
  else
    pass_journey "properties title saved into the file; flac -t passes; other tags and audio unchanged"
  fi
}

# ReplayGain > Scan per-file track gain on a row: the track gain written
# agrees with ffmpeg's EBU R128 measure (-18 LUFS reference) within 0.1 dB.
# The context menu's rows for one track that is not queued: Add to playback
# queue, Open containing folder, Utilities, ReplayGain (then its first row,
# Scan per-file track gain).
journey_replaygain() {
  local file="$music/replaygain.flac" lufs expected written xy before
  tone "$file" 660 30 "Second tone"
  playlist_of "$file"
  context_menu 1 || { fail_journey replaygain "no context menu of the playlist row"; return 1; }
  shot replaygain-menu
  # Add to playback queue, Open containing folder, the video plug-in's
  # popup, Utilities, ReplayGain.
  before=$(player_popups)
  xdotool key Down Down Down Down Down Right
  wait_for 10 "the ReplayGain submenu" popup_opened "$before"
  shot replaygain-submenu
  keys_in_popup Return
  # The scan ends in a results window whose button writes the tags.
  if xy=$(until_true 20 "${reader[@]}" find "$player_pid" "*" "push button" "Update File Tags"); then
    shot replaygain-results
    xdotool mousemove $xy click 1
  fi
  until_true 20 bash -c 'metaflac --show-tag=REPLAYGAIN_TRACK_GAIN "$0" | grep -q .' "$file"
  written=$(metaflac --show-tag=REPLAYGAIN_TRACK_GAIN "$file" | sed 's/^[^=]*=//; s/ dB$//')
  lufs=$("${reader[@]}" loudness "$file")
  expected=$(echo "-18 - ($lufs)" | bc -l)
  if [ -z "$written" ]; then
    fail_journey replaygain "no REPLAYGAIN_TRACK_GAIN in the file after the scan (frames: $("${reader[@]}" frames "$player_pid" | paste -sd ','))"
  elif [ "$(echo "d = $written - ($expected); d < 0.1 && d > -0.1" | bc -l)" != 1 ]; then
    fail_journey replaygain "track gain $written dB, ffmpeg ebur128 gives $expected dB"
  else
    pass_journey "replaygain track gain $written dB, ffmpeg ebur128 $(printf '%.2f' "$expected") dB"
  fi
  close_frame "ReplayGain"
}

# File > Open...: a chooser transient for the main window; Ctrl+L, a path,
# Enter replace the playlist with that file, which plays.
journey_open() {
  local name=$1 file="$music/d.flac" before runs
  tone "$file" 990 30 "Fourth tone"
  before=$(visible_windows)
  menu f 0
  if ! wait_chooser "$before"; then
    fail_journey "$name" "File > Open... showed no chooser window (crash log: $(tail -n 2 "$profile/crash reports/crash.log" 2>/dev/null | paste -sd ' '))"
    return 1
  fi
  shot "$name-chooser"
  if ! transient_for_main; then
    fail_journey "$name" "the chooser \"$(xdotool getwindowname "$chooser_id")\" is not transient for the main window ($(xprop -id "$chooser_id" WM_TRANSIENT_FOR))"
    xdotool key Escape
    return 1
  fi
  record_start "$work/$name.wav"
  chooser_path "$file"
  wait_for 10 "the playlist to hold the opened file" rows_read "1. Fourth tone"
  # The opened file is listened to for a while: the sleep is the listening.
  sleep 2
  record_end
  runs=$(runs_of "$work/$name.wav" | awk '$3 > 0 {print $3}' | uniq | paste -sd ' ')
  if [ "$(rows_text)" != "1. Fourth tone" ]; then
    fail_journey "$name" "the playlist holds \"$(rows_text)\" after the chooser"
  elif [ "${runs##* }" != 990 ]; then
    # What played before the chooser may be heard first; the opened file last.
    fail_journey "$name" "the opened file was not heard (tones: \"$runs\")"
  else
    pass_journey "$name chooser transient for the main window; the path replaced the playlist and plays"
  fi
  menu p 0
}

# File > Save playlist... writes an M3U8 another program reads; Edit > Clear,
# then File > Load playlist... brings the rows back.
journey_playlist_file() {
  local list="$work/saved list.m3u8" before rows_before paths f
  rm -f "$list"
  tone "$music/list-a.flac" 440 5 "Listed one"
  tone "$music/list-b.flac" 660 5 "Listed two"
  tone "$music/list-c.flac" 880 5 "Listed three"
  playlist_of "$music/list-a.flac" "$music/list-b.flac" "$music/list-c.flac"
  focus_main
  row_click 1 1
  rows_before=$(rows_text)
  before=$(visible_windows)
  menu f 6
  if ! wait_chooser "$before"; then
    fail_journey playlist_file "File > Save playlist... showed no chooser window"
    return 1
  fi
  shot save-chooser
  # The name field has the focus: a whole path there is taken as it stands.
  xdotool windowactivate --sync "$chooser_id" 2>/dev/null
  wait_for 10 "the save chooser to have the focus" window_active "$chooser_id"
  xdotool key ctrl+a
  xdotool type --delay 10 "$list"
  wait_for 10 "the save chooser's name field to hold the path" focused_text_begins "$list"
  chooser_enter "$list"
  until_true 10 test -s "$list"
  # Another program reads it: every entry names one of the three files.
  paths=$(python3 - "$list" <<'PY'
import os, sys
from urllib.parse import unquote, urlparse
base = os.path.dirname(sys.argv[1])
for line in open(sys.argv[1], encoding="utf-8-sig"):
    line = line.strip()
    if not line or line.startswith("#"):
        continue
    path = unquote(urlparse(line).path) if line.startswith("file:") else line
    print(os.path.basename(os.path.join(base, path)) if os.path.exists(os.path.join(base, path)) else "missing:" + line)
PY
)
  paths=$(paste -sd ' ' <<< "$paths")
  if [ "$paths" != "list-a.flac list-b.flac list-c.flac" ]; then
    fail_journey playlist_file "the saved list reads \"$paths\" (file: $(head -c 300 "$list" 2>/dev/null | tr '\n' '|'))"
    return 1
  fi
  menu e 2 # Clear
  wait_for 10 "Edit > Clear to empty the playlist" rows_read ""
  before=$(visible_windows)
  menu f 5
  if ! wait_chooser "$before"; then
    fail_journey playlist_file "File > Load playlist... showed no chooser window"
    return 1
  fi
  chooser_path "$list"
  # The rows show each file's title as the file holds it now.
  local expected="1. Listed one|2. Listed two|3. Listed three"
  wait_for 10 "Load playlist... to bring back \"$expected\"" rows_read "$expected"
  if [ "$(rows_text)" = "$expected" ]; then
    pass_journey "playlist_file saved M3U8 read back by python ($paths); Load playlist... restored \"$expected\""
  else
    fail_journey playlist_file "after Load playlist... the rows are \"$(rows_text)\", wanted \"$expected\" (before saving: \"$rows_before\")"
  fi
}

# Preferences > Media Library > Add...: the folder chosen fills the library.
journey_library() {
  local folder="$work/library folder" xy before
  mkdir -p "$folder"
  tone "$folder/one.flac" 500 2 "Library one"
  tone "$folder/two.flac" 700 2 "Library two"
  focus_main
  xdotool key ctrl+p
  if ! xy=$("${reader[@]}" find "$player_pid" Preferences "tree item" "Media Library"); then
    fail_journey library "no Media Library page in the Preferences tree"
    close_frame Preferences
    return 1
  fi
  xdotool mousemove $xy click 1
  wait_for 10 "the Media Library page" page_chosen "Media Library"
  # The page's controls are not in the accessible tree (it keeps the first
  # page's), so the keyboard reaches the button: the folder list, then Add...
  before=$(visible_windows)
  xdotool key Tab Tab space
  if ! wait_chooser "$before"; then
    fail_journey library "Add... showed no folder chooser"
    close_frame Preferences
    return 1
  fi
  shot library-chooser
  chooser_path "$folder/"
  # Enter on a folder may choose it, or open it: then the chooser's own
  # button chooses it. The wait is for the first; its bound is how long
  # the chooser has to close before its button is looked for.
  if ! until_true 3 chooser_gone; then
    local button
    for button in Select Open OK; do
      if xy=$(atspi_any_button "$button"); then xdotool mousemove $xy click 1; break; fi
    done
  fi
  wait_for 10 "the folder chooser to close" chooser_gone
  shot library-page
  xy=$("${reader[@]}" find "$player_pid" Preferences "push button" OK 2>/dev/null) && xdotool mousemove $xy click 1
  if until_true 30 library_holds "$folder"; then
    pass_journey "library the chosen folder's two files are in metadb.sqlite and the library's store"
  else
    fail_journey library "within 30 s the library holds: $(library_rows | paste -sd ' ')"
  fi
}
# A push button of any program on the accessibility bus (the chooser's).
atspi_any_button() {
  /usr/bin/python3 - "$1" <<'PY'
import sys
import gi
gi.require_version("Atspi", "2.0")
import pyatspi
desktop = pyatspi.Registry.getDesktop(0)
def walk(o):
    yield o
    for i in range(o.childCount):
        c = o.getChildAtIndex(i)
        if c is not None:
            yield from walk(c)
for i in range(desktop.childCount):
    app = desktop.getChildAtIndex(i)
    if app is None or "tamberlyne" in (app.name or ""):
        continue
    for o in walk(app):
        if o.getRole() == pyatspi.ROLE_PUSH_BUTTON and (o.name or "").replace("_", "") == sys.argv[1]:
            if o.getState().contains(pyatspi.STATE_SHOWING):
                e = o.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                print(e.x + e.width // 2, e.y + e.height // 2)
                sys.exit(0)
sys.exit(1)
PY
}
# The media of every folder's store: each watched folder has a store of its
# own (the Music folder's is there from the start, empty where it is
# missing).
library_rows() {
  local store
  while IFS= read -r -d '' store; do
    sqlite3 -cmd '.timeout 5000' "$store" "SELECT name FROM media;" 2>/dev/null
  done < <(find "$profile/library-v2.0" -name content.sqlite -print0 2>/dev/null)
}
library_holds() {
  local db="$profile/metadb.sqlite" n=0 f
  [ "$(library_rows | grep -c -e '/one.flac$' -e '/two.flac$')" -eq 2 ] || return 1
  [ -f "$db" ] || return 1
  for f in one two; do
    n=$((n + $(sqlite3 -cmd '.timeout 5000' "$db" \
      "SELECT COUNT(*) FROM metadb WHERE name LIKE '%/library folder/$f.flac' AND length(info) > 0;" 2>/dev/null || echo 0)))
  done
  [ "$n" -eq 2 ]
}

# Bad input through File > Open...: each gives one readable message, the
# window answers (a menu opens within 1 s), and nothing is lost from the
# playlist: Open replaces it with the one entry asked for, which stays there
# after the failure (the user sees what failed and can remove it).
journey_bad_input() {
  : > "$music/empty.flac"
  # The truncated file is the head of one made for this journey alone,
  # without a title: its row is named by the file.
  sox -n -r 44100 -c 2 -b 16 "$work/whole.flac" synth 30 sine 660 vol 0.5
  head -c 3000 "$work/whole.flac" > "$music/truncated.flac"
  local case path before rows_before message opened earlier=""
  for case in empty truncated missing; do
    case $case in
      empty) path="$music/empty.flac" ;;
      truncated) path="$music/truncated.flac" ;;
      missing) path="$music/missing.flac" ;;
    esac
    rows_before=$(rows_text)
    before=$(visible_windows)
    menu f 0
    if ! wait_chooser "$before"; then
      fail_journey "bad_input_$case" "File > Open... showed no chooser window"
      continue
    fi
    chooser_path "$path"
    wait_for 10 "a message naming $case.flac" message_names "$case.flac"
    shot "bad-$case"
    message=$(message_text)
    # Whatever window said it is closed as a person would.
    if [ -n "$message" ] && ! no_window_since "$before"; then
      xdotool key Return
      until_true 5 no_window_since "$before"
    fi
    chooser_gone || { xdotool key Escape; wait_for 10 "the chooser to close on Escape" chooser_gone; }
    opened=$(menu_opens_within)
    local popups
    popups=$(player_popups)
    xdotool key Escape Escape
    wait_for 10 "the File menu to close" popups_closed "$popups"
    if [ -z "$message" ]; then
      fail_journey "bad_input_$case" "no message in a window or the status bar (crash log: $(tail -n 1 "$profile/crash reports/crash.log" 2>/dev/null))"
    elif [[ "$message" != *"$case.flac"* ]]; then
      fail_journey "bad_input_$case" "the message does not name the file: \"$message\""
    elif [ -z "$opened" ]; then
      fail_journey "bad_input_$case" "after \"$message\" the File menu did not open within 1 s"
    elif [ "$(rows_text)" != "1. $case" ]; then
      fail_journey "bad_input_$case" "the playlist went from \"$rows_before\" to \"$(rows_text)\", not to \"1. $case\""
    else
      # The error window keeps the earlier cases' lines above this one:
      # what this case added is shown.
      local added=${message#"$earlier"}
      added=${added#" / "}
      added=${added#"${added%%[! ]*}"}
      pass_journey "bad_input_$case \"$added\"; a menu opened in $opened s; the playlist holds the entry opened"
    fi
    earlier=$message
  done
}
# The text of a message window of the player or the chooser, or the status
# bar's text; empty when nothing says anything.
message_text() {
  /usr/bin/python3 - "$player_pid" <<'PY'
import sys
import gi
gi.require_version("Atspi", "2.0")
import pyatspi
desktop = pyatspi.Registry.getDesktop(0)
def walk(o):
    yield o
    for i in range(o.childCount):
        c = o.getChildAtIndex(i)
        if c is not None:
            yield from walk(c)
texts = []
for i in range(desktop.childCount):
    app = desktop.getChildAtIndex(i)
    if app is None:
        continue
    for f in [app.getChildAtIndex(k) for k in range(app.childCount)]:
        if f is None or (f.name or "").startswith("tamberlyne v"):
            continue
        if not f.getState().contains(pyatspi.STATE_SHOWING):
            continue
        for o in walk(f):
            if o.getRole() in (pyatspi.ROLE_LABEL, pyatspi.ROLE_ALERT) and len(o.name or "") > 10:
                texts.append(o.name)
            elif o.getRole() == pyatspi.ROLE_TEXT:
                try:
                    text = o.queryText().getText(0, -1)
                except Exception:
                    text = ""
                if len(text) > 10:
                    texts.append(text)
    for o in walk(app):
        if o.getRole() == pyatspi.ROLE_STATUS_BAR and (o.name or ""):
            texts.append(o.name)
# Read as one line: the error window's line breaks are CR LF pairs.
print(" / ".join(" ".join(t.split()) for t in texts))
PY
}
message_names() { [[ $(message_text) == *"$1"* ]]; }
# The seconds from Alt+F to the File menu's window on screen; empty when it
# does not open within 1 s: the bound is what is tested.
menu_opens_within() {
  local before start w
  focus_main
  before=$(visible_windows)
  start=$(now)
  xdotool key alt+f
  for _ in $(seq 20); do
    w=$(comm -13 <(printf '%s\n' $before | sort) <(visible_windows) | head -n 1)
    if [ -n "$w" ]; then
      printf '%.2f\n' "$(elapsed "$start")"
      return
    fi
    sleep 0.05
  done
}

# Preferences > Playback > Output: the device list is the page's first
# control; Tab reaches it, Alt+Down opens it (kept as a screenshot: what the
# list offers), typing the start of NAME chooses that item, Enter closes the
# list with it and OK keeps it. False when there is no Output page.
choose_output() { # NAME
  local xy
  focus_main
  xdotool key ctrl+p
  wait_for 10 "Ctrl+P's Preferences window" frame_shows Preferences
  # Output is a page under Playback: the keyboard opens that branch.
  if xy=$("${reader[@]}" find "$player_pid" Preferences "tree item" "Playback"); then
    xdotool mousemove $xy click 1
    xdotool key Right
  fi
  if ! xy=$("${reader[@]}" find "$player_pid" Preferences "tree item" "Output"); then
    close_frame Preferences
    return 1
  fi
  xdotool mousemove $xy click 1
  wait_for 10 "the Output page" page_chosen Output
  local before
  before=$(player_popups)
  xdotool key Tab alt+Down
  wait_for 10 "the output device list to open" popup_opened "$before"
  shot "output-list-$1"
  xdotool type --delay 50 "$1"
  keys_in_popup Return
  shot "output-chosen-$1"
  xy=$("${reader[@]}" find "$player_pid" Preferences "push button" OK 2>/dev/null) && xdotool mousemove $xy click 1
  wait_for 10 "the Preferences window to close on OK" frame_gone Preferences
}

# Whether Playback opened with Shift held > Device lists ENTRY; the menus
# are closed again.
device_listed() { # ENTRY
  local x y listed=1 before
  focus_main
  read -r x y < <("${reader[@]}" find "$player_pid" tamberlyne "menu" "Playback") || return 1
  before=$(player_popups)
  xdotool mousemove "$x" "$y" keydown shift click 1 keyup shift
  if read -r x y < <("${reader[@]}" find "$player_pid" "*" "menu" "Device" 2> /dev/null); then
    xdotool mousemove "$x" "$y" click 1
    "${reader[@]}" find_showing "$player_pid" "*" "menu item" "$1" > /dev/null 2>&1 && listed=0
  fi
  local opened
  opened=$(comm -13 <(printf '%s\n' $before | sort) <(player_popups))
  # The third Escape leaves the menu bar, which keeps the keyboard after
  # its menus closed.
  xdotool key Escape Escape Escape
  wait_for 10 "Playback > Device to close" popups_closed "$opened"
  return $listed
}

# The output menu: Playback opened with Shift held > Device lists the
# renderer of the namespace beside the sound server's devices, by its own
# name (the UPnP output's flags ask for no type prefix).
journey_output_menu() {
  local x y entry="Desk Renderer"
  if [ -n "${DESKTOP_BB_NO_NAMESPACE:-}" ]; then
    fail_journey output_menu "no network namespace for the renderer"
    return 1
  fi
  focus_main
  # The Device popup is among the commands that show with Shift held.
  if ! read -r x y < <("${reader[@]}" find "$player_pid" tamberlyne "menu" "Playback"); then
    fail_journey output_menu "no Playback menu in the menu bar"
    return 1
  fi
  xdotool mousemove "$x" "$y" keydown shift click 1 keyup shift
  if ! read -r x y < <("${reader[@]}" find "$player_pid" "*" "menu" "Device"); then
    xdotool key Escape
    fail_journey output_menu "no Device popup in the Playback menu"
    return 1
  fi
  xdotool mousemove "$x" "$y" click 1
  if "${reader[@]}" find "$player_pid" "*" "menu item" "$entry" > /dev/null; then
    shot output-menu
    pass_journey "output_menu Playback > Device lists \"$entry\""
  else
    fail_journey output_menu "Playback > Device lists no \"$entry\" ($("${reader[@]}" tree "$player_pid" "*" 2> /dev/null | grep -i 'menu item' | head -n 20 | paste -sd ';'))"
  fi
  keys_in_popup Escape Escape
}

# The UPnP pages of Preferences, under Network: "Stream to device" lists the
# renderer of the namespace, whose row's menu shows its details (and the
# formats it answers with); on "Remote
# control" the box that allows remote control, applied, starts the player's
# own renderer, which accepts connections, and unticked again stops it.
journey_upnp_pages() {
  local x y
  if [ -n "${DESKTOP_BB_NO_NAMESPACE:-}" ]; then
    fail_journey upnp_pages "no network namespace for the renderer"
    return 1
  fi
  upnp_page() { # NAME: opens that page under Network > UPnP
    local branch
    for branch in Network UPnP; do
      read -r x y < <("${reader[@]}" find "$player_pid" Preferences "tree item" "$branch") || return 1
      xdotool mousemove "$x" "$y" click 1
      xdotool key Right
    done
    read -r x y < <("${reader[@]}" find "$player_pid" Preferences "tree item" "$1") || return 1
    xdotool mousemove "$x" "$y" click 1
    wait_for 10 "the $1 page" page_chosen "$1"
  }
  focus_main
  xdotool key ctrl+p
  if ! upnp_page "Stream to device"; then
    fail_journey upnp_pages "no Stream to device page under Network > UPnP ($("${reader[@]}" tree "$player_pid" Preferences 2> /dev/null | grep 'tree item' | paste -sd ';'))"
    close_frame Preferences
    return 1
  fi
  if ! read -r x y < <("${reader[@]}" find "$player_pid" Preferences "list item" "Desk Renderer*"); then
    fail_journey upnp_pages "the Stream to device page lists no Desk Renderer ($("${reader[@]}" tree "$player_pid" Preferences 2> /dev/null | grep -i 'list' | paste -sd ';'))"
    close_frame Preferences
    return 1
  fi
  shot upnp-stream-page
  xdotool mousemove "$x" "$y" click 1 click 3
  if ! read -r x y < <("${reader[@]}" find "$player_pid" "*" "menu item" "Show device details"); then
    xdotool key Escape
    fail_journey upnp_pages "the renderer's row has no menu with Show device details"
    close_frame Preferences
    return 1
  fi
  xdotool mousemove "$x" "$y" click 1
  # Its properties, and the formats the renderer answered when asked.
  if ! "${reader[@]}" find "$player_pid" "Device details" "list item" "Friendly name" > /dev/null ||
    ! "${reader[@]}" find "$player_pid" "Device details" "list item" "http-get:*:audio/*" > /dev/null; then
    fail_journey upnp_pages "no Device details window with the renderer's properties and audio formats ($("${reader[@]}" frames "$player_pid" 2> /dev/null | paste -sd ';'))"
    close_frame "Device details"
    close_frame Preferences
    return 1
  fi
  shot upnp-device-details
  close_frame "Device details"
  local enable="Allow remote control of this player from your local network"
  if ! upnp_page "Remote control" ||
    ! read -r x y < <("${reader[@]}" find "$player_pid" Preferences "check box" "$enable"); then
    fail_journey upnp_pages "no Remote control page with the box \"$enable\""
    close_frame Preferences
    return 1
  fi
  xdotool mousemove "$x" "$y" click 1
  read -r x y < <("${reader[@]}" find "$player_pid" Preferences "push button" "Apply") && xdotool mousemove "$x" "$y" click 1
  # The page's status line tells it, and the renderer listens on the
  # page's port at the namespace's address.
  local at=192.168.78.1:27382
  if ! "${reader[@]}" find "$player_pid" Preferences label "Remote control is enabled and active." > /dev/null; then
    fail_journey upnp_pages "ticking \"$enable\" and Apply: the status reads $("${reader[@]}" tree "$player_pid" Preferences 2> /dev/null | grep -A1 "label 'Status:'" | tail -n 1)"
    close_frame Preferences
    return 1
  fi
  shot upnp-remote-page
  local listening=0
  (exec 3<> "/dev/tcp/${at%:*}/${at##*:}") 2> /dev/null && listening=1
  # Unticked and kept with OK: the renderer stops, and the later journeys
  # find the player as before.
  read -r x y < <("${reader[@]}" find "$player_pid" Preferences "check box" "$enable") && xdotool mousemove "$x" "$y" click 1
  read -r x y < <("${reader[@]}" find "$player_pid" Preferences "push button" "OK") && xdotool mousemove "$x" "$y" click 1
  if [ "$listening" = 0 ]; then
    fail_journey upnp_pages "the player's renderer does not accept at $at"
    return 1
  fi
  if ! until_true 10 bash -c '! (exec 3<> "/dev/tcp/$0/$1") 2> /dev/null' "${at%:*}" "${at##*:}"; then
    fail_journey upnp_pages "the player's renderer still accepts at $at after the box was unticked"
    return 1
  fi
  pass_journey "upnp_pages Stream to device lists Desk Renderer and shows its details; Remote control started the player's renderer at $at"
}

# The UPnP output: gmediarender in the namespace appears in the output
# device list, and a chosen track reaches it (its pipeline plays). The
# output is set back to the sound server afterwards, where the next pass
# listens.
journey_upnp() {
  if [ -n "${DESKTOP_BB_NO_NAMESPACE:-}" ]; then
    fail_journey upnp "no network namespace for the renderer"
    return 1
  fi
  tone "$music/upnp.flac" 440 30 "Sent away"
  playlist_of "$music/upnp.flac"
  # The renderer answers the player's search in its own time.
  if ! wait_for 30 "the renderer in Playback > Device" device_listed "Desk Renderer"; then
    fail_journey upnp "the player found no renderer to choose"
    return 1
  fi
  if ! choose_output "Desk"; then
    fail_journey upnp "no Output page in the Preferences tree"
    return 1
  fi
  row_click 1 1
  menu p 2 # Play
  if until_true 20 grep -q -i "PLAYING" "$work/gmediarender.log"; then
    pass_journey "upnp renderer listed and chosen; its pipeline reports playing"
  else
    fail_journey upnp "the renderer's log shows no playing state after typing \"Desk\" in the device list and Playback > Play: $(tail -n 2 "$work/gmediarender.log" | paste -sd ' ')"
  fi
  menu p 0
  tidy
  choose_output "Primary"
}

if [ "$pass" = 1 ]; then
  # The renderer is on the network before the player starts, as a user's
  # renderer in the next room is.
  if [ -z "${DESKTOP_BB_NO_NAMESPACE:-}" ]; then
    spawn "$work/gmediarender.log" gmediarender -I gm0 -p 49494 -f "Desk Renderer" \
      --gstout-audiosink=fakesink --logfile=stdout
  fi
  if journey_start; then :; fi
  # Each journey after the start sets up what it needs: with
  # DESKTOP_BB_SHUFFLE=SEED they run in an order drawn from the seed.
  journeys=(queue accessible properties replaygain playlist_file open library bad_input output_menu upnp_pages upnp)
  # DESKTOP_BB_JOURNEYS: these of them alone, in this order.
  [ -z "${DESKTOP_BB_JOURNEYS:-}" ] || read -ra journeys <<< "$DESKTOP_BB_JOURNEYS"
  if [ -n "${DESKTOP_BB_SHUFFLE:-}" ]; then
    mapfile -t journeys < <(printf '%s\n' "${journeys[@]}" | shuf --random-source=<(yes "$DESKTOP_BB_SHUFFLE"))
    say "ORDER with DESKTOP_BB_SHUFFLE=$DESKTOP_BB_SHUFFLE: ${journeys[*]}"
  fi
  if player_alive && [ -n "${main_id:-}" ]; then
    for j in "${journeys[@]}"; do
      if [ "$j" = open ]; then journey_open open; else "journey_$j"; fi
      tidy
    done
  else
    for j in "${journeys[@]}"; do
      fail_journey "$j" "no player window to drive"
    done
  fi
  exit_player
else
  tone "$music/c.flac" 880 30 "Third tone"
  desktop_windows=$(visible_windows)
  if start_player "$music/c.flac"; then
    journey_open open_portal
  else
    fail_journey open_portal "no main window"
  fi
  exit_player
fi
exit 0
