#!/usr/bin/env bash
# Journeys of the main window on a private desktop: the title bar names the
# playing track, the playlist marks the playing row, Ctrl+A and Delete edit
# the playlist and its context menu crops it, the Edit menu of an empty
# playlist still opens, and Tab in Preferences marks each control it
# reaches. Driven from outside with xdotool, read with pyatspi, the window's
# name and screenshots.
#
# Sourced by the desktop suite or run alone as
# scripts/desktop_journeys_ui_host.sh is (the same helpers, the same private
# desktop); each journey_... function prints "PASS name ..." or
# "FAIL name: what was seen".

# ---- Readers of what the window shows ----

window_title() { xdotool getwindowname "$main_id" 2> /dev/null; }
title_is() { [ "$(window_title)" = "$1" ]; }
title_starts() { [[ "$(window_title)" == "$1"* ]]; }
row_count() { "${reader[@]}" rows "$player_pid" 2> /dev/null | wc -l; }
rows_are() { [ "$(row_count)" -eq "$1" ]; }
same_windows() { [ "$(visible_windows)" = "$1" ]; }

# The colours of a row's band in a screenshot, from the screen's left edge
# to the row's middle (where its text lies), one "count colour" a line.
row_colours() { # ROW (1 first) PICTURE
  local names x y
  mapfile -t names < <("${reader[@]}" rows "$player_pid")
  read -r x y < <("${reader[@]}" find "$player_pid" tamberlyne "list item" "$(fnmatch_literal "${names[$(($1 - 1))]}")") ||
    return 1
  convert "$2" -crop "$((x))x10+0+$((y - 5))" +repage -format %c histogram:info:- 2> /dev/null
}
# Whether the row holds pixels of a colour that is neither grey nor white
# nor the highlight's blue: the playing mark's link colour, as text.
row_has_colour() { # ROW PICTURE
  row_colours "$1" "$2" | /usr/bin/python3 -c '
import re, sys
for line in sys.stdin:
    m = re.search(r"#([0-9A-Fa-f]{6})", line)
    if m:
        c = [int(m.group(1)[i:i + 2], 16) for i in (0, 2, 4)]
        if max(c) - min(c) > 60:
            sys.exit(0)
sys.exit(1)'
}

# A tagged tone as a real file is.
main_tagged_tone() { # FILE HERTZ SECONDS TITLE TRACK
  sox -n -r 44100 -c 2 -b 16 --comment "TITLE=$4" --add-comment "ARTIST=Journey" \
    --add-comment "ALBUM=Window" --add-comment "TRACKNUMBER=$5" "$1" synth "$3" sine "$2" vol 0.5
}

# ---- Journeys ----

