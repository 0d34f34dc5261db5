#!/usr/bin/env bash
# Journeys of commands of the File, Edit and Help menus, on a private
# desktop (its own session bus), driven from outside with xdotool and read
# with pyatspi, the desktop's media interface, dbus-monitor and screenshots:
#   add_location         File > Add location... with the address of a FLAC
#                        on a loopback web server adds one entry, which
#                        plays;
#   dead_items_progress  Edit > Remove dead items over a playlist of files
#                        that are gone: the launcher-entry signal on the
#                        session bus carries the task's progress, rising,
#                        then hides it, and the playlist holds what it held
#                        before;
#   about_logo           Help > About shows one box with the version text and
#                        the logo drawn.
#
# Sourced by the desktop suite (scripts/desktop_blackbox.sh) or run alone
# (bash scripts/desktop_journeys_tasks.sh: see
# scripts/desktop_journeys_alone.sh); the helpers used here come from
# scripts/desktop_blackbox_helpers.sh. Each journey_... function prints
# "PASS name ..." or "FAIL name: what was seen".

# Enough files that the check of each runs while the progress is shown.
tasks_files=20000
tasks_rows() { "${reader[@]}" rows "$player_pid" 2> /dev/null | wc -l; }
tasks_rows_are() { [ "$(tasks_rows)" = "$1" ]; }
tasks_window_shows() { xdotool search --onlyvisible --name "$1" > /dev/null 2>&1; }
# The playlist's row count as the view reads it, without naming each row.
tasks_count_is() { [ "$("${reader[@]}" view "$player_pid" 2> /dev/null | awk '$1 == "count" { print $2 }')" = "$1" ]; }

journey_add_location() {
  local name=add_location x y web port url
  mkdir -p "$work/www"
  tone "$work/www/a.flac" 550 20 "Located tone"
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  url="http://127.0.0.1:$port/a.flac"
  python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/www" > "$work/web.out" 2>&1 &
  web=$!
  until_true 10 curl -sf --noproxy '*' -o /dev/null "$url"
  exit_player
  if ! start_player; then
    kill "$web" 2> /dev/null
    fail_journey $name "no main window"
    return 1
  fi
  local before
  before=$(tasks_rows)
  menu f 3 # Add location...
  wait_for 10 "the Add Location window" tasks_window_shows '^Add Location'
  if ! xdotool search --onlyvisible --name '^Add Location' > /dev/null 2>&1; then
    kill "$web" 2> /dev/null
    fail_journey $name "File > Add location... opened no Add Location window ($("${reader[@]}" frames "$player_pid" 2> /dev/null | paste -sd ';'))"
    return 1
  fi
  xdotool type --delay 30 "$url"
  wait_for 10 "the address field to hold $url" focused_text_begins "$url"
  shot add-location
  xdotool key Return
  if ! until_true 20 tasks_rows_are $((before + 1)); then
    kill "$web" 2> /dev/null
    fail_journey $name "after Add location the playlist holds $(tasks_rows) rows, not $((before + 1))"
    return 1
  fi
  row_click $((before + 1)) 1
  menu p 2 # Play
  # Playing, with the title read from the served file, which the web
  # server has sent.
  if ! until_true 20 bash -c '[ "$(playerctl -p tamberlyne status 2> /dev/null)" = Playing ] &&
      [ "$(playerctl -p tamberlyne metadata xesam:title 2> /dev/null)" = "Located tone" ]' ||
    ! grep -q '"GET /a.flac HTTP/1.1" 200' "$work/web.out"; then
    kill "$web" 2> /dev/null
    fail_journey $name "the added entry does not play: status '$(playerctl -p tamberlyne status 2> /dev/null)', title '$(playerctl -p tamberlyne metadata xesam:title 2> /dev/null)', served: $(grep -c 'GET /a.flac' "$work/web.out")"
    return 1
  fi
  menu p 0 # Stop
  kill "$web" 2> /dev/null
  wait "$web" 2> /dev/null
  pass_journey "$name File > Add location... with $url added one entry, which plays"
}