# While a track plays the title bar reads "artist - [album #nn] title" and
# its row stands out in the link colour; Stop brings back the program's name.
journey_main_window_title() {
  local name=main_window_title
  main_tagged_tone "$music/title-a.flac" 440 8 "Title tone A" 1
  main_tagged_tone "$music/title-b.flac" 660 8 "Title tone B" 2
  exit_player
  if ! start_player; then
    fail_journey $name "no main window"
    return 1
  fi
  local idle
  idle=$(window_title)
  # Opened from outside, as a file manager opens them: the running player
  # takes the files and plays the first.
  "$program" "$music/title-a.flac" "$music/title-b.flac" > /dev/null 2>&1
  if ! until_true 10 title_is "Journey - [Window #01] Title tone A"; then
    fail_journey $name "while the first track plays the title reads '$(window_title)' (before: '$idle')"
    return 1
  fi
  # Row 2 selected alone: no highlight hides the mark on row 1.
  row_click 2 1
  shot title-playing
  local playing stopped
  playing=$(ls -t "$shots"/*title-playing.png | head -n 1)
  local windows
  windows=$(visible_windows)
  menu p 0 # Stop
  if ! until_true 5 title_starts "tamberlyne v"; then
    fail_journey $name "after Stop the title reads '$(window_title)'"
    return 1
  fi
  # The menu's popup gone from over the rows.
  until_true 5 same_windows "$windows"
  shot title-stopped
  stopped=$(ls -t "$shots"/*title-stopped.png | head -n 1)
  if ! row_has_colour 1 "$playing" || row_has_colour 1 "$stopped"; then
    fail_journey $name "the playing row 1 is not drawn apart: $(row_colours 1 "$playing" | wc -l) colours while it played, $(row_colours 1 "$stopped" | wc -l) after Stop"
    return 1
  fi
  pass_journey "$name the title bar read 'Journey - [Window #01] Title tone A' while it played, with its row in colour, and '$(window_title)' after Stop"
}

# Ctrl+A selects every row and Delete removes them, Edit > Undo brings them
# back; the context menu of one row ends with Remove and Crop, and Crop
# keeps that row alone.
journey_playlist_edit_keys() {
  local name=playlist_edit_keys
  main_tagged_tone "$music/edit-a.flac" 440 1 "Edit tone A" 1
  main_tagged_tone "$music/edit-b.flac" 550 1 "Edit tone B" 2
  main_tagged_tone "$music/edit-c.flac" 660 1 "Edit tone C" 3
  exit_player
  if ! start_player "$music/edit-a.flac" "$music/edit-b.flac" "$music/edit-c.flac"; then
    fail_journey $name "no main window"
    return 1
  fi
  until_true 10 rows_are 3
  menu p 0 # Stop
  row_click 1 1
  xdotool key ctrl+a
  sleep 0.3
  xdotool key Delete
  if ! until_true 5 rows_are 0; then
    fail_journey $name "after Ctrl+A and Delete the playlist holds '$(rows_text)'"
    return 1
  fi
  menu e 0 # Undo
  # Read back after a restart: the accessible tree of a list refilled from
  # empty may lag behind what the screen shows.
  exit_player
  if ! start_player || ! until_true 10 rows_are 3; then
    fail_journey $name "after Edit > Undo and a restart the playlist holds '$(rows_text)'"
    return 1
  fi
  context_menu 2 || {
    fail_journey $name "no row 2 to click"
    return 1
  }
  shot edit-context-menu
  # The Edit menu's commands come after the tracks' own.
  local cx cy
  if ! read -r cx cy < <("${reader[@]}" find "$player_pid" "*" "menu item" "Crop"); then
    xdotool key Escape
    fail_journey $name "the context menu of row 2 holds no Crop"
    return 1
  fi
  xdotool mousemove "$cx" "$cy" click 1
  sleep 0.5
  exit_player
  start_player
  if ! until_true 10 rows_are 1 || [[ "$(rows_text)" != *"Edit tone B"* ]]; then
    fail_journey $name "after the context menu's second row the playlist holds '$(rows_text)'"
    return 1
  fi
  pass_journey "$name Ctrl+A and Delete emptied the playlist, Undo brought its three rows back, the context menu's Crop kept '$(rows_text)'"
}

# On a new, empty playlist Alt+E still opens the Edit menu (its items
# greyed), and a menu opened before does not turn it into a greyed title.
journey_edit_menu_empty_playlist() {
  local name=edit_menu_empty_playlist
  exit_player
  if ! start_player; then
    fail_journey $name "no main window"
    return 1
  fi
  menu f 4 # New playlist
  sleep 0.5
  # Any menu opened once, on the empty playlist.
  focus_main
  xdotool key alt+f
  sleep 0.4
  xdotool key Escape Escape
  sleep 0.3
  local before after
  before=$(visible_windows)
  xdotool key alt+e
  sleep 0.6
  after=$(visible_windows)
  shot edit-menu-empty
  xdotool key Escape Escape
  if [ "$before" = "$after" ]; then
    fail_journey $name "Alt+E on an empty playlist opened no menu"
    return 1
  fi
  pass_journey "$name Alt+E opened the Edit menu on an empty playlist"
}

# Preferences opened with Ctrl+P: each Tab press moves the focus on round
# the dialog's controls, and the control it comes to shows it: its pixels
# after the press differ from its pixels before (a focus frame, a focused
# highlight, a caret or a focus colour).
journey_focus_ring() {
  local name=focus_ring
  exit_player
  if ! start_player; then
    fail_journey $name "no main window"
    return 1
  fi
  focus_main
  xdotool key ctrl+p
  sleep 1.5
  local before after k x y w h role box seen=()
  shot focus-start
  before=$(ls -t "$shots"/*focus-start.png | head -n 1)
  for k in $(seq 1 12); do
    xdotool key Tab
    sleep 0.4
    shot "focus-tab$k"
    after=$(ls -t "$shots"/*"focus-tab$k.png" | head -n 1)
    if ! read -r x y w h role < <("${reader[@]}" focused "$player_pid"); then
      xdotool key Escape
      fail_journey $name "after Tab press $k nothing has the focus"
      return 1
    fi
    box="${w}x${h}+${x}+${y}"
    if [ "$(convert "$before" "$after" -crop "$box" +repage -compose difference -composite -format '%[fx:maxima]' info:)" = 0 ]; then
      xdotool key Escape
      fail_journey $name "Tab press $k gave the focus to a $role at $box that looks as it did before"
      return 1
    fi
    seen+=("$role")
    before=$after
  done
  xdotool key Escape
  pass_journey "$name each of 12 Tab presses in Preferences marked the control it reached (${seen[*]})"
}

main_window_journeys=(main_window_title playlist_edit_keys edit_menu_empty_playlist focus_ring)

# ---- Alone: a desktop of its own ----
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  . "$(dirname "$0")/desktop_journeys_alone.sh"
  journeys_alone desktop-journeys-main-window "${main_window_journeys[@]}"
fi