journey_dead_items_progress() {
  local name=dead_items_progress x y dir="$work/gone" monitor
  mkdir -p "$dir"
  tone "$dir/t.flac" 440 1 "Gone"
  for i in $(seq 1 "$tasks_files"); do ln "$dir/t.flac" "$dir/t$i.flac"; done
  rm "$dir/t.flac"
  exit_player
  if ! start_player; then
    fail_journey $name "no main window"
    return 1
  fi
  # What the playlist held before stays.
  local kept
  kept=$(tasks_rows)
  "$program" /add "$dir" > /dev/null 2>&1
  # Every one of the folder's files, not the first of them alone.
  if ! wait_for 60 "the folder's $tasks_files files in the playlist" tasks_count_is $((kept + tasks_files)); then
    fail_journey $name "the folder's files never showed in the playlist"
    return 1
  fi
  rm -rf "$dir"
  dbus-monitor --session "type='signal',interface='com.canonical.Unity.LauncherEntry'" > "$work/launcher.txt" 2>&1 &
  monitor=$!
  # The monitor listens once the bus has given it its name.
  wait_for 10 "the session bus monitor to listen" grep -q NameAcquired "$work/launcher.txt"
  focus_main
  local popups
  popups=$(player_popups)
  xdotool key alt+e
  wait_for 10 "the Edit menu" popup_opened "$popups"
  if ! read -r x y < <("${reader[@]}" find "$player_pid" "*" "menu item" "Remove dead items"); then
    xdotool key Escape
    kill "$monitor" 2> /dev/null
    fail_journey $name "no Remove dead items in the Edit menu"
    return 1
  fi
  xdotool mousemove "$x" "$y" click 1
  if ! until_true 60 tasks_rows_are "$kept"; then
    kill "$monitor" 2> /dev/null
    fail_journey $name "the playlist holds $(tasks_rows) rows after Remove dead items, not $kept"
    return 1
  fi
  wait_for 10 "the launcher's progress shown" grep -q 'progress-visible' "$work/launcher.txt"
  # The task's end hides it again: the last progress-visible reads false.
  wait_for 10 "the launcher's progress hidden again" eval '[ "$(awk '\''/"progress-visible"/ { getline; v = $NF } END { print v }'\'' "$work/launcher.txt")" = false ]'
  kill "$monitor" 2> /dev/null
  wait "$monitor" 2> /dev/null
  local verdict
  if ! verdict=$(python3 - "$work/launcher.txt" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
signals = [s for s in re.split(r"\nsignal ", text) if "member=Update" in s]
values = []
for s in signals:
    if "application://tamberlyne.desktop" not in s:
        sys.exit("a signal for another entry: " + s[:200])
    visible = re.search(r'"progress-visible"\s*variant\s*boolean (true|false)', s)
    progress = re.search(r'"progress"\s*variant\s*double ([0-9.e+-]+)', s)
    values.append((float(progress.group(1)) if progress else None, visible.group(1) if visible else None))
shown = [p for p, v in values if v == "true" and p is not None]
# The progress is sampled by the progress window's refresh timer, and the
# task's end closes the window: its last sample may fall short of 1.
if not any(0 < p < 1 for p in shown) or shown != sorted(shown):
    sys.exit("the progress did not rise: %r" % shown)
if values[-1][1] != "false":
    sys.exit("the progress was not hidden at the end: %r" % values)
print("%d signals, progress %s, then hidden" % (len(values), " ".join("%g" % p for p in shown)))
PY
  ); then
    cp "$work/launcher.txt" "$shots/launcher-signals.txt"
    fail_journey $name "launcher signals: $verdict"
    return 1
  fi
  pass_journey "$name Remove dead items took $tasks_files gone files out of the playlist; $verdict"
}

journey_about_logo() {
  local name=about_logo x y about
  player_alive || start_player || {
    fail_journey $name "no main window"
    return 1
  }
  local round popups
  for round in 1 2; do
    focus_main
    popups=$(player_popups)
    xdotool key alt+h
    wait_for 10 "the Help menu" popup_opened "$popups"
    if ! read -r x y < <("${reader[@]}" find "$player_pid" "*" "menu item" "About"); then
      xdotool key Escape
      fail_journey $name "no About in the Help menu"
      return 1
    fi
    xdotool mousemove "$x" "$y" click 1
    if [ $round = 1 ]; then
      wait_for 10 "the About box" tasks_window_shows '^About tamberlyne$'
    else
      # A second box must not come within a second: the sleep is what is
      # tested.
      sleep 1
    fi
  done
  local boxes
  boxes=$(xdotool search --onlyvisible --name '^About tamberlyne$' 2> /dev/null | wc -l)
  about=$(xdotool search --onlyvisible --name '^About tamberlyne$' 2> /dev/null | head -n 1)
  if [ "$boxes" != 1 ]; then
    fail_journey $name "Help > About twice shows $boxes About boxes"
    return 1
  fi
  if ! "${reader[@]}" find "$player_pid" "About tamberlyne" label "tamberlyne v2.25.10 [[]x64]" > /dev/null; then
    fail_journey $name "the About box reads no version text ($("${reader[@]}" tree "$player_pid" "About tamberlyne" 2> /dev/null | paste -sd ';'))"
    close_frame "About tamberlyne"
    return 1
  fi
  # The logo's square, top left of the box: a drawn picture holds many
  # colours, the bare background one.
  local X Y colours
  eval "$(xdotool getwindowgeometry --shell "$about")"
  shot about-box
  import -window root "$work/about.png" 2> /dev/null
  colours=$(convert "$work/about.png" -crop "80x80+$((X + 6))+$((Y + 6))" +repage -format %k info: 2> /dev/null)
  # Escape is the box's Cancel (the first link has the focus, where Enter
  # opens the link).
  xdotool windowactivate --sync "$about" 2> /dev/null
  xdotool key Escape
  wait_for 10 "the About box to close on Escape" window_gone "$about"
  if [ "${colours:-0}" -lt 32 ]; then
    fail_journey $name "the logo's square holds ${colours:-no} colours"
    return 1
  fi
  if xdotool search --onlyvisible --name '^About tamberlyne$' > /dev/null 2>&1; then
    fail_journey $name "Escape left the About box open"
    return 1
  fi
  pass_journey "$name one About box with \"tamberlyne v2.25.10 [x64]\"; its logo's square holds $colours colours; Escape closed it"
}

tasks_journeys=(add_location dead_items_progress about_logo)

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  # Journeys named on the command line take the place of the default ones
  # (kept for the stages that run this file again).
  [ $# -gt 0 ] && export JOURNEYS_ONLY="$*"
  [ -n "${JOURNEYS_ONLY:-}" ] && read -ra tasks_journeys <<< "$JOURNEYS_ONLY"
  . "$(dirname "$0")/desktop_journeys_alone.sh"
  journeys_alone desktop-journeys-tasks "${tasks_journeys[@]}"
fi
